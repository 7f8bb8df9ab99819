// The write and the read of the pager, shared by the editor's F1 and F2 and
// the command line, so that both drive the cable alike and put the same
// line on record. Nothing here paints or prints.
#include "production/pager_io.h"

#include <cstdio>
#include <cstring>
#include <string.h>

#include "cable/at24c01.h"
#include "cable/buffers.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"
#include "model/address_problem.h"
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/numbering.h"
#include "model/record.h"
#include "model/record_fields.h"
#include "platform/port.h"
#include "model/messages.h"
#include "production/journal.h"
#include "production/production_log.h"

namespace tvx {

PagerIoState pager_io;

namespace {

// A reason of the pager's is one short line: it shares the message line with
// the result and the notes, and the log's reason column with nothing longer.
constexpr size_t PAGER_REASON_SIZE = 80;

// The reason is taken before anything else touches the cable or the buffers.
// A byte or element that read back differently is named by its field, with
// both values as the operator reads them; one no field owns keeps the byte form.
// What the operator can do about a failed transfer, by its first cause.
const char* next_step_of(uint8_t cause)
{
    switch (cause) {
    case FAIL_PORT: return "check the cable and the port (--port); a USB printer adapter cannot drive the cable";
    case FAIL_POWER: return "the pager lost power during the transfer: seat it firmly, check its battery, try again";
    case FAIL_NO_ANSWER: return "seat the pager in the cable and check the cable, then try again";
    case FAIL_EEPROM_BYTE:
    case FAIL_ARRAY: return "write it again; a pager that fails the same way again is faulty: put it aside";
    default: return "";
    }
}

Failure transfer_failure()
{
    pager_io.next_step = next_step_of(transfer.fail_cause);
    Failure failure;
    failure.status = EXIT_PAGER_FAILED;
    if (transfer.fail_cause == FAIL_EEPROM_BYTE || transfer.fail_cause == FAIL_ARRAY) {
        const PagerContent written{buffers.databufout, buffers.warray1, buffers.warray2, buffers.warray3};
        const PagerContent read{buffers.databufin, buffers.rarray1, buffers.rarray2, buffers.rarray3};
        const int array = transfer.fail_cause == FAIL_ARRAY ? transfer.fail_array : 0;
        if (difference_reason(written, read, array, transfer.fail_index, failure.reason, PAGER_REASON_SIZE)) {
            return failure;
        }
    }
    std::snprintf(failure.reason, PAGER_REASON_SIZE, "%s", transfer_fail_reason());
    return failure;
}

}  // namespace

const char* log_result(const char* command, const char* result, const char* reason, uint8_t with_addresses)
{
    pager_io.result_note[0] = '\0';
    size_t used = 0;
    if (!log_transfer(command, result, reason, with_addresses)) {
        pager_io.log_write_failed = 1;
        used = static_cast<size_t>(
            std::snprintf(pager_io.result_note, sizeof pager_io.result_note, "(log %s not written: %s)", log_name(),
                          log_error()));
    }
    const char* cable = take_cable_notice();
    if (cable[0] != '\0' && used < sizeof pager_io.result_note) {
        std::snprintf(pager_io.result_note + used, sizeof pager_io.result_note - used, "%s(%s)", used > 0 ? " " : "", cable);
    }
    return pager_io.result_note;
}

Failure no_power_failure()
{
    char reason[160];
    std::snprintf(reason, sizeof reason, "%s (%s)", message_words(MSG_NO_POWER), NO_POWER_NEXT_STEP);
    return failure_of(EXIT_NO_POWER, cable_name(), reason);
}

uint8_t check_power(const char* command)
{
    if (power_detect()) return 1;
    log_result(command, "no-power", "", 0);
    return 0;
}

Failure check_values_for_write(FieldRef* bad)
{
    Failure failure;
    // A value its list does not offer would reach the pager's firmware as it is.
    if (check_record_values(record, *bad, failure.reason, PAGER_REASON_SIZE)) return {};
    failure.status = EXIT_REFUSED;
    return failure;
}

uint8_t encode_for_write()
{
    deflt5001warray3();
    return conv_databufout();
}

uint8_t address_error(uint8_t result, uint8_t* address_index)
{
    if (result >= ENC_FRAME_PAIR) {
        *address_index = static_cast<uint8_t>((result - ENC_FRAME_PAIR) * 2);
        return MSG_FRAME_PAIRS;
    }
    if (result >= ENC_SAME_ADDRESS) {
        *address_index = static_cast<uint8_t>(result - ENC_SAME_ADDRESS);
        return MSG_SAME_ADDRESS;
    }
    *address_index = static_cast<uint8_t>(result - ENC_BAD_ADDRESS);
    return MSG_ADDRESS_RANGE;
}

void write_start()
{
    pager_io.advanced_following = 0;
    pager_io.write_in_progress = 1;
    wr_pager();
}

Failure write_finish()
{
    rd_pager();
    // verify_pager also judges the acknowledges the read-back missed.
    const uint8_t same = verify_pager();
    const Failure failure = same ? Failure{} : transfer_failure();
    release_pin();
    transfer.stage = STAGE_IDLE;
    // On record before anyone sees the result: the addresses as written.
    std::memcpy(pager_io.written_address, record.address[0].pn, sizeof pager_io.written_address);
    pager_io.write_in_progress = 0;
    log_result("write", same ? "ok" : "fail", failure.reason);
    if (same && incrementing_format()) pager_io.advanced_following = update_all_addr();
    return failure;
}

namespace {

// A read that does not count: the record, the carried bits and the screen
// stay as they were, and nothing came from the pager to put on record.
Failure read_failed(const char* command, const ConfigImage& kept, const Failure& failure)
{
    kept.put_read(buffers);
    log_result(command, "fail", failure.reason, 0);
    return failure;
}

}  // namespace

Failure read_answered(const char* command)
{
    const ConfigImage kept = ConfigImage::read(buffers);
    if (read_pager()) return {};
    // 256 bytes of 0xFF from a missing EEPROM are no configuration.
    return read_failed(command, kept, transfer_failure());
}

Failure read_configuration(const char* command)
{
    const ConfigImage kept = ConfigImage::read(buffers);
    if (!read_pager()) return read_failed(command, kept, transfer_failure());
    const Failure held = read_holds_configuration();
    if (held.status != EXIT_DONE) return read_failed(command, kept, held);
    return {};
}

Failure read_holds_configuration()
{
    Failure failure;
    failure.status = EXIT_PAGER_FAILED;
    // Every configuration this program writes carries the marker; a blank
    // or foreign EEPROM does not.
    const uint8_t marker = buffers.databufin[IMG_MARKER];
    if (!ConfigImage::read(buffers).has_marker()) {
        pager_io.next_step = "a blank or foreign pager: write a configuration to it first (F1, --write)";
        std::snprintf(failure.reason, PAGER_REASON_SIZE, "the pager holds no configuration: byte %d is 0x%02X",
                      IMG_MARKER, marker);
        return failure;
    }
    // The addresses live in the decoder's arrays: judged as F1 would judge
    // them, on a decoded copy, so that the operator's record stays untouched.
    Record decoded;
    decode(buffers.databufin, buffers.rarray1, buffers.rarray2, buffers.rarray3, decoded);
    Image image{};
    DecoderArray a1{};
    DecoderArray a2{};
    DecoderArray a3{};
    const uint8_t result = encode(decoded, buffers.rarray3, image, a1, a2, a3);
    if (result == ENC_OK) return {};
    // A decoder that does not answer reads back as all zeros, an address no
    // pager has; two addresses the pager cannot tell apart or a pair split
    // over frames are a configuration of their own that this program would not write.
    pager_io.next_step = "seat the pager again and read it once more; if it reads the same, write it afresh";
    const AddressProblem problem = address_problem_of(result);
    const size_t n = describe_address_problem(problem, decoded, failure.reason, PAGER_REASON_SIZE, Wording::brief);
    if (problem.fault == AddressFault::outside_ranges && asc_to_int(decoded.address[problem.index].pn) == 0) {
        std::snprintf(failure.reason + n, PAGER_REASON_SIZE - n, ": is the decoder dead?");
    }
    return failure;
}

uint8_t log_interrupted_write(int signo, char* said, size_t size)
{
    const char* name = sigabbrev_np(signo);
    char reason[PAGER_REASON_SIZE];
    if (!pager_io.write_in_progress) {
        // Handed out, not yet written: its number goes back as the write's would.
        if (name != nullptr) {
            std::snprintf(reason, sizeof reason, "SIG%s before the write", name);
        } else {
            std::snprintf(reason, sizeof reason, "signal %d before the write", signo);
        }
        journal_interrupted(signo, reason);
        return 0;
    }
    pager_io.write_in_progress = 0;
    if (name != nullptr) {
        std::snprintf(reason, sizeof reason, "SIG%s during %s", name, transfer_stage_text());
    } else {
        std::snprintf(reason, sizeof reason, "signal %d during %s", signo, transfer_stage_text());
    }
    // The record still holds the addresses being written: the advance comes
    // only after a verified write.
    log_result("write", "interrupted", reason);
    // A known outcome: the journal says so before the program ends, and the next run writes that number again.
    const bool journaled = batch_refs.in_flight != NO_SEQUENCE;
    const uint8_t kept = journal_interrupted(signo, reason);
    const char* state = transfer.stage == STAGE_VERIFY  ? "written but not verified"
                        : transfer.stage == STAGE_START ? "not written yet"
                                                        : "partly written";
    int n = std::snprintf(said, size, "the write was cut short (%s): the pager is %s and must be written again",
                          reason, state);
    if (pager_io.result_note[0] != '\0' && n >= 0 && static_cast<size_t>(n) < size) {
        n += std::snprintf(said + n, size - static_cast<size_t>(n), " %s", pager_io.result_note);
    }
    if (journaled && !kept && batch_refs.reason[0] != '\0' && n >= 0 && static_cast<size_t>(n) < size) {
        std::snprintf(said + n, size - static_cast<size_t>(n), " (not on record: %s)", batch_refs.reason);
    }
    return 1;
}

Failure compare_with_read()
{
    if (verify_pager()) return {};
    return transfer_failure();
}

}  // namespace tvx
