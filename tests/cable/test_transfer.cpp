// The real cable code against the virtual pager: a write with verification
// must land and verify, every faulty pager must fail it, and cable code that
// breaks the pager's protocol must fail it too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cable/at24c01.h"
#include "cable/delay.h"
#include "cable/pcf5001.h"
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

    EXPECT_EQ(pager_->eeprom(), image_of(databufout));
    EXPECT_EQ(pager_->decoder_array(1), array_of(warray1));
    EXPECT_EQ(pager_->decoder_array(2), array_of(warray2));
    EXPECT_EQ(pager_->decoder_array(3), array_of(warray3));
    EXPECT_EQ(verifybuf(), 1);
    EXPECT_EQ(cmp38(rarray1, warray1), 1);
    EXPECT_EQ(cmp38(rarray2, warray2), 1);
    EXPECT_EQ(cmp38(rarray3, warray3), 1);
    EXPECT_EQ(pager_->read(PORT_DATA), 0xB7) << "the cable ends idle";
}

TEST_F(CableSequence, ReadBringsBackWhatThePagerHolds)
{
    fill_test_image();
    pager_->set_eeprom(image_of(databufout));
    pager_->set_decoder_array(1, array_of(warray1));
    pager_->set_decoder_array(2, array_of(warray2));
    pager_->set_decoder_array(3, array_of(warray3));

    read_pager();

    EXPECT_EQ(image_of(databufin), image_of(databufout));
    EXPECT_EQ(array_of(rarray1), array_of(warray1));
    EXPECT_EQ(array_of(rarray2), array_of(warray2));
    EXPECT_EQ(array_of(rarray3), array_of(warray3));
}

TEST_F(CableSequence, ASecondWriteOverAWrittenPagerVerifiesToo)
{
    fill_test_image();
    ASSERT_TRUE(write_pager());
    for (int i = 0; i < IMAGE_SIZE; ++i) databufout[i] = static_cast<uint8_t>(~databufout[i]);
    for (int i = 0; i < ARRAY_SIZE; ++i) warray2[i] = static_cast<uint8_t>(1 - warray2[i]);
    EXPECT_TRUE(write_pager());
    EXPECT_EQ(pager_->eeprom(), image_of(databufout));
    EXPECT_EQ(pager_->decoder_array(2), array_of(warray2));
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
    EXPECT_EQ(saved.eeprom, image_of(databufout));
    EXPECT_EQ(saved.arrays[0], array_of(warray1));
    EXPECT_EQ(saved.arrays[1], array_of(warray2));
    EXPECT_EQ(saved.arrays[2], array_of(warray3));
    std::filesystem::remove_all(dir);
}

struct FaultCase {
    Fault fault;
    uint8_t power;   // what power_detect() reads
};

class FaultyPager : public CableSequence, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyPager, NeverPassesVerification)
{
    use_pager(GetParam().fault);
    fill_test_image();
    EXPECT_EQ(power_detect(), GetParam().power);
    EXPECT_FALSE(write_pager());
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultyPager,
                         ::testing::Values(FaultCase{Fault::unpowered, 0}, FaultCase{Fault::no_eeprom, 1},
                                           FaultCase{Fault::write_protect, 1}, FaultCase{Fault::stuck_bit, 1},
                                           FaultCase{Fault::slow_eeprom, 1}, FaultCase{Fault::dead_decoder, 1}),
                         [](const auto& info) {
                             std::string name(sim::fault_name(info.param.fault));
                             for (char& c : name) if (c == '-') c = '_';
                             return name;
                         });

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

void wait_ticks(uint16_t ticks) { delayusingrtc(static_cast<uint8_t>(ticks >> 8), static_cast<uint8_t>(ticks & 0xFF)); }

void group_write(uint8_t eewadr, int bufcnt, uint16_t write_cycle_wait)
{
    dummy_wr(0, eewadr);
    for (int k = 0; k < 8; ++k) {
        wr_8bits(databufout[bufcnt + k]);
        ack_in();
    }
    e2stop();
    wait_ticks(write_cycle_wait);
}

void mhz_pulse(uint16_t ticks)
{
    clr_write_data();
    set_mhz_enable();
    wait_ticks(ticks);
    clr_mhz_enable();
}

void array_write(uint16_t arrayno, const uint8_t* bits, uint16_t mhz_ticks)
{
    set_clock();
    clr_write_data();
    delayusingrtc(0x00, 0x61);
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
    delayusingrtc(0xD4, 0xA9);
    e2stop();
    for (int i = 0; i < 32; ++i) group_write(static_cast<uint8_t>(i * 8), i * 8, p.write_cycle_wait);
    array_write(1, warray1, p.mhz_pulse);
    array_write(2, warray2, p.mhz_pulse);
    array_write(3, warray3, p.mhz_pulse);
    rd_page(0);
    rd_array(1);
    rd_array(2);
    rd_array(3);
    const bool verified = verifybuf() == 1 && cmp38(rarray1, warray1) == 1 && cmp38(rarray2, warray2) == 1 &&
                          cmp38(rarray3, warray3) == 1;
    release_pin();
    return verified;
}

class ProtocolVariant : public CableSequence, public ::testing::WithParamInterface<Protocol> {};

TEST_P(ProtocolVariant, VerifiesOnlyWhenThePagersTimingIsKept)
{
    const Protocol& p = GetParam();
    fill_test_image();
    EXPECT_EQ(write_and_verify_with(p), p.verified);
    EXPECT_EQ(pager_->eeprom() == image_of(databufout), p.eeprom_holds_image);
    const bool arrays_written = pager_->decoder_array(1) == array_of(warray1) &&
                                pager_->decoder_array(2) == array_of(warray2) &&
                                pager_->decoder_array(3) == array_of(warray3);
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
