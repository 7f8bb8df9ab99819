// The decoder chip's serial interface through the port registers: array
// reads, and array writes that store only when the transfer keeps the
// chip's frame exactly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bitbang.h"
#include "sim/decoder_model.h"
#include "sim/virtual_pager.h"

namespace tvx::test {
namespace {

using sim::DecoderArray;

// Drives the decoder model bit by bit through the port lines, on a virtual clock, and checks which
// transfers it answers or stores. Reads go through BitBang::read_array. Writes are built by
// write_script as a list of steps, which a WriteCase may damage before run() sends it. The fixture
// first loads each of the three arrays with its own pattern, so a refused write is seen as the old
// content.
DecoderArray pattern(int seed)
{
    DecoderArray a{};
    // Integer division makes the bits repeat every six places: seed 1 gives 111000, seed 2 gives
    // 110001 and seed 3 gives 100011, so the fixture's three arrays differ.
    for (int i = 0; i < sim::DECODER_ARRAY_BITS; ++i) a[i] = static_cast<uint8_t>(((i + seed) * 5 / 3) % 2);
    return a;
}

class Decoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install_clock(&clock_);
        cable_.put(IDLE_LINES);
        cable_.decoder_reset();
        // Loads the arrays directly, without a transfer, so the read tests don't depend on writes
        // working.
        for (int n = 1; n <= 3; ++n) pager_.set_decoder_array(n, pattern(n));
    }
    // clock_ dies with the fixture, so the platform must not keep pointing to it.
    void TearDown() override { platform::install_clock(nullptr); }

    platform::VirtualClock clock_;
    sim::VirtualPager pager_;
    // Holds references to pager_ and clock_, so it is declared after them. Tests change the pager
    // by assigning to pager_, which keeps the reference valid.
    BitBang cable_{pager_, clock_};
};

TEST_F(Decoder, ReadPresentsEachArrayBitByBit)
{
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(cable_.read_array(n), pattern(n)) << "array " << n;
}

TEST_F(Decoder, ReadDataIsDrivenOnlyWhileDataEnableIsLow)
{
    DecoderArray ones{};
    ones.fill(1);
    pager_.set_decoder_array(2, ones);
    cable_.opening();
    // The header is a 1 for a read, then the array number in two bits, high bit first: 1, 0 is
    // array 2.
    for (int b : {1, 1, 0}) cable_.bit_out(b);
    cable_.turnaround();
    EXPECT_TRUE(cable_.read_data());
    cable_.line(LINE_DATA_ENABLE, true);
    // The array is all ones, so a 0 here can only mean that the chip has let go of the line. No
    // clock pulse comes in between, and the same bit is back below.
    EXPECT_FALSE(cable_.read_data());
    cable_.line(LINE_DATA_ENABLE, false);
    EXPECT_TRUE(cable_.read_data());
}

TEST_F(Decoder, ABitIsPresentedOnlyAfterTheFallingEdgeBeforeIt)
{
    // Sampling one pulse early (no turnaround pulse) reads nothing for the
    // first bit and every later bit one place late.
    cable_.opening();
    for (int b : {1, 0, 1}) cable_.bit_out(b);
    // Stands in for turnaround(), which would also pulse the clock. Without that pulse the chip
    // hasn't yet put out its first bit.
    cable_.line(LINE_DATA_ENABLE, false);
    DecoderArray got{};
    for (auto& b : got) b = static_cast<uint8_t>(cable_.bit_in());
    const DecoderArray want = pattern(1);
    // Bit 0 of pattern(1) is 1, so this 0 is not array data.
    EXPECT_EQ(got[0], 0);
    for (int i = 1; i < sim::DECODER_ARRAY_BITS; ++i) EXPECT_EQ(got[i], want[i - 1]) << "bit " << i;
}

TEST_F(Decoder, WhileP09IsLowTheChipIgnoresTheInterface)
{
    cable_.line(LINE_P09, false);
    EXPECT_EQ(cable_.read_array(1), DecoderArray{});
    cable_.line(LINE_P09, true);
    EXPECT_EQ(cable_.read_array(1), pattern(1));
}

TEST_F(Decoder, ADeadDecoderNeverAnswers)
{
    pager_ = sim::VirtualPager(sim::Fault::dead_decoder);
    // Gives the array ones to show, so that an all-zero read comes from the fault and not from an
    // empty array.
    pager_.set_decoder_array(1, pattern(1));
    cable_.put(IDLE_LINES);
    cable_.decoder_reset();
    EXPECT_EQ(cable_.read_array(1), DecoderArray{});
}

