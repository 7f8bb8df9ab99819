// The write and the read of the pager as F1 and F2 do them, without the
// screen: the editor paints between these steps, the command line prints
// after them, and both get the same cable sequence, log line and notices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cable/buffers.h"
#include "model/config_image.h"
#include "model/record_fields.h"
#include "production/failure.h"

namespace tvx {

// Why a write or a read is not even tried when no cable stands behind the ports.
inline constexpr const char* NO_CABLE_REASON =
    "no cable: no parallel port found (use --port DEVICE, or --sim FILE to try without a pager)";

// What the last write or read left for its caller to show besides its
// outcome (which each of them returns). A default-constructed value is the
// state at program start.
struct PagerIoState {
    char result_note[240] = {};       // what must be heard besides the result (log, cable files); "" when nothing
    char written_address[8] = {};     // address 1 as the last write sent it
    uint8_t advanced_following = 0;   // after a verified write in an incrementing format: addresses that followed address 1; else 0
    uint8_t log_write_failed = 0;     // 1 once a production log line could not be written in this run
    uint8_t write_in_progress = 0;    // 1 from write_start until write_finish puts the write on record
    const char* next_step = "";       // what to do after the last failed write or read; "" when it went well
};

// The program's one result state of the pager's write and read.
extern PagerIoState pager_io;

// Writes the production log line (the address columns empty unless `with_addresses`) and collects
// the notices into result_note; returns result_note.
const char* log_result(const char* command, const char* result, const char* reason, uint8_t with_addresses = 1);
// What to do about a pager without power, after the message that says so.
inline constexpr const char* NO_POWER_NEXT_STEP = "seat the pager and check its battery, then try again";
// The refusal of a command that found no power at the pager: the cable, the
// message and what to do (EXIT_NO_POWER).
Failure no_power_failure();
// 1 when the cable reports power; else logs `command` as "no-power" (notices in result_note) and returns 0.
uint8_t check_power(const char* command);
// EXIT_DONE when every field of the record holds a value of its list or range, as a write needs;
// else EXIT_REFUSED with the reason naming the first field that does not and its value
// ("write format: 9 is not one of NORMAL, INCRE1, INCRE2"), and that field in *bad.
Failure check_values_for_write(FieldRef* bad);
// Sets the fixed bits of array 3, then encodes, so the carried bits come from the last read; the encoder's result.
uint8_t encode_for_write();
// The message of an encoder result other than ENC_OK, and in *address_index the address (0-3) it names
// (the first of a pair).
uint8_t address_error(uint8_t result, uint8_t* address_index);
// The writes of a write: decoder reset, the bus prepared, the EEPROM and the three arrays.
void write_start();
// The rest of a write: read back, verify, reason, bus released, log line, and after "ok" in an
// incrementing format the addresses advanced. EXIT_DONE when verified, else EXIT_PAGER_FAILED and why.
Failure write_finish();
// The read of F2, logged as `command` when unanswered; an unanswered read leaves the read buffers as they
// were and is logged, and ends in EXIT_PAGER_FAILED and why. EXIT_DONE when the pager answered (the caller
// decodes, then logs with log_result).
Failure read_answered(const char* command);
// The read of F2 and --read: as read_answered, and a pager that answered counts only when its image
// carries the marker and its addresses pass the encoder's check; otherwise the read buffers stay as
// they were, the failure is logged and returned with its reason. EXIT_DONE when the pager holds a configuration.
Failure read_configuration(const char* command);
// EXIT_DONE when the image and arrays just read hold a configuration: the marker at its place and addresses
// the encoder takes; else EXIT_PAGER_FAILED and why. The record and the write buffers are left as they were.
Failure read_holds_configuration();
// A write that signal `signo` cuts short, put on record before the program ends: when a write is in
// progress, its log line (result "interrupted", the reason naming the signal and how far the write got,
// the addresses being written) is appended, and `said` gets the words for the operator (one line, no
// line end, no program name); returns 1. Returns 0 and leaves `said` alone when no write runs.
uint8_t log_interrupted_write(int signo, char* said, size_t size);
// Compares what was read with what was encoded, as a write's verification does; EXIT_DONE when the
// same, else EXIT_PAGER_FAILED with the reason saying where they differ.
Failure compare_with_read();

}  // namespace tvx
