// The virtual pager: a cable back end that is the pager, its EEPROM and its
// decoder chip wired to the bits of the parallel port's registers, with its
// memory kept in a state file and faults to show what a bad pager does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/port.h"
#include "sim/decoder_model.h"
#include "sim/eeprom_model.h"

namespace tvx::sim {

enum class Fault { none, unpowered, no_eeprom, write_protect, stuck_bit, slow_eeprom, dead_decoder };

// The fault named on the command line ("unpowered", "no-eeprom", ...), or
// nullopt for an unknown name. "none" names Fault::none.
std::optional<Fault> parse_fault(std::string_view name);
// The command-line name of a fault.
std::string_view fault_name(Fault f);

class VirtualPager final : public platform::PortBackend {
public:
    explicit VirtualPager(Fault fault = Fault::none);

    // Loads the state file: 370 bytes, the EEPROM then arrays 1, 2, 3 one
    // element per byte. A missing file is a blank pager (true). A file of
    // another size or that cannot be read gives false and a one-line error
    // naming the file and the reason; the pager is then left as it was.
    bool load_state(const std::string& path, std::string& error);
    // Holds the state file for as long as this pager lives, as the real port
    // is held, loads it (a missing one is made now, a blank pager's) and
    // saves to it from then on. A file another program holds is refused:
    // "the virtual pager FILE is in use by another program".
    bool hold_state_file(const std::string& path, std::string& error);
    // Writes the state file atomically; false and `error` on failure, the
    // old file untouched.
    bool save_state(const std::string& path, std::string& error) const;
    // With a path set, the state is saved at the end of every transfer
    // (RESET going high again after having gone low) and by save_now().
    void set_state_file(std::string path);
    // Saves to the state file now; true when no state file is set.
    bool save_now(std::string& error);
    // The error of the last save at the end of a transfer, empty if it worked.
    const std::string& last_save_error() const { return last_save_error_; }

    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    // Saves the state file now (the write phase of a write has ended).
    void keep_written() override;
    // A save at the end of a transfer (or at keep_written) that failed since
    // the last call: "state file not saved: REASON"; "" if none did.
    std::string take_notice() override;

    const std::array<uint8_t, EEPROM_SIZE>& eeprom() const { return eeprom_.memory(); }
    const DecoderArray& decoder_array(int n) const { return decoder_.array(n); }   // n = 1..3
    void set_eeprom(const std::array<uint8_t, EEPROM_SIZE>& memory) { eeprom_.set_memory(memory); }
    void set_decoder_array(int n, const DecoderArray& bits) { decoder_.set_array(n, bits); }

    // For tests of the verification: one change the pager makes to its own
    // memory when the write phase of the next write ends (at keep_written),
    // as a cell that did not keep its bits would, so that the read-back
    // differs from what was written. Used once, then forgotten.
    struct Spoil {
        int array = 0;      // 0: the EEPROM; 1..3: that decoder array
        int index = 0;      // the EEPROM byte or the array element
        uint8_t mask = 0xFF;  // the EEPROM byte's bits inverted; an element is inverted whole
    };
    void spoil_next_write(const Spoil& spoil) { spoil_ = spoil; }

    // The level of the SDA line, the PC's SDA wired-AND with the EEPROM's.
    bool sda_bus() const;
    Fault fault() const { return fault_; }

    // The pager in the cable. A pager taken out reads as an unpowered one
    // (POWER DETECT low, nothing answers) and its memory goes with it; a
    // pager seated is fresh from the factory (EEPROM all 0xFF, arrays 0) and
    // has the fault this virtual pager was made with. The state file follows
    // at once, so it always holds what is in the cable.
    bool seated() const { return seated_; }
    void take_out();
    void seat_blank();
    // The technician a batch needs: with `ms` above 0, the pager takes itself
    // out `ms` milliseconds after a transfer ended and a new blank one is
    // seated `ms` later, in the time of the installed clock (so with the
    // virtual clock, the program's own waits make it happen). 0 leaves the
    // pager seated.
    void set_swap(uint32_t ms);

private:
    void on_data_written(uint8_t old_value, uint8_t value);
    void drive_chips(uint8_t value);
    void follow_swap();
    void put_in_chips(Fault fault);

    Fault fault_;
    bool powered_;
    EepromModel eeprom_;
    DecoderModel decoder_;
    uint8_t data_ = 0x00;
    uint8_t control_ = 0x00;
    bool in_transfer_ = false;   // RESET has gone low and not yet high again
    bool seated_ = true;
    uint64_t swap_ticks_ = 0;               // 0: no swap
    std::optional<uint64_t> ended_at_;      // when the last transfer of the seated pager ended
    std::optional<uint64_t> taken_out_at_;  // when the pager was taken out
    std::string state_path_;
    // The state file, while this pager works on it; a save (const) hands its lock on to the new file.
    mutable platform::HeldFile state_hold_;
    std::string last_save_error_;
    std::string unreported_save_error_;   // for take_notice
    std::optional<Spoil> spoil_;
    void apply_spoil();
    void save_after_transfer();
};

}  // namespace tvx::sim
