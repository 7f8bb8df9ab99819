// Painting: colours, the frame, both pages cell by cell and the values.
#include <array>
#include <optional>

#include "screen/screen_fixture.h"

namespace tvx::test {
namespace {

constexpr uint8_t G = ATTR_GREEN;
constexpr uint8_t C = ATTR_CYAN;
constexpr uint8_t W = ATTR_LIGHTGREY;
constexpr uint8_t R = ATTR_LIGHTRED;

// One run of cells on one row that must carry one attribute.
struct Span {
    // Rows and columns count from 1, and last belongs to the run: {2, 8, 11, R} covers the four
    // cells 8, 9, 10 and 11.
    int row;
    int first;
    int last;
    uint8_t attr;
};

using AttrMap = std::array<std::array<std::optional<uint8_t>, CON_COLS>, CON_ROWS>;

// A later span overwrites what an earlier one set, so callers lay the wide grey runs first and the
// coloured ones over them.
void apply(AttrMap& map, const Span& s)
{
    for (int col = s.first; col <= s.last; ++col) map[s.row - 1][col - 1] = s.attr;
}

// What both pages share: the frame, the double separators, the header row
// with its banner, the slogan and the menu line.
AttrMap common_attrs(int single_separator_row)
{
    // A cell left without a value carries no colour requirement; the colour test then demands a
    // space there instead.
    AttrMap map{};
    // Columns past 79 stay without a value. The single separator is row 12 on page 1 and row 9 on
    // page 2.
    for (int row : {1, 3, 23, 25, single_separator_row, 21}) apply(map, {row, 1, 79, W});
    for (int row = 1; row <= 25; ++row) {
        apply(map, {row, 1, 1, W});
        apply(map, {row, 79, 79, W});
    }
    const Span header[] = {{2, 2, 76, W}, {2, 8, 11, R}, {2, 25, 29, R}, {2, 33, 58, R}, {2, 60, 64, R}};
    for (const Span& s : header) apply(map, s);
    apply(map, {22, 10, 68, R});
    // The menu line: the blanked line, then key names in red over it.
    const Span menu[] = {{24, 2, 78, W},  {24, 2, 6, R},   {24, 14, 19, R}, {24, 29, 34, R},
                         {24, 44, 49, R}, {24, 55, 60, R}, {24, 66, 72, R}};
    for (const Span& s : menu) apply(map, s);
    return map;
}

AttrMap page1_attrs()
{
    AttrMap map = common_attrs(12);
    apply(map, {4, 3, 71, W});
    for (int row = 5; row <= 20; ++row) {
        if (row != 12) apply(map, {row, 3, 15, W});
    }
    // Four columns of fields 16 apart: n = 3 starts at column 65, with cyan over 65 to 71 on row 5
    // and green over 65 to 72 on row 7.
    for (int n = 0; n < 4; ++n) {
        const int col = 17 + 16 * n;
        apply(map, {5, col, col + 6, C});
        apply(map, {6, col, col + 6, G});
        apply(map, {7, col, col + 7, G});
        for (int row = 8; row <= 11; ++row) apply(map, {row, col, col + 4, G});
    }
    // Twelve entries, three to a line, two rows each: d = 4 gives column 17 + 19 = 36 and row 13 +
    // 2 = 15, so its cyan part is on row 15 and its green part on row 16.
    for (int d = 0; d < 12; ++d) {
        const int col = 17 + 19 * (d % 3);
        const int row = 13 + 2 * (d / 3);
        apply(map, {row, col, col + 1, C});
        apply(map, {row + 1, col, col + 7, G});
    }
    return map;
}

AttrMap page2_attrs()
{
    AttrMap map = common_attrs(9);
    for (int row : {4, 7, 8}) apply(map, {row, 3, 21, W});
    // These label runs reach under the values at column 23, so the value spans have to be applied
    // after them.
    for (int row = 10; row <= 16; ++row) apply(map, {row, 3, 58, W});
    apply(map, {17, 3, 31, W});
    const Span values[] = {
        {4, 23, 62, C},  {5, 23, 48, C},  {7, 23, 46, C},  {8, 23, 46, C},  {11, 23, 29, G},
        {12, 23, 29, G}, {13, 23, 28, G}, {14, 23, 30, G}, {15, 23, 25, C}, {16, 23, 30, G},
        {17, 23, 25, G}, {10, 60, 66, G}, {11, 60, 61, G}, {12, 60, 67, G}, {13, 60, 66, G},
        {14, 60, 68, G}, {15, 60, 67, G}, {16, 60, 67, G},
    };
    for (const Span& s : values) apply(map, s);
    return map;
}

// The mode is both what show_page is given and what dispconfig must leave in editor.mode, so it
// has to be the first one of its page.
struct PageCase {
    const char* name;
    uint8_t mode;
    const char* fixture;
    AttrMap (*attrs)();
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class PagePaint : public ScreenTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PagePaint, TextMatchesFixtureCellByCell)
{
    show_page(GetParam().mode);
    const std::vector<std::string> expected = load_page_fixture(GetParam().fixture);
    for (int row = 1; row <= CON_ROWS; ++row) {
        const std::string got = scr().row_text(row);
        for (int col = 1; col <= CON_COLS; ++col) {
            if (got[col - 1] != expected[row - 1][col - 1]) {
                // The mask undoes sign extension: where char is signed, a frame byte such as 0xCD
                // would otherwise print as the hex digits of a negative int.
                ADD_FAILURE() << "row " << row << " col " << col << ": expected byte 0x" << std::hex
                              << (expected[row - 1][col - 1] & 0xFF) << ", got 0x" << (got[col - 1] & 0xFF);
                break;   // one report per row is enough to find the fault
            }
        }
    }
}

TEST_P(PagePaint, EveryPaintedCellHasItsColour)
{
    show_page(GetParam().mode);
    const AttrMap map = GetParam().attrs();
    for (int row = 1; row <= CON_ROWS; ++row) {
        for (int col = 1; col <= CON_COLS; ++col) {
            const platform::Cell& cell = scr().cell(col, row);
            const auto& want = map[row - 1][col - 1];
            if (want) {
                EXPECT_EQ(cell.attr, *want) << "row " << row << " col " << col;
            } else {
                // Cells no colour is required of are the ones nothing paints.
                EXPECT_EQ(cell.ch, ' ') << "unexpected character at row " << row << " col " << col;
            }
        }
    }
}

TEST_P(PagePaint, EndsWithColourOneAndPositionAtPageStart)
{
    editor.submode = 7;
    editor.digit = 3;
    // Neither 9 nor 29 is where a page starts, so dispmenu keeping the position and dispconfig
    // moving it to 0 or 10 can be told apart.
    editor.mode = GetParam().mode == 0 ? 9 : 29;
    dispmenu();
    EXPECT_EQ(editor.mode, GetParam().mode == 0 ? 9 : 29) << "dispmenu leaves the position alone";
    EXPECT_EQ(editor.submode, 7);
    EXPECT_EQ(editor.digit, 3);
    EXPECT_EQ(scr().attr(), C);
    dispconfig();
    EXPECT_EQ(editor.mode, GetParam().mode);
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(editor.digit, 0);
    EXPECT_EQ(scr().attr(), C);
}

INSTANTIATE_TEST_SUITE_P(Pages, PagePaint,
                         ::testing::Values(PageCase{"page1", 0, "page1.txt", page1_attrs},
                                           PageCase{"page2", 10, "page2.txt", page2_attrs}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, PaintingValuesLeavesThePositionAlone)
{
    struct Position {
        uint8_t mode, submode, digit;
    };
    for (const Position p : {Position{8, 11, 1}, Position{0, 3, 6}, Position{13, 0, 23}, Position{29, 0, 0}}) {
        editor.mode = p.mode;
        editor.submode = p.submode;
        editor.digit = p.digit;
        dispmenu();
        paint_page_values();
        paint_field(p.mode, p.submode);
        paint_addresses(0, 3);
        EXPECT_EQ(editor.mode, p.mode);
        EXPECT_EQ(editor.submode, p.submode);
        EXPECT_EQ(editor.digit, p.digit);
        EXPECT_EQ(scr().attr(), ATTR_CYAN) << "colour 1 is left current";
    }
}

TEST_F(ScreenTest, PageTwoFromFieldGroup29IsThePageTwoOfTheFixture)
{
    // From a mode other than 10, dispconfig has to go to the start of the page itself.
    editor.mode = 29;
    dispmenu();
    dispconfig();
    EXPECT_EQ(editor.mode, 10);
    const std::vector<std::string> expected = load_page_fixture("page2.txt");
    for (int row = 1; row <= CON_ROWS; ++row) EXPECT_EQ(scr().row_text(row), expected[row - 1]) << "row " << row;
}

TEST_F(ScreenTest, ColourCodesSetTheirAttributesAndOthersChangeNothing)
{
    const uint8_t attrs[5] = {0x02, 0x03, 0x07, 0x0E, 0x0C};
    for (uint8_t n = 0; n < 5; ++n) {
        // 0x4F is none of the expected attributes, so a call to color that sets nothing fails
        // here.
        con_set_attr(0x4F);
        color(n);
        EXPECT_EQ(scr().attr(), attrs[n]) << "colour " << int{n};
    }
    for (uint8_t n : {5, 6, 200, 255}) {
        // Colour 3 first gives a known attribute, 0x0E, which a code without a colour must leave
        // standing; 5 is the first such code.
        color(3);
        color(n);
        EXPECT_EQ(scr().attr(), 0x0E) << "colour " << int{n};
    }
}

TEST_F(ScreenTest, BorderDrawsEdgesThenCornersAndLeavesTheInsideAlone)
{
    con_set_attr(0x07);
    dispborder(5, 4, 12, 8);
    // The loops go one cell past the box on each side, so a character drawn just outside it is
    // caught as well.
    for (int row = 3; row <= 9; ++row) {
        for (int col = 4; col <= 13; ++col) {
            const bool top = row == 4, bottom = row == 8, left = col == 5, right = col == 12;
            const bool inside_box = row >= 4 && row <= 8 && col >= 5 && col <= 12;
            // Later lines win: at column 5, row 4, want becomes 0xCD, then 0xBA, then the corner
            // 0xC9.
            uint8_t want = ' ';
            if (inside_box && (top || bottom)) want = 0xCD;
            if (inside_box && (left || right)) want = 0xBA;
            if (top && left) want = 0xC9;
            if (top && right) want = 0xBB;
            if (bottom && left) want = 0xC8;
            if (bottom && right) want = 0xBC;
            EXPECT_EQ(scr().cell(col, row).ch, want) << "col " << col << " row " << row;
        }
    }
}

TEST_F(ScreenTest, BorderWithUnorderedCornersDrawsNothing)
{
    struct Corners {
        int16_t x1, y1, x2, y2;
    };
    // In order: equal columns, equal rows, columns reversed, rows reversed, and a single point.
    const Corners cases[] = {{5, 5, 5, 9}, {5, 5, 9, 5}, {9, 5, 5, 9}, {5, 9, 9, 5}, {3, 3, 3, 3}};
    for (const Corners& c : cases) {
        const unsigned before = scr().version();
        dispborder(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(scr().version(), before) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST_F(ScreenTest, BorderPartlyOffTheScreenDrawsOnlyItsVisibleCells)
{
    // The cursor waits well outside the rows drawn; the last check looks here for clipped cells
    // that were written at the cursor instead.
    con_goto(40, 12);
    dispborder(-3, 3, 90, 6);
    for (int col = 1; col <= CON_COLS; ++col) {
        EXPECT_EQ(scr().cell(col, 3).ch, 0xCD) << col;
        EXPECT_EQ(scr().cell(col, 6).ch, 0xCD) << col;
        EXPECT_EQ(scr().cell(col, 4).ch, ' ') << "no side is on the screen, col " << col;
        EXPECT_EQ(scr().cell(col, 5).ch, ' ') << col;
    }
    EXPECT_EQ(scr().cell(40, 12).ch, ' ') << "nothing lands where the cursor was";
}

TEST_F(ScreenTest, ValuesWithoutATableRowPaintAsWideAsTheirTexts)
{
    // Only a damaged image gives such values; they must cover the old text
    // and never read past the table.
    show_page(10);
    record.wri_format = 3;
    record.alerttime = 5;
    record.contrast = 200;
    editor.mode = 10;
    dispconfig();
    // The question marks fill the ordinary widths: six cells at column 23 of row 13, seven at
    // column 60 of row 10, two on row 11. The blank after them is checked too.
    EXPECT_EQ(text_at(23, 13, 7), "?????? ");
    EXPECT_EQ(text_at(60, 10, 8), "??????? ");
    EXPECT_EQ(text_at(60, 11, 3), "?? ");

    show_page(0);
    // address[2] paints at column 17 + 2 * 16 = 49, and pubbox[4] at column 36 on rows 15 and 16.
    record.address[2].msgtype = 9;
    record.pubbox[4].active = 2;
    std::memcpy(record.pubbox[4].length, ":5", 2);
    editor.mode = 0;
    dispconfig();
    EXPECT_EQ(text_at(49, 6, 8), "??????? ");
    EXPECT_EQ(text_at(36, 15, 2), ":5");
    EXPECT_EQ(text_at(36, 16, 9), "???????? ");
}

TEST_F(ScreenTest, ConfigRepaintsValuesOverTheLabelsWithoutClearing)
{
    show_page(0);
    std::memcpy(record.address[3].pn, "1234567", 7);
    // Entry 11 is the last: column 17 + 19 * 2 = 55, row 13 + 2 * 3 = 19, with its green text one
    // row below, on row 20.
    record.pubbox[11].active = 0;
    editor.mode = 0;
    dispconfig();
    EXPECT_EQ(text_at(65, 5, 7), "1234567");
    EXPECT_EQ(text_at(55, 20, 8), "INACTIVE");
    EXPECT_EQ(text_at(3, 4, 7), "ADDRESS") << "labels stay";
    EXPECT_EQ(message_line(), MENU_LINE);
}

}  // namespace
}  // namespace tvx::test
