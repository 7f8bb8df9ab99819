// The timed wait: the high byte of the count comes first.
#include <gtest/gtest.h>

#include <cstdint>

#include "cable/delay.h"
#include "platform/clock.h"

namespace tvx {
namespace {

// Waits through delayusingrtc on an installed virtual clock and checks that it moves by exactly
// high * 256 + low ticks, so 0x3E, 0x9B must take 62 * 256 + 155 = 16,027.
TEST(Delay, WaitsHighByteTimes256PlusLowByteTicks)
{
    struct Case {
        uint8_t high, low;
        uint64_t ticks;
    };
    const Case cases[] = {
        {0x00, 0x61, 97},      {0x00, 0x81, 129},     {0x00, 0x8E, 142},     {0x3E, 0x9B, 16'027},
        {0x40, 0x61, 16'481},  {0x4E, 0x9B, 20'123},  {0x50, 0x61, 20'577},  {0xD4, 0xA9, 54'441},
        {0x81, 0x00, 33'024},  {0xFF, 0xFF, 65'535},  {0x00, 0x00, 0},
    };
    platform::VirtualClock clock;
    platform::install_clock(&clock);
    for (const auto& c : cases) {
        const uint64_t before = clock.now();
        delayusingrtc(c.high, c.low);
        EXPECT_EQ(clock.now() - before, c.ticks) << "delayusingrtc(0x" << std::hex << int(c.high) << ", 0x" << int(c.low) << ")";
    }
    // The clock is local to this test, so it is uninstalled before it goes out of scope.
    platform::install_clock(nullptr);
}

}  // namespace
}  // namespace tvx
