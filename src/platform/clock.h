// The tick clock: time counted in periods of the PC timer's 1,193,182 Hz
// input clock. The cable layer's timed wait asks it to wait; the trace asks
// it for the time.
#pragma once

#include <cstdint>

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
};

// Selects the clock behind clock_wait_ticks/clock_now_ticks (not owned;
// nullptr selects a built-in virtual clock).
void set_clock(Clock* clock);
// The current clock.
Clock& clock();

// Virtual time: a wait advances the tick count and returns at once.
class VirtualClock final : public Clock {
public:
    uint64_t now() const override { return ticks_; }
    void wait(uint32_t ticks) override { ticks_ += ticks; }
    void advance(uint64_t ticks) { ticks_ += ticks; }

private:
    uint64_t ticks_ = 0;
};

// Real time on CLOCK_MONOTONIC: each wait sleeps to shortly before an
// absolute deadline and spins the rest.
class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;
    uint64_t now() const override;
    void wait(uint32_t ticks) override;
    void relax() override;
    bool realtime_granted() const;  // SCHED_FIFO was granted at least once

private:
    // (the clock module owns these details)
};

}  // namespace platform
}  // namespace tvx
