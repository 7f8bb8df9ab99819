// The EEPROM as the cable sees it through the port registers, driven by the
// tests' own bit-banging so that broken sequences can be tried too.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bitbang.h"
#include "sim/eeprom_model.h"
#include "sim/virtual_pager.h"

namespace tvx::test {
namespace {

using Memory = std::array<uint8_t, sim::EEPROM_SIZE>;

class Eeprom : public ::testing::Test {
protected:
    void use(sim::Fault fault)
    {
        pager_ = sim::VirtualPager(fault);
        cable_.begin_transfer();
    }
    void SetUp() override
    {
        platform::install_clock(&clock_);
        cable_.begin_transfer();
    }
    void TearDown() override { platform::install_clock(nullptr); }

    static Memory numbered()
    {
        Memory m{};
        for (int i = 0; i < sim::EEPROM_SIZE; ++i) m[i] = static_cast<uint8_t>(i ^ 0x5A);
        return m;
    }

    platform::VirtualClock clock_;
    sim::VirtualPager pager_;
    BitBang cable_{pager_, clock_};
};

// Test names: a byte as 0xNN, a fault by its name with '_' for '-'.
std::string hex_name(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string fault_test_name(sim::Fault fault)
{
    std::string name(sim::fault_name(fault));
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
}

struct PageWrite {
    uint8_t address;
    int count;
};

class PageWrites : public Eeprom, public ::testing::WithParamInterface<PageWrite> {};

TEST_P(PageWrites, LandWithinTheirEightBytePage)
{
    const auto [address, count] = GetParam();
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(0x10 + i));
    ASSERT_TRUE(cable_.write_bytes(address, bytes));

    // Only the low three address bits count up; later bytes overwrite
    // earlier ones once the page is full.
    Memory expected{};
    expected.fill(0xFF);
    for (int i = 0; i < count; ++i) expected[(address & 0xF8) | ((address + i) & 7)] = bytes[i];
    EXPECT_EQ(pager_.eeprom(), expected);

    // The pointer has wrapped with the data: a read without a dummy write
    // starts on the page again.
    cable_.wait(sim::EEPROM_WRITE_CYCLE_TICKS);
    const uint8_t next = static_cast<uint8_t>((address & 0xF8) | ((address + count) & 7));
    cable_.start();
    ASSERT_TRUE(cable_.send(0xA1));
    EXPECT_EQ(cable_.receive(false), expected[next]);
    cable_.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, PageWrites,
                         ::testing::Values(PageWrite{0x00, 8}, PageWrite{0x05, 8}, PageWrite{0x33, 3},
                                           PageWrite{0x0E, 10}, PageWrite{0xF8, 8}, PageWrite{0xFF, 2},
                                           PageWrite{0x40, 17}),
                         [](const ::testing::TestParamInfo<PageWrite>& info) {
                             return hex_name(info.param.address) + "_" + std::to_string(info.param.count) + "_bytes";
                         });

TEST_F(Eeprom, SequentialReadRunsFromThePointerAndWrapsAt256)
{
    pager_.set_eeprom(numbered());
    const auto bytes = cable_.read_bytes(250, 10);
    const std::vector<uint8_t> expected = {250 ^ 0x5A, 251 ^ 0x5A, 252 ^ 0x5A, 253 ^ 0x5A, 254 ^ 0x5A,
                                           255 ^ 0x5A, 0 ^ 0x5A,   1 ^ 0x5A,   2 ^ 0x5A,   3 ^ 0x5A};
    EXPECT_EQ(bytes, expected);

    // The read ended with no acknowledge: the chip let go of SDA, and a read
    // without a dummy write carries on where the last one stopped.
    EXPECT_TRUE(pager_.sda_bus());
    cable_.start();
    ASSERT_TRUE(cable_.send(0xA1));
    EXPECT_EQ(cable_.receive(false), 4 ^ 0x5A);
    cable_.stop();
}

TEST_F(Eeprom, WholeImageReadsBackAsWrittenInGroups)
{
    const Memory image = numbered();
    for (int group = 0; group < 32; ++group) {
        std::vector<uint8_t> bytes(image.begin() + group * 8, image.begin() + group * 8 + 8);
        ASSERT_TRUE(cable_.write_bytes(static_cast<uint8_t>(group * 8), bytes)) << "group " << group;
        cable_.wait(sim::EEPROM_WRITE_CYCLE_TICKS);
    }
    EXPECT_EQ(pager_.eeprom(), image);
    const auto back = cable_.read_bytes(0, 256);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin()));
}

