// Field navigation: the arrows move between fields, PgUp and PgDn switch
// pages. Which key does which is the key binding table's business.
#include "screen/navigation.h"

#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr uint8_t DROPS_PER_ROW = 3;
// Drops are numbered 0-11 in rows of three, so the bottom row is 9-11. The same 9 converts between
// a bottom drop and the address column it wraps to.
constexpr uint8_t LAST_DROP_ROW = 9;   // the first drop of the bottom row

// On page 1 submode counts addresses 0-3 in the upper part and drops 0-11 in the lower, so a move
// that crosses between them has to convert the index.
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
        // From the active field of drop 4, Down leads to the length of drop 7, one row lower. The
        // bottom row wraps to the top of the page: drop 11 gives address index 2.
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
        // The groups whose Down entry is NO_GROUP are all handled above, so mode gets a real group
        // here.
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
        // Address index 0 goes to drop 9 and 1 to drop 10; 2 and 3 share the last drop, as the row
        // has three columns.
        editor.submode = editor.submode >= 2 ? PBOX_COUNT - 1 : static_cast<uint8_t>(editor.submode + LAST_DROP_ROW);
    } else if (editor.mode == FIELD_DROP_LENGTH) {
        if (editor.submode >= DROPS_PER_ROW && editor.submode < PBOX_COUNT) {
            editor.mode = FIELD_DROP_ACTIVE;
            editor.submode = static_cast<uint8_t>(editor.submode - DROPS_PER_ROW);
        } else if (editor.submode < DROPS_PER_ROW) {
            // Submode is kept, so drops 0-2 become address indexes 0-2. Down from index 3 and then
            // Up therefore ends on index 2.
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

// The mode is set first because dispmenu picks the page from it, and dispconfig comes second
// because dispmenu clears the screen.
void show_page(uint8_t first_mode)
{
    editor.mode = first_mode;
    editor.submode = 0;
    editor.digit = 0;
    dispmenu();
    dispconfig();
}

// In the incrementing formats only address 1 may be typed into; the arrows
// would lead away from it, so they do nothing at all (the cursor stays).
bool arrows_locked() { return incrementing_format(); }

}  // namespace

void move_to_field_above()
{
    if (arrows_locked()) return;
    move_up();
    locate();
}

void move_to_field_below()
{
    if (arrows_locked()) return;
    move_down();
    locate();
}

void move_to_field_left()
{
    if (arrows_locked()) return;
    move_sideways('L');
    locate();
}

void move_to_field_right()
{
    if (arrows_locked()) return;
    move_sideways('R');
    locate();
}

void show_first_page()
{
    show_page(FIELD_PN);
    locate();
}

void show_second_page()
{
    show_page(FIELD_HELLO1);
    // Page 2 of an incrementing format has nothing to edit: no field is
    // selected, and the cursor stays after the last value painted.
    if (incrementing_format()) {
        editor.mode = FIELD_LOCKED;
        editor.modelr = 'R';
    }
    locate();
}

}  // namespace tvx
