// The pager's side of the cable of platform/cable_lines.h. Status bits that
// are no cable line read 0; data and control read back what was written.
#include "sim/virtual_pager.h"

#include <utility>

#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "sim/state_file.h"

namespace tvx::sim {

namespace {

struct FaultName {
    Fault fault;
    std::string_view name;
};

constexpr std::array<FaultName, 7> FAULT_NAMES = {{
    {Fault::none, "none"},
    {Fault::unpowered, "unpowered"},
    {Fault::no_eeprom, "no-eeprom"},
    {Fault::write_protect, "write-protect"},
    {Fault::stuck_bit, "stuck-bit"},
    {Fault::slow_eeprom, "slow-eeprom"},
    {Fault::dead_decoder, "dead-decoder"},
}};

// An unpowered pager has no working chip at all.
EepromOptions eeprom_options_for(Fault fault)
{
    EepromOptions options;
    options.present = fault != Fault::unpowered && fault != Fault::no_eeprom;
    options.write_protect = fault == Fault::write_protect;
    options.stuck_bit = fault == Fault::stuck_bit;
    options.write_cycle_ticks = fault == Fault::slow_eeprom ? SLOW_EEPROM_WRITE_CYCLE_TICKS : EEPROM_WRITE_CYCLE_TICKS;
    return options;
}

bool decoder_alive_for(Fault fault) { return fault != Fault::unpowered && fault != Fault::dead_decoder; }

bool bit(uint8_t value, const CableLine& line) { return line_bit(line, value) != 0; }

}  // namespace

std::optional<Fault> parse_fault(std::string_view name)
{
    for (const auto& entry : FAULT_NAMES) {
        if (entry.name == name) return entry.fault;
    }
    return std::nullopt;
}

std::string_view fault_name(Fault f)
{
    for (const auto& entry : FAULT_NAMES) {
        if (entry.fault == f) return entry.name;
    }
    return "none";
}

VirtualPager::VirtualPager(Fault fault)
    : fault_(fault),
      powered_(fault != Fault::unpowered),
      eeprom_(eeprom_options_for(fault)),
      decoder_(decoder_alive_for(fault))
{
}

// New chips, as a new pager brings them: whatever the old ones were doing
// (a write cycle, a half-clocked transfer) leaves with the old pager.
void VirtualPager::put_in_chips(Fault fault)
{
    powered_ = fault != Fault::unpowered;
    eeprom_ = EepromModel(eeprom_options_for(fault));
    decoder_ = DecoderModel(decoder_alive_for(fault));
    const PagerMemory blank = blank_pager_memory();
    eeprom_.set_memory(blank.eeprom);
    for (int n = 1; n <= 3; ++n) decoder_.set_array(n, blank.arrays[static_cast<size_t>(n - 1)]);
    // The chips see the lines as they stand from the moment they are in.
    drive_chips(data_);
}

void VirtualPager::take_out()
{
    if (!seated_) return;
    seated_ = false;
    put_in_chips(Fault::unpowered);
    ended_at_.reset();
    taken_out_at_ = clock_now_ticks();
    save_after_transfer();
}

void VirtualPager::seat_blank()
{
    if (seated_) return;
    seated_ = true;
    put_in_chips(fault_);
    taken_out_at_.reset();
    save_after_transfer();
}

void VirtualPager::set_swap(uint32_t ms)
{
    swap_ticks_ = static_cast<uint64_t>(ms) * TICK_HZ / 1000;
}

// The swap is reckoned from when each step was due, not from when the
// program next looked: a poll that slept through both steps still finds the
// new pager seated at the right time.
void VirtualPager::follow_swap()
{
    if (swap_ticks_ == 0) return;
    const uint64_t now = clock_now_ticks();
    if (seated_ && ended_at_ && !in_transfer_ && now >= *ended_at_ + swap_ticks_) {
        const uint64_t due = *ended_at_ + swap_ticks_;
        take_out();
        taken_out_at_ = due;
    }
    if (!seated_ && taken_out_at_ && now >= *taken_out_at_ + swap_ticks_) seat_blank();
}

bool VirtualPager::load_state(const std::string& path, std::string& error)
{
    PagerMemory memory;
    if (!read_state_file(path, memory, error)) return false;
    eeprom_.set_memory(memory.eeprom);
    for (int n = 1; n <= 3; ++n) decoder_.set_array(n, memory.arrays[static_cast<size_t>(n - 1)]);
    return true;
}

bool VirtualPager::hold_state_file(const std::string& path, std::string& error)
{
    PagerMemory memory;
    if (!sim::hold_state_file(path, state_hold_, memory, error)) return false;
    eeprom_.set_memory(memory.eeprom);
    for (int n = 1; n <= 3; ++n) decoder_.set_array(n, memory.arrays[static_cast<size_t>(n - 1)]);
    set_state_file(path);
    return true;
}

bool VirtualPager::save_state(const std::string& path, std::string& error) const
{
    PagerMemory memory;
    memory.eeprom = eeprom_.memory();
    for (int n = 1; n <= 3; ++n) memory.arrays[static_cast<size_t>(n - 1)] = decoder_.array(n);
    return write_state_file(path, memory, error, &state_hold_);
}

void VirtualPager::set_state_file(std::string path) { state_path_ = std::move(path); }

bool VirtualPager::save_now(std::string& error)
{
    if (state_path_.empty()) return true;
    return save_state(state_path_, error);
}

bool VirtualPager::sda_bus() const { return bit(data_, LINE_SDA) && !eeprom_.pulls_sda_low(); }

uint8_t VirtualPager::read(uint16_t address)
{
    follow_swap();
    switch (address) {
    case PORT_DATA: return data_;
    case PORT_CONTROL: return control_;
    case PORT_STATUS: {
        uint8_t status = 0;
        if (powered_) status |= LINE_POWER_DETECT.mask;
        if (sda_bus()) status |= LINE_SDA_IN.mask;
        if (decoder_.read_data()) status |= LINE_READ_DATA.mask;  // the port's inversion included
        return status;
    }
    default: return 0xFF;
    }
}

void VirtualPager::write(uint16_t address, uint8_t value)
{
    follow_swap();
    if (address == PORT_DATA) {
        const uint8_t old_value = data_;
        data_ = value;
        on_data_written(old_value, value);
    } else if (address == PORT_CONTROL) {
        control_ = value;   // P16: the decoder does not act on it
    }
}

void VirtualPager::drive_chips(uint8_t value)
{
    const uint64_t now = clock_now_ticks();
    eeprom_.drive(now, !bit(value, LINE_RESET), bit(value, LINE_SCL), bit(value, LINE_SDA));
    DecoderLines lines;
    lines.clock = bit(value, LINE_CLOCK);
    lines.data_enable = bit(value, LINE_DATA_ENABLE);
    lines.write_data = bit(value, LINE_WRITE_DATA);
    lines.mhz_enable = bit(value, LINE_MHZ_ENABLE);
    lines.p09 = bit(value, LINE_P09);
    decoder_.drive(now, lines);
}

void VirtualPager::on_data_written(uint8_t old_value, uint8_t value)
{
    drive_chips(value);
    // A transfer runs from RESET going low to RESET going high again; the
    // register's power-on level is not one.
    if (bit(old_value, LINE_RESET) && !bit(value, LINE_RESET)) in_transfer_ = true;
    if (in_transfer_ && bit(value, LINE_RESET)) {
        in_transfer_ = false;
        if (seated_) ended_at_ = clock_now_ticks();
        save_after_transfer();
    }
}

void VirtualPager::save_after_transfer()
{
    if (state_path_.empty()) return;
    last_save_error_.clear();
    if (!save_state(state_path_, last_save_error_) && unreported_save_error_.empty()) {
        unreported_save_error_ = last_save_error_;
    }
}

void VirtualPager::keep_written()
{
    apply_spoil();
    save_after_transfer();
}

void VirtualPager::apply_spoil()
{
    if (!spoil_) return;
    const Spoil spoil = *spoil_;
    spoil_.reset();
    if (spoil.array == 0) {
        std::array<uint8_t, EEPROM_SIZE> memory = eeprom_.memory();
        memory.at(static_cast<size_t>(spoil.index)) ^= spoil.mask;
        eeprom_.set_memory(memory);
    } else {
        DecoderArray bits = decoder_.array(spoil.array);
        bits.at(static_cast<size_t>(spoil.index)) = bits.at(static_cast<size_t>(spoil.index)) != 0 ? 0 : 1;
        decoder_.set_array(spoil.array, bits);
    }
}

std::string VirtualPager::take_notice()
{
    if (unreported_save_error_.empty()) return {};
    std::string notice = "state file not saved: " + unreported_save_error_;
    unreported_save_error_.clear();
    return notice;
}

}  // namespace tvx::sim
