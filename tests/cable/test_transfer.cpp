// The real cable code against the virtual pager: a write with verification
// must land and verify, every faulty pager must fail it and say why, a read
// counts only when the EEPROM answered, a port that fails its accesses ends
// the transfer in failure, and cable code that breaks the pager's protocol
// must fail verification too.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cable/at24c01.h"
#include "cable/delay.h"
#include "cable/pcf5001.h"
#include "platform/cable_lines.h"
#include "cable/transfer.h"
#include "sim/state_file.h"
#include "sim/sim_fixture.h"

namespace tvx::test {
namespace {

using sim::Fault;

class CableSequence : public PagerTest {};

TEST_F(CableSequence, WriteLeavesThePagerHoldingTheImageAndArraysAndVerifies)
{
    fill_test_image();
    EXPECT_TRUE(write_pager());

    EXPECT_EQ(pager_->eeprom(), image_of(buffers.databufout.data()));
    EXPECT_EQ(pager_->decoder_array(1), array_of(buffers.warray1.data()));
    EXPECT_EQ(pager_->decoder_array(2), array_of(buffers.warray2.data()));
    EXPECT_EQ(pager_->decoder_array(3), array_of(buffers.warray3.data()));
    EXPECT_EQ(verifybuf(), 1);
    EXPECT_EQ(cmp38(buffers.rarray1.data(), buffers.warray1.data()), 1);
    EXPECT_EQ(cmp38(buffers.rarray2.data(), buffers.warray2.data()), 1);
    EXPECT_EQ(cmp38(buffers.rarray3.data(), buffers.warray3.data()), 1);
    EXPECT_EQ(pager_->read(PORT_DATA), 0xB7) << "the cable ends idle";
}

TEST_F(CableSequence, ReadBringsBackWhatThePagerHolds)
{
    fill_test_image();
    pager_->set_eeprom(image_of(buffers.databufout.data()));
    pager_->set_decoder_array(1, array_of(buffers.warray1.data()));
    pager_->set_decoder_array(2, array_of(buffers.warray2.data()));
    pager_->set_decoder_array(3, array_of(buffers.warray3.data()));

    read_pager();

    EXPECT_EQ(image_of(buffers.databufin.data()), image_of(buffers.databufout.data()));
    EXPECT_EQ(array_of(buffers.rarray1.data()), array_of(buffers.warray1.data()));
    EXPECT_EQ(array_of(buffers.rarray2.data()), array_of(buffers.warray2.data()));
    EXPECT_EQ(array_of(buffers.rarray3.data()), array_of(buffers.warray3.data()));
}

TEST_F(CableSequence, ASecondWriteOverAWrittenPagerVerifiesToo)
{
    fill_test_image();
    ASSERT_TRUE(write_pager());
    for (int i = 0; i < IMAGE_SIZE; ++i) buffers.databufout[i] = static_cast<uint8_t>(~buffers.databufout[i]);
    for (int i = 0; i < ARRAY_SIZE; ++i) buffers.warray2[i] = static_cast<uint8_t>(1 - buffers.warray2[i]);
    EXPECT_TRUE(write_pager());
    EXPECT_EQ(pager_->eeprom(), image_of(buffers.databufout.data()));
    EXPECT_EQ(pager_->decoder_array(2), array_of(buffers.warray2.data()));
}

TEST_F(CableSequence, TheStateFileHoldsTheWriteWhenTheTransferEnds)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tvx-seq-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "pager.bin").string();
    pager_->set_state_file(path);
    reset_5001();   // the program's start leaves the cable idle
    release_pin();

    fill_test_image();
    ASSERT_TRUE(write_pager());

    sim::PagerMemory saved;
    std::string error;
    ASSERT_TRUE(sim::read_state_file(path, saved, error)) << error;
    EXPECT_EQ(saved.eeprom, image_of(buffers.databufout.data()));
    EXPECT_EQ(saved.arrays[0], array_of(buffers.warray1.data()));
    EXPECT_EQ(saved.arrays[1], array_of(buffers.warray2.data()));
    EXPECT_EQ(saved.arrays[2], array_of(buffers.warray3.data()));
    std::filesystem::remove_all(dir);
}

TEST_F(CableSequence, TheStateFileHoldsTheWriteBeforeTheVerificationStarts)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tvx-seq-kept-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "pager.bin").string();
    pager_->set_state_file(path);
    fill_test_image();
    // The write phase alone: a program killed during the verification still
    // leaves a state file that holds what the pager took.
    wr_pager();
    sim::PagerMemory saved;
    std::string error;
    ASSERT_TRUE(sim::read_state_file(path, saved, error)) << error;
    EXPECT_EQ(saved.eeprom, image_of(buffers.databufout.data()));
    EXPECT_EQ(saved.arrays[2], array_of(buffers.warray3.data()));
    std::filesystem::remove_all(dir);
}

