// Painting the two editor pages: the frame, the fixed texts and every value.
#include "screen/paint.h"

#include "model/record.h"
#include "platform/console.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/message.h"

namespace tvx {

namespace {

// Code page 437 box drawing and card symbols.
constexpr uint8_t BOX_TOP_LEFT = 0xC9;
constexpr uint8_t BOX_TOP_RIGHT = 0xBB;
constexpr uint8_t BOX_BOTTOM_LEFT = 0xC8;
constexpr uint8_t BOX_BOTTOM_RIGHT = 0xBC;
constexpr uint8_t BOX_HORIZONTAL = 0xCD;
constexpr uint8_t BOX_VERTICAL = 0xBA;
// The tees replace the frame's side characters where a separator meets them, one pair for double
// lines and one for single lines.
constexpr uint8_t TEE_DOUBLE_LEFT = 0xCC;
constexpr uint8_t TEE_DOUBLE_RIGHT = 0xB9;
constexpr uint8_t TEE_SINGLE_LEFT = 0xC7;
constexpr uint8_t LINE_SINGLE = 0xC4;
constexpr uint8_t TEE_SINGLE_RIGHT = 0xB6;

// Equal to the frame's width in dispmenu, columns 1 to 79, so that both ends of a separator land
// on its sides.
constexpr int SEPARATOR_WIDTH = 79;

// The clubs and spades are bytes 0x05 and 0x06, written as escapes.
constexpr const char* PAGE1_HEADER =
    " P.1 [PgDn for P.2]                                                     V01";
// As long as the opening words of PAGE1_HEADER, which it overpaints on page 2; the text at the
// right end of that header stays.
constexpr const char* PAGE2_HEADER = " P.2 [PgUn for P.1]";
// A hex escape takes in every hex digit that follows it, so the space after each one also ends the
// escape.
constexpr const char* CLUBS = "\x05 \x05 \x05";
constexpr const char* BANNER = "WELCOME \x05 PAGER \x05 TORVEXA ";
constexpr const char* SLOGAN =
    "\x05 \x06 \x05 YOU  ONLY  PRESS  [F1] !   ALL THINGS WE DO  \x05 \x06 \x05  !";

struct Label {
    int row;
    const char* text;
};

// Rows 13 to 20 are four length and active pairs, matching the four rows of drops that
// field_position places two rows apart from 13 and 14. A label fills columns 3-15, and the values
// start at column 17.
constexpr Label PAGE1_LABELS[] = {
    {4, "ADDRESS     : [  1  ]         [  2  ]         [  3  ]         [  4  ]"},
    {5, "PN          :"},
    {6, "MESSAGE TYPE:"},
    {7, "ACTIVE      :"},
    {8, "Disp type A :"},
    {9, "Disp type B :"},
    {10, "Disp type C :"},
    {11, "Disp type D :"},
    {13, "MAIL LENGTH :"},
    {14, "ACTIVE      :"},
    {15, "MAIL LENGTH :"},
    {16, "ACTIVE      :"},
    {17, "MAIL LENGTH :"},
    {18, "ACTIVE      :"},
    {19, "MAIL LENGTH :"},
    {20, "ACTIVE      :"},
};

// The left labels end at column 21 and the right ones at 58, two columns before their values at 23
// and 60. Moving a label's colon means moving the column in the field table too. The language is
// fixed text with no field behind it.
constexpr Label PAGE2_LABELS[] = {
    {4, "Hello   message   :"},
    {7, "Radio prog enable :"},
    {8, "Radio prog disable:"},
    {10, "Language          : Russia           Alert    time     :"},
    {11, "Repeat  alert     :                  Lcd      contrast :"},
    {12, "Display format    :                  Date     format   :"},
    {13, "Write   format    :                  Baud     rate     :"},
    {14, "Sub     active    :                  Range    indicator:"},
    {15, "Sub     address   :     (000--255)   Num      char     :"},
    {16, "Recall  active    :                  Testaddr  active  :"},
    {17, "Recall  time      :       sec"},
};

constexpr int LABEL_COL = 3;

// Paints in whatever colour is current, so callers choose it first. The text is passed as an
// argument, not as the format, so a percent sign in it would be painted as it stands.
void print_at(int col, int row, const char* text)
{
    con_goto(col, row);
    con_printf("%s", text);
}

// A 79-character separator: its end characters sit on the frame's sides.
void paint_separator(int row, uint8_t left, uint8_t line, uint8_t right)
{
    // Must run after dispborder, because the tees overwrite the side characters already there. The
    // width is one tee, 77 line characters and one tee.
    con_goto(1, row);
    con_putc(left);
    for (int i = 0; i < SEPARATOR_WIDTH - 2; ++i) con_putc(line);
    con_putc(right);
}

void paint_double_separator(int row)
{
    paint_separator(row, TEE_DOUBLE_LEFT, BOX_HORIZONTAL, TEE_DOUBLE_RIGHT);
}

void paint_single_separator(int row)
{
    paint_separator(row, TEE_SINGLE_LEFT, LINE_SINGLE, TEE_SINGLE_RIGHT);
}

// Frame cells off the screen are skipped rather than left to wherever the cursor was.
void put_frame_cell(int col, int row, uint8_t ch)
{
    // Cells are counted from 1, so column 0 is as far outside as CON_COLS + 1.
    if (col < 1 || col > CON_COLS || row < 1 || row > CON_ROWS) return;
    con_goto(col, row);
    con_putc(ch);
}

template <size_t N>
void paint_labels(const Label (&labels)[N])
{
    for (const Label& label : labels) print_at(LABEL_COL, label.row, label.text);
}

}  // namespace

void color(uint8_t colnum)
{
    static constexpr uint8_t ATTRS[5] = {ATTR_GREEN, ATTR_CYAN, ATTR_LIGHTGREY, ATTR_YELLOW, ATTR_LIGHTRED};
    // A code of 5 or more leaves the current colour as it was. The size in bytes serves as the
    // count because each entry is one byte.
    if (colnum < sizeof ATTRS) con_set_attr(ATTRS[colnum]);
}

void dispborder(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    if (x1 >= x2 || y1 >= y2) return;
    // The coordinates are widened to int so that the loop counters can pass even the largest
    // int16_t bound and stop.
    for (int row : {int{y1}, int{y2}}) {
        for (int col = x1; col <= x2; ++col) put_frame_cell(col, row, BOX_HORIZONTAL);
    }
    for (int col : {int{x1}, int{x2}}) {
        for (int row = y1; row <= y2; ++row) put_frame_cell(col, row, BOX_VERTICAL);
    }
    // Both pairs of loops run through the corner cells, so the corners are painted last.
    put_frame_cell(x1, y1, BOX_TOP_LEFT);
    put_frame_cell(x1, y2, BOX_BOTTOM_LEFT);
    put_frame_cell(x2, y1, BOX_TOP_RIGHT);
    put_frame_cell(x2, y2, BOX_BOTTOM_RIGHT);
}

// Paints only the fixed parts of the page that editor.mode belongs to and leaves the values to
// dispconfig. It changes no editor position.
void dispmenu()
{
    // Blank cells take the attribute of the clear; light grey keeps them the
    // frame's colour whatever was current before.
    color(COLOUR_FRAME);
    con_clear();
    color(COLOUR_FRAME);
    dispborder(1, 1, 79, 25);
    paint_double_separator(3);
    paint_double_separator(23);
    // Painted on both pages and before the clubs and the banner, since its long run of blanks
    // would wipe them out.
    print_at(2, 2, PAGE1_HEADER);

    color(COLOUR_KEYS);
    print_at(25, 2, CLUBS);
    print_at(60, 2, CLUBS);
    print_at(33, 2, BANNER);
    print_at(10, 22, SLOGAN);

    if (editor.mode < FIELD_HELLO1) {
        // The header starts at column 2 and the key name is its seventh character, hence column 8.
        // It is painted again here only to give it the keys' colour.
        print_at(8, 2, "PgDn");
        color(COLOUR_FRAME);
        paint_labels(PAGE1_LABELS);
        paint_single_separator(12);
        paint_single_separator(21);
    } else {
        color(COLOUR_FRAME);
        paint_single_separator(21);
        print_at(2, 2, PAGE2_HEADER);
        color(COLOUR_KEYS);
        print_at(8, 2, "PgUp");
        color(COLOUR_FRAME);
        paint_labels(PAGE2_LABELS);
        paint_single_separator(9);
    }

    // This also drops any keys still waiting, so a key pressed during the repaint is lost.
    dispcommsg(MSG_MENU);
    color(COLOUR_TYPED);
}

void paint_field(uint8_t field_mode, uint8_t s)
{
    const FieldGroup* g = field_group(field_mode);
    const ScreenPos at = field_position(field_mode, s, 0);
    if (g == nullptr || !at.valid) return;
    con_goto(at.col, at.row);
    if (group_kind(*g) == Kind::list) {
        con_printf("%s", group_value_text(*g, group_value(*g, s)));
    } else {
        // The precision bounds the read even if a text lost its terminator.
        con_printf("%.*s", int{group_width(*g)}, group_text(*g, s));
    }
}

void paint_addresses(uint8_t first, uint8_t last)
{
    // The range includes last. The bound of 4 also ends the loop when last is 255, a value that s
    // could never exceed.
    for (uint8_t s = first; s <= last && s < 4; ++s) paint_field(FIELD_PN, s);
}

void paint_page_values()
{
    const uint8_t page = editor.mode < FIELD_HELLO1 ? 1 : 2;
    for (uint8_t m = 0; m < FIELD_GROUPS; ++m) {
        const FieldGroup& g = *field_group(m);
        if (g.page != page) continue;
        color(group_colour(g));
        for (uint8_t s = 0; s < group_count(g); ++s) paint_field(m, s);
    }
    color(COLOUR_TYPED);
}

void dispconfig()
{
    paint_page_values();
    // Goes to the first group of the page on display, whatever group was current, so a caller that
    // wants another position must set it afterwards. The cursor itself is not moved there; that is
    // left to locate.
    editor.mode = editor.mode < FIELD_HELLO1 ? FIELD_PN : FIELD_HELLO1;
    editor.submode = 0;
    editor.digit = 0;
}

}  // namespace tvx
