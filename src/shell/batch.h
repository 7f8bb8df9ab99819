// Hands-free batches: the pager seated in the cable is found by its POWER
// DETECT line, written and verified exactly as --write does it, and the next
// one waited for, so the operator only seats and removes pagers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "shell/cli.h"
#include "shell/cli_order.h"
#include "production/failure.h"

namespace tvx {

// POWER DETECT read a thousand times a second: a status read changes no
// line, and each poll's lateness is added to every pager of a batch.
inline constexpr uint32_t SEAT_POLL_TICKS = TICK_HZ / 1000;
inline constexpr uint32_t SEAT_STEADY_TICKS = TICK_HZ / 2;  // seated, or taken out, once it held half a second
// A batch that has seen no pager this long says once what to check.
inline constexpr uint64_t NO_PAGER_NOTICE_TICKS = 60ull * TICK_HZ;
// Pagers failed one after another that end a batch: past a few, the cable,
// the configuration or the pagers' lot is at fault, not a pager.
inline constexpr uint32_t FAILURES_IN_A_ROW_LIMIT = 10;

// The watch on POWER DETECT: the level last read and since when it has held.
struct SeatWatch {
    uint8_t sampled = 0;   // 1 once a level was read
    uint8_t level = 0;
    uint64_t since = 0;    // clock tick of the first reading of this level
};

// The batch so far.
struct BatchState {
    uint32_t pager = 0;      // the pager asked for or being written, counted from 1
    uint32_t ok = 0;         // pagers verified
    uint32_t failed = 0;     // pagers written that did not verify, or cut short
    uint32_t failed_in_a_row = 0;   // failed since the last pager verified
    char first_ok[8] = "";   // address 1 of the first pager verified
    char last_ok[8] = "";    // address 1 of the last pager verified
    uint8_t writing = 0;     // 1 while a pager is being written and verified
    uint8_t running = 0;     // 1 from the batch's preparation until the summary is out
    uint8_t numbered = 0;    // 1 when CONFIG numbers an order (an incrementing format)
    uint8_t from_store = 0;  // 1 when the numbers come from an order in the shared store (--order)
};

extern BatchState batch;

// Takes one reading of POWER DETECT (`level`) at tick `now`; 1 when the line
// has read `wanted` without a break for SEAT_STEADY_TICKS up to now.
uint8_t seat_watch_sample(SeatWatch& watch, uint8_t level, uint64_t now, uint8_t wanted);
// Reads POWER DETECT, status reads only, SEAT_POLL_TICKS apart, until it has
// read `wanted` (1 seated, 0 taken out) for half a second; 1 then. 0 when a
// signal came first: it is taken (in *signo) so that the batch ends in order.
uint8_t wait_for_pager(uint8_t wanted, int* signo);
// The summary line without a line end, "batch: 12 ok (2004000-2004011), 1 failed"; its length.
size_t format_batch_summary(char* out, size_t size, const BatchState& state);
// The part of --batch before the cable: CONFIG loaded and checked as --write does, and held;
// with `order` (--order), checked against the order in the store and nothing held, as
// --write --order prepares.
Failure prepare_batch(const char* config, const WriteChoices& choices, const OrderChoices* order = nullptr);
// --batch CONFIG once prepared (`config` as the preparation opened it), between the cable's start and end sequence: for every pager
// seated one write and verification as --write does it (result line "pager N: ..."), until
// a signal (Ctrl-C, SIGTERM, SIGHUP), `count` pagers verified in this run (0: no limit), the
// order's end, a next number CONFIG cannot give or FAILURES_IN_A_ROW_LIMIT pagers failed in a
// row; then the summary line (of the whole order when it has a size: "order: 40 of 40 ok
// (2004000-2004039), 2 failed; this run: 12 ok"). The exit status: 128 + the signal's number
// when one ended it, 0 when every pager written verified, 1 when one did not, else as for --write.
Failure run_batch(const OpenConfig& config, uint32_t count);

}  // namespace tvx