TEST_F(CableSequence, AStateFileThatCannotBeSavedIsReportedOnceAndRemembered)
{
    pager_->set_state_file("/nonexistent-dir-for-tvx/pager.bin");
    fill_test_image();
    ASSERT_TRUE(write_pager()) << "the pager itself took the write";
    const std::string notice = take_cable_notice();
    EXPECT_EQ(notice.rfind("state file not saved: ", 0), 0u) << notice;
    EXPECT_NE(notice.find("/nonexistent-dir-for-tvx/pager.bin"), std::string::npos) << notice;
    EXPECT_STREQ(take_cable_notice(), "") << "a notice is given once";
    EXPECT_EQ(cable_files_failed(), 1) << "but the run remembers it";
}

struct FaultCase {
    Fault fault;
    uint8_t power;       // what power_detect() reads
    uint8_t cause;       // fail_cause after the write
    const char* reason;  // transfer_fail_reason() after the write
};

class FaultyPager : public CableSequence, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyPager, NeverPassesVerificationAndNamesTheCause)
{
    use_pager(GetParam().fault);
    fill_test_image();
    EXPECT_EQ(power_detect(), GetParam().power);
    EXPECT_FALSE(write_pager());
    EXPECT_EQ(transfer.fail_cause, GetParam().cause);
    EXPECT_STREQ(transfer_fail_reason(), GetParam().reason);
    EXPECT_LE(std::strlen(transfer_fail_reason()), 60u) << "fits the message line";
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultyPager,
                         ::testing::Values(
                             FaultCase{Fault::unpowered, 0, FAIL_POWER, "no power at the pager (POWER DETECT low)"},
                             FaultCase{Fault::no_eeprom, 1, FAIL_NO_ANSWER, "no answer from the EEPROM (control byte)"},
                             // Byte 0 of the test image is 0x0B; the EEPROM keeps its blank 0xFF.
                             FaultCase{Fault::write_protect, 1, FAIL_EEPROM_BYTE, "EEPROM byte 0x00 written 0x0B read 0xFF"},
                             // Byte 100 is 0x91: bit 1 stuck at 1 reads 0x93.
                             FaultCase{Fault::stuck_bit, 1, FAIL_EEPROM_BYTE, "EEPROM byte 0x64 written 0x91 read 0x93"},
                             // Still busy with group 0 when group 1 is addressed.
                             FaultCase{Fault::slow_eeprom, 1, FAIL_NO_ANSWER, "EEPROM control byte of group 1 not acknowledged"},
                             // Element 0 of every array is 1; a dead decoder reads 0.
                             FaultCase{Fault::dead_decoder, 1, FAIL_ARRAY, "decoder array 1 element 0 differs"}),
                         [](const auto& info) {
                             std::string name(sim::fault_name(info.param.fault));
                             for (char& c : name) if (c == '-') c = '_';
                             return name;
                         });

TEST_F(CableSequence, AGoodWriteLeavesNoReason)
{
    use_pager(Fault::no_eeprom);
    fill_test_image();
    ASSERT_FALSE(write_pager());
    use_pager(Fault::none);
    EXPECT_TRUE(write_pager());
    EXPECT_EQ(transfer.fail_cause, FAIL_NONE);
    EXPECT_STREQ(transfer_fail_reason(), "");
}

// A pager that kept every bit but one of the write: each EEPROM byte (one
// bit of it, a different bit from byte to byte) and each element of each
// decoder array in turn. Every one fails the verification, named by the
// first place that differs, and the next write, unspoiled, verifies.
TEST_F(CableSequence, EveryByteAndElementThePagerLosesFailsTheWrite)
{
    struct Spot {
        int array;  // 0 the EEPROM
        int index;
    };
    std::vector<Spot> spots;
    for (int i = 0; i < IMAGE_SIZE; ++i) spots.push_back({0, i});
    for (int n = 1; n <= 3; ++n) {
        for (int e = 0; e < ARRAY_SIZE; ++e) spots.push_back({n, e});
    }
    fill_test_image();
    for (const Spot& spot : spots) {
        SCOPED_TRACE((spot.array == 0 ? "EEPROM byte " : "array " + std::to_string(spot.array) + " element ") +
                     std::to_string(spot.index));
        const uint8_t mask = static_cast<uint8_t>(1u << (spot.index % 8));
        pager_->spoil_next_write({spot.array, spot.index, mask});
        ASSERT_FALSE(write_pager());
        if (spot.array == 0) {
            EXPECT_EQ(transfer.fail_cause, FAIL_EEPROM_BYTE);
            EXPECT_EQ(buffers.databufin[spot.index], buffers.databufout[spot.index] ^ mask);
            char want[64];
            std::snprintf(want, sizeof want, "EEPROM byte 0x%02X written 0x%02X read 0x%02X", spot.index,
                          buffers.databufout[spot.index], buffers.databufout[spot.index] ^ mask);
            EXPECT_STREQ(transfer_fail_reason(), want);
        } else {
            EXPECT_EQ(transfer.fail_cause, FAIL_ARRAY);
            EXPECT_EQ(transfer.fail_array, spot.array);
            EXPECT_EQ(transfer_fail_reason(), "decoder array " + std::to_string(spot.array) + " element " +
                                                  std::to_string(spot.index) + " differs");
        }
        EXPECT_EQ(transfer.fail_index, spot.index);
        ASSERT_TRUE(write_pager()) << "the spoil is used once";
    }
}

