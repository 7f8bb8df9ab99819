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
    editor.digit = 0;
    const FieldGroup* g = field_group(editor.mode);
    if (g == nullptr || g->page == 0) return;
    if (editor.mode == FIELD_DISPTYPE_D) {
        // Address 4 has no drop column of its own; it lands on the third.
        editor.mode = FIELD_DROP_LENGTH;
        if (editor.submode > DROPS_PER_ROW - 1) editor.submode = DROPS_PER_ROW - 1;
    } else if (editor.mode == FIELD_DROP_ACTIVE) {
        if (editor.submode < LAST_DROP_ROW) {
            editor.mode = FIELD_DROP_LENGTH;
            editor.submode = static_cast<uint8_t>(editor.submode + DROPS_PER_ROW);
        } else if (editor.submode < PBOX_COUNT) {
            editor.mode = FIELD_PN;
            editor.submode = static_cast<uint8_t>(editor.submode - LAST_DROP_ROW);
        }
    } else if (editor.mode == FIELD_HELLO1) {
        editor.mode = editor.modelr == 'R' ? FIELD_RECALLTIME : FIELD_HELLO2;
    } else {
        editor.mode = g->down;
    }
}

void move_up()
{
    editor.digit = 0;
    const FieldGroup* g = field_group(editor.mode);
    if (g == nullptr || g->page == 0) return;
    if (editor.mode == FIELD_PN) {
        editor.mode = FIELD_DROP_ACTIVE;
        editor.submode = editor.submode >= 2 ? PBOX_COUNT - 1 : static_cast<uint8_t>(editor.submode + LAST_DROP_ROW);
    } else if (editor.mode == FIELD_DROP_LENGTH) {
        if (editor.submode >= DROPS_PER_ROW && editor.submode < PBOX_COUNT) {
            editor.mode = FIELD_DROP_ACTIVE;
            editor.submode = static_cast<uint8_t>(editor.submode - DROPS_PER_ROW);
        } else if (editor.submode < DROPS_PER_ROW) {
            editor.mode = FIELD_DISPTYPE_D;
        }
    } else {
        editor.mode = g->up;
    }
}

void move_sideways(char leftright)
{
    const FieldGroup* g = field_group(editor.mode);
    if (g != nullptr && g->place == Place::single && group_kind(*g) == Kind::hex) {
        ror_smoddig(&editor.digit, group_last(*g), leftright);
        return;
    }
    editor.digit = 0;
    if (g == nullptr) return;
    if (g->place == Place::address) {
        ror_smoddig(&editor.submode, static_cast<uint8_t>(group_count(*g) - 1), leftright);
    } else if (g->place == Place::drop) {
        if (editor.submode >= group_count(*g)) return;
        // Each row of three drops wraps on itself.
        const uint8_t first = static_cast<uint8_t>(editor.submode - editor.submode % DROPS_PER_ROW);
        uint8_t column = static_cast<uint8_t>(editor.submode % DROPS_PER_ROW);
        ror_smoddig(&column, DROPS_PER_ROW - 1, leftright);
        editor.submode = static_cast<uint8_t>(first + column);
    } else if (g->side != NO_GROUP) {
        editor.mode = g->side;
        editor.modelr = editor.mode >= FIELD_ALERTTIME ? 'R' : 'L';
    }
}

void show_page(uint8_t first_mode)
{
    editor.mode = first_mode;
    editor.submode = 0;
    editor.digit = 0;
    dispmenu();
    dispconfig();
}

void start_command(uint8_t first_state)
{
    editor.work = WORK_COMMAND;
    editor.commode = first_state;
}

}  // namespace

void setmode()
{
    const bool arrow = editor.keycode == BIOS_UP || editor.keycode == BIOS_DOWN || editor.keycode == BIOS_LEFT || editor.keycode == BIOS_RIGHT;
    // In the incrementing formats only address 1 may be typed into; the
    // arrows would lead away from it.
    if (arrow && incrementing_format()) return;

    switch (editor.keycode) {
    case BIOS_UP: move_up(); break;
    case BIOS_DOWN: move_down(); break;
    case BIOS_LEFT: move_sideways('L'); break;
    case BIOS_RIGHT: move_sideways('R'); break;
    case BIOS_PGUP: show_page(FIELD_PN); break;
    case BIOS_PGDN:
        show_page(FIELD_HELLO1);
        if (incrementing_format()) {
            editor.mode = FIELD_LOCKED;
            editor.modelr = 'R';
        }
        break;
    case BIOS_ESC: start_command(COM_EXIT_ASK); break;
    case BIOS_F1: start_command(chk_pboxlength(editor.submode) ? COM_WRITE : COM_WRITE_CORRECT_ASK); break;
    case BIOS_F2: start_command(COM_READ); break;
    case BIOS_F3: start_command(chk_pboxlength(editor.submode) ? COM_SAVE_CHECK : COM_SAVE_CORRECT_ASK); break;
    case BIOS_F4: start_command(COM_LOAD_ASK); break;
    default: editor.work = WORK_EDITING; break;
    }
    locate();
}

}  // namespace tvx