struct ControlByte {
    uint8_t byte;
    bool answered;
};

class ControlBytes : public Eeprom, public ::testing::WithParamInterface<ControlByte> {};

TEST_P(ControlBytes, OnlyDeviceAddressZeroIsAcknowledged)
{
    cable_.start();
    EXPECT_EQ(cable_.send(GetParam().byte), GetParam().answered);
    // Whatever the direction, the chip must not be left driving the bus.
    if ((GetParam().byte & 1) != 0 && GetParam().answered) cable_.receive(false);
    cable_.stop();
    EXPECT_TRUE(pager_.sda_bus());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlBytes,
                         ::testing::Values(ControlByte{0xA0, true}, ControlByte{0xA1, true}, ControlByte{0xA2, false},
                                           ControlByte{0xA3, false}, ControlByte{0xAE, false},
                                           ControlByte{0xB0, false}, ControlByte{0x20, false},
                                           ControlByte{0xE0, false}, ControlByte{0x50, false}),
                         [](const ::testing::TestParamInfo<ControlByte>& info) {
                             return hex_name(info.param.byte) + (info.param.answered ? "_answered" : "_unanswered");
                         });

TEST_F(Eeprom, DataAfterAnUnansweredControlByteIsIgnored)
{
    cable_.start();
    EXPECT_FALSE(cable_.send(0xA2));
    EXPECT_FALSE(cable_.send(0x00));
    EXPECT_FALSE(cable_.send(0x12));
    cable_.stop();
    EXPECT_EQ(pager_.eeprom()[0], 0xFF);
}

struct WriteCycle {
    sim::Fault fault;
    uint32_t cycle;
    int64_t after_cycle;   // start condition this many ticks after the cycle ends
    bool answered;
};

class WriteCycles : public Eeprom, public ::testing::WithParamInterface<WriteCycle> {};

TEST_P(WriteCycles, TheChipIgnoresTheBusUntilItsWriteCycleEnds)
{
    const auto& c = GetParam();
    use(c.fault);
    ASSERT_TRUE(cable_.write_bytes(0x10, {1, 2, 3}));
    // write_bytes returns one settle after the stop; start() puts its start
    // condition two more settles later.
    cable_.wait(static_cast<uint64_t>(static_cast<int64_t>(c.cycle) - 3 * cable_.settle + c.after_cycle));
    cable_.start();
    EXPECT_EQ(cable_.send(0xA0), c.answered);
    EXPECT_EQ(cable_.send(0x20), c.answered);
    EXPECT_EQ(cable_.send(0x77), c.answered);
    cable_.stop();
    EXPECT_EQ(pager_.eeprom()[0x20], c.answered ? 0x77 : 0xFF);
    EXPECT_EQ(pager_.eeprom()[0x12], 3) << "the first write stands";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCycles,
    ::testing::Values(WriteCycle{sim::Fault::none, sim::EEPROM_WRITE_CYCLE_TICKS, -1, false},
                      WriteCycle{sim::Fault::none, sim::EEPROM_WRITE_CYCLE_TICKS, 0, true},
                      WriteCycle{sim::Fault::slow_eeprom, sim::SLOW_EEPROM_WRITE_CYCLE_TICKS, -1, false},
                      WriteCycle{sim::Fault::slow_eeprom, sim::SLOW_EEPROM_WRITE_CYCLE_TICKS, 0, true}),
    [](const ::testing::TestParamInfo<WriteCycle>& info) {
        return fault_test_name(info.param.fault) +
               (info.param.after_cycle < 0 ? "_a_tick_before_the_end" : "_at_the_end");
    });

