// The cell buffer: what the pager system paints is exactly what a test reads.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx::platform {
namespace {

// Drives the console functions and reads the result back from the one cell buffer they share, cell
// by cell or as row text. That buffer outlives each test, so the fixture puts attribute, cells,
// cursor and bell hook into a known state first. Columns and rows count from 1, in a screen of 80
// by 25. The last test uses a buffer of its own and so needs no fixture.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cell_buffer().set_bell_hook(nullptr);
        // The attribute comes before the clear, because clearing fills the cells with whatever
        // attribute is current.
        con_set_attr(0x07);
        con_clear();
    }
    // A hook may refer to locals of the test that set it, so it must not stay behind when that
    // test ends.
    void TearDown() override { cell_buffer().set_bell_hook(nullptr); }

    // Columns start at 1 and string positions at 0, hence the subtraction. The row has to be on
    // the screen: an off-screen row is an empty string, and substr throws when asked to start past
    // its end.
    static std::string text_at(int col, int row, int len) { return cell_buffer().row_text(row).substr(col - 1, len); }
};

TEST_F(ConsoleTest, ClearFillsWithTheCurrentAttributeAndHomesTheCursor)
{
    // Text in another colour is left in the middle of the screen, so the clear has both characters
    // and attributes to overwrite.
    con_set_attr(0x0C);
    con_goto(40, 12);
    con_printf("junk");
    con_set_attr(0x1E);
    con_clear();
    for (int row = 1; row <= CON_ROWS; ++row) {
        for (int col = 1; col <= CON_COLS; ++col) {
            ASSERT_EQ(cell_buffer().cell(col, row).ch, ' ') << col << "," << row;
            ASSERT_EQ(cell_buffer().cell(col, row).attr, 0x1E) << col << "," << row;
        }
    }
    EXPECT_EQ(cell_buffer().cursor_col(), 1);
    EXPECT_EQ(cell_buffer().cursor_row(), 1);
    EXPECT_EQ(cell_buffer().attr(), 0x1E);
}

TEST_F(ConsoleTest, GotoMovesOnlyToCellsOnTheScreen)
{
    struct Case {
        int col, row;
        bool moves;
    };
    const Case cases[] = {
        {1, 1, true},   {80, 25, true}, {80, 1, true},  {1, 25, true},  {36, 24, true},
        {0, 5, false},  {81, 5, false}, {5, 0, false},  {5, 26, false}, {-1, -1, false},
        {0, 0, false},  {200, 3, false},
    };
    for (const Case& c : cases) {
        // Each case starts from 10,10, which is no target in the table. A refused move must leave
        // the cursor there, not pull it to the nearest edge: column 81 does not become 80.
        con_goto(10, 10);
        con_goto(c.col, c.row);
        if (c.moves) {
            EXPECT_EQ(cell_buffer().cursor_col(), c.col) << c.col << "," << c.row;
            EXPECT_EQ(cell_buffer().cursor_row(), c.row) << c.col << "," << c.row;
        } else {
            EXPECT_EQ(cell_buffer().cursor_col(), 10) << c.col << "," << c.row;
            EXPECT_EQ(cell_buffer().cursor_row(), 10) << c.col << "," << c.row;
        }
    }
}

