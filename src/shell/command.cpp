// The command flow: one step of the state machine behind Esc and F1-F4 per
// key. Entry states act in the pass of the key that entered them; key states
// act on the next key.
#include "shell/command.h"

#include <cstdint>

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
#include "screen/cursor.h"
#include "screen/editing.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/message.h"
#include "screen/paint.h"
#include "shell/config_file.h"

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

bool cable_has_power()
{
    if (power_detect()) return true;
    dispcommsg(MSG_NO_POWER);
    commode = COM_NO_POWER;
    return false;
}

void write_sequence()
{
    if (!cable_has_power()) return;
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
    color(COLOUR_FRAME);
    if (verify_pager()) {
        con_printf("ok!");
        if (wri_format != 0) show_advanced_addresses(update_all_addr());
    } else {
        con_printf("fail!");
    }
    color(COLOUR_TYPED);
    release_pin();
    commode = COM_RESULT;
}

void read_sequence()
{
    if (!cable_has_power()) return;
    dispcommsg(MSG_READING);
    reset_5001();
    ini_pin();
    rd_pager();
    release_pin();
    comchkcs();
    // Numbering follows the addresses just read, not references from long ago.
    if (wri_format != 0) get_init_frame();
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
        if (wri_format != 0) get_init_frame();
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
        end_program();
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