TEST_F(Eeprom, AnAddressOnlyWriteStartsNoWriteCycle)
{
    // The dummy write of a read sets the pointer and programs nothing.
    ASSERT_TRUE(cable_.write_bytes(0x42, {}));
    cable_.start();
    EXPECT_TRUE(cable_.send(0xA0));
    cable_.stop();
}

TEST_F(Eeprom, APageWriteCountsOnlyWhenAStopEndsIt)
{
    // Cut off by a repeated start.
    cable_.start();
    cable_.send(0xA0);
    cable_.send(0x08);
    cable_.send(0x11);
    cable_.start();
    cable_.stop();
    // Cut off by RESET going high.
    cable_.start();
    cable_.send(0xA0);
    cable_.send(0x18);
    cable_.send(0x22);
    cable_.end_transfer();
    cable_.begin_transfer();
    cable_.stop();
    EXPECT_EQ(pager_.eeprom()[0x08], 0xFF);
    EXPECT_EQ(pager_.eeprom()[0x18], 0xFF);
    cable_.start();
    EXPECT_TRUE(cable_.send(0xA0)) << "no write cycle was started";
    cable_.stop();
}

TEST_F(Eeprom, ResetGoingHighReleasesSda)
{
    cable_.start();
    cable_.send(0xA0);
    // Into the acknowledge of the word address: the chip holds SDA low.
    for (int i = 0; i < 8; ++i) {
        cable_.sda(false);
        cable_.scl(true);
        cable_.scl(false);
    }
    cable_.sda(true);
    ASSERT_FALSE(cable_.sda_in());
    cable_.end_transfer();
    EXPECT_TRUE(cable_.sda_in());
}

TEST_F(Eeprom, WithResetHighTheChipSeesNothing)
{
    cable_.end_transfer();
    EXPECT_FALSE(cable_.write_bytes(0x00, {0x12, 0x34}));
    EXPECT_EQ(pager_.eeprom()[0], 0xFF);
    // SDA IN then shows the PC's own SDA and nothing else.
    for (bool level : {false, true, false}) {
        cable_.sda(level);
        EXPECT_EQ(cable_.sda_in(), level);
    }
}

TEST_F(Eeprom, EachBitAppearsAfterTheFallingEdgeAndHoldsThroughTheHighPhase)
{
    Memory m{};
    m.fill(0x00);
    m[0x30] = 0xA5;   // 1010 0101
    pager_.set_eeprom(m);
    cable_.start();
    cable_.send(0xA0);
    cable_.send(0x30);
    cable_.start();
    ASSERT_TRUE(cable_.send(0xA1));   // ends with the acknowledge clock's falling edge
    for (int bit = 7; bit >= 0; --bit) {
        const bool expected = ((0xA5 >> bit) & 1) != 0;
        EXPECT_EQ(pager_.sda_bus(), expected) << "before the rising edge of bit " << bit;
        cable_.scl(true);
        EXPECT_EQ(pager_.sda_bus(), expected) << "during the high phase of bit " << bit;
        cable_.scl(false);
    }
    EXPECT_TRUE(pager_.sda_bus()) << "released for the PC's acknowledge";
    cable_.scl(true);   // no acknowledge
    cable_.scl(false);
    cable_.stop();
}

// Every gap of the bus in ticks; the chip's minimums are 6, 5, 6, 5, 1, 6, 6.
struct Timing {
    const char* name;
    uint32_t low;      // SCL low
    uint32_t high;     // SCL high
    uint32_t su_sta;   // SCL high before a start
    uint32_t hd_sta;   // start before SCL falls
    uint32_t su_dat;   // SDA settled before SCL rises
    uint32_t su_sto;   // SCL high before a stop
    uint32_t buf;      // stop before the next start; 0: SCL dips between them
    bool lands;
};

