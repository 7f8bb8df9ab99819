// The EEPROM reacts to nothing but edges of SCL and of the bus level of SDA,
// as the real chip does. The PC's own SDA matters only through the wired-AND:
// while the chip holds the line low, the PC releasing it is no edge at all.
#include "sim/eeprom_model.h"

namespace tvx::sim {

namespace {

constexpr uint8_t DEVICE_ADDRESS = 0x50;  // 1010 A2 A1 A0 with A2-A0 = 000
constexpr int STUCK_BYTE = 100;
constexpr uint8_t STUCK_MASK = 0x02;   // bit 1: the defaults hold bit 0 at 1 already

}  // namespace

EepromModel::EepromModel(EepromOptions options) : options_(options)
{
    memory_.fill(0xFF);
    keep_stuck_bit();
}

void EepromModel::set_memory(const std::array<uint8_t, EEPROM_SIZE>& memory)
{
    memory_ = memory;
    keep_stuck_bit();
}

void EepromModel::keep_stuck_bit()
{
    if (options_.stuck_bit) memory_[STUCK_BYTE] = static_cast<uint8_t>(memory_[STUCK_BYTE] | STUCK_MASK);
}

void EepromModel::drive(uint64_t now, bool enabled, bool scl, bool pc_sda)
{
    if (!options_.present) return;

    if (!enabled) {
        // RESET high cuts the chip off the cable: whatever was under way is
        // lost, as if the lines had gone away mid-transaction.
        if (enabled_) drop_transaction();
        enabled_ = false;
        return;
    }
    if (!enabled_) {
        // RESET has just gone low: the lines are taken as they stand, with
        // no edge. A transaction needs a fresh start condition.
        enabled_ = true;
        drop_transaction();
        scl_ = scl;
        pc_sda_ = pc_sda;
        sda_ = bus_sda();
        scl_changed_at_ = now;
        sda_changed_at_ = now;
        sda_changed_while_high_ = false;
        return;
    }

    const bool scl_rises = scl && !scl_;
    const bool scl_falls = !scl && scl_;

    // A falling clock goes first: the data hold time is zero, so SDA may
    // change in the same instant. A rising clock goes last, and SDA changing
    // with it has had no set-up time: on_scl_rise drops the transaction.
    if (scl_falls) {
        on_scl_fall(now);
        scl_ = false;
        scl_changed_at_ = now;
        sda_changed_while_high_ = false;
    }

    pc_sda_ = pc_sda;
    const bool level = bus_sda();
    if (level != sda_) {
        const bool while_high = scl_;
        sda_ = level;
        if (while_high) on_sda_while_high(now, level);
        sda_changed_at_ = now;
    }

    if (scl_rises) {
        on_scl_rise(now);
        scl_ = true;
        scl_changed_at_ = now;
        sda_changed_while_high_ = false;
    }
}

void EepromModel::on_scl_rise(uint64_t now)
{
    if (now - scl_changed_at_ < EEPROM_T_LOW || now - sda_changed_at_ < EEPROM_T_SU_DAT) {
        drop_transaction();
        return;
    }
    switch (phase_) {
    case Phase::receive:
        if (bits_ < 8) {
            shift_ = static_cast<uint8_t>((shift_ << 1) | (sda_ ? 1 : 0));
            ++bits_;
        }
        break;
    case Phase::master_ack:
        master_acked_ = !sda_;
        break;
    case Phase::idle:
    case Phase::ack_out:
    case Phase::transmit:
        break;
    }
}

void EepromModel::on_scl_fall(uint64_t now)
{
    if (now - scl_changed_at_ < EEPROM_T_HIGH ||
        (sda_changed_while_high_ && now - sda_changed_at_ < EEPROM_T_HD_STA)) {
        drop_transaction();
        return;
    }
    switch (phase_) {
    case Phase::idle:
        break;
    case Phase::receive:
        if (bits_ == 8) on_byte_received();
        break;
    case Phase::ack_out:
        pull_low_ = false;
        if (reading_) {
            phase_ = Phase::transmit;
            present_byte();
        } else {
            phase_ = Phase::receive;
            bits_ = 0;
            shift_ = 0;
        }
        break;
    case Phase::transmit:
        // Each bit goes out just after the falling edge before its own clock
        // pulse, and stays through that pulse's high phase.
        ++bits_;
        if (bits_ < 8) {
            pull_low_ = ((shift_ >> (7 - bits_)) & 1) == 0;
        } else {
            pull_low_ = false;
            pointer_ = static_cast<uint8_t>(pointer_ + 1);  // wraps at 256
            phase_ = Phase::master_ack;
            master_acked_ = false;
        }
        break;
    case Phase::master_ack:
        if (master_acked_) {
            phase_ = Phase::transmit;
            present_byte();
        } else {
            drop_transaction();  // no acknowledge: stop sending, wait for a stop
        }
        break;
    }
}

void EepromModel::on_sda_while_high(uint64_t now, bool rising)
{
    sda_changed_while_high_ = true;
    if (now - scl_changed_at_ < EEPROM_T_SU_STA || now - sda_changed_at_ < EEPROM_T_BUF) {
        drop_transaction();
        return;
    }
    if (rising) on_stop(now);
    else on_start(now);
}

void EepromModel::on_start(uint64_t now)
{
    // A repeated start before the stop abandons a page write in progress.
    page_loaded_ = 0;
    if (busy(now)) {
        drop_transaction();  // the write cycle runs: the chip ignores the bus
        return;
    }
    phase_ = Phase::receive;
    bits_ = 0;
    shift_ = 0;
    byte_index_ = 0;
    reading_ = false;
    pull_low_ = false;
}

void EepromModel::on_stop(uint64_t now)
{
    if (page_loaded_ != 0) {
        if (!options_.write_protect) {
            for (int k = 0; k < EEPROM_PAGE; ++k) {
                if ((page_loaded_ & (1u << k)) != 0) memory_[page_row_ + k] = page_[k];
            }
            keep_stuck_bit();
            busy_until_ = now + options_.write_cycle_ticks;
        }
    }
    drop_transaction();
}

void EepromModel::on_byte_received()
{
    const uint8_t byte = shift_;
    if (byte_index_ == 0) {
        if ((byte >> 1) != DEVICE_ADDRESS) {
            drop_transaction();  // not us: no acknowledge
            return;
        }
        reading_ = (byte & 1) != 0;
    } else if (!reading_) {
        if (byte_index_ == 1) {
            pointer_ = byte;
            page_row_ = static_cast<uint8_t>(byte & ~(EEPROM_PAGE - 1));
        } else {
            // Only the low three address bits count up: a ninth byte lands
            // on the first of the page again.
            const int slot = pointer_ & (EEPROM_PAGE - 1);
            page_[slot] = byte;
            page_loaded_ = static_cast<uint8_t>(page_loaded_ | (1u << slot));
            pointer_ = static_cast<uint8_t>(page_row_ | ((pointer_ + 1) & (EEPROM_PAGE - 1)));
        }
    }
    ++byte_index_;
    phase_ = Phase::ack_out;
    pull_low_ = true;
}

void EepromModel::present_byte()
{
    shift_ = memory_[pointer_];
    bits_ = 0;
    pull_low_ = (shift_ & 0x80) == 0;
}

void EepromModel::drop_transaction()
{
    phase_ = Phase::idle;
    pull_low_ = false;
    page_loaded_ = 0;
    bits_ = 0;
}

}  // namespace tvx::sim
