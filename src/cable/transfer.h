// The order of the cable steps of a write and a read, in one place, so that
// the command flow, the tests and the benchmark drive the pager alike; and
// why the last one failed. The command flow paints its messages between the
// steps; write_pager and read_pager run a whole command without the screen.
#pragma once

#include <cstdint>

#include "cable/link.h"

namespace tvx {

// What made the last write or read fail (the first cause only).
inline constexpr uint8_t FAIL_NONE = 0;
inline constexpr uint8_t FAIL_PORT = 1;         // a port access did not reach the cable
inline constexpr uint8_t FAIL_POWER = 2;        // POWER DETECT read low during the transfer
inline constexpr uint8_t FAIL_NO_ANSWER = 3;    // an acknowledge was missing (nak_first)
inline constexpr uint8_t FAIL_EEPROM_BYTE = 4;  // EEPROM byte fail_index read back differently
inline constexpr uint8_t FAIL_ARRAY = 5;        // element fail_index of decoder array fail_array differs

// How far a write has got, for a write that is cut short.
inline constexpr uint8_t STAGE_IDLE = 0;        // no write running
inline constexpr uint8_t STAGE_START = 1;       // decoder reset and bus preparation
inline constexpr uint8_t STAGE_EEPROM = 2;      // the EEPROM write, group eeprom_bus.write_group
inline constexpr uint8_t STAGE_ARRAYS = 3;      // the write of decoder array stage_array
inline constexpr uint8_t STAGE_VERIFY = 4;      // everything sent, the read-back running

// Why the last transfer failed, and how far a write has got. A
// default-constructed value is the state at program start: nothing failed.
struct TransferState {
    uint8_t fail_cause = FAIL_NONE;   // FAIL_*, of the last verify_pager or rd_pager
    int16_t fail_index = 0;           // the byte offset or array element that differs
    uint8_t fail_array = 0;           // the decoder array (1-3) that differs
    char port_text[61] = {};          // the failed port access, copied at once: the back end may fail again later
    uint8_t stage = STAGE_IDLE;       // STAGE_*, of the write in progress
    uint8_t stage_array = 0;          // with STAGE_ARRAYS: the decoder array (1-3)
    char reason_text[61] = {};        // the words transfer_fail_reason() gives
    char stage_text[48] = {};         // the words transfer_stage_text() gives
};

// The program's one transfer record.
extern TransferState transfer;

// Forgets the failures of the last transfer; wr_pager and read_pager call it.
void transfer_begin();
// Decoder reset, the bus prepared, the 256-byte EEPROM write and the three array writes.
void wr_pager();
// The 256-byte EEPROM read into databufin and the three array reads into
// rarray1-3; 1 if the EEPROM answered and every port access went through.
uint8_t rd_pager();
// 1 if every port access went through, the EEPROM acknowledged everything
// and everything read back equals everything written (EEPROM first, then
// arrays 1, 2, 3), else 0 with the first cause in fail_cause.
uint8_t verify_pager();
// A whole write: wr_pager, rd_pager, verify_pager, release_pin; verify_pager's result.
// It drives `link` (by default the program's cable and clock).
uint8_t write_pager(const CableLink& link = {});
// A whole read: decoder reset, bus prepared, rd_pager, release_pin; rd_pager's result.
// It drives `link` (by default the program's cable and clock).
uint8_t read_pager(const CableLink& link = {});
// The first cause of the last failure as a short line (at most 60
// characters), or "" if nothing failed.
const char* transfer_fail_reason();
// Where the write in progress stands, as words ("the EEPROM write, group 17 of 32"); "" when none runs.
const char* transfer_stage_text();

}  // namespace tvx