TEST_F(ConsoleTest, PutWritesInTheCurrentAttributeAndWrapsAtColumn80)
{
    con_goto(78, 3);
    con_set_attr(0x03);
    con_printf("AB");
    con_set_attr(0x0E);
    con_putc('C');
    // The fourth character from column 78 lands in column 1 of row 4. A code above 127 also shows
    // that cells hold unsigned bytes; kept as a signed char it would read back negative.
    con_putc(0xC9);
    EXPECT_EQ(cell_buffer().cell(78, 3).ch, 'A');
    EXPECT_EQ(cell_buffer().cell(78, 3).attr, 0x03);
    EXPECT_EQ(cell_buffer().cell(79, 3).ch, 'B');
    EXPECT_EQ(cell_buffer().cell(80, 3).ch, 'C');
    EXPECT_EQ(cell_buffer().cell(80, 3).attr, 0x0E);
    EXPECT_EQ(cell_buffer().cell(1, 4).ch, 0xC9);
    EXPECT_EQ(cell_buffer().cell(1, 4).attr, 0x0E);
    EXPECT_EQ(cell_buffer().cursor_col(), 2);
    EXPECT_EQ(cell_buffer().cursor_row(), 4);
    // Nothing else was touched.
    EXPECT_EQ(cell_buffer().row_text(2), std::string(80, ' '));
    EXPECT_EQ(text_at(1, 3, 77), std::string(77, ' '));
    EXPECT_EQ(text_at(2, 4, 79), std::string(79, ' '));
}

TEST_F(ConsoleTest, TheLastCellNeverScrollsAndDropsFurtherOutput)
{
    con_goto(1, 24);
    con_printf("row 24");
    con_goto(1, 25);
    con_printf("start");
    con_goto(79, 25);
    // X and Y take columns 79 and 80; Z and W are dropped instead of overwriting Y. A scroll would
    // have moved "start" up over "row 24", which the checks on both rows would catch.
    con_printf("XYZW");
    EXPECT_EQ(cell_buffer().cell(79, 25).ch, 'X');
    EXPECT_EQ(cell_buffer().cell(80, 25).ch, 'Y');
    EXPECT_EQ(text_at(1, 25, 5), "start");
    EXPECT_EQ(text_at(1, 24, 6), "row 24");
    EXPECT_EQ(cell_buffer().cursor_col(), 80);
    EXPECT_EQ(cell_buffer().cursor_row(), 25);

    // Moving the cursor ends the dropping.
    con_goto(80, 25);
    // The cursor was already at 80,25, so its position alone does not say whether output is being
    // dropped. The goto to the same cell has to end that state for Q to appear.
    con_putc('Q');
    EXPECT_EQ(cell_buffer().cell(80, 25).ch, 'Q');
    con_goto(6, 25);
    con_putc('!');
    EXPECT_EQ(text_at(1, 25, 6), "start!");
}

TEST_F(ConsoleTest, PrintfLongerThanTheScreenIsCutAtTheLastCell)
{
    // More than the 80 * 25 = 2000 cells, so the formatted text must not be cut short of a full
    // screen either.
    const std::string long_text(5000, 'x');
    con_goto(1, 1);
    con_printf("%s", long_text.c_str());
    for (int row = 1; row <= CON_ROWS; ++row) EXPECT_EQ(cell_buffer().row_text(row), std::string(80, 'x')) << row;
    EXPECT_EQ(cell_buffer().cursor_col(), 80);
    EXPECT_EQ(cell_buffer().cursor_row(), 25);

    con_clear();
    con_goto(1, 25);
    // From the start of row 25 only 80 characters fit, and the other 4920 must neither scroll nor
    // wrap round to row 1.
    con_printf("%s", long_text.c_str());
    EXPECT_EQ(cell_buffer().row_text(25), std::string(80, 'x'));
    EXPECT_EQ(cell_buffer().row_text(24), std::string(80, ' '));
    EXPECT_EQ(cell_buffer().row_text(1), std::string(80, ' '));
}

TEST_F(ConsoleTest, PrintfFormatsAtTheCursor)
{
    con_goto(2, 24);
    con_printf("%s%03d|%-4s|%X", " Verifying...", 7, "ok!", 0xC9);
    // The pieces are 13, 3, 1, 4, 1 and 2 characters long, 24 in all, so from column 2 the cursor
    // ends in column 26.
    EXPECT_EQ(text_at(2, 24, 24), " Verifying...007|ok! |C9");
    EXPECT_EQ(cell_buffer().cursor_col(), 2 + 24);
    // A NUL from %c is a cell of its own, not the end of the text.
    con_printf("%c%c", 0, 'z');
    EXPECT_EQ(cell_buffer().cell(26, 24).ch, 0);
    EXPECT_EQ(cell_buffer().cell(27, 24).ch, 'z');
}

