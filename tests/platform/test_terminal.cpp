// What the renderer and the terminal key source decide, checked without a
// terminal: the characters and colours a cell becomes, the BIOS code a
// terminal key becomes.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

// After our headers: curses defines KEY_* macros of its own.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace tvx::platform {
namespace {

TEST(Cp437ToUnicode, FrameSuitsAndAscii)
{
    struct Case {
        uint8_t ch;
        char32_t want;
    };
    const Case cases[] = {
        {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'},
        {0xCC, U'╠'}, {0xB9, U'╣'}, {0xC7, U'╟'}, {0xC4, U'─'}, {0xB6, U'╢'}, {0x05, U'♣'},
        {0x06, U'♠'}, {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x07, U'•'}, {0x1F, U'▼'},
        {0x7F, U'⌂'}, {0xB0, U'░'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.ch), c.want) << std::hex << int(c.ch);
    for (int ch = 0x20; ch <= 0x7E; ++ch) EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(ch)), char32_t(ch));
}

TEST(Cp437ToUnicode, EveryByteIsAVisibleCharacterOfItsOwn)
{
    std::set<char32_t> seen;
    for (int ch = 1; ch <= 0xFF; ++ch) {
        const char32_t u = cp437_to_unicode(static_cast<uint8_t>(ch));
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F)) << "control character for " << ch;
        EXPECT_TRUE(seen.insert(u).second) << "glyph of " << ch << " used twice";
    }
}

// The C library's own code page 437 converter is an independent reference
// for the upper half (its lower half is control characters, not glyphs).
TEST(Cp437ToUnicode, UpperHalfAgreesWithTheCLibrary)
{
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter installed";
    for (int ch = 0x80; ch <= 0xFF; ++ch) {
        char in[1] = {static_cast<char>(ch)};
        unsigned char out[4] = {};
        char* inp = in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inleft = 1;
        size_t outleft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<size_t>(-1)) << ch;
        const char32_t want = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(ch)), want) << std::hex << ch;
    }
    iconv_close(cd);
}

