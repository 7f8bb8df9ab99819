// The paging decoder's clocked serial interface: reset by P09, array
// transfers opened by WRITE DATA falling while CLOCK is high, three header
// bits, and the three 38-bit configuration arrays it keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tvx::sim {

inline constexpr int DECODER_ARRAY_BITS = 38;
inline constexpr int DECODER_TRANSFER_PULSES = 46;  // opening, header 3, middle 1, data 38, trailing 3
inline constexpr uint32_t DECODER_MIN_MHZ_PULSE_TICKS = 11932;  // 10 ms

using DecoderArray = std::array<uint8_t, DECODER_ARRAY_BITS>;

// The decoder's lines as the PC drives them.
struct DecoderLines {
    bool clock = false;
    bool data_enable = false;
    bool write_data = false;
    bool mhz_enable = false;
    bool p09 = false;
};

class DecoderModel {
public:
    // A dead decoder never drives READ DATA and stores nothing.
    explicit DecoderModel(bool alive = true);

    // The lines at tick `now`.
    void drive(uint64_t now, const DecoderLines& lines);
    // True while the chip presents a 1 on READ DATA.
    bool read_data() const;

    const DecoderArray& array(int n) const;   // n = 1..3
    void set_array(int n, const DecoderArray& bits);

private:
    void enter_reset();
    void open_transfer();
    void on_clock_rise();
    void on_clock_fall();
    void on_mhz_enable(uint64_t now, bool high);
    void store_written_array();
    void take_back_store();

    bool alive_;
    std::array<DecoderArray, 3> arrays_{};
    DecoderLines lines_{};

    bool active_ = false;         // a transfer has been opened and not ended
    bool spoiled_ = false;        // the transfer broke the protocol: nothing stored
    int pulses_ = 0;              // CLOCK pulses of this transfer, the opening pulse is 1
    bool extra_pulse_ = false;    // CLOCK rose after the last pulse of the transfer
    uint8_t header_ = 0;          // direction bit, then the array number
    bool reading_ = false;
    int array_no_ = 0;            // 1..3 once the header is in; 0 none
    int presented_ = -1;          // bit on READ DATA, -1 none
    std::array<uint8_t, DECODER_ARRAY_BITS + 1> taken_{};  // the zero bit and the data

    int mhz_pulses_ = 0;
    bool mhz_rose_in_transfer_ = false;
    uint64_t mhz_rose_at_ = 0;
    int mhz_rose_at_pulse_ = 0;
    std::array<bool, 2> mhz_pulse_ok_{};

    // A stored array can be taken back until the next opening, by a CLOCK
    // pulse that makes the transfer longer than 46.
    bool store_revocable_ = false;
    int stored_array_no_ = 0;
    DecoderArray stored_over_{};
};

}  // namespace tvx::sim