TEST_F(ConsoleTest, ControlBytesMoveTheCursorAsConioDoes)
{
    struct Case {
        const char* name;
        int col, row;
        uint8_t ch;
        int want_col, want_row;
    };
    const Case cases[] = {
        {"CR returns to column 1", 30, 10, 0x0D, 1, 10},
        {"LF goes down in the same column", 30, 10, 0x0A, 30, 11},
        {"LF on the last row stays", 30, 25, 0x0A, 30, 25},
        {"BS goes back one column", 30, 10, 0x08, 29, 10},
        {"BS stops at column 1", 1, 10, 0x08, 1, 10},
        {"BEL does not move", 30, 10, 0x07, 30, 10},
    };
    for (const Case& c : cases) {
        // Starting from a blank screen lets the last check show that the control byte drew nothing
        // in any cell.
        con_clear();
        con_goto(c.col, c.row);
        con_putc(c.ch);
        EXPECT_EQ(cell_buffer().cursor_col(), c.want_col) << c.name;
        EXPECT_EQ(cell_buffer().cursor_row(), c.want_row) << c.name;
        for (int row = 1; row <= CON_ROWS; ++row) EXPECT_EQ(cell_buffer().row_text(row), std::string(80, ' ')) << c.name;
    }
}

TEST_F(ConsoleTest, BellCountsCallsTheHookAndBelIsABell)
{
    int hooked = 0;
    cell_buffer().set_bell_hook([&] { ++hooked; });
    // The fixture does not reset the bell count, so the test compares with the count at its start.
    const unsigned before = cell_buffer().bells();
    con_bell();
    con_putc(0x07);
    con_printf("\a");
    EXPECT_EQ(cell_buffer().bells(), before + 3);
    EXPECT_EQ(hooked, 3);
    EXPECT_EQ(cell_buffer().row_text(1), std::string(80, ' '));
}

TEST_F(ConsoleTest, EveryVisibleChangeMovesTheVersion)
{
    struct Step {
        const char* name;
        void (*act)();
    };
    // The steps run in this order on one screen, and each has something to change: the goto leaves
    // column 3 of row 1, and the clear has the letters of the first two steps to remove.
    const Step steps[] = {
        {"putc", [] { con_putc('a'); }},
        {"printf", [] { con_printf("b"); }},
        {"goto", [] { con_goto(5, 5); }},
        {"clear", [] { con_clear(); }},
        {"bell", [] { con_bell(); }},
    };
    for (const Step& s : steps) {
        const unsigned before = cell_buffer().version();
        s.act();
        // Only a difference is asked for, not a step of one, since a single call may count several
        // changes.
        EXPECT_NE(cell_buffer().version(), before) << s.name;
    }
}

TEST(ScreenTest, AScreenOfItsOwnIsIndependentOfTheConsole)
{
    CellBuffer mine;
    mine.set_attr(0x0C);
    mine.go_to(33, 2);
    mine.write("WELCOME \x05 PAGER");
    // Eight characters come before the 0x05, so it falls in column 33 + 8 = 41. It is stored as a
    // glyph and does not act as a control code.
    EXPECT_EQ(mine.row_text(2).substr(32, 15), "WELCOME \x05 PAGER");
    EXPECT_EQ(mine.cell(41, 2).ch, 0x05);
    EXPECT_EQ(mine.cell(41, 2).attr, 0x0C);
    // The cell just left of the text keeps the attribute a fresh buffer starts with; set_attr
    // affects later writes only.
    EXPECT_EQ(mine.cell(32, 2).attr, 0x07);
    EXPECT_EQ(mine.row_text(0), "");
    EXPECT_EQ(mine.row_text(26), "");
}

}  // namespace
}  // namespace tvx::platform
