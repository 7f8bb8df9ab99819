// Field navigation: where every arrow key leads from every field group, the
// page keys and the lock of the incrementing formats.
#include "model/maildrop.h"
#include "screen/screen_fixture.h"

namespace tvx::test {
namespace {

using namespace platform;

// Sets the editor on a field, sends one key and checks which field is then selected and which cell
// the cursor stands in. The three arrow tests feed tables to run_moves, which overwrites the whole
// position in the global editor before each row, so rows don't depend on one another. The tests
// after them use press and carry the editor's state from key to key, so there the order of the
// presses matters. The editor, the record and the cell buffer are global state that these tests
// share with the handler.
struct Position {
    // In modes 0 to 6 submode is the address, 0 to 3, at columns 17, 33, 49 and 65. In modes 8 and
    // 9 it runs from 0 to 11 in rows of three: mode 8 stands in row 13 + 2 * (submode / 3) and
    // mode 9 one row lower, so mode 9 submode 7 is in row 18.
    uint8_t mode, submode, digit;
    // 'L' or 'R', the column of page 2 last moved into. The editor holds it as uint8_t, hence the
    // casts in run_moves.
    char modelr;
};

// The rows are brace-initialised by position, so the order of these members is the column order of
// each table below.
struct MoveCase {
    Position from;
    uint16_t key;
    Position to;
    int col, row;   // where the cursor stands afterwards
};

const char* key_name(uint16_t key)
{
    switch (key) {
    case BIOS_UP: return "Up";
    case BIOS_DOWN: return "Down";
    case BIOS_LEFT: return "Left";
    case BIOS_RIGHT: return "Right";
    default: return "?";
    }
}

// Calls handle_key directly instead of going through press, so the position, work and keycode all
// have to be set here for each row.
void run_moves(const MoveCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const MoveCase& c = cases[i];
        editor.mode = c.from.mode;
        editor.submode = c.from.submode;
        editor.digit = c.from.digit;
        editor.modelr = static_cast<uint8_t>(c.from.modelr);
        // Cleared first, so that the check after the call shows whether the handler left something
        // in it.
        editor.work = 0;
        editor.keycode = c.key;
        // No row expects the cursor at (1, 1), so a handler that changes the field but forgets to
        // place the cursor fails.
        con_goto(1, 1);
        handle_key(c.key);
        // The uint8_t members go through to_string, as they would otherwise be appended as raw
        // characters; modelr is meant to appear as its letter.
        const std::string where = std::string(key_name(c.key)) + " from mode " + std::to_string(c.from.mode) +
                                  " submode " + std::to_string(c.from.submode) + " digit " +
                                  std::to_string(c.from.digit) + " modelr " + c.from.modelr;
        // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it.
        EXPECT_EQ(editor.mode, c.to.mode) << where;
        EXPECT_EQ(editor.submode, c.to.submode) << where;
        EXPECT_EQ(editor.digit, c.to.digit) << where;
        EXPECT_EQ(editor.modelr, static_cast<uint8_t>(c.to.modelr)) << where;
        EXPECT_EQ(editor.work, 0) << where;
        EXPECT_EQ(platform::cell_buffer().cursor_col(), c.col) << where;
        EXPECT_EQ(platform::cell_buffer().cursor_row(), c.row) << where;
    }
}

TEST_F(ScreenTest, DownLandsWhereTheDownTableSays)
{
    // Every row ends at digit 0, whatever digit it left. The fourth address has no drop column of
    // its own, so mode 6 submode 3 goes to submode 2. From mode 10 the target depends on modelr:
    // 11 with 'L', 21 with 'R'.
    const MoveCase cases[] = {
        {{0, 2, 4, 'L'}, BIOS_DOWN, {1, 2, 0, 'L'}, 49, 6},
        {{1, 0, 0, 'L'}, BIOS_DOWN, {2, 0, 0, 'L'}, 17, 7},
        {{2, 3, 0, 'L'}, BIOS_DOWN, {3, 3, 0, 'L'}, 65, 8},
        {{3, 1, 0, 'L'}, BIOS_DOWN, {4, 1, 0, 'L'}, 33, 9},
        {{4, 2, 0, 'L'}, BIOS_DOWN, {5, 2, 0, 'L'}, 49, 10},
        {{5, 0, 0, 'L'}, BIOS_DOWN, {6, 0, 0, 'L'}, 17, 11},
        {{6, 0, 0, 'L'}, BIOS_DOWN, {8, 0, 0, 'L'}, 17, 13},
        {{6, 1, 0, 'L'}, BIOS_DOWN, {8, 1, 0, 'L'}, 36, 13},
        {{6, 2, 0, 'L'}, BIOS_DOWN, {8, 2, 0, 'L'}, 55, 13},
        {{6, 3, 0, 'L'}, BIOS_DOWN, {8, 2, 0, 'L'}, 55, 13},
        {{8, 4, 1, 'L'}, BIOS_DOWN, {9, 4, 0, 'L'}, 36, 16},
        {{9, 0, 0, 'L'}, BIOS_DOWN, {8, 3, 0, 'L'}, 17, 15},
        {{9, 8, 0, 'L'}, BIOS_DOWN, {8, 11, 0, 'L'}, 55, 19},
        {{9, 9, 0, 'L'}, BIOS_DOWN, {0, 0, 0, 'L'}, 17, 5},
        {{9, 10, 0, 'L'}, BIOS_DOWN, {0, 1, 0, 'L'}, 33, 5},
        {{9, 11, 0, 'L'}, BIOS_DOWN, {0, 2, 0, 'L'}, 49, 5},
        {{10, 0, 17, 'L'}, BIOS_DOWN, {11, 0, 0, 'L'}, 23, 5},
        {{10, 0, 0, 'R'}, BIOS_DOWN, {21, 0, 0, 'R'}, 23, 17},
        {{11, 0, 5, 'L'}, BIOS_DOWN, {12, 0, 0, 'L'}, 23, 7},
        {{12, 0, 0, 'R'}, BIOS_DOWN, {13, 0, 0, 'R'}, 23, 8},
        {{13, 0, 0, 'L'}, BIOS_DOWN, {15, 0, 0, 'L'}, 23, 11},
        {{15, 0, 0, 'L'}, BIOS_DOWN, {16, 0, 0, 'L'}, 23, 12},
        {{19, 0, 2, 'L'}, BIOS_DOWN, {20, 0, 0, 'L'}, 23, 16},
        {{20, 0, 0, 'L'}, BIOS_DOWN, {21, 0, 0, 'L'}, 23, 17},
        {{21, 0, 0, 'L'}, BIOS_DOWN, {10, 0, 0, 'L'}, 23, 4},
        {{22, 0, 0, 'R'}, BIOS_DOWN, {23, 0, 0, 'R'}, 60, 11},
        {{27, 0, 0, 'R'}, BIOS_DOWN, {28, 0, 0, 'R'}, 60, 16},
        {{28, 0, 0, 'R'}, BIOS_DOWN, {10, 0, 0, 'R'}, 23, 4},
    };
    run_moves(cases, std::size(cases));
}

TEST_F(ScreenTest, UpLandsWhereTheUpTableSays)
{
    // Not a plain reversal of Down: mode 8 submode 2 goes up to address submode 2, never back to
    // 3, and mode 10 goes to 21 with either modelr.
    const MoveCase cases[] = {
        {{0, 0, 3, 'L'}, BIOS_UP, {9, 9, 0, 'L'}, 17, 20},
        {{0, 1, 0, 'L'}, BIOS_UP, {9, 10, 0, 'L'}, 36, 20},
        {{0, 2, 0, 'L'}, BIOS_UP, {9, 11, 0, 'L'}, 55, 20},
        {{0, 3, 0, 'L'}, BIOS_UP, {9, 11, 0, 'L'}, 55, 20},
        {{1, 3, 0, 'L'}, BIOS_UP, {0, 3, 0, 'L'}, 65, 5},
        {{4, 1, 0, 'L'}, BIOS_UP, {3, 1, 0, 'L'}, 33, 8},
        {{6, 2, 0, 'L'}, BIOS_UP, {5, 2, 0, 'L'}, 49, 10},
        {{8, 3, 1, 'L'}, BIOS_UP, {9, 0, 0, 'L'}, 17, 14},
        {{8, 11, 0, 'L'}, BIOS_UP, {9, 8, 0, 'L'}, 55, 18},
        {{8, 0, 1, 'L'}, BIOS_UP, {6, 0, 0, 'L'}, 17, 11},
        {{8, 1, 0, 'L'}, BIOS_UP, {6, 1, 0, 'L'}, 33, 11},
        {{8, 2, 0, 'L'}, BIOS_UP, {6, 2, 0, 'L'}, 49, 11},
        {{9, 7, 0, 'L'}, BIOS_UP, {8, 7, 0, 'L'}, 36, 17},
        {{10, 0, 9, 'L'}, BIOS_UP, {21, 0, 0, 'L'}, 23, 17},
        {{10, 0, 0, 'R'}, BIOS_UP, {21, 0, 0, 'R'}, 23, 17},
        {{11, 0, 4, 'L'}, BIOS_UP, {10, 0, 0, 'L'}, 23, 4},
        {{13, 0, 0, 'L'}, BIOS_UP, {12, 0, 0, 'L'}, 23, 7},
        {{15, 0, 0, 'L'}, BIOS_UP, {13, 0, 0, 'L'}, 23, 8},
        {{16, 0, 0, 'L'}, BIOS_UP, {15, 0, 0, 'L'}, 23, 11},
        {{21, 0, 0, 'L'}, BIOS_UP, {20, 0, 0, 'L'}, 23, 16},
        {{22, 0, 0, 'R'}, BIOS_UP, {13, 0, 0, 'R'}, 23, 8},
        {{23, 0, 0, 'R'}, BIOS_UP, {22, 0, 0, 'R'}, 60, 10},
        {{28, 0, 0, 'R'}, BIOS_UP, {27, 0, 0, 'R'}, 60, 15},
    };
    run_moves(cases, std::size(cases));
}

TEST_F(ScreenTest, LeftAndRightLandWhereTheirTableSays)
{
    // In the text fields the cursor column is 23 + digit, so digit 39 of mode 10 is at column 62
    // and digit 23 of mode 11 at 46. In the lists the partner is 8 modes away (19 and 27, both in
    // row 15); 22 and 21 have none in their own row and go to 15 and 28.
    const MoveCase cases[] = {
        // Address rows wrap over the four addresses and restart at the first digit.
        {{0, 0, 5, 'L'}, BIOS_RIGHT, {0, 1, 0, 'L'}, 33, 5},
        {{0, 3, 2, 'L'}, BIOS_RIGHT, {0, 0, 0, 'L'}, 17, 5},
        {{0, 0, 4, 'L'}, BIOS_LEFT, {0, 3, 0, 'L'}, 65, 5},
        {{2, 2, 0, 'L'}, BIOS_LEFT, {2, 1, 0, 'L'}, 33, 7},
        {{6, 3, 0, 'L'}, BIOS_RIGHT, {6, 0, 0, 'L'}, 17, 11},
        // Drop rows wrap within their row of three.
        {{8, 0, 1, 'L'}, BIOS_RIGHT, {8, 1, 0, 'L'}, 36, 13},
        {{8, 2, 0, 'L'}, BIOS_RIGHT, {8, 0, 0, 'L'}, 17, 13},
        {{8, 5, 1, 'L'}, BIOS_RIGHT, {8, 3, 0, 'L'}, 17, 15},
        {{9, 8, 0, 'L'}, BIOS_RIGHT, {9, 6, 0, 'L'}, 17, 18},
        {{9, 11, 0, 'L'}, BIOS_RIGHT, {9, 9, 0, 'L'}, 17, 20},
        {{8, 0, 0, 'L'}, BIOS_LEFT, {8, 2, 0, 'L'}, 55, 13},
        {{8, 3, 0, 'L'}, BIOS_LEFT, {8, 5, 0, 'L'}, 55, 15},
        {{9, 6, 0, 'L'}, BIOS_LEFT, {9, 8, 0, 'L'}, 55, 18},
        {{9, 9, 0, 'L'}, BIOS_LEFT, {9, 11, 0, 'L'}, 55, 20},
        {{9, 10, 0, 'L'}, BIOS_LEFT, {9, 9, 0, 'L'}, 17, 20},
        // Text fields of page 2: the character position, with wrap.
        {{10, 0, 39, 'L'}, BIOS_RIGHT, {10, 0, 0, 'L'}, 23, 4},
        {{10, 0, 0, 'L'}, BIOS_LEFT, {10, 0, 39, 'L'}, 62, 4},
        {{10, 0, 23, 'R'}, BIOS_RIGHT, {10, 0, 24, 'R'}, 47, 4},
        {{11, 0, 0, 'L'}, BIOS_LEFT, {11, 0, 23, 'L'}, 46, 5},
        {{11, 0, 23, 'L'}, BIOS_RIGHT, {11, 0, 0, 'L'}, 23, 5},
        {{12, 0, 7, 'L'}, BIOS_RIGHT, {12, 0, 8, 'L'}, 31, 7},
        {{13, 0, 0, 'L'}, BIOS_LEFT, {13, 0, 23, 'L'}, 46, 8},
        // The two list columns of page 2.
        {{15, 0, 0, 'L'}, BIOS_RIGHT, {23, 0, 0, 'R'}, 60, 11},
        {{15, 0, 0, 'L'}, BIOS_LEFT, {23, 0, 0, 'R'}, 60, 11},
        {{19, 0, 2, 'L'}, BIOS_RIGHT, {27, 0, 0, 'R'}, 60, 15},
        {{27, 0, 0, 'R'}, BIOS_RIGHT, {19, 0, 0, 'L'}, 23, 15},
        {{20, 0, 0, 'L'}, BIOS_LEFT, {28, 0, 0, 'R'}, 60, 16},
        {{21, 0, 0, 'L'}, BIOS_RIGHT, {28, 0, 0, 'R'}, 60, 16},
        {{21, 0, 0, 'L'}, BIOS_LEFT, {28, 0, 0, 'R'}, 60, 16},
        {{22, 0, 0, 'R'}, BIOS_RIGHT, {15, 0, 0, 'L'}, 23, 11},
        {{22, 0, 0, 'R'}, BIOS_LEFT, {15, 0, 0, 'L'}, 23, 11},
        {{23, 0, 0, 'R'}, BIOS_LEFT, {15, 0, 0, 'L'}, 23, 11},
        {{28, 0, 0, 'R'}, BIOS_RIGHT, {20, 0, 0, 'L'}, 23, 16},
    };
    run_moves(cases, std::size(cases));
}

TEST_F(ScreenTest, ModelrDecidesWhereDownFromTheFirstHelloLineGoes)
{
    // Only mode is set: modelr has to come from the moves themselves, which the tables can't show
    // because they write it for each row.
    editor.mode = 15;
    // Right goes from 15 to 23, five Downs reach 28 and the sixth wraps round to 10.
    const uint16_t path[] = {BIOS_RIGHT, BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_DOWN};
    for (uint16_t key : path) press(key);
    ASSERT_EQ(editor.mode, 10) << "down the right-hand column and round to the first hello line";
    press(BIOS_DOWN);
    EXPECT_EQ(editor.mode, 21) << "after a move into the right-hand column";
    press(BIOS_LEFT);
    EXPECT_EQ(editor.mode, 28);
    press(BIOS_LEFT);
    EXPECT_EQ(editor.mode, 20);
    EXPECT_EQ(editor.modelr, 'L');
    // From 20 to 21, then round to 10, this time with modelr 'L'.
    press(BIOS_DOWN);
    press(BIOS_DOWN);
    ASSERT_EQ(editor.mode, 10);
    press(BIOS_DOWN);
    EXPECT_EQ(editor.mode, 11) << "after a move back into the left-hand column";
}

TEST_F(ScreenTest, ArrowsDoNothingInTheIncrementingFormats)
{
    for (uint8_t format : {1, 2}) {
        for (uint16_t key : {BIOS_UP, BIOS_DOWN, BIOS_LEFT, BIOS_RIGHT}) {
            // Painted while wri_format is still 0, which is why the loop puts it back at its end.
            show_page(0);
            record.wri_format = format;
            editor.mode = 0;
            editor.submode = 0;
            editor.digit = 3;
            // Away from the field's own cell, so that placing the cursor again would show.
            con_goto(40, 22);
            // Read after the cursor move, so that only what the key does can change it.
            const unsigned before = scr().version();
            press(key);
            EXPECT_EQ(editor.mode, 0) << key_name(key) << " format " << int{format};
            EXPECT_EQ(editor.submode, 0);
            EXPECT_EQ(editor.digit, 3);
            EXPECT_EQ(editor.work, 0) << "the key goes nowhere";
            EXPECT_EQ(cursor(), std::make_pair(40, 22)) << "the cursor is not placed again";
            EXPECT_EQ(scr().version(), before);
            record.wri_format = 0;
        }
    }
}

TEST_F(ScreenTest, PageKeysRepaintTheirPageAndPlaceTheCursor)
{
    show_page(0);
    // A mode and submode that are both wrong for page 2, so the key has to reset each of them.
    editor.mode = 9;
    editor.submode = 7;
    press(BIOS_PGDN);
    EXPECT_EQ(editor.mode, 10);
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(editor.digit, 0);
    EXPECT_EQ(text_at(3, 4, 19), "Hello   message   :");
    EXPECT_EQ(cursor(), std::make_pair(23, 4));
    EXPECT_EQ(message_line(), MENU_LINE);

    // The page is painted anew even when it is already shown.
    record.hellomsg1[0] = 'F';
    // Mode 25 is already on page 2, and the record was changed without drawing, so the "F" can
    // only appear through a repaint.
    editor.mode = 25;
    press(BIOS_PGDN);
    EXPECT_EQ(text_at(23, 4, 1), "F");
    EXPECT_EQ(editor.mode, 10);

    editor.mode = 27;
    editor.digit = 0;
    press(BIOS_PGUP);
    EXPECT_EQ(editor.mode, 0);
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(text_at(3, 5, 13), "PN          :");
    EXPECT_EQ(cursor(), std::make_pair(17, 5));
}

TEST_F(ScreenTest, PgDnInAnIncrementingFormatSelectsNoField)
{
    show_page(0);
    record.wri_format = 1;
    // Starts as 'L' so that the 'R' expected below must come from the key.
    editor.modelr = 'L';
    press(BIOS_PGDN);
    EXPECT_EQ(editor.mode, 29);
    EXPECT_EQ(editor.modelr, 'R');
    EXPECT_EQ(text_at(23, 13, 6), "INCRE1");
    // The cursor stays where the painting of the values ended, after the last value.
    EXPECT_EQ(cursor(), std::make_pair(68, 16));

    // Nothing there takes a key.
    const std::vector<std::string> rows_before = screen_rows();
    // Keys that could choose, edit or leave a field if one were selected.
    const uint16_t keys_tried[] = {BIOS_SPACE, BIOS_ENTER, ascii_key_code('5'), ascii_key_code('A'), BIOS_TAB};
    for (uint16_t key : keys_tried) {
        press(key);
        EXPECT_EQ(editor.mode, 29);
        EXPECT_EQ(editor.work, 0);
    }
    // The record is checked as well as the screen, since a changed value need not have been drawn.
    EXPECT_EQ(record.wri_format, 1);
    EXPECT_STREQ(record.hellomsg1, "544F5256452056473C2F4D452020202020202020");
    EXPECT_EQ(screen_rows(), rows_before);

    // PgUp still works from mode 29 and leads back to the first address.
    press(BIOS_PGUP);
    EXPECT_EQ(editor.mode, 0);
    EXPECT_EQ(cursor(), std::make_pair(17, 5));
}

}  // namespace
}  // namespace tvx::test
