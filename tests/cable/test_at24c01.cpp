// The EEPROM bus as a receiver on the cable would see it, decoded from the
// recorded data-register writes by the I2C rules alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cable/at24c01.h"
#include "cable/cable_fixture.h"
#include "model/image.h"

namespace tvx {
namespace {

using cabletest::CableTest;
using cabletest::DataWrite;
using cabletest::LineCase;

constexpr uint8_t RESET = 0x01;
constexpr uint8_t SCL = 0x02;
constexpr uint8_t SDA = 0x04;
constexpr uint8_t SDA_IN = 0x40;
constexpr uint8_t IDLE = 0xB7;          // the cable at rest
constexpr uint8_t IN_TRANSFER = 0xB6;   // at rest, RESET held low
constexpr uint32_t SETTLE = 129;        // after every SCL or SDA change
constexpr uint32_t WRITE_CYCLE = 20123;

// ---------------------------------------------------------------------------
// A bus decoder from the I2C rules: a start is SDA falling while SCL is high,
// a stop SDA rising while SCL is high, a data bit is SDA on the rising edge
// of SCL, and the ninth bit of a byte is its acknowledge. SDA is wired-AND:
// a slave is modelled that pulls it low through the ninth clock of every
// byte the master sends (as an EEPROM acknowledging would) and otherwise
// leaves it released, so a read shows the master's own SDA.

struct BusByte {
    uint8_t value = 0;
    int ack = 1;                  // bus SDA on the ninth rising edge: 0 = acknowledged
    bool master_released = false; // master's SDA high when the ninth clock fell
};

struct Segment {                  // from a start or repeated start
    uint64_t start_tick = 0;
    std::vector<BusByte> bytes;
};

struct Transaction {
    std::vector<Segment> segments;
    bool stopped = false;
    uint64_t stop_tick = 0;
};

struct BusTrace {
    std::vector<Transaction> transactions;
    int idle_stops = 0;      // stops while no transaction was open
    int torn_bytes = 0;      // starts or stops other than just after a byte's last clock
                             // (the condition's own SCL rise counts as one bit)
    int double_changes = 0;  // SCL and SDA changed by one write
};

BusTrace decode_i2c(uint8_t initial, const std::vector<DataWrite>& writes)
{
    BusTrace trace;
    bool scl = (initial & SCL) != 0;
    bool sda = (initial & SDA) != 0;
    bool slave_pull = false;
    bool open = false;
    bool master_sends = true;
    int bits = 0;
    uint8_t shift = 0;
    const auto bus = [&] { return sda && !slave_pull; };

    const auto begin_byte = [&] {
        bits = 0;
        shift = 0;
    };

    for (const DataWrite& w : writes) {
        const bool new_scl = (w.value & SCL) != 0;
        const bool new_sda = (w.value & SDA) != 0;
        if (new_scl != scl && new_sda != sda) ++trace.double_changes;

        if (new_sda != sda) {
            const bool bus_before = bus();
            sda = new_sda;
            const bool bus_after = bus();
            if (scl && new_scl && bus_before != bus_after) {
                if (!bus_after) {  // start or repeated start
                    if (open && bits != 1) ++trace.torn_bytes;
                    if (!open) trace.transactions.emplace_back();
                    trace.transactions.back().segments.push_back(Segment{w.tick, {}});
                    open = true;
                    master_sends = true;
                    slave_pull = false;
                    begin_byte();
                } else {  // stop
                    if (open) {
                        if (bits != 1) ++trace.torn_bytes;
                        trace.transactions.back().stopped = true;
                        trace.transactions.back().stop_tick = w.tick;
                    } else {
                        ++trace.idle_stops;
                    }
                    open = false;
                    slave_pull = false;
                }
            }
        }

        if (new_scl != scl) {
            scl = new_scl;
            if (!open) continue;
            auto& bytes = trace.transactions.back().segments.back().bytes;
            if (scl) {
                ++bits;
                if (bits <= 8) {
                    shift = static_cast<uint8_t>((shift << 1) | (bus() ? 1 : 0));
                } else if (bits == 9) {
                    bytes.push_back(BusByte{shift, bus() ? 1 : 0, false});
                    // After the control byte, its R/W bit says who sends.
                    if (bytes.size() == 1) master_sends = (shift & 1) == 0;
                }
            } else {
                if (bits == 8 && (bytes.empty() || master_sends)) slave_pull = true;
                if (bits == 9) {
                    bytes.back().master_released = sda;
                    slave_pull = false;
                    begin_byte();
                }
            }
        }
    }
    return trace;
}

// Master's SCL and SDA at each status read, in order.
struct Sample {
    bool scl;
    bool sda;
};

std::vector<Sample> status_samples(uint8_t initial, const std::vector<platform::PortEvent>& events)
{
    std::vector<Sample> samples;
    uint8_t data = initial;
    for (const auto& e : events) {
        if (e.is_write && e.address == PORT_DATA) data = e.value;
        if (!e.is_write && e.address == PORT_STATUS) samples.push_back({(data & SCL) != 0, (data & SDA) != 0});
    }
    return samples;
}

// A pager image with every byte value different from its neighbours, 0x00
// and 0xFF included, and no symmetry that a reversed bit order would keep.
std::array<uint8_t, IMAGE_SIZE> test_image()
{
    std::array<uint8_t, IMAGE_SIZE> image{};
    for (int i = 0; i < IMAGE_SIZE; ++i) image[i] = static_cast<uint8_t>(i * 167 + 13);
    image[3] = 0x00;
    image[200] = 0xFF;
    image[255] = 0x01;
    return image;
}

// ---------------------------------------------------------------------------

class At24c01Test : public CableTest {};

TEST_F(At24c01Test, EachLineFunctionChangesOnlyItsOwnBit)
{
    const LineCase lines[] = {
        {"set_reset", set_reset, PORT_DATA, RESET, true, 0},
        {"clr_reset", clr_reset, PORT_DATA, RESET, false, 0},
        {"set_scl", set_scl, PORT_DATA, SCL, true, SETTLE},
        {"clr_scl", clr_scl, PORT_DATA, SCL, false, SETTLE},
        {"set_sda", set_sda, PORT_DATA, SDA, true, SETTLE},
        {"clr_sda", clr_sda, PORT_DATA, SDA, false, SETTLE},
    };
    for (const auto& line : lines) expect_line_keeps_other_bits(line);
}

TEST_F(At24c01Test, SdaSampleReleasesSdaWaitsThenReadsStatusBit6)
{
    for (int status = 0; status <= 0xFF; ++status) {
        start_from(0x00);  // SDA driven low before the sample
        port_.status_script = {static_cast<uint8_t>(status)};
        uint8_t bit = 2;
        const uint64_t waited = ticks_of([&] { bit = rd_sda(); });

        ASSERT_EQ(bit, (status & SDA_IN) != 0 ? 1 : 0) << "status 0x" << std::hex << status;
        ASSERT_EQ(port_.data, SDA);
        ASSERT_EQ(waited, SETTLE);
        const auto& events = recorder_.events();
        ASSERT_EQ(events.size(), 3u);  // read-modify-write of SDA, then the sample
        EXPECT_TRUE(events[1].is_write);
        EXPECT_FALSE(events[2].is_write);
        EXPECT_EQ(events[2].address, PORT_STATUS);
        EXPECT_EQ(events[2].tick, events[1].tick + SETTLE) << "sampled before SDA settled";
    }
}

TEST_F(At24c01Test, WholeWriteIs32GroupsOfEightBytesEachWithItsWriteCycle)
{
    const auto image = test_image();
    std::copy(image.begin(), image.end(), buffers.databufout.begin());
    start_from(IN_TRANSFER);

    const uint64_t waited = ticks_of([] { wr_page(0); });
    const uint64_t end = clock_.now();

    EXPECT_EQ(waited, 1'791'520u);
    const auto writes = data_writes();
    const BusTrace bus = decode_i2c(initial_data_, writes);
    EXPECT_EQ(bus.idle_stops, 0);
    EXPECT_EQ(bus.torn_bytes, 0);
    EXPECT_EQ(bus.double_changes, 0);
    ASSERT_EQ(bus.transactions.size(), 32u);

    for (size_t g = 0; g < 32; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        const Transaction& t = bus.transactions[g];
        ASSERT_EQ(t.segments.size(), 1u);
        ASSERT_TRUE(t.stopped);
        const auto& bytes = t.segments[0].bytes;
        ASSERT_EQ(bytes.size(), 10u);
        EXPECT_EQ(bytes[0].value, 0xA0);
        EXPECT_EQ(bytes[1].value, g * 8);
        for (size_t k = 0; k < 8; ++k) EXPECT_EQ(bytes[2 + k].value, image[g * 8 + k]) << "byte " << k;
        for (const auto& b : bytes) EXPECT_TRUE(b.master_released) << "SDA held through an acknowledge";

        // After the stop: SDA's own settling, then the write cycle, before
        // the bus is touched again.
        const uint64_t next = g + 1 < 32 ? bus.transactions[g + 1].segments[0].start_tick : end;
        uint64_t first_after_stop = end;
        for (const auto& w : writes) {
            if (w.tick > t.stop_tick) {
                first_after_stop = w.tick;
                break;
            }
        }
        EXPECT_EQ(first_after_stop - t.stop_tick, SETTLE + WRITE_CYCLE);
        EXPECT_LE(first_after_stop, next);
    }

    // Inside the groups every line change settles for exactly 129 ticks.
    for (size_t i = 1; i < writes.size(); ++i) {
        const uint64_t gap = writes[i].tick - writes[i - 1].tick;
        if (gap != SETTLE) {
            ASSERT_EQ(gap, SETTLE + WRITE_CYCLE) << "write " << i;
        }
    }
    EXPECT_EQ(port_.data, IN_TRANSFER) << "the bus ends idle";
}

TEST_F(At24c01Test, WholeReadIsOneSequentialReadFromAddressZero)
{
    const auto image = test_image();
    start_from(IN_TRANSFER);
    // The three acknowledge samples first (acknowledged; the bus traffic is
    // the same either way), then eight samples per byte, most significant
    // first, with noise on every status bit but SDA IN.
    for (int i = 0; i < 3; ++i) port_.status_script.push_back(0x00);
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        for (int b = 7; b >= 0; --b) {
            const auto noise = static_cast<uint8_t>(((i * 8 + b) * 29) & ~SDA_IN);
            port_.status_script.push_back(static_cast<uint8_t>(noise | (((image[i] >> b) & 1) != 0 ? SDA_IN : 0)));
        }
    }
    std::fill(std::begin(buffers.databufin), std::end(buffers.databufin), 0x5A);

