// A signal is acted on at the next clean stopping point: after the port write
// in progress, after a wait, with the shutdown steps run last-added first.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "platform/clock.h"
#include "platform/port.h"
#include "platform/shutdown.h"

namespace tvx::platform {
namespace {

TEST(ShutdownDeathTest, SignalDuringAPortWriteFinishesItThenRunsTheStepsAndExits)
{
    EXPECT_EXIT(
        {
            NoCablePort port;
            set_port_backend(&port);
            add_shutdown_step([] { std::fprintf(stderr, "first-added\n"); });
            add_shutdown_step([&port] { std::fprintf(stderr, "data=%02x\n", port.read(PORT_DATA)); });
            request_shutdown(SIGTERM);
            port_out(PORT_DATA, 0x5A);
            std::fprintf(stderr, "not reached\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "data=5a\nfirst-added\n$");
}

TEST(ShutdownDeathTest, SignalDuringAWaitEndsAfterIt)
{
    EXPECT_EXIT(
        {
            VirtualClock clock;
            install_clock(&clock);
            add_shutdown_step([&clock] { std::fprintf(stderr, "at=%llu\n", static_cast<unsigned long long>(clock.now())); });
            request_shutdown(SIGHUP);
            clock_wait_ticks(20577);
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), "at=20577\n$");
}

TEST(Shutdown, NothingPendingChangesNothing)
{
    ASSERT_EQ(pending_signal(), 0);
    NoCablePort port;
    set_port_backend(&port);
    port_out(PORT_DATA, 0x11);
    poll_shutdown();
    EXPECT_EQ(port_in(PORT_DATA), 0x11);
    set_port_backend(nullptr);
}

}  // namespace
}  // namespace tvx::platform