// One step of a write transfer as the tests' cable sends it.
struct Step {
    // Only bit and mhz use the value; opening and reset_pulse ignore it.
    enum Kind { opening, bit, mhz, reset_pulse } kind;
    int value = 0;   // the bit, or the MHZ ENABLE pulse's ticks
};
using Script = std::vector<Step>;

// Builds a correct write of array n. It makes 46 clock pulses: the opening, 3 header bits, a zero
// bit, 38 data bits and 3 trailing bits. The two MHZ ENABLE pulses don't touch the clock and so
// don't count.
Script write_script(int n, const DecoderArray& bits)
{
    Script s = {{Step::opening}, {Step::bit, 0}, {Step::bit, (n >> 1) & 1}, {Step::bit, n & 1},
                {Step::mhz, 16027}, {Step::bit, 0}};
    for (uint8_t b : bits) s.push_back({Step::bit, b});
    s.push_back({Step::mhz, 16027});
    for (int b : {0, 1, 1}) s.push_back({Step::bit, b});
    return s;
}

void run(BitBang& cable, const Script& script)
{
    for (const Step& step : script) {
        switch (step.kind) {
        case Step::opening: cable.opening(); break;
        case Step::bit: cable.bit_out(step.value); break;
        case Step::mhz: cable.mhz_pulse(static_cast<uint32_t>(step.value)); break;
        case Step::reset_pulse:
            cable.line(LINE_P09, false);
            cable.line(LINE_P09, true);
            break;
        }
    }
}

// Positions in an unchanged script: opening 0, header 1 to 3, first MHZ pulse 4, zero bit 5, data
// 6 to 43, second MHZ pulse 44, trailing bits 45 to 47. They must follow write_script if its order
// changes.
constexpr size_t FIRST_MHZ = 4;
constexpr size_t ZERO_BIT = 5;
constexpr size_t SECOND_MHZ = 6 + sim::DECODER_ARRAY_BITS;   // 44

struct WriteCase {
    const char* name;
    // Edits the finished script in place. An insert or erase shifts the steps behind it, so the
    // positions above hold only before it.
    std::function<void(Script&)> change;
    bool stored;
};

class WriteTransfer : public Decoder, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTransfer, StoresOnlyAnExactlyFramedTransfer)
{
    const DecoderArray written = pattern(7);
    Script script = write_script(2, written);
    GetParam().change(script);
    run(cable_, script);
    // Whatever follows is a new transfer: the next opening ends this one.
    const DecoderArray read_back = cable_.read_array(2);

    const DecoderArray expected = GetParam().stored ? written : pattern(2);
    // Checks the store twice, in the model itself and as read over the lines. A refused transfer
    // must leave the whole old pattern, not part of the new one.
    EXPECT_EQ(pager_.decoder_array(2), expected);
    EXPECT_EQ(read_back, expected);
    EXPECT_EQ(pager_.decoder_array(1), pattern(1));
    EXPECT_EQ(pager_.decoder_array(3), pattern(3));
}

