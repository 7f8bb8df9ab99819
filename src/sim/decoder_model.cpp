// Pulse positions within an array transfer (the opening pulse is pulse 1):
//   2-4    header: direction (1 read, 0 write), array number high bit first
//   read:  5 turnaround; bit k on READ DATA from the fall of pulse 5 + k;
//          44-46 trailing
//   write: first MHZ ENABLE pulse between pulses 4 and 5; 5 the zero bit;
//          6-43 the data; second MHZ ENABLE pulse between 43 and 44;
//          44-46 trailing
// A written array is stored when pulse 46 ends, if the transfer kept to
// that frame and both MHZ ENABLE pulses lasted 10 ms. A CLOCK pulse after
// pulse 46 that is not the opening pulse of the next transfer means the
// count was not 46 after all, and the store is taken back: the array holds
// what it held before. Nothing can read the array in between, since a read
// needs an opening of its own.
#include "sim/decoder_model.h"

namespace tvx::sim {

namespace {

constexpr int LAST_HEADER_PULSE = 4;
constexpr int MIDDLE_PULSE = 5;        // turnaround of a read, zero bit of a write
constexpr int LAST_DATA_PULSE = MIDDLE_PULSE + DECODER_ARRAY_BITS;  // 43
constexpr std::array<int, 2> MHZ_PULSE_AFTER = {LAST_HEADER_PULSE, LAST_DATA_PULSE};

}  // namespace

DecoderModel::DecoderModel(bool alive) : alive_(alive) {}

const DecoderArray& DecoderModel::array(int n) const { return arrays_.at(static_cast<size_t>(n - 1)); }

void DecoderModel::set_array(int n, const DecoderArray& bits)
{
    DecoderArray& target = arrays_.at(static_cast<size_t>(n - 1));
    for (size_t i = 0; i < bits.size(); ++i) target[i] = bits[i] != 0 ? 1 : 0;
}

bool DecoderModel::read_data() const
{
    if (!alive_ || !active_ || presented_ < 0 || lines_.data_enable || !lines_.p09) return false;
    return arrays_[static_cast<size_t>(array_no_ - 1)][static_cast<size_t>(presented_)] != 0;
}

void DecoderModel::drive(uint64_t now, const DecoderLines& lines)
{
    const DecoderLines old = lines_;
    lines_ = lines;
    if (!alive_) return;

    if (old.p09 && !lines.p09) enter_reset();
    if (!lines.p09) return;  // held in reset

    if (old.mhz_enable != lines.mhz_enable) on_mhz_enable(now, lines.mhz_enable);

    const bool clock_changes = old.clock != lines.clock;
    const bool write_data_changes = old.write_data != lines.write_data;
    if (clock_changes && write_data_changes) {
        // Neither a clean bit nor a clean opening: the chip's view of this
        // instant is undefined, so the transfer in progress is lost.
        spoiled_ = true;
        presented_ = -1;
        return;
    }
    if (write_data_changes && !lines.write_data && lines.clock) open_transfer();
    if (clock_changes) {
        if (lines.clock) on_clock_rise();
        else on_clock_fall();
    }
}

void DecoderModel::enter_reset()
{
    active_ = false;
    presented_ = -1;
    extra_pulse_ = false;
    store_revocable_ = false;
}

void DecoderModel::open_transfer()
{
    store_revocable_ = false;  // the last transfer ended at its 46th pulse
    extra_pulse_ = false;
    active_ = true;
    spoiled_ = false;
    pulses_ = 1;
    header_ = 0;
    reading_ = false;
    array_no_ = 0;
    presented_ = -1;
    taken_.fill(0);
    mhz_pulses_ = 0;
    mhz_rose_in_transfer_ = false;
    mhz_pulse_ok_ = {false, false};
}

void DecoderModel::on_clock_rise()
{
    if (!active_) return;
    if (pulses_ >= DECODER_TRANSFER_PULSES) {
        // Either the opening pulse of the next transfer (WRITE DATA falls
        // before CLOCK does) or one pulse too many; the fall tells.
        extra_pulse_ = true;
        return;
    }
    ++pulses_;
    if (lines_.mhz_enable) spoiled_ = true;  // no bit is clocked during an MHZ ENABLE pulse
    const uint8_t bit = lines_.write_data ? 1 : 0;
    if (pulses_ <= LAST_HEADER_PULSE) {
        header_ = static_cast<uint8_t>((header_ << 1) | bit);
        if (pulses_ == LAST_HEADER_PULSE) {
            reading_ = (header_ & 0x04) != 0;
            array_no_ = header_ & 0x03;
            if (array_no_ == 0) spoiled_ = true;  // there is no array 0
        }
    } else if (!reading_ && pulses_ <= LAST_DATA_PULSE) {
        taken_[static_cast<size_t>(pulses_ - MIDDLE_PULSE)] = bit;
    }
}

void DecoderModel::on_clock_fall()
{
    if (!active_) return;
    if (extra_pulse_) {
        take_back_store();
        active_ = false;
        presented_ = -1;
        extra_pulse_ = false;
        return;
    }
    if (reading_ && pulses_ >= MIDDLE_PULSE) {
        if (spoiled_ || pulses_ >= LAST_DATA_PULSE) presented_ = -1;
        else presented_ = pulses_ - MIDDLE_PULSE;
    }
    if (!reading_ && pulses_ == DECODER_TRANSFER_PULSES) store_written_array();
}

void DecoderModel::on_mhz_enable(uint64_t now, bool high)
{
    if (!active_) return;
    if (high) {
        mhz_rose_in_transfer_ = true;
        mhz_rose_at_ = now;
        mhz_rose_at_pulse_ = pulses_;
        return;
    }
    // A third pulse makes the count wrong, which store_written_array refuses;
    // a CLOCK edge inside a pulse has spoiled the transfer already.
    const int index = mhz_pulses_++;
    if (index >= 2) return;
    const int expected = MHZ_PULSE_AFTER[static_cast<size_t>(index)];
    mhz_pulse_ok_[static_cast<size_t>(index)] = mhz_rose_in_transfer_ && mhz_rose_at_pulse_ == expected &&
                                                now - mhz_rose_at_ >= DECODER_MIN_MHZ_PULSE_TICKS;
    mhz_rose_in_transfer_ = false;
}

void DecoderModel::store_written_array()
{
    if (spoiled_ || array_no_ == 0 || lines_.mhz_enable) return;
    if (mhz_pulses_ != 2 || !mhz_pulse_ok_[0] || !mhz_pulse_ok_[1]) return;
    if (taken_[0] != 0) return;  // the bit before the data must be a zero
    DecoderArray& target = arrays_[static_cast<size_t>(array_no_ - 1)];
    stored_over_ = target;
    for (int i = 0; i < DECODER_ARRAY_BITS; ++i) target[static_cast<size_t>(i)] = taken_[static_cast<size_t>(i + 1)];
    stored_array_no_ = array_no_;
    store_revocable_ = true;
}

void DecoderModel::take_back_store()
{
    if (!store_revocable_) return;
    arrays_[static_cast<size_t>(stored_array_no_ - 1)] = stored_over_;
    store_revocable_ = false;
}

}  // namespace tvx::sim
