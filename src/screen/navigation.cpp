// Field navigation: arrows move between fields, PgUp and PgDn switch pages,
// Esc and F1-F4 start commands, anything else goes to field editing.
#include "screen/navigation.h"

#include "model/maildrop.h"
#include "model/record.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/paint.h"
#include "shell/editor.h"

namespace tvx {

namespace {

using namespace platform;

void move_down()
{
    digit = 0;
    if (mode <= 5) {
        ++mode;
    } else if (mode == 6) {
        // Address 4 has no drop column of its own; it lands on the third.
        mode = 8;
        if (submode > 2) submode = 2;
    } else if (mode == 8) {
        mode = 9;
    } else if (mode == 9) {
        if (submode < 9) {
            mode = 8;
            submode = static_cast<uint8_t>(submode + 3);
        } else if (submode < 12) {
            mode = 0;
            submode = static_cast<uint8_t>(submode - 9);
        }
    } else if (mode == 10) {
        mode = modelr == 'R' ? 21 : 11;
    } else if (mode == 11 || mode == 12) {
        ++mode;
    } else if (mode == 13) {
        mode = 15;
    } else if ((mode >= 15 && mode <= 20) || (mode >= 22 && mode <= 27)) {
        ++mode;
    } else if (mode == 21 || mode == 28) {
        mode = 10;
    }
}

void move_up()
{
    digit = 0;
    if (mode == 0) {
        mode = 9;
        submode = submode >= 2 ? 11 : static_cast<uint8_t>(submode + 9);
    } else if (mode >= 1 && mode <= 6) {
        --mode;
    } else if (mode == 8) {
        if (submode >= 3 && submode < 12) {
            mode = 9;
            submode = static_cast<uint8_t>(submode - 3);
        } else if (submode < 3) {
            mode = 6;
        }
    } else if (mode == 9) {
        mode = 8;
    } else if (mode == 10) {
        mode = 21;
    } else if (mode >= 11 && mode <= 13) {
        --mode;
    } else if (mode == 15 || mode == 22) {
        mode = 13;
    } else if ((mode >= 16 && mode <= 21) || (mode >= 23 && mode <= 28)) {
        --mode;
    }
}

void move_sideways(char leftright)
{
    if (mode >= 10 && mode <= 13) {
        ror_smoddig(&digit, mode == 10 ? 39 : 23, leftright);
        return;
    }
    digit = 0;
    if (mode <= 6) {
        ror_smoddig(&submode, 3, leftright);
    } else if (mode == 8 || mode == 9) {
        if (submode >= 12) return;
        // Each row of three drops wraps on itself.
        const uint8_t first = static_cast<uint8_t>(submode - submode % 3);
        uint8_t column = static_cast<uint8_t>(submode % 3);
        ror_smoddig(&column, 2, leftright);
        submode = static_cast<uint8_t>(first + column);
    } else if (mode >= 15 && mode <= 20) {
        mode = static_cast<uint8_t>(mode + 8);
        modelr = 'R';
    } else if (mode == 21) {
        mode = 28;
        modelr = 'R';
    } else if (mode == 22) {
        mode = 15;
        modelr = 'L';
    } else if (mode >= 23 && mode <= 28) {
        mode = static_cast<uint8_t>(mode - 8);
        modelr = 'L';
    }
}

void show_page(uint8_t first_mode)
{
    mode = first_mode;
    submode = 0;
    digit = 0;
    dispmenu();
    dispconfig();
}

void start_command(uint8_t first_state)
{
    work = 2;
    commode = first_state;
}

}  // namespace

void setmode()
{
    const bool arrow = keycode == BIOS_UP || keycode == BIOS_DOWN || keycode == BIOS_LEFT || keycode == BIOS_RIGHT;
    // In the incrementing formats only address 1 may be typed into; the
    // arrows would lead away from it.
    if (arrow && wri_format != 0) return;

    switch (keycode) {
    case BIOS_UP: move_up(); break;
    case BIOS_DOWN: move_down(); break;
    case BIOS_LEFT: move_sideways('L'); break;
    case BIOS_RIGHT: move_sideways('R'); break;
    case BIOS_PGUP: show_page(0); break;
    case BIOS_PGDN:
        show_page(10);
        if (wri_format != 0) {
            mode = 29;
            modelr = 'R';
        }
        break;
    case BIOS_ESC: start_command(0); break;
    case BIOS_F1: start_command(chk_pboxlength() ? 3 : 12); break;
    case BIOS_F2: start_command(2); break;
    case BIOS_F3: start_command(chk_pboxlength() ? 6 : 14); break;
    case BIOS_F4: start_command(9); break;
    default: work = 1; break;
    }
    locate();
}

}  // namespace tvx
