// Field navigation: arrows move between fields, PgUp and PgDn switch pages,
// Esc and F1-F4 start commands, anything else goes to field editing.
#include "screen/navigation.h"

#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/paint.h"

namespace tvx {

namespace {

using namespace platform;

constexpr uint8_t DROPS_PER_ROW = 3;
constexpr uint8_t LAST_DROP_ROW = 9;   // the first drop of the bottom row

void move_down()
{
    digit = 0;
    const FieldGroup* g = field_group(mode);
    if (g == nullptr || g->page == 0) return;
    if (mode == FIELD_DISPTYPE_D) {
        // Address 4 has no drop column of its own; it lands on the third.
        mode = FIELD_DROP_LENGTH;
        if (submode > DROPS_PER_ROW - 1) submode = DROPS_PER_ROW - 1;
    } else if (mode == FIELD_DROP_ACTIVE) {
        if (submode < LAST_DROP_ROW) {
            mode = FIELD_DROP_LENGTH;
            submode = static_cast<uint8_t>(submode + DROPS_PER_ROW);
        } else if (submode < PBOX_COUNT) {
            mode = FIELD_PN;
            submode = static_cast<uint8_t>(submode - LAST_DROP_ROW);
        }
    } else if (mode == FIELD_HELLO1) {
        mode = modelr == 'R' ? FIELD_RECALLTIME : FIELD_HELLO2;
    } else {
        mode = g->down;
    }
}

void move_up()
{
    digit = 0;
    const FieldGroup* g = field_group(mode);
    if (g == nullptr || g->page == 0) return;
    if (mode == FIELD_PN) {
        mode = FIELD_DROP_ACTIVE;
        submode = submode >= 2 ? PBOX_COUNT - 1 : static_cast<uint8_t>(submode + LAST_DROP_ROW);
    } else if (mode == FIELD_DROP_LENGTH) {
        if (submode >= DROPS_PER_ROW && submode < PBOX_COUNT) {
            mode = FIELD_DROP_ACTIVE;
            submode = static_cast<uint8_t>(submode - DROPS_PER_ROW);
        } else if (submode < DROPS_PER_ROW) {
            mode = FIELD_DISPTYPE_D;
        }
    } else {
        mode = g->up;
    }
}

void move_sideways(char leftright)
{
    const FieldGroup* g = field_group(mode);
    if (g != nullptr && g->place == Place::single && g->kind == Kind::hex) {
        ror_smoddig(&digit, g->last, leftright);
        return;
    }
    digit = 0;
    if (g == nullptr) return;
    if (g->place == Place::address) {
        ror_smoddig(&submode, static_cast<uint8_t>(g->count - 1), leftright);
    } else if (g->place == Place::drop) {
        if (submode >= g->count) return;
        // Each row of three drops wraps on itself.
        const uint8_t first = static_cast<uint8_t>(submode - submode % DROPS_PER_ROW);
        uint8_t column = static_cast<uint8_t>(submode % DROPS_PER_ROW);
        ror_smoddig(&column, DROPS_PER_ROW - 1, leftright);
        submode = static_cast<uint8_t>(first + column);
    } else if (g->side != NO_GROUP) {
        mode = g->side;
        modelr = mode >= FIELD_ALERTTIME ? 'R' : 'L';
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
    work = WORK_COMMAND;
    commode = first_state;
}

}  // namespace

void setmode()
{
    const bool arrow = keycode == BIOS_UP || keycode == BIOS_DOWN || keycode == BIOS_LEFT || keycode == BIOS_RIGHT;
    // In the incrementing formats only address 1 may be typed into; the
    // arrows would lead away from it.
    if (arrow && incrementing_format()) return;

    switch (keycode) {
    case BIOS_UP: move_up(); break;
    case BIOS_DOWN: move_down(); break;
    case BIOS_LEFT: move_sideways('L'); break;
    case BIOS_RIGHT: move_sideways('R'); break;
    case BIOS_PGUP: show_page(FIELD_PN); break;
    case BIOS_PGDN:
        show_page(FIELD_HELLO1);
        if (incrementing_format()) {
            mode = FIELD_LOCKED;
            modelr = 'R';
        }
        break;
    case BIOS_ESC: start_command(COM_EXIT_ASK); break;
    case BIOS_F1: start_command(chk_pboxlength(submode) ? COM_WRITE : COM_WRITE_CORRECT_ASK); break;
    case BIOS_F2: start_command(COM_READ); break;
    case BIOS_F3: start_command(chk_pboxlength(submode) ? COM_SAVE_CHECK : COM_SAVE_CORRECT_ASK); break;
    case BIOS_F4: start_command(COM_LOAD_ASK); break;
    default: work = WORK_EDITING; break;
    }
    locate();
}

}  // namespace tvx
