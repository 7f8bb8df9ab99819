// The production log (--log FILE): one CSV line per write and read that
// reached the cable, so that every programmed pager's addresses are on record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/append_file.h"

namespace tvx {

// The log of this run: the open file, the cable its lines name, and what
// went wrong last. A default-constructed value is no log (as at program start).
struct ProductionLogState {
    platform::AppendFile file;
    char cable[256] = "none";
    char error[128] = "";   // the reason of the last failed open_log or log_transfer
    char path[256] = "";    // the file given to open_log, as the user typed it
};
extern ProductionLogState production_log;

// The header line of a new or empty log, newline included.
extern const char LOG_HEADER[];

// Opens `path` for appending; 1 on success, else 0 and log_error() says why.
uint8_t open_log(const char* path);
// Closes the log; later log_transfer calls do nothing.
void close_log();
// 1 while a log is open.
uint8_t log_is_open();
// Names the cable in every line and every error: the --port device, "sim:FILE" or "none".
void set_log_cable(const char* cable);
// The cable as set_log_cable named it ("none" before).
const char* cable_name();
// Appends one line for `command` ("write", "read", or "verify" from the
// command line) with `result` ("ok", "fail", "no-power"; "same" or
// "differs" for a verify) and `reason` (may be empty), the write format and the
// four addresses as the record holds them now, or those columns empty when
// `with_addresses` is 0 (nothing was read or written: no power, a failed
// read). 1 when the line is on disk (or no log is open), else 0 and
// log_error() says why.
uint8_t log_transfer(const char* command, const char* result, const char* reason, uint8_t with_addresses = 1);
// The reason of the last failed open_log or log_transfer.
const char* log_error();
// The file given to the last open_log, as the user typed it.
const char* log_name();
// Formats one log line (newline included) into `out` for the time text
// `when`; returns its length, 0 when it does not fit.
size_t format_log_line(char* out, size_t size, const char* when, const char* command, const char* result,
                       const char* reason, uint8_t with_addresses = 1);
// The local time as ISO 8601 with its UTC offset, e.g. 2026-12-22T15:04:05+01:00.
void format_local_time(char* out, size_t size);

}  // namespace tvx