struct ReadCase {
    const char* name;
    Fault fault;
    bool blank;          // a pager that has never been written
    uint8_t answered;
    const char* reason;
};

class PagerRead : public CableSequence, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PagerRead, CountsOnlyWhenTheEepromAnswered)
{
    const ReadCase& c = GetParam();
    use_pager(c.fault);
    fill_test_image();
    if (!c.blank) pager_->set_eeprom(image_of(buffers.databufout.data()));
    EXPECT_EQ(read_pager(), c.answered);
    EXPECT_EQ(eeprom_bus.e2answered, c.fault == Fault::unpowered ? 0 : c.answered);
    EXPECT_STREQ(transfer_fail_reason(), c.reason);
    // A silent EEPROM and a blank one both read as all 0xFF: only the
    // acknowledges tell them apart.
    if (c.blank) {
        EXPECT_EQ(buffers.databufin[0], 0xFF);
    }
    EXPECT_EQ(pager_->read(PORT_DATA), IDLE_DATA) << "the cable ends idle";
}

INSTANTIATE_TEST_SUITE_P(
    Pagers, PagerRead,
    ::testing::Values(ReadCase{"written", Fault::none, false, 1, ""},
                      ReadCase{"blank", Fault::none, true, 1, ""},
                      ReadCase{"no_eeprom", Fault::no_eeprom, true, 0, "no answer from the EEPROM (control byte of the read)"},
                      ReadCase{"unpowered", Fault::unpowered, true, 0, "no power at the pager (POWER DETECT low)"},
                      ReadCase{"dead_decoder", Fault::dead_decoder, false, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A port whose one access fails, as a ppdev ioctl would: the access either
// still happens (the line changed, but the call reported an error) or is
// lost. Either way the transfer cannot be trusted.
class FailingPort final : public platform::PortBackend {
public:
    FailingPort(platform::PortBackend& inner, int fail_at_write, bool still_passes)
        : inner_(inner), fail_at_write_(fail_at_write), still_passes_(still_passes) {}
    uint8_t read(uint16_t address) override { return inner_.read(address); }
    void write(uint16_t address, uint8_t value) override
    {
        if (++writes_ == fail_at_write_) {
            if (failure_.operation == nullptr) failure_ = platform::PortFailure{EIO, "PPWDATA"};
            if (!still_passes_) return;
        }
        inner_.write(address, value);
    }
    platform::PortFailure failure() const override { return failure_; }
    void clear_failure() override { failure_ = {}; }

private:
    platform::PortBackend& inner_;
    int fail_at_write_;
    bool still_passes_;
    int writes_ = 0;
    platform::PortFailure failure_;
};

TEST_F(CableSequence, AFailedPortAccessFailsTheWriteWithThePortReason)
{
    for (const bool still_passes : {true, false}) {
        for (const int fail_at : {1, 500, 12000}) {
            use_pager(Fault::none);
            fill_test_image();
            // The first, one in the EEPROM write, one in the read-back.
            FailingPort port(*pager_, fail_at, still_passes);
            platform::set_port_backend(&port);
            EXPECT_FALSE(write_pager()) << "write " << fail_at << (still_passes ? " passed" : " lost");
            EXPECT_EQ(transfer.fail_cause, FAIL_PORT);
            EXPECT_STREQ(transfer_fail_reason(), "port: PPWDATA failed: Input/output error");

            // The next transfer starts clean: the port works again.
            EXPECT_TRUE(write_pager());
            EXPECT_STREQ(transfer_fail_reason(), "");
        }
    }
}

TEST_F(CableSequence, AFailedPortAccessFailsTheRead)
{
    fill_test_image();
    pager_->set_eeprom(image_of(buffers.databufout.data()));
    FailingPort port(*pager_, 300, true);
    platform::set_port_backend(&port);
    EXPECT_EQ(read_pager(), 0);
    EXPECT_STREQ(transfer_fail_reason(), "port: PPWDATA failed: Input/output error");
}

// The write of the command flow rebuilt from the cable's line functions,
// with the waits that a broken cable might get wrong made adjustable.
struct Protocol {
    const char* name;
    uint16_t write_cycle_wait;   // after each 8-byte group's stop
    uint16_t mhz_pulse;          // each of the two MHZ ENABLE pulses
    bool reset_low;              // RESET low for the transfer
    bool verified;
    bool eeprom_holds_image;
    bool arrays_hold_written;
};


void group_write(uint8_t eewadr, int bufcnt, uint16_t write_cycle_wait)
{
    dummy_wr(0, eewadr);
    for (int k = 0; k < 8; ++k) {
        wr_8bits(buffers.databufout[bufcnt + k]);
        ack_in();
    }
    e2stop();
    delay_count(write_cycle_wait);
}

void mhz_pulse(uint16_t ticks)
{
    clr_write_data();
    set_mhz_enable();
    delay_count(ticks);
    clr_mhz_enable();
}

void array_write(uint16_t arrayno, const uint8_t* bits, uint16_t mhz_ticks)
{
    set_clock();
    clr_write_data();
    delay_count(SETUP_TICKS);
    clr_clock();
    write_1bit(0);
    write_1bit(static_cast<uint8_t>((arrayno >> 1) & 1));
    write_1bit(static_cast<uint8_t>(arrayno & 1));
    mhz_pulse(mhz_ticks);
    write_1bit(0);
    for (int i = 0; i < ARRAY_SIZE; ++i) write_1bit(bits[i]);
    mhz_pulse(mhz_ticks);
    write_1bit(0);
    write_1bit(1);
    write_1bit(1);
}

bool write_and_verify_with(const Protocol& p)
{
    // The program's start leaves the cable idle, RESET high.
    reset_5001();
    release_pin();

    reset_5001();
    if (p.reset_low) clr_reset();
    delay_count(PREPARE_TICKS);
    e2stop();
    for (int i = 0; i < 32; ++i) group_write(static_cast<uint8_t>(i * 8), i * 8, p.write_cycle_wait);
    array_write(1, buffers.warray1.data(), p.mhz_pulse);
    array_write(2, buffers.warray2.data(), p.mhz_pulse);
    array_write(3, buffers.warray3.data(), p.mhz_pulse);
    rd_page(0);
    rd_array(1);
    rd_array(2);
    rd_array(3);
    const bool verified = verifybuf() == 1 && cmp38(buffers.rarray1.data(), buffers.warray1.data()) == 1 && cmp38(buffers.rarray2.data(), buffers.warray2.data()) == 1 &&
                          cmp38(buffers.rarray3.data(), buffers.warray3.data()) == 1;
    release_pin();
    return verified;
}

class ProtocolVariant : public CableSequence, public ::testing::WithParamInterface<Protocol> {};

TEST_P(ProtocolVariant, VerifiesOnlyWhenThePagersTimingIsKept)
{
    const Protocol& p = GetParam();
    fill_test_image();
    EXPECT_EQ(write_and_verify_with(p), p.verified);
    EXPECT_EQ(pager_->eeprom() == image_of(buffers.databufout.data()), p.eeprom_holds_image);
    const bool arrays_written = pager_->decoder_array(1) == array_of(buffers.warray1.data()) &&
                                pager_->decoder_array(2) == array_of(buffers.warray2.data()) &&
                                pager_->decoder_array(3) == array_of(buffers.warray3.data());
    EXPECT_EQ(arrays_written, p.arrays_hold_written);
}

// The next group's start condition comes 387 ticks after the wait ends (the
// stop's last settle, then SDA and SCL high with their settles), so a wait
// of 5,579 ticks is the shortest that meets the 5,966-tick write cycle.
INSTANTIATE_TEST_SUITE_P(
    Strictness, ProtocolVariant,
    ::testing::Values(Protocol{"as_the_cable_does_it", 20123, 16027, true, true, true, true},
                      Protocol{"write_cycle_wait_of_1000_ticks", 1000, 16027, true, false, false, true},
                      Protocol{"write_cycle_wait_just_long_enough", 5579, 16027, true, true, true, true},
                      Protocol{"write_cycle_wait_one_tick_short", 5578, 16027, true, false, false, true},
                      Protocol{"mhz_enable_pulses_of_5_ms", 20123, 5966, true, false, true, false},
                      Protocol{"mhz_enable_pulses_of_exactly_10_ms", 20123, 11932, true, true, true, true},
                      Protocol{"mhz_enable_pulses_one_tick_short", 20123, 11931, true, false, true, false},
                      Protocol{"reset_left_high", 20123, 16027, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvx::test