// Each row but the first changes one thing about a correct transfer. The pulse rows mark the
// limit: 11932 ticks are enough, 11931 are not. Erasing step 10 drops a data bit and leaves 45
// pulses, while an insert at 20 or 30 falls among the data. The last row resets the chip after the
// final pulse, when the store must already stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTransfer,
    ::testing::Values(
        WriteCase{"as_the_cable_sends_it", [](Script&) {}, true},
        WriteCase{"mhz_pulses_of_exactly_10_ms",
                  [](Script& s) { s[FIRST_MHZ].value = s[SECOND_MHZ].value = 11932; }, true},
        WriteCase{"first_mhz_pulse_short", [](Script& s) { s[FIRST_MHZ].value = 11931; }, false},
        WriteCase{"second_mhz_pulse_short", [](Script& s) { s[SECOND_MHZ].value = 11931; }, false},
        WriteCase{"mhz_pulses_of_5_ms", [](Script& s) { s[FIRST_MHZ].value = s[SECOND_MHZ].value = 5966; }, false},
        WriteCase{"first_mhz_pulse_missing", [](Script& s) { s.erase(s.begin() + FIRST_MHZ); }, false},
        WriteCase{"second_mhz_pulse_missing", [](Script& s) { s.erase(s.begin() + SECOND_MHZ); }, false},
        WriteCase{"third_mhz_pulse_among_the_data",
                  [](Script& s) { s.insert(s.begin() + 20, Step{Step::mhz, 16027}); }, false},
        WriteCase{"first_mhz_pulse_after_the_zero_bit",
                  [](Script& s) { std::swap(s[FIRST_MHZ], s[ZERO_BIT]); }, false},
        WriteCase{"zero_bit_sent_as_one", [](Script& s) { s[ZERO_BIT].value = 1; }, false},
        WriteCase{"one_data_bit_missing_45_pulses", [](Script& s) { s.erase(s.begin() + 10); }, false},
        WriteCase{"one_trailing_bit_missing_45_pulses", [](Script& s) { s.pop_back(); }, false},
        WriteCase{"one_trailing_bit_too_many_47_pulses", [](Script& s) { s.push_back({Step::bit, 1}); }, false},
        WriteCase{"decoder_reset_during_the_data",
                  [](Script& s) { s.insert(s.begin() + 30, Step{Step::reset_pulse}); }, false},
        WriteCase{"reset_after_the_46th_pulse_keeps_the_store",
                  [](Script& s) { s.push_back({Step::reset_pulse}); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Protocol mistakes a real chip does not take, each in an otherwise exact
// write of array 2: CLOCK and WRITE DATA changing in one port write (on the
// rising and on the falling edge), a bit clocked inside either MHZ ENABLE
// pulse, and MHZ ENABLE rising within the last pulse. None stores; the same
// steps without the mistake do.
TEST_F(Decoder, AProtocolMistakeOfEachKindStoresNothing)
{
    const DecoderArray written = pattern(7);
    // A data bit whose level differs from the one before it, so that WRITE
    // DATA does change at that bit.
    int k = 1;
    while (written[k] == written[k - 1]) ++k;

    using Cable = BitBang;
    const auto header = [](Cable& c) {
        c.opening();
        for (int b : {0, 1, 0}) c.bit_out(b);
    };
    const auto data = [&](Cable& c, int from, int to) {
        for (int i = from; i < to; ++i) c.bit_out(written[i]);
    };
    const auto trailing = [](Cable& c, int from) {
        const int bits[] = {0, 1, 1};
        for (int i = from; i < 3; ++i) c.bit_out(bits[i]);
    };
    const auto exact = [&](Cable& c) {
        header(c);
        c.mhz_pulse(16027);
        c.bit_out(0);
        data(c, 0, sim::DECODER_ARRAY_BITS);
        c.mhz_pulse(16027);
        trailing(c, 0);
    };
    // Data bit k with CLOCK and WRITE DATA changing in the same instant.
    const auto one_instant = [&](Cable& c, bool on_rise) {
        header(c);
        c.mhz_pulse(16027);
        c.bit_out(0);
        data(c, 0, k);
        const uint8_t lines = pager_.read(PORT_DATA);
        const uint8_t with_bit = written[k] ? static_cast<uint8_t>(lines | LINE_WRITE_DATA)
                                            : static_cast<uint8_t>(lines & ~LINE_WRITE_DATA);
        if (on_rise) {
            c.put(static_cast<uint8_t>(with_bit | LINE_CLOCK));
            c.wait(142);
            c.line(LINE_CLOCK, false);
        } else {
            // The bit as it should be, then the next bit's level set as CLOCK falls.
            c.put(with_bit);
            c.wait(97);
            c.line(LINE_CLOCK, true);
            c.wait(142);
            const uint8_t high = static_cast<uint8_t>(pager_.read(PORT_DATA));
            c.put(static_cast<uint8_t>((high ^ LINE_WRITE_DATA) & ~LINE_CLOCK));
        }
        c.wait(142);
        data(c, k + 1, sim::DECODER_ARRAY_BITS);
        c.mhz_pulse(16027);
        trailing(c, 0);
    };
    // One bit clocked while MHZ ENABLE is high: the zero bit inside the
    // first pulse, or the first trailing bit inside the second.
    const auto bit_in_pulse = [&](Cable& c, bool first) {
        header(c);
        const auto pulse_with_bit = [&](int bit) {
            c.line(LINE_WRITE_DATA, false);
            c.line(LINE_MHZ_ENABLE, true);
            c.wait(8000);
            c.bit_out(bit);
            c.wait(8000);
            c.line(LINE_MHZ_ENABLE, false);
        };
        if (first) {
            pulse_with_bit(0);
        } else {
            c.mhz_pulse(16027);
            c.bit_out(0);
        }
        data(c, 0, sim::DECODER_ARRAY_BITS);
        if (first) {
            c.mhz_pulse(16027);
            trailing(c, 0);
        } else {
            pulse_with_bit(0);
            trailing(c, 1);
        }
    };
    const auto mhz_rises_in_pulse_46 = [&](Cable& c) {
        header(c);
        c.mhz_pulse(16027);
        c.bit_out(0);
        data(c, 0, sim::DECODER_ARRAY_BITS);
        c.mhz_pulse(16027);
        c.bit_out(0);
        c.bit_out(1);
        c.line(LINE_WRITE_DATA, true);
        c.wait(97);
        c.line(LINE_CLOCK, true);
        c.wait(71);
        c.line(LINE_MHZ_ENABLE, true);
        c.wait(71);
        c.line(LINE_CLOCK, false);
        c.wait(142);
        c.line(LINE_MHZ_ENABLE, false);
    };

    struct Mistake {
        const char* name;
        std::function<void(Cable&)> send;
        bool stored;
    };
    const Mistake mistakes[] = {
        {"exact", exact, true},
        {"clock rises as write data changes", [&](Cable& c) { one_instant(c, true); }, false},
        {"clock falls as write data changes", [&](Cable& c) { one_instant(c, false); }, false},
        {"zero bit clocked inside the first MHZ ENABLE pulse", [&](Cable& c) { bit_in_pulse(c, true); }, false},
        {"trailing bit clocked inside the second MHZ ENABLE pulse", [&](Cable& c) { bit_in_pulse(c, false); }, false},
        {"MHZ ENABLE rises within the 46th pulse", mhz_rises_in_pulse_46, false},
    };
    for (const Mistake& m : mistakes) {
        SCOPED_TRACE(m.name);
        pager_.set_decoder_array(2, pattern(2));
        m.send(cable_);
        EXPECT_EQ(pager_.decoder_array(2), m.stored ? written : pattern(2));
        // The next transfer starts clean whatever this one did.
        cable_.line(LINE_MHZ_ENABLE, false);
        cable_.line(LINE_P09, false);
        cable_.line(LINE_P09, true);
        cable_.line(LINE_WRITE_DATA, true);
        EXPECT_EQ(cable_.read_array(2), m.stored ? written : pattern(2));
        EXPECT_EQ(pager_.decoder_array(1), pattern(1));
        EXPECT_EQ(pager_.decoder_array(3), pattern(3));
    }
}

// After the 38th bit of a read, the trailing pulses present nothing: READ
// DATA stays low through them even where array bit 0 is a 1.
TEST_F(Decoder, ReadDataIsLowThroughTheTrailingPulses)
{
    DecoderArray ones{};
    ones.fill(1);
    pager_.set_decoder_array(1, ones);
    cable_.opening();
    for (int b : {1, 0, 1}) cable_.bit_out(b);
    cable_.turnaround();
    for (int i = 0; i < sim::DECODER_ARRAY_BITS; ++i) ASSERT_EQ(cable_.bit_in(), 1) << "bit " << i;
    for (int t = 0; t < 3; ++t) {
        EXPECT_FALSE(cable_.read_data()) << "trailing pulse " << t;
        cable_.line(LINE_CLOCK, true);
        cable_.wait(142);
        cable_.line(LINE_CLOCK, false);
    }
    EXPECT_FALSE(cable_.read_data());
}

TEST_F(Decoder, AStrayPulseLongAfterAWriteStillTakesTheStoreBack)
{
    run(cable_, write_script(3, pattern(9)));
    EXPECT_EQ(pager_.decoder_array(3), pattern(9));
    cable_.wait(1000000);
    cable_.bit_out(0);
    EXPECT_EQ(pager_.decoder_array(3), pattern(3));
}

TEST_F(Decoder, HeaderArrayZeroStoresNothing)
{
    run(cable_, write_script(0, pattern(9)));
    // The opening of this read ends the write transfer, so the arrays are checked once the chip
    // has finished with it.
    cable_.read_array(1);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(pager_.decoder_array(n), pattern(n)) << "array " << n;
}

TEST_F(Decoder, ADeadDecoderStoresNothing)
{
    pager_ = sim::VirtualPager(sim::Fault::dead_decoder);
    // The new pager has seen neither the idle lines nor the reset from SetUp, so both are repeated
    // before the write.
    cable_.put(IDLE_LINES);
    cable_.decoder_reset();
    run(cable_, write_script(1, pattern(9)));
    cable_.read_array(1);
    // The replaced pager also lost the patterns SetUp loaded, so an untouched array reads as all
    // zeros here.
    EXPECT_EQ(pager_.decoder_array(1), DecoderArray{});
}

}  // namespace
}  // namespace tvx::test
