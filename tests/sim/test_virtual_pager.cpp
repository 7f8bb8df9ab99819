// The virtual pager as a port back end: its registers, its faults by name,
// and its memory kept in the state file at the end of every transfer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bitbang.h"
#include "sim/state_file.h"
#include "sim/virtual_pager.h"

namespace tvx::test {
namespace {

using sim::Fault;
using sim::VirtualPager;

// The clock is declared before the pager, so it is destroyed after it, and it is uninstalled
// before the test returns, since install_clock holds a pointer to a local.
TEST(VirtualPagerRegisters, DataAndControlReadBackWhatWasWritten)
{
    platform::VirtualClock clock;
    platform::install_clock(&clock);
    VirtualPager pager;
    for (int v : {0x00, 0xFF, 0xB7, 0x48, 0x01, 0x80}) {
        pager.write(PORT_DATA, static_cast<uint8_t>(v));
        // The control value differs from the data value in its low four bits, so two registers
        // sharing one store would fail: 0xB7 goes with 0xB8.
        pager.write(PORT_CONTROL, static_cast<uint8_t>(v ^ 0x0F));
        EXPECT_EQ(pager.read(PORT_DATA), v);
        EXPECT_EQ(pager.read(PORT_CONTROL), v ^ 0x0F);
    }
    pager.write(PORT_STATUS, 0xFF);   // read only: no effect
    // The mask leaves out the top three bits, which show live levels: 0x20 is power and 0x80 is
    // READ DATA in the tests below.
    EXPECT_EQ(pager.read(PORT_STATUS) & 0x1F, 0);
    platform::install_clock(nullptr);
}

struct StatusCase {
    Fault fault;
    uint8_t data;     // RESET high: the EEPROM is off the bus
    uint8_t status;
};

class VirtualPagerStatus : public ::testing::TestWithParam<StatusCase> {};

// Compares the whole status byte, so a stray bit fails as surely as a missing one.
TEST_P(VirtualPagerStatus, ShowsPowerAndTheBusLevelAndNothingElse)
{
    platform::VirtualClock clock;
    platform::install_clock(&clock);
    VirtualPager pager(GetParam().fault);
    pager.write(PORT_DATA, GetParam().data);
    EXPECT_EQ(pager.read(PORT_STATUS), GetParam().status);
    platform::install_clock(nullptr);
}

// 0xB7 and 0xB3 differ only in data bit 0x04, and their status differs only in 0x40: that is the
// bus level coming back. Bit 0x20 is the power, missing in both unpowered cases while 0x40 still
// follows the data.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualPagerStatus,
                         ::testing::Values(StatusCase{Fault::none, 0xB7, 0x60}, StatusCase{Fault::none, 0xB3, 0x20},
                                           StatusCase{Fault::none, 0xFF, 0x60}, StatusCase{Fault::none, 0x01, 0x20},
                                           StatusCase{Fault::unpowered, 0xB7, 0x40},
                                           StatusCase{Fault::unpowered, 0xB3, 0x00},
                                           StatusCase{Fault::no_eeprom, 0xB7, 0x60},
                                           StatusCase{Fault::dead_decoder, 0x05, 0x60}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             // gtest takes only letters, digits and underscores in these names,
                             // and each must be unique. The hyphen is therefore replaced and the
                             // data byte added: no-eeprom with 0xB7 becomes no_eeprom_data_0xB7.
                             std::string name(fault_name(info.param.fault));
                             for (char& c : name) c = c == '-' ? '_' : c;
                             char data[16];
                             std::snprintf(data, sizeof data, "_data_0x%02X", info.param.data);
                             return name + data;
                         });

TEST(FaultNames, RoundTripAndRejectOthers)
{
    // The names are spelled out here, not derived from fault_name, so renaming a fault in both
    // directions at once still fails.
    const std::vector<std::pair<Fault, std::string>> names = {
        {Fault::none, "none"},           {Fault::unpowered, "unpowered"},     {Fault::no_eeprom, "no-eeprom"},
        {Fault::write_protect, "write-protect"}, {Fault::stuck_bit, "stuck-bit"}, {Fault::slow_eeprom, "slow-eeprom"},
        {Fault::dead_decoder, "dead-decoder"},
    };
    for (const auto& [fault, name] : names) {
        EXPECT_EQ(sim::fault_name(fault), name);
        EXPECT_EQ(sim::parse_fault(name), fault) << name;
    }
    // Parsing is an exact match: an underscore for the hyphen, capitals, a bare prefix or a
    // trailing space each give no fault at all.
    for (const char* other : {"", "no_eeprom", "NO-EEPROM", "stuck", "unpowered ", "slow"}) {
        EXPECT_FALSE(sim::parse_fault(other).has_value()) << "'" << other << "'";
    }
}

// Gives each test its own folder and a virtual clock. The pagers are locals of the test bodies, so
// they are gone before TearDown uninstalls the clock.
class StateKeeping : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install_clock(&clock_);
        char tmpl[] = "/tmp/tvx-pager-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // Only a name so far: nothing creates the file here, and several tests rely on its
        // absence.
        path_ = dir_ + "/PAGER.BIN";
    }
    void TearDown() override
    {
        platform::install_clock(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // A missing file reads as an empty vector, so a check of the size also catches a save that
    // never took place.
    std::vector<uint8_t> file_bytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    platform::VirtualClock clock_;
    std::string dir_;
    std::string path_;
};

TEST_F(StateKeeping, SavedWhenResetGoesHighAfterATransferAndNotBefore)
{
    VirtualPager pager;
    pager.set_state_file(path_);
    BitBang cable(pager, clock_);
    pager.write(PORT_DATA, IDLE_LINES);
    EXPECT_FALSE(std::filesystem::exists(path_)) << "RESET low from power-on is no transfer";

    cable.begin_transfer();
    ASSERT_TRUE(cable.write_bytes(0x10, {0xAB, 0xCD}));
    // The bytes are in the EEPROM only after its write cycle. Without this wait RESET would go
    // high with the write still under way.
    cable.wait(sim::EEPROM_WRITE_CYCLE_TICKS);
    EXPECT_FALSE(std::filesystem::exists(path_)) << "still inside the transfer";
    cable.end_transfer();

    const auto bytes = file_bytes();
    ASSERT_EQ(bytes.size(), sim::STATE_FILE_SIZE);
    EXPECT_EQ(bytes[0x10], 0xAB);
    EXPECT_EQ(bytes[0x11], 0xCD);
    // The neighbour of the two written bytes still has the blank value, so the write went no
    // further than it should.
    EXPECT_EQ(bytes[0x12], 0xFF);
    EXPECT_TRUE(pager.last_save_error().empty());

    // A RESET that stays high saves nothing more.
    std::filesystem::remove(path_);
    // The file was removed first because a repeated save would otherwise leave no trace. Neither
    // write changes RESET; the second lowers SCL alone.
    pager.write(PORT_DATA, IDLE_LINES);
    pager.write(PORT_DATA, IDLE_LINES & ~LINE_SCL);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// Saves from one pager and loads into another, so nothing can pass between them but the file.
TEST_F(StateKeeping, LoadedStateIsWhatTheChipsHold)
{
    VirtualPager writer;
    std::array<uint8_t, sim::EEPROM_SIZE> image{};
    // Descending values make neighbouring addresses differ, so a shifted or reversed load shows.
    // Addresses 0 to 3 hold 255, 254, 253 and 252, which the cable reads back below.
    for (int i = 0; i < sim::EEPROM_SIZE; ++i) image[i] = static_cast<uint8_t>(255 - i);
    sim::DecoderArray bits{};
    for (int i = 0; i < sim::DECODER_ARRAY_BITS; ++i) bits[i] = static_cast<uint8_t>(i % 3 == 0);
    writer.set_eeprom(image);
    writer.set_decoder_array(2, bits);
    std::string error;
    ASSERT_TRUE(writer.save_state(path_, error)) << error;

    VirtualPager reader;
    ASSERT_TRUE(reader.load_state(path_, error)) << error;
    EXPECT_EQ(reader.eeprom(), image);
    // Array 1 was never set. Its zeros show that array 2 was not stored or loaded under the wrong
    // number.
    EXPECT_EQ(reader.decoder_array(1), sim::DecoderArray{});
    EXPECT_EQ(reader.decoder_array(2), bits);

    // And the chips answer with it on the cable.
    BitBang cable(reader, clock_);
    cable.begin_transfer();
    const auto back = cable.read_bytes(0, 4);
    EXPECT_EQ(back, (std::vector<uint8_t>{255, 254, 253, 252}));
    cable.decoder_reset();
    EXPECT_EQ(cable.read_array(2), bits);
}

// Absence of the file counts as success, not as an error: the load puts 0xFF in the whole EEPROM
// and zeros in the three decoder arrays.
TEST_F(StateKeeping, AMissingFileIsABlankPager)
{
    VirtualPager pager;
    pager.set_eeprom({});   // all zero: the load must replace it
    std::string error;
    ASSERT_TRUE(pager.load_state(path_, error)) << error;
    for (uint8_t b : pager.eeprom()) ASSERT_EQ(b, 0xFF);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(pager.decoder_array(n), sim::DecoderArray{});
    EXPECT_FALSE(std::filesystem::exists(path_)) << "loading creates nothing";
}

TEST_F(StateKeeping, ABadFileIsRefusedAndThePagerKeepsItsMemory)
{
    // The temporary stream is closed at the end of this statement, so all 100 bytes are on disk
    // before the load. That is not the size of a state file.
    std::ofstream(path_, std::ios::binary) << std::string(100, '\x11');
    VirtualPager pager;
    std::string error;
    EXPECT_FALSE(pager.load_state(path_, error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    // 0xFF and not 0x11: the refused bytes did not reach the memory, not even the first of them.
    EXPECT_EQ(pager.eeprom()[0], 0xFF);
}

TEST_F(StateKeeping, SaveNowWritesTheStateFileAndNeedsNone)
{
    VirtualPager pager;
    std::string error;
    EXPECT_TRUE(pager.save_now(error)) << "no state file: nothing to do";
    pager.set_state_file(path_);
    ASSERT_TRUE(pager.save_now(error)) << error;
    EXPECT_EQ(file_bytes().size(), sim::STATE_FILE_SIZE);

    // A save does not create missing folders; it fails and names the path.
    pager.set_state_file(dir_ + "/no/such/dir/PAGER.BIN");
    EXPECT_FALSE(pager.save_now(error));
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

// A save set off by RESET has no caller to return an error to, so it stays in last_save_error. The
// transfer here writes nothing, which shows that its end alone starts a save.
TEST_F(StateKeeping, AFailedSaveAtTheEndOfATransferIsKept)
{
    VirtualPager pager;
    pager.set_state_file(dir_ + "/missing/PAGER.BIN");
    BitBang cable(pager, clock_);
    cable.begin_transfer();
    cable.end_transfer();
    EXPECT_NE(pager.last_save_error().find("missing/PAGER.BIN"), std::string::npos) << pager.last_save_error();
}

// The pager in the cable: taken out and seated by a test, or swapped by the
// virtual technician on the installed clock.
class Seating : public StateKeeping {
protected:
    // Multiplies before it divides, so a tick rate that is no multiple of 1000 loses less than one
    // tick.
    static constexpr uint64_t ticks(uint64_t ms) { return ms * TICK_HZ / 1000; }
    // Reading the port also carries out a swap step that has come due, so this is more than a
    // query. seated() does not do that.
    bool power(VirtualPager& pager) { return (pager.read(PORT_STATUS) & 0x20) != 0; }
    // A transfer that writes two bytes at 0x10 and ends when RESET goes high.
    void write_two_bytes(VirtualPager& pager)
    {
        BitBang cable(pager, clock_);
        cable.begin_transfer();
        ASSERT_TRUE(cable.write_bytes(0x10, {0xAB, 0xCD}));
        cable.wait(sim::EEPROM_WRITE_CYCLE_TICKS);
        cable.end_transfer();
    }
};

TEST_F(Seating, APagerTakenOutHasNoPowerAndAnswersNothingAndTheNextIsBlank)
{
    VirtualPager pager;
    pager.set_state_file(path_);
    write_two_bytes(pager);
    // Proves that the first pager's byte reached the file, so that 0xFF there later can only come
    // from the blank one.
    ASSERT_EQ(file_bytes()[0x10], 0xAB);

    pager.take_out();
    EXPECT_FALSE(pager.seated());
    EXPECT_FALSE(power(pager));
    BitBang cable(pager, clock_);
    cable.begin_transfer();
    EXPECT_FALSE(cable.write_bytes(0x20, {0x01})) << "nothing acknowledges with no pager in the cable";
    cable.end_transfer();
    EXPECT_EQ(pager.read(PORT_STATUS) & 0x80, 0) << "READ DATA: no decoder drives it";

    pager.seat_blank();
    EXPECT_TRUE(pager.seated());
    EXPECT_TRUE(power(pager));
    for (uint8_t b : pager.eeprom()) ASSERT_EQ(b, 0xFF);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(pager.decoder_array(n), sim::DecoderArray{});
    // Read before the new pager has had any transfer: the file already shows its memory and no
    // longer that of the old one.
    const auto bytes = file_bytes();
    ASSERT_EQ(bytes.size(), sim::STATE_FILE_SIZE);
    EXPECT_EQ(bytes[0x10], 0xFF) << "the state file holds the pager in the cable";
    write_two_bytes(pager);
    EXPECT_EQ(pager.eeprom()[0x11], 0xCD) << "the new pager takes a write";
}

TEST_F(Seating, APagerTakenOutDuringAWriteKeepsNothingOfIt)
{
    VirtualPager pager;
    pager.set_state_file(path_);
    BitBang cable(pager, clock_);
    cable.begin_transfer();
    ASSERT_TRUE(cable.write_bytes(0x10, {0xAB, 0xCD}));
    // The bytes have been acknowledged but their write cycle has not run. The wait and the rising
    // RESET then happen with no pager in the cable, so neither can complete the write.
    pager.take_out();
    cable.wait(sim::EEPROM_WRITE_CYCLE_TICKS);
    cable.end_transfer();
    pager.seat_blank();
    EXPECT_EQ(pager.eeprom()[0x10], 0xFF);
    EXPECT_EQ(file_bytes()[0x10], 0xFF);
}

// The fault belongs to the VirtualPager object and outlasts take_out and seat_blank. A dead
// decoder leaves the EEPROM answering; without power or without an EEPROM nothing acknowledges.
TEST_F(Seating, EveryPagerSeatedHasTheFault)
{
    for (const Fault fault : {Fault::unpowered, Fault::no_eeprom, Fault::dead_decoder}) {
        VirtualPager pager(fault);
        pager.take_out();
        pager.seat_blank();
        BitBang cable(pager, clock_);
        cable.begin_transfer();
        const bool answered = cable.write_bytes(0x10, {0x01});
        cable.end_transfer();
        EXPECT_EQ(power(pager), fault != Fault::unpowered) << sim::fault_name(fault);
        EXPECT_EQ(answered, fault == Fault::dead_decoder) << sim::fault_name(fault);
    }
}

// With a swap time of 700 ms, a transfer ending at T has the pager out at T + 700 ms and a blank
// one in at T + 1400 ms. Time before the first transfer does not count.
TEST_F(Seating, TheSwapTakesThePagerOutAfterATransferAndSeatsABlankOneLater)
{
    VirtualPager pager;
    pager.set_state_file(path_);
    pager.set_swap(700);
    clock_.advance(ticks(5000));
    EXPECT_TRUE(power(pager)) << "no transfer yet: the pager stays";

    write_two_bytes(pager);
    // Taken directly after RESET goes high, the moment from which the swap time runs.
    const uint64_t ended = clock_.now();
    clock_.advance(ticks(700) - 2);
    EXPECT_TRUE(power(pager)) << "just before the swap time";
    EXPECT_EQ(pager.eeprom()[0x10], 0xAB);
    clock_.advance(2);
    EXPECT_FALSE(power(pager)) << "taken out at the swap time";
    clock_.advance(ticks(700) - 2);
    EXPECT_FALSE(power(pager));
    clock_.advance(2);
    EXPECT_TRUE(power(pager)) << "a new pager seated the swap time later";
    EXPECT_EQ(pager.eeprom()[0x10], 0xFF);
    // The clock stands exactly two swap times on, so the port reads in between have not moved it
    // and the limits above are exact.
    EXPECT_EQ(clock_.now(), ended + 2 * ticks(700));

    clock_.advance(ticks(5000));
    EXPECT_TRUE(power(pager)) << "the new pager stays until it has been written";
}

// One jump covers both steps with no port access between them. The seating is thus timed from when
// the removal was due, not from when it was noticed; otherwise the cable would still be empty
// here.
TEST_F(Seating, ASwapSleptThroughStillSeatsTheNewPagerOnTime)
{
    VirtualPager pager;
    pager.set_swap(500);
    write_two_bytes(pager);
    clock_.advance(2 * ticks(500));
    EXPECT_TRUE(power(pager)) << "both steps were due: the new pager is in";
    EXPECT_EQ(pager.eeprom()[0x10], 0xFF);
}

// A transfer that starts without reading the port first still finds the
// pager swapped when its time has come: the old pager sees none of it.
TEST_F(Seating, TheSwapIsDueAtAWriteToo)
{
    VirtualPager pager;
    pager.set_swap(500);
    write_two_bytes(pager);
    clock_.advance(ticks(500));
    // The swap time has passed, yet the pager still counts as seated, because no port access has
    // carried the step out. The write below is the first.
    ASSERT_TRUE(pager.seated());
    pager.write(PORT_DATA, static_cast<uint8_t>(IDLE_LINES & ~LINE_RESET));
    EXPECT_FALSE(pager.seated()) << "taken out at the swap time";
    clock_.advance(ticks(500));
    // The second step, also carried out by a write alone: one swap time after the removal the
    // blank pager is in.
    pager.write(PORT_DATA, IDLE_LINES);
    EXPECT_TRUE(pager.seated());
    EXPECT_EQ(pager.eeprom()[0x10], 0xFF) << "a blank pager";
}

TEST_F(Seating, WithoutASwapThePagerStaysSeated)
{
    VirtualPager pager;
    write_two_bytes(pager);
    // One hour of virtual time, far beyond the swap times used above.
    clock_.advance(ticks(3600 * 1000));
    EXPECT_TRUE(power(pager));
    EXPECT_EQ(pager.eeprom()[0x10], 0xAB);
}

}  // namespace
}  // namespace tvx::test