class BusTiming : public Eeprom, public ::testing::WithParamInterface<Timing> {};

// An address-only write, then a one-byte write of 0x01 at 0x60, every edge
// placed by the table row. The second start follows the stop either directly
// (the bus free time counts) or after SCL has gone low and high again (the
// start set-up time counts).
TEST_P(BusTiming, TooShortAGapLosesTheWrite)
{
    const Timing& t = GetParam();
    const auto bit = [&](bool level) {
        cable_.wait(t.low - t.su_dat);
        cable_.line(LINE_SDA, level);
        cable_.wait(t.su_dat);
        cable_.line(LINE_SCL, true);
        cable_.wait(t.high);
        cable_.line(LINE_SCL, false);
    };
    const auto byte = [&](uint8_t b) {
        for (int i = 7; i >= 0; --i) bit(((b >> i) & 1) != 0);
        bit(true);   // released for the acknowledge
    };
    const auto start = [&] {   // from SCL low
        cable_.wait(t.low);
        cable_.line(LINE_SCL, true);
        cable_.wait(t.su_sta);
        cable_.line(LINE_SDA, false);
        cable_.wait(t.hd_sta);
        cable_.line(LINE_SCL, false);
    };
    const auto stop = [&] {
        cable_.wait(t.low - t.su_dat);
        cable_.line(LINE_SDA, false);
        cable_.wait(t.su_dat);
        cable_.line(LINE_SCL, true);
        cable_.wait(t.su_sto);
        cable_.line(LINE_SDA, true);
    };

    cable_.line(LINE_SCL, false);
    start();
    byte(0xA0);
    byte(0x60);
    stop();
    if (t.buf != 0) {
        cable_.wait(t.buf);
        cable_.line(LINE_SDA, false);
        cable_.wait(t.hd_sta);
        cable_.line(LINE_SCL, false);
    } else {
        cable_.wait(129);
        cable_.line(LINE_SCL, false);
        start();
    }
    byte(0xA0);
    byte(0x60);
    byte(0x01);
    stop();
    EXPECT_EQ(pager_.eeprom()[0x60] == 0x01, t.lands);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusTiming,
                         ::testing::Values(Timing{"all_at_the_minimum", 6, 5, 6, 5, 1, 6, 0, true},
                                           Timing{"bus_free_at_the_minimum", 6, 5, 6, 5, 1, 6, 6, true},
                                           Timing{"scl_low_short", 5, 5, 6, 5, 1, 6, 0, false},
                                           Timing{"scl_high_short", 6, 4, 6, 5, 1, 6, 0, false},
                                           Timing{"start_setup_short", 6, 5, 5, 5, 1, 6, 0, false},
                                           Timing{"start_hold_short", 6, 5, 6, 4, 1, 6, 0, false},
                                           Timing{"data_setup_none", 6, 5, 6, 5, 0, 6, 0, false},
                                           Timing{"stop_setup_short", 6, 5, 6, 5, 1, 5, 0, false},
                                           Timing{"bus_free_short", 6, 5, 6, 5, 1, 6, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Eeprom, DataChangingWithTheRisingClockLosesTheWrite)
{
    cable_.start();
    cable_.send(0xA0);
    cable_.send(0x70);
    // The first data bit: SDA, low until now, and SCL go high in one
    // register write.
    cable_.sda(false);
    cable_.put(static_cast<uint8_t>((pager_.read(PORT_DATA) | LINE_SDA | LINE_SCL)));
    cable_.wait(129);
    cable_.scl(false);
    cable_.sda(false);   // taken as sent, the byte would be 0x80
    for (int i = 0; i < 7; ++i) {
        cable_.scl(true);
        cable_.scl(false);
    }
    cable_.sda(true);
    cable_.scl(true);
    cable_.scl(false);
    cable_.stop();
    EXPECT_EQ(pager_.eeprom()[0x70], 0xFF);
}

struct FaultEffect {
    sim::Fault fault;
    bool answers;
    uint8_t byte_0_after;     // after writing 0x00 to bytes 0 and 100
    uint8_t byte_100_after;
};

class EepromFaults : public Eeprom, public ::testing::WithParamInterface<FaultEffect> {};

TEST_P(EepromFaults, ShowOnTheBus)
{
    const auto& f = GetParam();
    use(f.fault);
    EXPECT_EQ(cable_.write_bytes(0x00, {0x00}), f.answers);
    cable_.wait(sim::SLOW_EEPROM_WRITE_CYCLE_TICKS);
    EXPECT_EQ(cable_.write_bytes(100, {0x00}), f.answers);
    cable_.wait(sim::SLOW_EEPROM_WRITE_CYCLE_TICKS);
    const auto back = cable_.read_bytes(0, 101);
    EXPECT_EQ(back[0], f.byte_0_after);
    EXPECT_EQ(back[100], f.byte_100_after);
    EXPECT_EQ(pager_.eeprom()[100], f.byte_100_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, EepromFaults,
                         ::testing::Values(FaultEffect{sim::Fault::none, true, 0x00, 0x00},
                                           FaultEffect{sim::Fault::no_eeprom, false, 0xFF, 0xFF},
                                           FaultEffect{sim::Fault::unpowered, false, 0xFF, 0xFF},
                                           FaultEffect{sim::Fault::write_protect, true, 0xFF, 0xFF},
                                           FaultEffect{sim::Fault::stuck_bit, true, 0x00, 0x02},
                                           FaultEffect{sim::Fault::slow_eeprom, true, 0x00, 0x00},
                                           FaultEffect{sim::Fault::dead_decoder, true, 0x00, 0x00}),
                         [](const ::testing::TestParamInfo<FaultEffect>& info) {
                             return fault_test_name(info.param.fault);
                         });

// Sequences a real chip does not take as a transaction. RESET going low
// while SDA is already low (and SCL high) is no start condition, so the
// bytes clocked after it are not acknowledged. And after the PC has not
// acknowledged a byte of a read, the chip sends nothing more until the next
// start, whatever the PC then clocks.
TEST_F(Eeprom, NoStartAtResetAndNothingAfterANotAcknowledgedByte)
{
    pager_.set_eeprom(numbered());
    cable_.end_transfer();
    cable_.wait(100);
    cable_.put(static_cast<uint8_t>((IDLE_LINES & ~LINE_SDA) | LINE_SCL));
    cable_.wait(100);
    cable_.line(LINE_RESET, false);
    cable_.wait(100);
    // Another line of the cable changes: the EEPROM's lines stay as they are.
    cable_.line(LINE_CLOCK, false);
    cable_.wait(100);
    cable_.scl(false);
    EXPECT_FALSE(cable_.send(0xA0)) << "no start: no acknowledge";
    EXPECT_FALSE(cable_.send(0x20));
    cable_.stop();
    cable_.end_transfer();
    cable_.wait(100);

    cable_.begin_transfer();
    cable_.start();
    ASSERT_TRUE(cable_.send(0xA0));
    ASSERT_TRUE(cable_.send(0x20));
    cable_.start();
    ASSERT_TRUE(cable_.send(0xA1));
    EXPECT_EQ(cable_.receive(false), 0x20 ^ 0x5A);
    // The PC clocks on with SDA low, as if it acknowledged: the chip keeps
    // SDA released through every clock, it does not send byte 0x21.
    for (int i = 0; i < 18; ++i) {
        cable_.sda(i % 9 != 8);
        EXPECT_TRUE(cable_.sda_in() || i % 9 == 8) << "clock " << i;
        cable_.scl(true);
        EXPECT_TRUE(cable_.sda_in() || i % 9 == 8) << "clock " << i;
        cable_.scl(false);
    }
    cable_.sda(true);
    EXPECT_TRUE(cable_.sda_in());
    cable_.stop();
    EXPECT_EQ(pager_.eeprom(), numbered()) << "nothing was written";
}

}  // namespace
}  // namespace tvx::test
