// The tick clocks. The real clock is checked for what it promises the cable
// (a wait never ends early) and for handing back real-time scheduling; how
// close it comes to its deadlines is the benchmark's business.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <vector>

#include "platform/clock.h"

namespace tvx {
namespace {

using platform::RealClock;
using platform::VirtualClock;

// Checks that virtual time moves by exactly the ticks asked for and that real time is never short.
// Virtual counts are compared for equality, while real waits get lower bounds only, since a busy
// machine can stretch them. The helper reads the scheduling policy of the calling thread, which
// the real-time tests sample before, during and after a wait. A test that installs a clock of its
// own has to deselect it again before that local object is destroyed.
int current_policy()
{
    // Minus one is no scheduling policy, so it cannot be mistaken for one that the query filled
    // in.
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

TEST(VirtualClockTest, WaitsAndAdvancesAddUpWithoutSleeping)
{
    VirtualClock clock;
    platform::install_clock(&clock);
    // The last wait is beyond the signed 32-bit range, so a count passed through an int would go
    // wrong. Together the five waits make 4'000'065'665 ticks.
    const uint32_t waits[] = {0, 1, 129, 65'535, 4'000'000'000u};
    uint64_t expected = 0;
    for (const uint32_t w : waits) {
        clock_wait_ticks(w);
        expected += w;
        EXPECT_EQ(clock_now_ticks(), expected);
    }
    clock.advance(5);
    EXPECT_EQ(clock.now(), expected + 5);
    platform::install_clock(nullptr);
}

TEST(VirtualClockTest, NoClockSelectedMeansTheBuiltInVirtualClock)
{
    VirtualClock mine;
    platform::install_clock(&mine);
    platform::install_clock(nullptr);
    // Other tests in the process may already have moved the built-in clock, so only the difference
    // is compared.
    const uint64_t before = clock_now_ticks();
    clock_wait_ticks(20'123);
    EXPECT_EQ(clock_now_ticks() - before, 20'123u);
    EXPECT_EQ(mine.now(), 0u) << "a deselected clock was still used";
    EXPECT_NE(&platform::clock(), &mine);
}

TEST(RealClockTest, NoWaitEndsBeforeItsTicksHavePassed)
{
    RealClock clock;
    std::vector<platform::WaitRecord> records;
    clock.set_wait_observer([&](const platform::WaitRecord& r) { records.push_back(r); });

    // Short spins, the 1 ms boundary of the margin, and long sleeps.
    const uint32_t waits[] = {0, 1, 97, 129, 1'193, 1'194, 1'250, 16'027, 20'123};
    for (const uint32_t ticks : waits) {
        // Both pairs of readings enclose the wait, so a delay between the calls can only lengthen
        // what is measured and never fakes an early end.
        const auto real_start = std::chrono::steady_clock::now();
        const uint64_t tick_start = clock.now();
        clock.wait(ticks);
        const auto real_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - real_start).count();
        const uint64_t tick_end = clock.now();

        // Rounded up to whole nanoseconds, so a wait short by a fraction of one still fails; zero
        // ticks give zero. The widening comes first because 129 ticks times 1'000'000'000 no
        // longer fits 32 bits.
        const auto min_ns = static_cast<int64_t>((uint64_t{ticks} * 1'000'000'000u + TICK_HZ - 1) / TICK_HZ);
        EXPECT_GE(real_ns, min_ns) << ticks << " ticks";
        EXPECT_GE(tick_end - tick_start, ticks) << ticks << " ticks";
    }
    // One record for each wait, the zero one included. This has to stop the test on a mismatch,
    // because the loop below uses the record index on the waits.
    ASSERT_EQ(records.size(), std::size(waits));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].ticks, waits[i]);
        EXPECT_GE(records[i].overshoot_ns, 0);
    }
    clock.relax();
}

TEST(RealClockTest, TimeNeverRunsBackwards)
{
    RealClock clock;
    uint64_t last = clock.now();
    for (int i = 0; i < 10'000; ++i) {
        const uint64_t now = clock.now();
        // Equal readings are allowed, since two calls can fall within the same tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(RealClockTest, RealTimeIsHeldDuringWaitsAndGivenBackOnRelax)
{
    const int policy_before = current_policy();
    ASSERT_NE(policy_before, SCHED_FIFO) << "the test must start with ordinary scheduling";
    {
        RealClock clock;
        int policy_in_wait = -1;
        // Sampled from inside the wait, on the thread that runs the observer. If the observer is
        // not called, -1 stays and matches neither branch below.
        clock.set_wait_observer([&](const platform::WaitRecord&) { policy_in_wait = current_policy(); });

        EXPECT_EQ(current_policy(), policy_before) << "taken before any wait";
        clock.wait(129);
        // The system may refuse real-time scheduling to this process; then the wait has to run
        // under the policy it started with.
        if (clock.realtime_granted()) {
            EXPECT_EQ(policy_in_wait, SCHED_FIFO);
        } else {
            EXPECT_EQ(policy_in_wait, policy_before);
        }
        clock.relax();
        EXPECT_EQ(current_policy(), policy_before) << "kept after relax()";

        // The next wait after relax() takes it again; the destructor gives
        // it back.
        policy_in_wait = -1;
        clock.wait(129);
        EXPECT_EQ(policy_in_wait, clock.realtime_granted() ? SCHED_FIFO : policy_before);
    }
    EXPECT_EQ(current_policy(), policy_before) << "kept after the clock was destroyed";
}

TEST(RealClockTest, AnIdleWaitLastsItsTicksAndHoldsNoRealTime)
{
    const int policy_before = current_policy();
    RealClock clock;
    clock.wait(129);   // real time taken, where the system grants it
    const uint64_t start = clock.now();
    const auto real_start = std::chrono::steady_clock::now();
    clock.idle(TICK_HZ / 20);
    const auto real_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - real_start).count();
    EXPECT_GE(real_ns, 50'000'000);
    EXPECT_GE(clock.now() - start, TICK_HZ / 20);
    EXPECT_EQ(current_policy(), policy_before) << "an idle wait gives real time back";
}

TEST(VirtualClockTest, AnIdleWaitAdvancesAsAWaitDoesAndSleepsOnlyAfterTenIdleMinutes)
{
    VirtualClock clock;
    constexpr uint32_t POLL = 149'148;   // an eighth of a second
    const auto real_start = std::chrono::steady_clock::now();
    // Nine idle minutes, a transfer's wait, nine more: never slept.
    for (uint64_t t = 0; t < 9 * 60 * TICK_HZ; t += POLL) clock.idle(POLL);
    // A plain wait ends the run of idle time. Without it the two stretches would make 18 minutes
    // and the second would begin to sleep.
    clock.wait(129);
    for (uint64_t t = 0; t < 9 * 60 * TICK_HZ; t += POLL) clock.idle(POLL);
    const auto spun = std::chrono::steady_clock::now() - real_start;
    EXPECT_LT(spun, std::chrono::seconds(5)) << "virtual time spent idle did not run at once";
    // From ten idle minutes in a row, each idle wait takes its time.
    uint64_t free_ticks = 0;
    // Nine minutes are already counted, so about one more, some 480 polls, should run at once. The
    // limit of 960 polls ends the loop if the clock never sleeps, and the upper bound below then
    // fails.
    for (int i = 0; i < 2 * 60 * 8; ++i) {
        const auto before = std::chrono::steady_clock::now();
        clock.idle(POLL);
        // A poll that sleeps takes about 125 ms and one that does not takes next to nothing, so
        // 100 ms tells them apart. The poll that slept is not counted.
        if (std::chrono::steady_clock::now() - before >= std::chrono::milliseconds(100)) break;
        free_ticks += POLL;
    }
    EXPECT_GE(free_ticks, 60 * TICK_HZ - POLL) << "slept before ten idle minutes";
    EXPECT_LE(free_ticks, 60 * TICK_HZ + POLL) << "still spinning after ten idle minutes";
}

TEST(RealClockTest, TimerSlackIsOneNanosecondWhileTheClockLives)
{
    const int slack_before = 50'000;  // the kernel's default
    // Timer slack belongs to the thread, so it is set to a known value first, whatever the thread
    // had before.
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_before), 0, 0, 0), 0);
    {
        RealClock clock;
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    }
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), slack_before);
}

}  // namespace
}  // namespace tvx