    const uint64_t waited = ticks_of([] { rd_page(0); });

    EXPECT_EQ(waited, 936'411u);
    EXPECT_TRUE(port_.status_script.empty()) << "fewer samples than acknowledges and data bits";
    for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(buffers.databufin[i], image[i]) << "byte " << i;

    const BusTrace bus = decode_i2c(initial_data_, data_writes());
    EXPECT_EQ(bus.idle_stops, 0);
    EXPECT_EQ(bus.torn_bytes, 0);
    EXPECT_EQ(bus.double_changes, 0);
    ASSERT_EQ(bus.transactions.size(), 1u);
    const Transaction& t = bus.transactions[0];
    EXPECT_TRUE(t.stopped);
    ASSERT_EQ(t.segments.size(), 2u) << "dummy write, then a repeated start";

    const auto& address = t.segments[0].bytes;
    ASSERT_EQ(address.size(), 2u);
    EXPECT_EQ(address[0].value, 0xA0);
    EXPECT_EQ(address[1].value, 0x00);

    const auto& read = t.segments[1].bytes;
    ASSERT_EQ(read.size(), 1u + IMAGE_SIZE);
    EXPECT_EQ(read[0].value, 0xA1);
    for (size_t i = 1; i < read.size(); ++i) {
        // The slave model leaves SDA released, so a data bit that is not
        // 1 on the bus is the master driving SDA low while it listens.
        ASSERT_EQ(read[i].value, 0xFF) << "master drove SDA during data byte " << i - 1;
        const int expected_ack = i < read.size() - 1 ? 0 : 1;
        ASSERT_EQ(read[i].ack, expected_ack) << "acknowledge after byte " << i - 1;
    }

    // Acknowledges are sampled during their clock; data bits while SCL is
    // low, before their own clock, with SDA released.
    const auto samples = status_samples(initial_data_, recorder_.events());
    ASSERT_EQ(samples.size(), 3u + 8u * IMAGE_SIZE);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(samples[i].sda) << "sample " << i;
        ASSERT_EQ(samples[i].scl, i < 3) << "sample " << i;
    }
    EXPECT_EQ(port_.data, IN_TRANSFER);
}

TEST_F(At24c01Test, ByteInTakesTheFirstSampleAsBit7)
{
    for (const uint8_t value : {uint8_t{0x80}, uint8_t{0x01}, uint8_t{0xA5}, uint8_t{0x3C}, uint8_t{0x00}, uint8_t{0xFF}}) {
        start_from(IN_TRANSFER & ~SCL);
        for (int b = 7; b >= 0; --b) {
            const auto other = static_cast<uint8_t>(b % 2 == 0 ? 0xBF : 0x00);  // everything but SDA IN
            port_.status_script.push_back(static_cast<uint8_t>(other | (((value >> b) & 1) != 0 ? SDA_IN : 0)));
        }
        EXPECT_EQ(rd_8bits(), value);
        EXPECT_TRUE(port_.status_script.empty());
    }
}

TEST_F(At24c01Test, ControlBytesCarryOnlyTheLowThreeBitsOfEepage)
{
    struct Case {
        uint8_t eepage, write_control, read_control;
    };
    const Case cases[] = {{0, 0xA0, 0xA1}, {1, 0xA2, 0xA3}, {7, 0xAE, 0xAF}, {8, 0xA0, 0xA1}, {0xFF, 0xAE, 0xAF}};
    for (const auto& c : cases) {
        start_from(IN_TRANSFER);
        dummy_wr(c.eepage, 0x5C);
        dadr_rd(c.eepage);
        e2stop();
        const BusTrace bus = decode_i2c(initial_data_, data_writes());
        ASSERT_EQ(bus.transactions.size(), 1u);
        const auto& segs = bus.transactions[0].segments;
        ASSERT_EQ(segs.size(), 2u);
        ASSERT_EQ(segs[0].bytes.size(), 2u);
        ASSERT_EQ(segs[1].bytes.size(), 1u);
        EXPECT_EQ(segs[0].bytes[0].value, c.write_control) << "eepage " << int(c.eepage);
        EXPECT_EQ(segs[0].bytes[1].value, 0x5C);
        EXPECT_EQ(segs[1].bytes[0].value, c.read_control) << "eepage " << int(c.eepage);
    }
}

TEST_F(At24c01Test, GroupWriteTakesWordAddressAndBufferIndexSeparately)
{
    const auto image = test_image();
    std::copy(image.begin(), image.end(), buffers.databufout.begin());
    struct Case {
        uint8_t eewadr;
        int16_t bufcnt;
    };
    for (const Case c : {Case{0x10, 0x40}, Case{0xF8, 248}, Case{0x00, 0}}) {
        start_from(IN_TRANSFER);
        const uint64_t waited = ticks_of([&] { wr_8bytes(0, c.eewadr, c.bufcnt); });
        EXPECT_EQ(waited, 55'985u);
        const BusTrace bus = decode_i2c(initial_data_, data_writes());
        ASSERT_EQ(bus.transactions.size(), 1u);
        const auto& bytes = bus.transactions[0].segments.at(0).bytes;
        ASSERT_EQ(bytes.size(), 10u);
        EXPECT_EQ(bytes[1].value, c.eewadr);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes[2 + k].value, image[c.bufcnt + k]);
    }
}

// The acknowledge samples of a group come first in its status reads: the
// control byte, the word address, then data bytes 0-7. From `first_missing`
// on, every acknowledge reads high (released): only the first is kept, and
// the traffic is the same whichever it is.
TEST_F(At24c01Test, GroupWriteKeepsItsFirstMissingAcknowledgeAndSendsTheSameEitherWay)
{
    const auto image = test_image();
    std::copy(image.begin(), image.end(), buffers.databufout.begin());
    struct Case {
        int first_missing;   // -1: all acknowledged
        uint8_t nak;
        uint8_t byte;
    };
    std::vector<DataWrite> reference;
    for (const Case c : {Case{-1, NAK_NONE, 0}, Case{0, NAK_CONTROL, 0}, Case{1, NAK_WORD_ADDRESS, 0},
                         Case{2, NAK_DATA, 0}, Case{5, NAK_DATA, 3}, Case{9, NAK_DATA, 7}}) {
        start_from(IN_TRANSFER);
        for (int i = 0; i < 10; ++i) {
            const bool missing = c.first_missing >= 0 && i >= c.first_missing;
            port_.status_script.push_back(static_cast<uint8_t>(0x20 | (missing ? SDA_IN : 0)));
        }
        ack_clear();
        wr_8bytes(0, 0x60, 0x60);
        EXPECT_TRUE(port_.status_script.empty());
        EXPECT_EQ(eeprom_bus.nak_first, c.nak) << "first missing " << c.first_missing;
        EXPECT_EQ(eeprom_bus.nak_group, c.nak != NAK_NONE ? 12 : 0) << "first missing " << c.first_missing;
        EXPECT_EQ(eeprom_bus.nak_byte, c.byte) << "first missing " << c.first_missing;
        EXPECT_EQ(eeprom_bus.power_low_seen, 0);

        std::vector<DataWrite> writes = data_writes();
        for (auto& w : writes) w.tick -= start_tick_;
        if (reference.empty()) reference = writes;
        ASSERT_EQ(writes.size(), reference.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            ASSERT_EQ(writes[i].value, reference[i].value) << "write " << i;
            ASSERT_EQ(writes[i].tick, reference[i].tick) << "write " << i;
        }
    }
}

// The read's first three status samples are the acknowledges of its control
// byte, its word address and its read control byte; it counts as answered
// when the two control bytes were acknowledged.
TEST_F(At24c01Test, ReadIsAnsweredWhenBothControlBytesAreAcknowledged)
{
    struct Case {
        int missing;   // which of the three acknowledges reads high; -1 none
        uint8_t answered;
        uint8_t nak;
    };
    for (const Case c : {Case{-1, 1, NAK_NONE}, Case{0, 0, NAK_RD_CONTROL}, Case{1, 1, NAK_RD_WORD_ADDRESS},
                         Case{2, 0, NAK_RD_ADDRESSING}}) {
        start_from(IN_TRANSFER);
        for (int i = 0; i < 3; ++i) port_.status_script.push_back(static_cast<uint8_t>(0x20 | (i == c.missing ? SDA_IN : 0)));
        port_.idle_status = 0xFF;   // a blank EEPROM: every data bit 1
        ack_clear();
        eeprom_bus.e2answered = 2;
        rd_page(0);
        EXPECT_EQ(eeprom_bus.e2answered, c.answered) << "missing " << c.missing;
        EXPECT_EQ(eeprom_bus.nak_first, c.nak) << "missing " << c.missing;
        EXPECT_EQ(buffers.databufin[0], 0xFF);
    }
}

TEST_F(At24c01Test, AStatusSampleWithPowerDetectLowIsRemembered)
{
    start_from(IN_TRANSFER);
    port_.status_script = {0xFF, 0xDF, 0xFF};
    ack_clear();
    EXPECT_EQ(rd_sda(), 1);
    EXPECT_EQ(eeprom_bus.power_low_seen, 0);
    EXPECT_EQ(rd_sda(), 1);
    EXPECT_EQ(eeprom_bus.power_low_seen, 1);
    EXPECT_EQ(rd_sda(), 1);
    EXPECT_EQ(eeprom_bus.power_low_seen, 1) << "kept until the next transfer";
    ack_clear();
    EXPECT_EQ(eeprom_bus.power_low_seen, 0);
}

TEST_F(At24c01Test, GroupWriteOutsideTheImageSendsNothing)
{
    for (const int16_t bufcnt : {int16_t{-1}, int16_t{-8}, int16_t{249}, int16_t{256}, int16_t{INT16_MAX}, int16_t{INT16_MIN}}) {
        start_from(IN_TRANSFER);
        const uint64_t waited = ticks_of([&] { wr_8bytes(0, 0x00, bufcnt); });
        EXPECT_EQ(waited, 0u) << bufcnt;
        EXPECT_TRUE(recorder_.events().empty()) << bufcnt;
    }
}

TEST_F(At24c01Test, VerifyFindsAnyDifferenceUpToTheLastByte)
{
    struct Case {
        int differing;  // -1: none
        uint8_t result;
    };
    const auto image = test_image();
    for (const Case c : {Case{-1, 1}, Case{255, 0}, Case{0, 0}, Case{128, 0}}) {
        std::copy(image.begin(), image.end(), buffers.databufout.begin());
        std::copy(image.begin(), image.end(), buffers.databufin.begin());
        if (c.differing >= 0) buffers.databufin[c.differing] ^= 0x01;
        EXPECT_EQ(verifybuf(), c.result) << "difference at " << c.differing;
    }
}

TEST_F(At24c01Test, PrepareHoldsResetLowThroughItsWaitThenStopsTheBus)
{
    for (const uint8_t prior : {IDLE, uint8_t{0x01}, uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x4B}}) {
        start_from(prior);
        const uint64_t waited = ticks_of([] { ini_pin(); });
        EXPECT_EQ(waited, 54'957u);

        const auto writes = data_writes();
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0].value, prior & ~RESET) << "RESET goes low first";
        EXPECT_EQ(writes[1].tick - writes[0].tick, 54'441u);
        for (const auto& w : writes) EXPECT_EQ(w.value & RESET, 0) << "RESET rose during the transfer";

        const BusTrace bus = decode_i2c(prior, writes);
        EXPECT_EQ(bus.idle_stops, 1);
        EXPECT_TRUE(bus.transactions.empty());
        EXPECT_EQ(port_.data, static_cast<uint8_t>((prior & ~RESET) | SCL | SDA));
    }
}

TEST_F(At24c01Test, ReleaseStopsTheBusThenRaisesReset)
{
    for (const uint8_t prior : {IN_TRANSFER, uint8_t{0x00}, uint8_t{0xF8}, uint8_t{0x48}}) {
        start_from(prior);
        const uint64_t waited = ticks_of([] { release_pin(); });
        EXPECT_EQ(waited, 516u);

        const auto writes = data_writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(port_.data, prior | RESET | SCL | SDA);
        const uint8_t before_last = writes.size() > 1 ? writes[writes.size() - 2].value : prior;
        EXPECT_EQ(before_last & RESET, 0) << "RESET rose before the stop";
        const BusTrace bus = decode_i2c(prior, writes);
        EXPECT_EQ(bus.idle_stops, 1);
    }
}

}  // namespace
}  // namespace tvx
