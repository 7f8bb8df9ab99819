// The tick clock: time counted in periods of the PC timer's 1,193,182 Hz
// input clock. The cable layer's timed wait asks it to wait; the trace asks
// it for the time.
#pragma once

#include <cstdint>
#include <functional>

namespace tvx {

inline constexpr uint32_t TICK_HZ = 1193182;

// Waits the given number of ticks on the current clock.
void clock_wait_ticks(uint32_t ticks);
// The current clock's time in ticks.
uint64_t clock_now_ticks();

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now() const = 0;        // ticks since the clock started
    virtual void wait(uint32_t ticks) = 0;   // returns when `ticks` have passed
    // Called before the program blocks on the keyboard: a real clock drops
    // real-time scheduling and locked memory here until the next wait.
    virtual void relax() {}
    // A wait between transfers, while the program only watches a line (a
    // batch polling for the next pager): a real clock sleeps it through
    // without real-time scheduling, a virtual one advances as for wait().
    virtual void idle(uint32_t ticks) { wait(ticks); }
};

// Selects the clock behind clock_wait_ticks/clock_now_ticks (not owned;
// nullptr selects a built-in virtual clock).
void install_clock(Clock* clock);
// The current clock.
Clock& clock();

// Virtual time: a wait advances the tick count and returns at once.
class VirtualClock final : public Clock {
public:
    // Idle waits in a row beyond this much virtual time also pass in real time.
    static constexpr uint64_t IDLE_SPIN_LIMIT_TICKS = 600ull * TICK_HZ;   // ten minutes

    uint64_t now() const override { return ticks_; }
    void wait(uint32_t ticks) override
    {
        ticks_ += ticks;
        idle_run_ = 0;
    }
    // Nothing but waits moves virtual time, so a poll for a pager that nobody
    // seats would spin a core for ever: after ten minutes of virtual time
    // spent idle with no other wait between, each idle wait also sleeps its
    // length in real time.
    void idle(uint32_t ticks) override;
    void advance(uint64_t ticks) { ticks_ += ticks; }

private:
    uint64_t ticks_ = 0;
    uint64_t idle_run_ = 0;   // virtual ticks of idle waits since the last other wait
};

// One finished wait of the real clock, as the wait observer sees it.
struct WaitRecord {
    uint32_t ticks;        // the wait that was asked for
    int64_t overshoot_ns;  // how long after its deadline the wait returned (>= 0)
};

// Real time on CLOCK_MONOTONIC: each wait runs to an absolute deadline, the
// time at its start plus its ticks in nanoseconds (rounded up). It sleeps
// with clock_nanosleep(TIMER_ABSTIME) to the deadline less a margin (50 us
// for waits up to 1 ms, 1 ms for longer ones; no sleep at all when less than
// the margin remains) and spins the rest.
// Timer slack is set to 1 ns for the life of the clock. SCHED_FIFO and
// locked memory are asked for at the first wait after construction or after
// relax(), and given back by relax() and the destructor; where the system
// refuses them the clock runs without.
class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;
    uint64_t now() const override;
    void wait(uint32_t ticks) override;
    void relax() override;
    void idle(uint32_t ticks) override;
    bool realtime_granted() const;  // SCHED_FIFO was granted at least once

    // For the benchmark: called after every wait with its overshoot. It runs
    // after the deadline, so it never shortens or lengthens the wait it
    // reports, but whatever it costs delays the start of the next wait.
    // An empty function (the default) reports nothing.
    void set_wait_observer(std::function<void(const WaitRecord&)> observer);

private:
    void hold_realtime();
    void drop_realtime();

    int64_t start_ns_ = 0;          // CLOCK_MONOTONIC at construction: tick 0
    int saved_timer_slack_ns_ = -1; // restored by the destructor
    bool held_ = false;             // real-time attempt made since the last relax()
    bool fifo_ = false;             // SCHED_FIFO is in force now
    bool locked_ = false;           // mlockall is in force now
    bool granted_ = false;          // SCHED_FIFO was granted at least once
    int saved_policy_ = 0;          // scheduling to return to on relax()
    int saved_priority_ = 0;
    std::function<void(const WaitRecord&)> observer_;
};

}  // namespace platform
}  // namespace tvx
