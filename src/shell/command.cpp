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
#include "screen/paint.h"
#include "shell/config_file.h"
#include "shell/editor.h"
#include "shell/message.h"

namespace tvx {

namespace {

constexpr uint16_t BIOS_YES = 0x1559;   // "Y" (lower case arrives folded)

void end_command()
{
    dispcommsg(1);
    work = 0;
}

void end_program()
{
    con_clear();
    commode = 255;
}

// An encoding that failed: page 1 with the offending address, its message,
// and the next key puts the cursor on that address.
void show_address_error(uint8_t result)
{
    uint8_t message = 12;
    uint8_t address_index = result;
    if (result >= 7) {
        message = 15;
        address_index = static_cast<uint8_t>((result - 7) * 2);
    } else if (result >= 4) {
        message = 13;
        address_index = static_cast<uint8_t>(result - 4);
    }
    mode = 0;
    dispmenu();
    dispconfig();
    mode = 0;
    digit = 0;
    submode = address_index;
    dispcommsg(message);
    commode = 4;
}

bool cable_has_power()
{
    if (power_detect()) return true;
    dispcommsg(14);
    commode = 11;
    return false;
}

void write_sequence()
{
    if (!cable_has_power()) return;
    dispcommsg(4);
    deflt5001warray3();
    const uint8_t result = conv_databufout();
    if (result != 9) {
        show_address_error(result);
        return;
    }
    wr_pager();
    dispcommsg(5);
    rd_pager();
    color(2);
    if (verify_pager()) {
        con_printf("ok!");
        if (wri_format != 0) update_all_addr();
    } else {
        con_printf("fail!");
    }
    color(1);
    release_pin();
    commode = 4;
}

void read_sequence()
{
    if (!cable_has_power()) return;
    dispcommsg(3);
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
    if (result != 9) {
        show_address_error(result);
        return;
    }
    begin_save_name();
    commode = 7;
}

// One key of a file name; true when it was Enter (the name is complete).
bool name_entry_key()
{
    color(3);
    inputfilename();
    color(1);
    return work == 2 && keycode == platform::BIOS_ENTER;
}

void load_sequence()
{
    dispcommsg(11);
    color(2);
    const bool ok = loadfile(filename, databufin, 0, 0) && loadfile(filename, rarray1, 256, ARRAY_SIZE) &&
                    loadfile(filename, rarray2, 294, ARRAY_SIZE) && loadfile(filename, rarray3, 332, ARRAY_SIZE);
    if (ok) {
        comchkcs();
        if (wri_format != 0) get_init_frame();
    } else {
        con_printf("load file error!");
        commode = 4;
    }
    color(1);
}

}  // namespace

void setcom()
{
    switch (commode) {
    case 0:
        dispcommsg(2);
        commode = 1;
        break;
    case 1:
        if (keycode == BIOS_YES) {
            end_program();
        } else {
            end_command();
        }
        break;
    case 2:
        read_sequence();
        break;
    case 3:
        write_sequence();
        break;
    case 4:
        end_command();
        break;
    case 6:
        save_check();
        break;
    case 7:
        if (name_entry_key()) {
            if (fileexist(filename)) {
                dispcommsg(9);
                commode = 8;
            } else {
                comsave();
            }
        }
        break;
    case 8:
        if (keycode == BIOS_YES) {
            comsave();
        } else {
            end_command();
        }
        break;
    case 9:
        begin_load_name();
        commode = 10;
        break;
    case 10:
        if (name_entry_key()) load_sequence();
        break;
    case 11:
        end_program();
        break;
    case 12:
        dispcommsg(16);
        commode = 13;
        break;
    case 13:
        if (keycode == BIOS_YES) {
            correct_pboxlength();
            commode = 3;
            write_sequence();
        } else {
            end_command();
        }
        break;
    case 14:
        dispcommsg(17);
        commode = 15;
        break;
    case 15:
        if (keycode == BIOS_YES) {
            correct_pboxlength();
            commode = 6;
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
    if (work == 0) locate();
}

}  // namespace tvx