TEST(Cp437ToAscii, LookAlikesForTheFrameAndPlainAsciiAsItself)
{
    struct Case {
        uint8_t ch;
        char want;
    };
    const Case cases[] = {
        {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xCC, '+'}, {0xB9, '+'}, {0xC7, '+'},
        {0xB6, '+'}, {0xCD, '='}, {0xBA, '|'}, {0xC4, '-'}, {0xB3, '|'}, {0x00, ' '}, {0xFF, ' '},
        {0x82, 'e'}, {0x80, 'C'}, {0xA4, 'n'}, {0xDB, '#'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_ascii(c.ch), c.want) << std::hex << int(c.ch);
    for (int ch = 0x20; ch <= 0x7E; ++ch) EXPECT_EQ(cp437_to_ascii(static_cast<uint8_t>(ch)), char(ch));
    for (int ch = 0; ch <= 0xFF; ++ch) {
        const char a = cp437_to_ascii(static_cast<uint8_t>(ch));
        EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << "not printable ASCII for " << ch;
    }
    // The suits of the banner must stay visible.
    EXPECT_NE(cp437_to_ascii(0x05), ' ');
    EXPECT_NE(cp437_to_ascii(0x06), ' ');
}

TEST(CodesetIsUtf8, NamesOfUtf8)
{
    EXPECT_TRUE(codeset_is_utf8("UTF-8"));
    EXPECT_TRUE(codeset_is_utf8("utf-8"));
    EXPECT_TRUE(codeset_is_utf8("UTF8"));
    EXPECT_FALSE(codeset_is_utf8("ANSI_X3.4-1968"));
    EXPECT_FALSE(codeset_is_utf8("ISO-8859-1"));
    EXPECT_FALSE(codeset_is_utf8(""));
    EXPECT_FALSE(codeset_is_utf8(nullptr));
}

TEST(StyleOfAttr, TheProgramsColoursOnEveryKindOfTerminal)
{
    struct Case {
        uint8_t attr;
        int colours;
        CellStyle want;
    };
    const CellStyle plain{};
    const Case cases[] = {
        {0x02, 16, {true, COLOR_GREEN, COLOR_BLACK, false}},
        {0x03, 16, {true, COLOR_CYAN, COLOR_BLACK, false}},
        {0x07, 16, {true, COLOR_WHITE, COLOR_BLACK, false}},
        {0x0E, 16, {true, COLOR_YELLOW + 8, COLOR_BLACK, false}},
        {0x0C, 16, {true, COLOR_RED + 8, COLOR_BLACK, false}},
        {0x0E, 256, {true, COLOR_YELLOW + 8, COLOR_BLACK, false}},
        {0x02, 8, {true, COLOR_GREEN, COLOR_BLACK, false}},
        {0x03, 8, {true, COLOR_CYAN, COLOR_BLACK, false}},
        {0x07, 8, {true, COLOR_WHITE, COLOR_BLACK, false}},
        {0x0E, 8, {true, COLOR_YELLOW, COLOR_BLACK, true}},
        {0x0C, 8, {true, COLOR_RED, COLOR_BLACK, true}},
        {0x0C, 0, plain},
        {0x07, 0, plain},
        {0x1F, 16, {true, COLOR_WHITE + 8, COLOR_BLUE, false}},
        {0x4E, 16, {true, COLOR_YELLOW + 8, COLOR_RED, false}},
        {0x61, 16, {true, COLOR_BLUE, COLOR_YELLOW, false}},
        {0x35, 16, {true, COLOR_MAGENTA, COLOR_CYAN, false}},
        {0x98, 16, {true, COLOR_BLACK + 8, COLOR_BLUE + 8, false}},
        {0x98, 8, {true, COLOR_BLACK, COLOR_BLUE, true}},
    };
    for (const Case& c : cases) {
        const CellStyle got = style_of_attr(c.attr, c.colours);
        EXPECT_EQ(got, c.want) << std::hex << int(c.attr) << " on " << std::dec << c.colours << " colours: got fg "
                               << got.fg << " bg " << got.bg << " bold " << got.bold;
    }
}

TEST(StyleOfAttr, SixteenColoursTellEveryAttributeApart)
{
    std::set<std::pair<short, short>> seen;
    for (int attr = 0; attr <= 0xFF; ++attr) {
        const CellStyle s16 = style_of_attr(static_cast<uint8_t>(attr), 16);
        EXPECT_TRUE(s16.coloured);
        EXPECT_FALSE(s16.bold);
        EXPECT_TRUE(s16.fg >= 0 && s16.fg < 16 && s16.bg >= 0 && s16.bg < 16) << attr;
        EXPECT_TRUE(seen.insert({s16.fg, s16.bg}).second) << "attribute " << attr << " looks like another";
        const CellStyle s8 = style_of_attr(static_cast<uint8_t>(attr), 8);
        EXPECT_TRUE(s8.fg >= 0 && s8.fg < 8 && s8.bg >= 0 && s8.bg < 8) << attr;
        EXPECT_EQ(s8.fg, s16.fg & 7) << attr;
        EXPECT_EQ(s8.bold, (attr & 0x08) != 0) << attr;
    }
}

TEST(BiosCodeOfCursesKey, TerminalKeysBecomePcKeys)
{
    struct Case {
        const char* name;
        int key;
        uint16_t code;
    };
    const Case cases[] = {
        {"F1", KEY_F(1), 0x3B00},         {"F2", KEY_F(2), 0x3C00},       {"F4", KEY_F(4), 0x3E00},
        {"F10", KEY_F(10), 0x4400},       {"Up", KEY_UP, 0x4800},         {"Down", KEY_DOWN, 0x5000},
        {"Left", KEY_LEFT, 0x4B00},       {"Right", KEY_RIGHT, 0x4D00},   {"PgUp", KEY_PPAGE, 0x4900},
        {"PgDn", KEY_NPAGE, 0x5100},      {"Home", KEY_HOME, 0x4700},     {"End", KEY_END, 0x4F00},
        {"Insert", KEY_IC, 0x5200},       {"Delete", KEY_DC, 0x5300},     {"keypad Home", KEY_A1, 0x4700},
        {"keypad PgUp", KEY_A3, 0x4900},  {"keypad End", KEY_C1, 0x4F00}, {"keypad PgDn", KEY_C3, 0x5100},
        {"Backspace", KEY_BACKSPACE, 0x0E08}, {"DEL byte", 127, 0x0E08},  {"BS byte", 8, 0x0E08},
        {"CR", '\r', 0x1C0D},             {"LF", '\n', 0x1C0D},           {"keypad Enter", KEY_ENTER, 0x1C0D},
        {"Esc", 27, 0x011B},              {"Tab", '\t', 0x0F09},          {"Shift+Tab", KEY_BTAB, 0x0F00},
        {"y", 'y', 0x1579},               {"Y", 'Y', 0x1559},             {"Space", ' ', 0x3920},
        {"1", '1', 0x0231},               {"Ctrl+A", 1, 0x1E01},          {"Ctrl+C", 3, 0x2E03},
        {"Ctrl+D", 4, 0x2004},            {"Ctrl+Z", 26, 0x2C1A},         {"Ctrl+Backslash", 0x1C, 0x2B1C},
        {"F11", KEY_F(11), 0},            {"F12", KEY_F(12), 0},          {"resize", KEY_RESIZE, 0},
        {"mouse", KEY_MOUSE, 0},          {"NUL", 0, 0},                  {"UTF-8 byte", 0xC3, 0},
        {"Shift+Left", KEY_SLEFT, 0},     {"keypad 5", KEY_B2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(bios_code_of_curses_key(c.key), c.code) << c.name;
    for (int ch = 0x20; ch <= 0x7E; ++ch)
        EXPECT_EQ(bios_code_of_curses_key(ch), ascii_key_code(static_cast<char>(ch))) << ch;
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(bios_code_of_curses_key(KEY_F(n)), function_key_code(n)) << n;
}

}  // namespace
}  // namespace tvx::platform
