// The decoder chip's serial interface as the chip would see it, decoded from
// the recorded data-register writes by the interface's rules alone: a
// transfer opens when WRITE DATA falls while CLOCK is high, a bit is WRITE
// DATA on the rising edge of CLOCK, and the MHZ ENABLE pulses are timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cable/at24c01.h"
#include "cable/cable_fixture.h"
#include "cable/pcf5001.h"
#include "model/image.h"

namespace tvx {
namespace {

using cabletest::CableTest;
using cabletest::LineCase;

// Runs the decoder chip's line, bit, array and reset functions against a recorded port and a test
// clock, and checks both the levels on the wire and the ticks between them. A test sets known
// register levels with start_from, queues status bytes when the function under test reads, and
// times the call with ticks_of. For the serial functions, decode_serial then replays the recorded
// events into pulses, openings and samples to compare with the expected frame. It must be given
// the same starting level as start_from, or the first edges come out wrong.
constexpr uint8_t CLOCK = 0x08;
constexpr uint8_t DATA_ENABLE = 0x10;
constexpr uint8_t WRITE_DATA = 0x20;
constexpr uint8_t MHZ_ENABLE = 0x40;
constexpr uint8_t P09 = 0x80;
constexpr uint8_t P16 = 0x04;           // control register
constexpr uint8_t POWER_DETECT = 0x20;  // status register
constexpr uint8_t READ_DATA = 0x80;     // status register
constexpr uint8_t EEPROM_LINES = 0x07;  // RESET, SCL, SDA
// P09, WRITE DATA, DATA ENABLE and the three EEPROM lines are high (0x80 + 0x20 + 0x10 + 0x07 =
// 0xB7); CLOCK and MHZ ENABLE are low, so the first CLOCK change from here is a rising edge.
constexpr uint8_t IDLE = 0xB7;
// Five pulses before the data, 38 data bits and three trailing bits make 5 + 38 + 3 = 46: the data
// takes pulses 5 to 42 and the trailing bits take 43 to 45.
constexpr int PULSES_PER_TRANSFER = 46;
constexpr int FIRST_DATA_PULSE = 5;     // opening, three header bits, middle pulse

// One high period of CLOCK; fall stays 0 if the recording ends before CLOCK drops.
struct Pulse {
    uint64_t rise = 0;
    uint64_t fall = 0;
    int write_data = 0;      // WRITE DATA on the rising edge
    int data_enable = 0;     // DATA ENABLE on the rising edge
    uint64_t setup = 0;      // ticks from the last port write before the rise
    // Taken from the level just before the write that lowers CLOCK, so a DATA ENABLE change made
    // earlier on the same tick still counts.
    int data_enable_at_fall = 0;
};

struct MhzPulse {
    uint64_t rise = 0;
    uint64_t fall = 0;
    int write_data = 0;      // WRITE DATA on the rising edge
};

// A status read with what the chip could see at that moment.
struct Sample {
    uint64_t tick;
    bool clock;
    bool data_enable;
    size_t pulses_begun;     // CLOCK rising edges before the read
};

struct SerialTrace {
    std::vector<size_t> openings;   // index of the pulse during which each opened
    std::vector<Pulse> pulses;
    std::vector<MhzPulse> mhz;
    std::vector<Sample> samples;
    std::vector<uint64_t> data_enable_falls;
    std::vector<uint64_t> data_enable_rises;
    int double_changes = 0;         // CLOCK and WRITE DATA changed by one write
};

// Compares each data-register write with the level the previous one left, so events sharing a tick
// still keep their order. Control-register writes are skipped, and status reads become samples of
// the level at that point.
SerialTrace decode_serial(uint8_t initial, const std::vector<platform::PortEvent>& events)
{
    SerialTrace trace;
    uint8_t level = initial;
    uint64_t last_write = 0;
    for (const auto& e : events) {
        if (!e.is_write) {
            if (e.address == PORT_STATUS) {
                trace.samples.push_back(
                    {e.tick, (level & CLOCK) != 0, (level & DATA_ENABLE) != 0, trace.pulses.size()});
            }
            continue;
        }
        if (e.address != PORT_DATA) continue;
        const uint8_t next = e.value;
        const bool clock_before = (level & CLOCK) != 0;
        const bool clock_after = (next & CLOCK) != 0;
        const bool wd_changed = ((level ^ next) & WRITE_DATA) != 0;
        // A bit is taken on the rising edge, so a write that moves both lines at once leaves its
        // value in doubt. Such writes are counted here and the transfer tests demand zero.
        if (clock_before != clock_after && wd_changed) ++trace.double_changes;

        if (clock_before && clock_after && (level & WRITE_DATA) != 0 && (next & WRITE_DATA) == 0) {
            // The pulse in progress was stored at its rising edge, so it is the last element. This
            // relies on a trace that starts with CLOCK low, as IDLE does.
            trace.openings.push_back(trace.pulses.size() - 1);
        }
        if (!clock_before && clock_after) {
            trace.pulses.push_back(Pulse{e.tick, 0, (next & WRITE_DATA) != 0 ? 1 : 0,
                                         (next & DATA_ENABLE) != 0 ? 1 : 0, e.tick - last_write});
        }
        if (clock_before && !clock_after && !trace.pulses.empty()) {
            trace.pulses.back().fall = e.tick;
            trace.pulses.back().data_enable_at_fall = (level & DATA_ENABLE) != 0 ? 1 : 0;
        }
        if ((level & DATA_ENABLE) != 0 && (next & DATA_ENABLE) == 0) trace.data_enable_falls.push_back(e.tick);
        if ((level & DATA_ENABLE) == 0 && (next & DATA_ENABLE) != 0) trace.data_enable_rises.push_back(e.tick);

        if ((level & MHZ_ENABLE) == 0 && (next & MHZ_ENABLE) != 0) {
            trace.mhz.push_back({e.tick, 0, (next & WRITE_DATA) != 0 ? 1 : 0});
        }
        if ((level & MHZ_ENABLE) != 0 && (next & MHZ_ENABLE) == 0 && !trace.mhz.empty()) trace.mhz.back().fall = e.tick;

        level = next;
        // Moves on every data-register write, even one that changes no line, so setup is the time
        // since the latest such write and not since the latest edge.
        last_write = e.tick;
    }
    return trace;
}

// These two map an array number to its write or read buffer. A number other than 1 or 2 gives the
// third buffer, so callers must stay within 1 to 3.
uint8_t* warray(int n) { return n == 1 ? buffers.warray1.data() : n == 2 ? buffers.warray2.data() : buffers.warray3.data(); }
uint8_t* rarray(int n) { return n == 1 ? buffers.rarray1.data() : n == 2 ? buffers.rarray2.data() : buffers.rarray3.data(); }

// A different, asymmetric bit pattern per array: a reversed or shifted order
// cannot pass for the original.
int pattern_bit(int arrayno, int index) { return ((index * 5 + arrayno * 3) % 7) < 3 ? 1 : 0; }

struct Header {
    int arrayno;
    int read[3];
    int write[3];
};
// The first header bit is 1 for a read and 0 for a write; the other two are the array number, high
// bit first. Array 2 is binary 10, so its read header is 1, 1, 0 and its write header 0, 1, 0.
const Header headers[] = {
    {1, {1, 0, 1}, {0, 0, 1}},
    {2, {1, 1, 0}, {0, 1, 0}},
    {3, {1, 1, 1}, {0, 1, 1}},
};

class Pcf5001Test : public CableTest {};

TEST_F(Pcf5001Test, EachLineFunctionChangesOnlyItsOwnBit)
{
    const LineCase lines[] = {
        {"set_clock", set_clock, PORT_DATA, CLOCK, true, 0},
        {"clr_clock", clr_clock, PORT_DATA, CLOCK, false, 0},
        {"set_data_enable", set_data_enable, PORT_DATA, DATA_ENABLE, true, 0},
        {"clr_data_enable", clr_data_enable, PORT_DATA, DATA_ENABLE, false, 0},
        {"set_write_data", set_write_data, PORT_DATA, WRITE_DATA, true, 0},
        {"clr_write_data", clr_write_data, PORT_DATA, WRITE_DATA, false, 0},
        {"set_mhz_enable", set_mhz_enable, PORT_DATA, MHZ_ENABLE, true, 0},
        {"clr_mhz_enable", clr_mhz_enable, PORT_DATA, MHZ_ENABLE, false, 0},
        {"set_p09", set_p09, PORT_DATA, P09, true, 0},
        {"clr_p09", clr_p09, PORT_DATA, P09, false, 0},
        {"clr_p16", clr_p16, PORT_CONTROL, P16, false, 0},
    };
    for (const auto& line : lines) expect_line_keeps_other_bits(line);
}

TEST_F(Pcf5001Test, InputsReadTheirStatusBit)
{
    // All 256 status values are tried, so a result that depends on a neighbouring status bit fails
    // for some of them.
    for (int status = 0; status <= 0xFF; ++status) {
        const auto s = static_cast<uint8_t>(status);

        // DATA ENABLE starts high here, so finding it low afterwards shows that read_data itself
        // lowered it.
        start_from(0xFF, 0x5A);
        port_.status_script = {s};
        uint8_t bit = 2;
        uint64_t waited = ticks_of([&] { bit = read_data(); });
        ASSERT_EQ(bit, (s & READ_DATA) != 0 ? 1 : 0) << "status 0x" << std::hex << status;
        ASSERT_EQ(port_.data, 0xFF & ~DATA_ENABLE) << "read_data leaves DATA ENABLE low";
        ASSERT_EQ(waited, 0u);
        // The status read must be the last event recorded, which puts the write that lowers DATA
        // ENABLE ahead of it.
        ASSERT_TRUE(recorder_.events().back().address == PORT_STATUS) << "sampled before DATA ENABLE fell";

        start_from(0xA5, 0x5A);
        port_.status_script = {s};
        waited = ticks_of([&] { bit = power_detect(); });
        ASSERT_EQ(bit, (s & POWER_DETECT) != 0 ? 1 : 0) << "status 0x" << std::hex << status;
        ASSERT_EQ(waited, 0u);
        ASSERT_FALSE(wrote_to(PORT_DATA) || wrote_to(PORT_CONTROL)) << "power_detect changed a line";
    }
}

TEST_F(Pcf5001Test, BitOutSendsAOneOnlyForTheValueOne)
{
    struct Case {
        uint8_t bitdata;
        int on_wire;
    };
    // Only the exact value 1 counts as a one. 2 would fail a nonzero test, and 3, 0x81 and 0xFF
    // would fail a test of the lowest bit.
    for (const Case c : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{3, 0}, Case{0x81, 0}, Case{0xFF, 0}}) {
        // WRITE DATA starts high in one run and low in the other, so a bit that merely kept the
        // old level would be caught.
        for (const uint8_t prior : {uint8_t{IDLE & ~CLOCK}, uint8_t{IDLE & ~(CLOCK | WRITE_DATA)}}) {
            start_from(prior);
            const uint64_t waited = ticks_of([&] { write_1bit(c.bitdata); });
            const SerialTrace t = decode_serial(prior, recorder_.events());
            ASSERT_EQ(t.pulses.size(), 1u);
            EXPECT_EQ(t.pulses[0].write_data, c.on_wire) << "write_1bit(" << int(c.bitdata) << ")";
            EXPECT_EQ(t.pulses[0].setup, 97u);
            EXPECT_EQ(t.pulses[0].fall - t.pulses[0].rise, 142u);
            // 97 ticks of setup, 142 with CLOCK high and 142 with CLOCK low add up to 381.
            EXPECT_EQ(waited, 381u);
            EXPECT_EQ(clock_.now() - t.pulses[0].fall, 142u) << "clock-low time after the bit";
        }
    }
}

TEST_F(Pcf5001Test, BitInSamplesWhileClockIsLowBeforeItsPulse)
{
    // 0x80 sets only the READ DATA bit and 0x7F sets everything but it, so the result must follow
    // that one bit.
    for (const uint8_t status : {uint8_t{0x80}, uint8_t{0x7F}, uint8_t{0xFF}, uint8_t{0x00}}) {
        start_from(IDLE);
        port_.status_script = {status};
        uint8_t bit = 2;
        const uint64_t waited = ticks_of([&] { bit = rd_1bit(); });
        EXPECT_EQ(bit, (status & READ_DATA) != 0 ? 1 : 0);
        // 97 ticks before the sample and 142 with CLOCK high add up to 239.
        EXPECT_EQ(waited, 239u);
        const SerialTrace t = decode_serial(IDLE, recorder_.events());
        ASSERT_EQ(t.samples.size(), 1u);
        ASSERT_EQ(t.pulses.size(), 1u);
        EXPECT_EQ(t.samples[0].tick - start_tick_, 97u);
        EXPECT_FALSE(t.samples[0].clock);
        // IDLE has DATA ENABLE high, so rd_1bit must have lowered it before sampling.
        EXPECT_FALSE(t.samples[0].data_enable);
        EXPECT_EQ(t.samples[0].pulses_begun, 0u);
        EXPECT_EQ(t.pulses[0].fall - t.pulses[0].rise, 142u);
        // The low time comes from whatever follows: in an array read it is the next bit's 97 ticks
        // before its sample.
        EXPECT_EQ(t.pulses[0].fall, clock_.now()) << "no wait after CLOCK falls";
    }
}

TEST_F(Pcf5001Test, WriteTransferFramesTheDataWithTwoMhzEnablePulses)
{
    for (const Header& h : headers) {
        SCOPED_TRACE("array " + std::to_string(h.arrayno));
        for (int i = 0; i < ARRAY_SIZE; ++i) warray(h.arrayno)[i] = static_cast<uint8_t>(pattern_bit(h.arrayno, i));
        start_from(IDLE);

        const uint64_t waited = ticks_of([&] { wr_array(static_cast<uint16_t>(h.arrayno)); });

        // The opening takes 97 ticks, the 45 bits after it 45 * 381 = 17,145, and the two MHZ
        // ENABLE pulses 2 * 16,027 = 32,054, which makes 49,296.
        EXPECT_EQ(waited, 49'296u);
        const SerialTrace t = decode_serial(IDLE, recorder_.events());
        EXPECT_EQ(t.double_changes, 0);
        ASSERT_EQ(t.pulses.size(), static_cast<size_t>(PULSES_PER_TRANSFER));
        // WRITE DATA may fall with CLOCK high only once; a second fall would look to the chip like
        // another transfer opening inside this one.
        ASSERT_EQ(t.openings.size(), 1u);
        EXPECT_EQ(t.openings[0], 0u) << "WRITE DATA must fall during the first pulse";
        EXPECT_EQ(t.pulses[0].fall - t.pulses[0].rise, 97u);

        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.pulses[1 + k].write_data, h.write[k]) << "header bit " << k;
        EXPECT_EQ(t.pulses[4].write_data, 0) << "the zero bit before the data";
        for (int i = 0; i < ARRAY_SIZE; ++i) {
            EXPECT_EQ(t.pulses[FIRST_DATA_PULSE + i].write_data, pattern_bit(h.arrayno, i)) << "index " << i;
        }
        // The last bit is a one, which leaves WRITE DATA high as the resting level requires.
        const int trailing[3] = {0, 1, 1};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.pulses[43 + k].write_data, trailing[k]) << "trailing bit " << k;
        // Pulse 0 is left out because it is the opening: it lasts 97 ticks instead of 142 and
        // carries no bit.
        for (size_t p = 1; p < t.pulses.size(); ++p) {
            EXPECT_EQ(t.pulses[p].fall - t.pulses[p].rise, 142u) << "pulse " << p;
            EXPECT_EQ(t.pulses[p].setup, 97u) << "pulse " << p;
            EXPECT_EQ(t.pulses[p].data_enable, 1) << "DATA ENABLE fell during a write";
        }

        ASSERT_EQ(t.mhz.size(), 2u);
        for (const auto& m : t.mhz) {
            // Longer than the 11,932 ticks that the virtual pager in the transfer tests needs
            // before it accepts an array write.
            EXPECT_EQ(m.fall - m.rise, 16'027u);
            EXPECT_EQ(m.write_data, 0) << "WRITE DATA must be low through an MHZ ENABLE pulse";
        }
        EXPECT_TRUE(t.data_enable_falls.empty());
        EXPECT_GT(t.mhz[0].rise, t.pulses[3].fall) << "first MHZ ENABLE pulse after the header";
        EXPECT_LT(t.mhz[0].fall, t.pulses[4].rise) << "first MHZ ENABLE pulse before the zero bit";
        EXPECT_GT(t.mhz[1].rise, t.pulses[42].fall) << "second MHZ ENABLE pulse after the last data bit";
        EXPECT_LT(t.mhz[1].fall, t.pulses[43].rise) << "second MHZ ENABLE pulse before the trailing bits";

        EXPECT_EQ(port_.data, IDLE) << "a transfer ends at the resting levels";
    }
}

TEST_F(Pcf5001Test, ReadTransferTakesIndexZeroFirst)
{
    for (const Header& h : headers) {
        SCOPED_TRACE("array " + std::to_string(h.arrayno));
        // 0x55 is neither 0 nor 1, so an element that was never stored shows up, and so does a
        // store into the wrong array.
        for (int n = 1; n <= 3; ++n) std::fill(rarray(n), rarray(n) + ARRAY_SIZE, uint8_t{0x55});
        start_from(IDLE);
        for (int i = 0; i < ARRAY_SIZE; ++i) {
            // The other status bits change from read to read, so a result taken from the wrong bit
            // fails. For array 1, index 1 gives noise 37 (0x25) and a data bit of one, which
            // queues 0xA5.
            const auto noise = static_cast<uint8_t>((i * 37) & ~READ_DATA);
            port_.status_script.push_back(static_cast<uint8_t>(noise | (pattern_bit(h.arrayno, i) != 0 ? READ_DATA : 0)));
        }

        const uint64_t waited = ticks_of([&] { rd_array(static_cast<uint16_t>(h.arrayno)); });

        // Opening 97, three header bits 1,143, turnaround 97, 38 data bits 38 * 239 = 9,082 and
        // three trailing bits 1,143 make 11,562.
        EXPECT_EQ(waited, 11'562u);
        // An empty queue means the transfer consumed all 38 status values; the sample count
        // further down rules out extra reads.
        EXPECT_TRUE(port_.status_script.empty());
        for (int i = 0; i < ARRAY_SIZE; ++i) {
            EXPECT_EQ(rarray(h.arrayno)[i], pattern_bit(h.arrayno, i)) << "index " << i;
        }
        for (int n = 1; n <= 3; ++n) {
            if (n == h.arrayno) continue;
            EXPECT_TRUE(std::all_of(rarray(n), rarray(n) + ARRAY_SIZE, [](uint8_t b) { return b == 0x55; }))
                << "array " << n << " was touched";
        }

        const SerialTrace t = decode_serial(IDLE, recorder_.events());
        EXPECT_EQ(t.double_changes, 0);
        ASSERT_EQ(t.pulses.size(), static_cast<size_t>(PULSES_PER_TRANSFER));
        ASSERT_EQ(t.openings.size(), 1u);
        EXPECT_EQ(t.openings[0], 0u);
        EXPECT_EQ(t.pulses[0].fall - t.pulses[0].rise, 97u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.pulses[1 + k].write_data, h.read[k]) << "header bit " << k;
        EXPECT_EQ(t.pulses[4].fall - t.pulses[4].rise, 97u) << "turnaround pulse";
        // DATA ENABLE falls at the end of the turnaround pulse, while CLOCK
        // is still high, and rises again once, before the trailing bits.
        EXPECT_EQ(t.pulses[4].data_enable, 1);
        // DATA ENABLE and CLOCK fall on the same tick, so times alone cannot show which came
        // first. The level taken just before the CLOCK write can.
        EXPECT_EQ(t.pulses[4].data_enable_at_fall, 0);
        ASSERT_EQ(t.data_enable_falls.size(), 1u);
        EXPECT_EQ(t.data_enable_falls[0], t.pulses[4].rise + 97);
        ASSERT_EQ(t.data_enable_rises.size(), 1u);
        // DATA ENABLE has to stay low until the last bit has been sampled, so its one rise must
        // lie between sample 37 and pulse 43.
        EXPECT_GT(t.data_enable_rises[0], t.samples.back().tick);
        EXPECT_LT(t.data_enable_rises[0], t.pulses[43].rise);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(t.pulses[43 + k].write_data, 1) << "trailing bit " << k;
            EXPECT_EQ(t.pulses[43 + k].data_enable, 1) << "DATA ENABLE back high before the trailing bits";
        }

        // Bit i is sampled after the fall of the pulse before it, with CLOCK
        // low and DATA ENABLE low, and clocked by its own pulse.
        ASSERT_EQ(t.samples.size(), static_cast<size_t>(ARRAY_SIZE));
        for (int i = 0; i < ARRAY_SIZE; ++i) {
            const Sample& s = t.samples[i];
            // Bit 0 is sampled after five pulses have begun and bit 37 after 42, so each sample
            // comes before the pulse of its own bit.
            EXPECT_EQ(s.pulses_begun, static_cast<size_t>(FIRST_DATA_PULSE + i)) << "sample " << i;
            EXPECT_FALSE(s.clock) << "sample " << i;
            EXPECT_FALSE(s.data_enable) << "sample " << i;
            // For bit 0 the pulse before is the turnaround pulse, index 4, so the first data bit
            // gets the same 97 ticks as the others.
            EXPECT_EQ(s.tick - t.pulses[FIRST_DATA_PULSE + i - 1].fall, 97u) << "sample " << i;
            EXPECT_EQ(t.pulses[FIRST_DATA_PULSE + i].data_enable, 0) << "bit " << i;
            EXPECT_EQ(t.pulses[FIRST_DATA_PULSE + i].fall - t.pulses[FIRST_DATA_PULSE + i].rise, 142u);
        }
        EXPECT_EQ(port_.data, IDLE);
    }
}

TEST_F(Pcf5001Test, ArrayNumbersOutsideOneToThreeTransferNothing)
{
    // 0 and 4 lie just outside the range. The low two bits of 0xFFFF are 11, so code that masked
    // the number instead of checking it would transfer array 3.
    for (const uint16_t arrayno : {uint16_t{0}, uint16_t{4}, uint16_t{0xFFFF}}) {
        start_from(IDLE);
        EXPECT_EQ(ticks_of([&] { wr_array(arrayno); }), 0u);
        EXPECT_EQ(ticks_of([&] { rd_array(arrayno); }), 0u);
        // Both calls must leave the ports alone altogether: no line change and no status read.
        EXPECT_TRUE(recorder_.events().empty()) << arrayno;
    }
}

TEST_F(Pcf5001Test, ResetHoldsP09LowThenHighBeforeRaisingWriteData)
{
    // The starting levels include P09 both low and high, and CLOCK and MHZ ENABLE both resting and
    // raised (0x48), so the reset cannot depend on the state it finds.
    for (const uint8_t prior : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x48}, IDLE, uint8_t{0x5A}}) {
        start_from(prior, 0xFF);
        const uint64_t waited = ticks_of([] { reset_5001(); });
        // The two holds, 205,770 and 164,810 ticks, add up to exactly 370,580, which leaves no
        // room for a wait anywhere else.
        EXPECT_EQ(waited, 370'580u);

        const auto writes = data_writes();
        ASSERT_FALSE(writes.empty());
        // The first writes set every decoder line to its reset level with no
        // wait between them; P09 low lasts 10 x 20,577 ticks, P09 high 10 x
        // 16,481 before WRITE DATA rises.
        uint64_t p09_low = start_tick_, p09_high = 0, wd_high = 0;
        uint8_t level = prior;
        for (const auto& w : writes) {
            // If P09 was already low there is no falling edge to find, and p09_low keeps the start
            // tick as the beginning of the hold.
            if ((level & P09) != 0 && (w.value & P09) == 0) p09_low = w.tick;
            if ((level & P09) == 0 && (w.value & P09) != 0) p09_high = w.tick;
            if ((level & WRITE_DATA) == 0 && (w.value & WRITE_DATA) != 0) wd_high = w.tick;
            // Checked on every write and not just at the end, so a brief change on RESET, SCL or
            // SDA is caught too.
            EXPECT_EQ(w.value & EEPROM_LINES, prior & EEPROM_LINES) << "reset touched an EEPROM line";
            level = w.value;
        }
        EXPECT_EQ(p09_low, start_tick_) << "P09 falls with the first line changes";
        EXPECT_EQ(p09_high - p09_low, 205'770u);
        EXPECT_EQ(wd_high - p09_high, 164'810u);
        // 0xB0 is P09, WRITE DATA and DATA ENABLE high with CLOCK and MHZ ENABLE low. From 0x5A
        // the EEPROM lines hold 0x02, so the result is 0xB2.
        EXPECT_EQ(port_.data, static_cast<uint8_t>((prior & EEPROM_LINES) | 0xB0));
        EXPECT_EQ(port_.control, 0xFF & ~P16);
    }
}

TEST_F(Pcf5001Test, StartSequenceLeavesTheCableIdleFromAnyState)
{
    // Steps of 0x11 give 16 values from 0x00 to 0xFF in which every data line starts both low and
    // high.
    for (int data = 0; data <= 0xFF; data += 0x11) {
        for (const uint8_t control : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x04}, uint8_t{0xEB}}) {
            start_from(static_cast<uint8_t>(data), control);
            reset_5001();
            // The reset keeps the EEPROM lines as it finds them, so release_pin has to raise them:
            // from 0x00 the reset ends at 0xB0 and only this call brings it to 0xB7.
            release_pin();
            ASSERT_EQ(port_.data, IDLE) << "from data 0x" << std::hex << data;
            ASSERT_EQ(port_.control & P16, 0) << "from control 0x" << std::hex << int(control);
            // Setting P16 on both sides takes it out of the comparison, so only the other seven
            // control bits must match.
            ASSERT_EQ(port_.control | P16, control | P16) << "other control bits changed";
        }
    }
}

TEST_F(Pcf5001Test, CompareFindsAnyDifferenceUpToTheLastElement)
{
    struct Case {
        int differing;  // -1: none
        int8_t result;
    };
    // One element beyond the 38 differs too: it must not be looked at.
    uint8_t a[ARRAY_SIZE + 1];
    uint8_t b[ARRAY_SIZE + 1];
    // No difference, then one at the last, the first and a middle element; 37 catches a loop that
    // stops one short.
    for (const Case c : {Case{-1, 1}, Case{37, 0}, Case{0, 0}, Case{19, 0}}) {
        for (int i = 0; i < ARRAY_SIZE; ++i) a[i] = b[i] = static_cast<uint8_t>(pattern_bit(2, i));
        a[ARRAY_SIZE] = 0;
        b[ARRAY_SIZE] = 1;
        // Flipping the lowest bit turns 0 into 1 or 1 into 0, so the arrays differ by a value that
        // a real array could hold.
        if (c.differing >= 0) b[c.differing] ^= 1;
        EXPECT_EQ(cmp38(a, b), c.result) << "difference at " << c.differing;
    }
}

}  // namespace
}  // namespace tvx
