// The tick clocks: virtual time for tests and the fast virtual pager, real
// time on CLOCK_MONOTONIC for a real cable.
#include "platform/clock.h"
#include "platform/shutdown.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>

namespace tvx {

namespace {

platform::VirtualClock& builtin_virtual_clock()
{
    static platform::VirtualClock clock;
    return clock;
}

platform::Clock* g_clock = nullptr;

constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr int64_t SHORT_WAIT_NS = 1'000'000;   // up to here the margin is short
constexpr int64_t SHORT_MARGIN_NS = 50'000;    // covers a wake-up under SCHED_FIFO
constexpr int64_t LONG_MARGIN_NS = 1'000'000;  // covers a wake-up without it
// Low in the real-time range: enough to run ahead of every ordinary task,
// below the kernel's own threaded interrupt handlers.
constexpr int FIFO_PRIORITY = 10;

int64_t monotonic_ns()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

// Exact integer conversion, rounded up so that no wait ends early. The
// product stays below 2^63 for every 32-bit tick count.
int64_t ticks_to_ns(uint32_t ticks)
{
    return static_cast<int64_t>((static_cast<uint64_t>(ticks) * NS_PER_S + TICK_HZ - 1) / TICK_HZ);
}

// Rounded down: a tick counts once it has fully passed. Split in seconds and
// the rest so the product cannot overflow however long the program runs.
uint64_t ns_to_ticks(int64_t ns)
{
    const auto n = static_cast<uint64_t>(ns);
    return n / NS_PER_S * TICK_HZ + n % NS_PER_S * TICK_HZ / NS_PER_S;
}

void sleep_until(int64_t deadline_ns)
{
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(deadline_ns / NS_PER_S);
    ts.tv_nsec = static_cast<long>(deadline_ns % NS_PER_S);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void clock_wait_ticks(uint32_t ticks)
{
    platform::clock().wait(ticks);
    // The decoder reset waits 0.3 s without a line change; a signal need not wait for it.
    platform::poll_shutdown();
}

uint64_t clock_now_ticks() { return platform::clock().now(); }

namespace platform {

void VirtualClock::idle(uint32_t ticks)
{
    ticks_ += ticks;
    if (idle_run_ < IDLE_SPIN_LIMIT_TICKS) {
        idle_run_ += ticks;
        return;
    }
    sleep_until(monotonic_ns() + ticks_to_ns(ticks));
}

void install_clock(Clock* clock) { g_clock = clock; }

Clock& clock() { return g_clock != nullptr ? *g_clock : builtin_virtual_clock(); }

RealClock::RealClock() : start_ns_(monotonic_ns())
{
    // The default slack of 50 us would be added to every sleep's wake-up.
    saved_timer_slack_ns_ = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

RealClock::~RealClock()
{
    drop_realtime();
    if (saved_timer_slack_ns_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_timer_slack_ns_), 0, 0, 0);
}

uint64_t RealClock::now() const { return ns_to_ticks(monotonic_ns() - start_ns_); }

void RealClock::wait(uint32_t ticks)
{
    // Taken before the wait's own start, so what it costs never shortens
    // the wait.
    if (!held_) hold_realtime();

    const int64_t start = monotonic_ns();
    const int64_t length = ticks_to_ns(ticks);
    const int64_t deadline = start + length;
    const int64_t margin = length <= SHORT_WAIT_NS ? SHORT_MARGIN_NS : LONG_MARGIN_NS;
    if (length > margin) sleep_until(deadline - margin);

    int64_t now = monotonic_ns();
    while (now < deadline) {
        cpu_relax();
        now = monotonic_ns();
    }
    if (observer_) observer_(WaitRecord{ticks, now - deadline});
}

void RealClock::relax() { drop_realtime(); }

// No spin at the end: a poll a millisecond late loses nothing, and a core
// spinning between pagers would.
void RealClock::idle(uint32_t ticks)
{
    drop_realtime();
    sleep_until(monotonic_ns() + ticks_to_ns(ticks));
}

bool RealClock::realtime_granted() const { return granted_; }

void RealClock::set_wait_observer(std::function<void(const WaitRecord&)> observer)
{
    observer_ = std::move(observer);
}

void RealClock::hold_realtime()
{
    held_ = true;

    struct sched_param current {};
    if (pthread_getschedparam(pthread_self(), &saved_policy_, &current) == 0) {
        saved_priority_ = current.sched_priority;
        if (saved_policy_ == SCHED_FIFO || saved_policy_ == SCHED_RR) {
            granted_ = true;  // started real-time already (chrt): keep it as it is
        } else {
            // An RLIMIT_RTPRIO below our choice may still allow the lowest
            // real-time priority.
            for (const int priority : {FIFO_PRIORITY, sched_get_priority_min(SCHED_FIFO)}) {
                struct sched_param wanted {};
                wanted.sched_priority = priority;
                if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted) == 0) {
                    fifo_ = true;
                    granted_ = true;
                    break;
                }
            }
        }
    }

    // MCL_ONFAULT: lock what is resident and what gets touched, without
    // faulting in every reserved mapping at once (thread stacks, sanitizer
    // shadow memory).
    locked_ = mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0;
}

void RealClock::drop_realtime()
{
    if (fifo_) {
        struct sched_param previous {};
        previous.sched_priority = saved_priority_;
        pthread_setschedparam(pthread_self(), saved_policy_, &previous);
        fifo_ = false;
    }
    if (locked_) {
        munlockall();
        locked_ = false;
    }
    held_ = false;
}

}  // namespace platform
}  // namespace tvx
