// The command flow: one step of the state machine behind Esc and F1-F4 per
// key. Entry states act in the pass of the key that entered them; key states
// act on the next key.
#include "shell/command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "screen/cursor.h"
#include "screen/editing.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/message.h"
#include "screen/paint.h"
#include "shell/config_file.h"
#include "shell/production_log.h"

namespace tvx {

namespace {

constexpr uint16_t BIOS_YES = 0x1559;   // "Y" (lower case arrives folded)

void end_command()
{
    dispcommsg(MSG_MENU);
    work = WORK_NAVIGATION;
}

void end_program()
{
    con_clear();
    commode = COM_END;
}

// An encoding that failed: page 1 with the offending address, its message,
// and the next key puts the cursor on that address.
void show_address_error(uint8_t result)
{
    uint8_t message = MSG_ADDRESS_RANGE;
    uint8_t address_index = static_cast<uint8_t>(result - ENC_BAD_ADDRESS);
    if (result >= ENC_FRAME_PAIR) {
        // The first address of the pair.
        message = MSG_FRAME_PAIRS;
        address_index = static_cast<uint8_t>((result - ENC_FRAME_PAIR) * 2);
    } else if (result >= ENC_SAME_ADDRESS) {
        message = MSG_SAME_ADDRESS;
        address_index = static_cast<uint8_t>(result - ENC_SAME_ADDRESS);
    }
    mode = FIELD_PN;
    dispmenu();
    dispconfig();
    submode = address_index;
    dispcommsg(message);
    commode = COM_RESULT;
}

// The production log line of a transfer, before its result is painted.
// Returns what the operator must hear besides the result: a log line that
// could not be written, a state file or trace the cable could not write;
// "" when all went well.
const char* log_result(const char* command, const char* result, const char* reason)
{
    static char note[240];
    note[0] = '\0';
    size_t used = 0;
    if (!log_transfer(command, result, reason)) {
        used = static_cast<size_t>(std::snprintf(note, sizeof note, "(log not written: %s)", log_error()));
    }
    const char* cable = take_cable_notice();
    if (cable[0] != '\0' && used < sizeof note) {
        std::snprintf(note + used, sizeof note - used, "%s(%s)", used > 0 ? " " : "", cable);
    }
    return note;
}

bool cable_has_power(const char* command)
{
    if (power_detect()) return true;
    const char* note = log_result(command, "no-power", "");
    dispcommsg(MSG_NO_POWER);
    color(COLOUR_FRAME);
    dispmsgtail(note);
    color(COLOUR_TYPED);
    commode = COM_NO_POWER;
    return false;
}

void write_sequence()
{
    if (!cable_has_power("write")) return;
    dispcommsg(MSG_WRITING);
    deflt5001warray3();
    const uint8_t result = conv_databufout();
    if (result != ENC_OK) {
        show_address_error(result);
        return;
    }
    wr_pager();
    dispcommsg(MSG_VERIFYING);
    rd_pager();
    // verify_pager also judges the acknowledges the read-back missed.
    const uint8_t same = verify_pager();
    // The reason is taken before anything else touches the cable or the buffers.
    char reason[80];
    std::snprintf(reason, sizeof reason, "%s", same ? "" : transfer_fail_reason());
    release_pin();
    // On record before the operator sees the result: the addresses as written.
    char written[8];
    std::memcpy(written, address[0].pn, sizeof written);
    const char* note = log_result("write", same ? "ok" : "fail", reason);
    color(COLOUR_FRAME);
    if (same) {
        con_printf("ok!");
        if (incrementing_format()) {
            // The screen shows the next pager's addresses at once; the
            // operator still sees which number this pager got.
            dispmsgtail(written);
            show_advanced_addresses(update_all_addr());
        }
    } else {
        con_printf("fail!");
        dispmsgtail(reason);
    }
    dispmsgtail(note);
    color(COLOUR_TYPED);
    commode = COM_RESULT;
}

// The buffers a read fills, kept so that a read nobody answered changes nothing.
struct ReadBuffers {
    uint8_t image[256];
    uint8_t arrays[3][ARRAY_SIZE];
};

void keep_read_buffers(ReadBuffers& kept)
{
    std::memcpy(kept.image, databufin, sizeof kept.image);
    std::memcpy(kept.arrays[0], rarray1, ARRAY_SIZE);
    std::memcpy(kept.arrays[1], rarray2, ARRAY_SIZE);
    std::memcpy(kept.arrays[2], rarray3, ARRAY_SIZE);
}

void restore_read_buffers(const ReadBuffers& kept)
{
    std::memcpy(databufin, kept.image, sizeof kept.image);
    std::memcpy(rarray1, kept.arrays[0], ARRAY_SIZE);
    std::memcpy(rarray2, kept.arrays[1], ARRAY_SIZE);
    std::memcpy(rarray3, kept.arrays[2], ARRAY_SIZE);
}

void read_sequence()
{
    if (!cable_has_power("read")) return;
    dispcommsg(MSG_READING);
    ReadBuffers kept;
    keep_read_buffers(kept);
    if (!read_pager()) {
        // 256 bytes of 0xFF from a missing EEPROM are no configuration: the
        // record, the carried bits and the screen stay as they were.
        char reason[80];
        std::snprintf(reason, sizeof reason, "%s", transfer_fail_reason());
        restore_read_buffers(kept);
        const char* note = log_result("read", "fail", reason);
        color(COLOUR_FRAME);
        con_printf("fail!");
        dispmsgtail(reason);
        dispmsgtail(note);
        color(COLOUR_TYPED);
        commode = COM_RESULT;
        return;
    }
    comchkcs();
    // Numbering follows the addresses just read, not references from long ago.
    if (incrementing_format()) get_init_frame();
    const char* note = log_result("read", "ok", "");
    if (note[0] != '\0') {
        // The read itself went well; only the log needs the operator.
        dispcommsg(MSG_READING);
        color(COLOUR_FRAME);
        con_printf("ok!");
        dispmsgtail(note);
        color(COLOUR_TYPED);
        commode = COM_RESULT;
        work = WORK_COMMAND;
    }
}

void save_check()
{
    const uint8_t result = conv_databufout();
    if (result != ENC_OK) {
        show_address_error(result);
        return;
    }
    begin_save_name();
    commode = COM_SAVE_NAME;
}

// One key of a file name; true when it was Enter (the name is complete).
bool name_entry_key()
{
    color(COLOUR_NAME);
    inputfilename();
    color(COLOUR_TYPED);
    return work == WORK_COMMAND && keycode == platform::BIOS_ENTER;
}

void load_sequence()
{
    dispcommsg(MSG_LOADING);
    color(COLOUR_FRAME);
    const bool ok = loadfile(filename, databufin, 0, 0) && loadfile(filename, rarray1, 256, ARRAY_SIZE) &&
                    loadfile(filename, rarray2, 294, ARRAY_SIZE) && loadfile(filename, rarray3, 332, ARRAY_SIZE);
    if (ok) {
        comchkcs();
        if (incrementing_format()) get_init_frame();
    } else {
        con_printf("load file error!");
        commode = COM_RESULT;
    }
    color(COLOUR_TYPED);
}

}  // namespace

void setcom()
{
    switch (commode) {
    case COM_EXIT_ASK:
        dispcommsg(MSG_EXIT_ASK);
        commode = COM_EXIT_ANSWER;
        break;
    case COM_EXIT_ANSWER:
        if (keycode == BIOS_YES) {
            end_program();
        } else {
            end_command();
        }
        break;
    case COM_READ:
        read_sequence();
        break;
    case COM_WRITE:
        write_sequence();
        break;
    case COM_RESULT:
        end_command();
        break;
    case COM_SAVE_CHECK:
        save_check();
        break;
    case COM_SAVE_NAME:
        if (name_entry_key()) {
            if (fileexist(filename)) {
                dispcommsg(MSG_FILE_EXISTS);
                commode = COM_OVERWRITE_ANSWER;
            } else {
                comsave();
            }
        }
        break;
    case COM_OVERWRITE_ANSWER:
        if (keycode == BIOS_YES) {
            comsave();
        } else {
            end_command();
        }
        break;
    case COM_LOAD_ASK:
        begin_load_name();
        commode = COM_LOAD_NAME;
        break;
    case COM_LOAD_NAME:
        if (name_entry_key()) load_sequence();
        break;
    case COM_NO_POWER:
        // Like any result: the operator's edits stay, and the pager can be
        // powered and the command given again.
        end_command();
        break;
    case COM_WRITE_CORRECT_ASK:
        dispcommsg(MSG_CORRECT_WRITE);
        commode = COM_WRITE_CORRECT_ANSWER;
        break;
    case COM_WRITE_CORRECT_ANSWER:
        if (keycode == BIOS_YES) {
            correct_pboxlength(submode);
            show_corrected_drops();
            commode = COM_WRITE;
            write_sequence();
        } else {
            end_command();
        }
        break;
    case COM_SAVE_CORRECT_ASK:
        dispcommsg(MSG_CORRECT_SAVE);
        commode = COM_SAVE_CORRECT_ANSWER;
        break;
    case COM_SAVE_CORRECT_ANSWER:
        if (keycode == BIOS_YES) {
            correct_pboxlength(submode);
            show_corrected_drops();
            commode = COM_SAVE_CHECK;
            save_check();
        } else {
            end_command();
        }
        break;
    default:
        // No command has this state; give the key back to navigation.
        end_command();
        break;
    }
    if (work == WORK_NAVIGATION) locate();
}

}  // namespace tvx
