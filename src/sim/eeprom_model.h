// The pager's serial EEPROM as an I2C slave: 256 bytes behind the control
// byte 1010 000 R/W, 8-byte page writes, an internal write cycle during
// which it answers nothing, and sequential reads.
#pragma once

#include <array>
#include <cstdint>

namespace tvx::sim {

inline constexpr int EEPROM_SIZE = 256;
inline constexpr int EEPROM_PAGE = 8;
inline constexpr uint32_t EEPROM_WRITE_CYCLE_TICKS = 5966;       // 5 ms
inline constexpr uint32_t SLOW_EEPROM_WRITE_CYCLE_TICKS = 29830; // 25 ms

// Bus timing the chip needs, in ticks (0.838 us), rounded up from its
// minimum times at low supply voltage. Breaking one leaves the chip in an
// undefined state; the model drops out of the transaction instead.
inline constexpr uint64_t EEPROM_T_LOW = 6;     // SCL low, 4.7 us
inline constexpr uint64_t EEPROM_T_HIGH = 5;    // SCL high, 4.0 us
inline constexpr uint64_t EEPROM_T_SU_STA = 6;  // SCL high before a start or stop, 4.7 us
inline constexpr uint64_t EEPROM_T_HD_STA = 5;  // start before SCL falls, 4.0 us
inline constexpr uint64_t EEPROM_T_BUF = 6;     // bus free between a stop and a start, 4.7 us
inline constexpr uint64_t EEPROM_T_SU_DAT = 1;  // SDA settled before SCL rises, 0.2 us

struct EepromOptions {
    bool present = true;          // false: nothing on the bus at all
    bool write_protect = false;   // acknowledges writes but keeps its bytes
    bool stuck_bit = false;       // bit 1 of byte 100 is always 1
    uint32_t write_cycle_ticks = EEPROM_WRITE_CYCLE_TICKS;
};

class EepromModel {
public:
    explicit EepromModel(EepromOptions options = {});

    // The lines as the PC drives them at tick `now`. The chip sees SCL and
    // SDA only while `enabled` (RESET low); it acts on the bus level, the
    // PC's SDA wired-AND with its own.
    void drive(uint64_t now, bool enabled, bool scl, bool pc_sda);
    // True while the chip pulls SDA low.
    bool pulls_sda_low() const { return pull_low_; }
    // True while the internal write cycle runs at tick `now`.
    bool busy(uint64_t now) const { return now < busy_until_; }

    const std::array<uint8_t, EEPROM_SIZE>& memory() const { return memory_; }
    void set_memory(const std::array<uint8_t, EEPROM_SIZE>& memory);
    uint8_t address_pointer() const { return pointer_; }

private:
    enum class Phase {
        idle,        // waiting for a start condition
        receive,     // shifting in a byte from the PC
        ack_out,     // holding SDA low through the acknowledge clock
        transmit,    // shifting a byte out to the PC
        master_ack,  // SDA released, the PC acknowledges or not
    };

    void on_scl_rise(uint64_t now);
    void on_scl_fall(uint64_t now);
    void on_sda_while_high(uint64_t now, bool rising);
    void on_start(uint64_t now);
    void on_stop(uint64_t now);
    void on_byte_received();
    void present_byte();
    void drop_transaction();
    void keep_stuck_bit();
    bool bus_sda() const { return pc_sda_ && !pull_low_; }

    EepromOptions options_;
    std::array<uint8_t, EEPROM_SIZE> memory_{};

    bool enabled_ = false;
    bool scl_ = true;            // SCL as the chip last saw it
    bool pc_sda_ = true;         // the PC's SDA as last driven
    bool sda_ = true;            // bus level as the chip last saw it
    uint64_t scl_changed_at_ = 0;
    uint64_t sda_changed_at_ = 0;
    bool sda_changed_while_high_ = false;  // a start or stop since SCL rose

    Phase phase_ = Phase::idle;
    int bits_ = 0;               // bits shifted in or out of the current byte
    uint8_t shift_ = 0;
    int byte_index_ = 0;         // 0 control byte, 1 word address, 2.. data
    bool reading_ = false;
    bool master_acked_ = false;
    bool pull_low_ = false;
    uint8_t pointer_ = 0;

    std::array<uint8_t, EEPROM_PAGE> page_{};
    uint8_t page_loaded_ = 0;    // one bit per byte of page_ received
    uint8_t page_row_ = 0;       // first address of the page being written

    uint64_t busy_until_ = 0;
};

}  // namespace tvx::sim
