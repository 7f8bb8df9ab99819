// The production log (--log FILE): one CSV line per write and read that
// reached the cable, so that every programmed pager's addresses are on record,
// with the order, the run, the pager's place in the order and the station.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/append_file.h"

namespace tvx {

// The log of this run: the open file, what every line names besides the
// pager (the cable, the order, the run, the host, the pager's sequence
// number), and what went wrong last. A default-constructed value is no log
// and no run yet (as at program start).
struct ProductionLogState {
    platform::AppendFile file;
    char cable[PATH_MAX + 8] = "none";   // "sim:" and a path as long as the system takes
    char order[256] = "";   // the CONFIG name as given; "" for the editor's unnamed record
    char run[128] = "";     // "HOST-PID-START", made by start_log_run; "" before
    char host[72] = "";     // this machine's name, as the run names it
    uint32_t sequence = 0;  // the pager's number in the order; 0: none (the column stays empty)
    char error[128] = "";   // the reason of the last failed open_log or log_transfer
    char path[PATH_MAX] = "";    // the file given to open_log, as the user typed it
};
extern ProductionLogState production_log;

// The header line of a new or empty log, newline included. The columns of
// earlier versions come first, in their places, so that a reader of those
// keeps finding them; order, run, sequence and host follow.
extern const char LOG_HEADER[];

// The columns of a log line, in their order.
enum LogColumn : uint8_t {
    LOG_TIME,
    LOG_CABLE,
    LOG_COMMAND,
    LOG_RESULT,
    LOG_REASON,
    LOG_WRITE_FORMAT,
    LOG_ADDRESS1,   // then active1, address2, active2, ... active4
    LOG_ORDER = LOG_ADDRESS1 + 8,
    LOG_RUN,
    LOG_SEQUENCE,
    LOG_HOST,
    LOG_COLUMNS,   // how many a line has
};

// What the first line of an existing log says about appending to it.
enum class LogStart : uint8_t {
    ours,      // empty, or this version's header: lines go below
    earlier,   // the header of an earlier version, with other columns
    foreign,   // anything else: not a production log
};
// Judges the start of a log file (`text`, `size` bytes of it, perhaps only a
// part of its first line while another program writes its header).
LogStart judge_log_start(const char* text, size_t size);

// Opens `path` for appending; 1 on success, else 0 and log_error() says why.
// A file whose first line is not this version's header is refused and left
// as it is: lines of two layouts never share a file. Starts the run
// (start_log_run) when none is started yet.
uint8_t open_log(const char* path);
// Closes the log; later log_transfer calls do nothing.
void close_log();
// 1 while a log is open.
uint8_t log_is_open();
// Names the cable in every line and every error: the --port device, "sim:FILE" or "none".
void set_log_cable(const char* cable);
// The cable as set_log_cable named it ("none" before).
const char* cable_name();
// Names the order of the lines that follow: the CONFIG name exactly as it
// was given (--report finds the order by that name), or nullptr or "" for
// the editor's record that no file names. Call it when CONFIG is loaded.
void set_log_order(const char* config);
// The pager's sequence number in its order for the lines that follow (the
// journal's count: 1 for the order's first pager); 0 leaves the column
// empty. Call it before the pager's transfer, and with 0 once no numbered
// pager is in the cable.
void set_log_sequence(uint32_t sequence);
// Makes this process's run id, "HOST-PID-START" with START the time in UTC
// (shop1-4711-20270102T005100), and takes the host's name. open_log calls it
// once; calling it again makes a new run.
void start_log_run();
// The run id as start_log_run made it ("" before).
const char* log_run();
// Appends one line for `command` ("write", "read", or "verify" from the
// command line) with `result` ("ok", "fail", "no-power", "interrupted";
// "same" or "differs" for a verify) and `reason` (may be empty), the write
// format and the four addresses as the record holds them now, or those
// columns empty when `with_addresses` is 0 (nothing was read or written: no
// power, a failed read), then the order, run, sequence and host set above.
// 1 when the line is on disk (or no log is open), else 0 and log_error() says why.
uint8_t log_transfer(const char* command, const char* result, const char* reason, uint8_t with_addresses = 1);
// A pager of the order as its journal knows it, for a line that is not this
// run's transfer: another run's write whose outcome was found unknown, or
// settled since. Its cable, run, host and sequence number stand in the
// line in place of this run's, its addresses in place of the record's.
struct JournalPager {
    const char* cable = "";       // "" when the journal names none
    const char* run = "";         // "" when the journal does not know it
    const char* host = "";
    uint32_t sequence = 0;        // in the order, 1 for its first pager; 0: none
    const char (*addresses)[8] = nullptr;   // its four addresses
};
// Appends a "write" line for `pager` of the order `order` (the CONFIG name as
// given) with `result` ("unknown", "ok", "fail") and `reason`; the write
// format and the addresses' activity are the record's (the order's
// configuration). 1 when the line is on disk (or no log is open), else 0
// and log_error() says why.
uint8_t log_journal_pager(const char* result, const char* reason, const char* order, const JournalPager& pager);
// Formats such a line (newline included) for the time text `when`; its length, 0 when it does not fit.
size_t format_journal_pager_line(char* out, size_t size, const char* when, const char* result, const char* reason,
                                 const char* order, const JournalPager& pager);
// Whether the open log holds a "write" line of the run `run` (as the run
// column names it) for the pager of `sequence`, with `result` (any result
// when nullptr): the line a run wrote before it was stopped, which a line
// about that pager's unknown outcome must not repeat. 0 for an empty `run`,
// no log open, or a log that cannot be read.
uint8_t log_holds_write(const char* run, uint32_t sequence, const char* result);
// The reason of the last failed open_log, log_transfer or log_journal_pager.
const char* log_error();
// The file given to the last open_log, as the user typed it.
const char* log_name();
// Formats one log line (newline included) into `out` for the time text
// `when`; returns its length, 0 when it does not fit.
size_t format_log_line(char* out, size_t size, const char* when, const char* command, const char* result,
                       const char* reason, uint8_t with_addresses = 1);
// The local time to the millisecond as ISO 8601 with its UTC offset, e.g.
// 2026-12-22T15:04:05.123+01:00.
void format_local_time(char* out, size_t size);
// A moment kept to the second (seconds since the epoch) in the same form, without the
// milliseconds: 2026-12-22T15:04:05+01:00.
void format_local_seconds(int64_t when, char* out, size_t size);

}  // namespace tvx
