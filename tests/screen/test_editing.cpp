// Field editing: stepping list fields, typing decimal and hexadecimal
// digits, and the rules that tie the mail drops to their addresses and to
// each other.
#include <string>
#include <vector>

#include "model/maildrop.h"
#include "model/model_setup.h"
#include "model/numbering.h"
#include "model/record_fields.h"
#include "screen/screen_fixture.h"
#include "screen/message.h"

namespace tvx::test {
namespace {

using tvx_test::set_pn;
using tvx_test::take_references_from;

using namespace platform;

// A list field: where it is, the byte behind it, its stepping maximum and its texts.
struct ListField {
    const char* name;
    uint8_t mode, submode;
    // Points into the global record, which reset_program_state() puts back to its start values in
    // place, so the pointer can still be used after a reset.
    uint8_t* value;
    // The greatest value a key press can step to. It can be lower than what the record can hold:
    // wri_format steps to 1, while a decoded record can hold 2.
    uint8_t maxdata;
    std::string (*text)(uint8_t value);
};

// The table's dimensions are deduced from the array, so tables with different row counts and
// widths can share this helper.
template <size_t Rows, size_t Width>
std::string row_of(const char (&table)[Rows][Width], uint8_t v)
{
    return value_text(table, v);
}

// submode is the address index for modes 1 to 6, the drop index for mode 9, and 0 for fields that
// occur once. The message type entry uses address 3, because stepping the type of address 1 is
// refused with message 20.
std::vector<ListField> list_fields()
{
    return {
        {"msgtype of address 3", 1, 2, &record.address[2].msgtype, 1, [](uint8_t v) { return row_of(text_msgtype, v); }},
        {"pnenable of address 1", 2, 0, &record.address[0].pnenable, 1, [](uint8_t v) { return row_of(text_pnenable, v); }},
        {"pnenable of address 4", 2, 3, &record.address[3].pnenable, 1, [](uint8_t v) { return row_of(text_pnenable, v); }},
        {"dispcalla of address 1", 3, 0, &record.disptype[0].dispcalla, 1, [](uint8_t v) { return row_of(text_disptype, v); }},
        {"dispcallb of address 2", 4, 1, &record.disptype[1].dispcallb, 1, [](uint8_t v) { return row_of(text_disptype, v); }},
        {"dispcallc of address 3", 5, 2, &record.disptype[2].dispcallc, 1, [](uint8_t v) { return row_of(text_disptype, v); }},
        {"dispcalld of address 4", 6, 3, &record.disptype[3].dispcalld, 1, [](uint8_t v) { return row_of(text_disptype, v); }},
        {"active of drop 7", 9, 6, &record.pubbox[6].active, 1, [](uint8_t v) { return row_of(text_boxactive, v); }},
        {"repeatalt", 15, 0, &record.repeatalt, 1, [](uint8_t v) { return row_of(text_repeatalt, v); }},
        {"dispformat", 16, 0, &record.dispformat, 1, [](uint8_t v) { return row_of(text_dispformat, v); }},
        {"wri_format", 17, 0, &record.wri_format, 1, [](uint8_t v) { return row_of(text_wri_format, v); }},
        {"subact", 18, 0, &record.subact, 1, [](uint8_t v) { return row_of(text_subact, v); }},
        {"recallact", 20, 0, &record.recallact, 1, [](uint8_t v) { return row_of(text_recallact, v); }},
        {"recalltime", 21, 0, &record.recalltime, 5, [](uint8_t v) { return row_of(text_recalltime, v); }},
        {"alerttime", 22, 0, &record.alerttime, 2, [](uint8_t v) { return row_of(text_alerttime, v); }},
        {"contrast", 23, 0, &record.contrast, 15, [](uint8_t v) { return row_of(text_contrast, v); }},
        {"dateformat", 24, 0, &record.dateformat, 1, [](uint8_t v) { return row_of(text_dateformat, v); }},
        {"baudrate", 25, 0, &record.baudrate, 1, [](uint8_t v) { return row_of(text_baudrate, v); }},
        {"range", 26, 0, &record.range, 1, [](uint8_t v) { return row_of(text_range, v); }},
        {"numchar", 27, 0, &record.numchar, 1, [](uint8_t v) { return row_of(text_numchar, v); }},
        {"testaddract", 28, 0, &record.testaddract, 1, [](uint8_t v) { return row_of(text_testaddract, v); }},
    };
}

class EditingTest : public ScreenTest {
protected:
    // Puts the editor on a field of the page it lies on, as navigation would.
    static void go_to_field(uint8_t field_mode, uint8_t s, uint8_t d = 0)
    {
        show_page(field_mode < 10 ? 0 : 10);
        // show_page() sets editor.mode to the page it paints, so the field's own position has to
        // be set after it and before locate() reads it.
        editor.mode = field_mode;
        editor.submode = s;
        editor.digit = d;
        locate();
    }

    // Borrows the editor state and the real cursor to let locate() work out the cell, then puts
    // both back, so a check can ask for a position without disturbing what it checks. The digit is
    // saved too, because locate() clears it on a drop activity field.
    static std::pair<int, int> field_position(uint8_t field_mode, uint8_t s, uint8_t d = 0)
    {
        const uint8_t saved[3] = {editor.mode, editor.submode, editor.digit};
        editor.mode = field_mode;
        editor.submode = s;
        editor.digit = d;
        // scr() is the live buffer, so the cursor has to be copied out before locate() moves it.
        const int col = scr().cursor_col(), row = scr().cursor_row();
        locate();
        const std::pair<int, int> at = cursor();
        con_goto(col, row);
        editor.mode = saved[0];
        editor.submode = saved[1];
        editor.digit = saved[2];
        return at;
    }

    // Reads from the field's first position, whatever digit the editor is on, and straight from
    // the cell buffer, so it gives what was painted and not what the record holds.
    static std::string shown(uint8_t field_mode, uint8_t s, size_t len)
    {
        const auto [col, row] = field_position(field_mode, s);
        return text_at(col, row, len);
    }

    // Samples the first cell of the field; the colours of its other cells are not looked at.
    static uint8_t shown_attr(uint8_t field_mode, uint8_t s)
    {
        const auto [col, row] = field_position(field_mode, s);
        return attr_at(col, row);
    }

    // Copies two characters and leaves the terminator alone, so text needs at least two. It writes
    // the record without painting or checking the total, which lets a test set up lengths that
    // typing would refuse.
    static void set_length(uint8_t d, const char* text) { std::memcpy(record.pubbox[d].length, text, 2); }

    // Two keys queued for an acknowledged message: the second proves only one is taken.
    void queue_two_keys()
    {
        keys.clear();
        keys.push(BIOS_ESC);
        keys.push(BIOS_ESC);
        watched.waits.clear();
        // The baselines are taken after the queue is cleared and filled, so expect_acknowledged()
        // counts just the bells and keys of what follows. Call this helper right before the press
        // under test.
        bells_before = bells();
        consumed_before = keys.consumed();
    }

    // The beep-and-wait of editing: the message while it waited, a bell, one
    // key taken, the menu line again.
    void expect_acknowledged(const char* message, const std::string& what = "")
    {
        // A failed ASSERT leaves this helper but not the calling test. It is used where going on
        // would read a null message or the first entry of an empty list of waits.
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(watched.waits.size(), 1u) << what << ": one wait for a key";
        EXPECT_EQ(message_line_of(watched.waits[0].rows[23]), message) << what;
        // KeyWait::bells is the buffer's raw count while bells() counts from the start of the
        // test, so bells_at_start is added back before the two are compared.
        EXPECT_EQ(watched.waits[0].bells, bells_at_start + bells_before + 1) << what << ": the bell rings first";
        EXPECT_EQ(bells() - bells_before, 1u) << what;
        EXPECT_EQ(keys.consumed() - consumed_before, 1u) << what;
        EXPECT_EQ(keys.size(), 1u) << what << ": the second key is left for the key loop";
        EXPECT_EQ(message_line(), MENU_LINE) << what;
    }

    // Both baselines are set by queue_two_keys(); expect_acknowledged() gives no useful answer
    // without that call before it.
    unsigned bells_before = 0;
    size_t consumed_before = 0;
};

// Each field starts at 0 and gets one press more than its maximum, so the wrap is covered too:
// recalltime with maximum 5 gives 1, 2, 3, 4, 5, 0. Activating a drop on the way raises no
// message, since the twelve default lengths of 08 add up to 96.
TEST_F(EditingTest, SelectStepsEveryListFieldThroughItsValuesAndPaintsThem)
{
    for (const ListField& f : list_fields()) {
        reset_program_state();
        go_to_field(f.mode, f.submode);
        *f.value = 0;
        for (int step = 1; step <= f.maxdata + 1; ++step) {
            const uint8_t want = static_cast<uint8_t>(step % (f.maxdata + 1));
            press(BIOS_SPACE);
            ASSERT_EQ(*f.value, want) << f.name << " step " << step;
            const std::string text = f.text(want);
            EXPECT_EQ(shown(f.mode, f.submode, text.size()), text) << f.name << " step " << step;
            EXPECT_EQ(shown_attr(f.mode, f.submode), ATTR_GREEN) << f.name;
            EXPECT_EQ(cursor(), field_position(f.mode, f.submode)) << f.name;
            EXPECT_EQ(editor.work, 0);
            EXPECT_EQ(scr().attr(), ATTR_CYAN) << "colour 1 is left current";
        }
    }
}

// The start values are at or past the stepping maximum, and a single press must bring each back to
// 0. Contrast has the maximum 15 and starts at 16; dateformat starts at 255, where adding one
// would overflow the byte.
TEST_F(EditingTest, SteppingAValueAtOrAboveItsMaximumGivesZero)
{
    struct Case {
        uint8_t mode, submode;
        uint8_t* value;
        uint8_t start;
        const char* text;
    };
    const Case cases[] = {
        {17, 0, &record.wri_format, 2, "NORMAL"},       // a decoded INCRE2
        {17, 0, &record.wri_format, 9, "NORMAL"},
        {22, 0, &record.alerttime, 5, "8 times"},
        {21, 0, &record.recalltime, 6, "30 "},
        {23, 0, &record.contrast, 16, "00"},
        {24, 0, &record.dateformat, 255, "DD/MM/YY"},
        {3, 1, &record.disptype[1].dispcalla, 4, "NUM  "},
        {9, 2, &record.pubbox[2].active, 3, "INACTIVE"},
    };
    for (const Case& c : cases) {
        reset_program_state();
        go_to_field(c.mode, c.submode);
        *c.value = c.start;
        press(BIOS_SPACE);
        EXPECT_EQ(*c.value, 0) << "mode " << int{c.mode} << " from " << int{c.start};
        EXPECT_EQ(shown(c.mode, c.submode, std::strlen(c.text)), c.text) << "mode " << int{c.mode};
    }
}

// INCRE2 has the value 2 and can be in a decoded record, but Select turns back at 1, so these keys
// do not reach it.
TEST_F(EditingTest, WriteFormatStepsBetweenNormalAndIncre1Only)
{
    go_to_field(17, 0);
    const char* expected[] = {"INCRE1", "NORMAL", "INCRE1", "NORMAL"};
    for (const char* text : expected) {
        press(BIOS_SPACE);
        EXPECT_EQ(shown(17, 0, 6), text);
        EXPECT_LE(record.wri_format, 1);
    }
}

// Selection goes by the low byte of the key, its character code. 0x09 to 0x0D and 0x20 select
// whatever scan code is in the high byte, so 0x2409 and 0x1C0A count as well.
TEST_F(EditingTest, EveryWhiteSpaceKeySelectsAndNothingElseDoes)
{
    const uint16_t selecting[] = {BIOS_SPACE, BIOS_ENTER, BIOS_TAB, 0x000A, 0x000B, 0x000C, 0x2409, 0x1C0A};
    for (uint16_t key : selecting) {
        // 1 is the last baud rate value, so one selection gives 0 and an ignored key leaves 1, and
        // the two outcomes show as different texts.
        record.baudrate = 1;
        go_to_field(25, 0);
        press(key);
        EXPECT_EQ(record.baudrate, 0) << std::hex << key;
        EXPECT_EQ(shown(25, 0, 7), "512 bps") << std::hex << key;
    }
    // Several of these sit right beside the selecting codes: 0x08 and 0x0E around 0x09 to 0x0D,
    // 0x1F and '!' around the space. 0x011B & 0xFF00 is 0x0100, a key with a scan code and a zero
    // character.
    const uint16_t not_selecting[] = {BIOS_BACKSPACE, 0x011B & 0xFF00, ascii_key_code('1'), ascii_key_code('A'),
                                      ascii_key_code('!'), 0x0008, 0x000E, 0x001F, BIOS_F5};
    for (uint16_t key : not_selecting) {
        record.baudrate = 1;
        go_to_field(25, 0);
        press(key);
        EXPECT_EQ(record.baudrate, 1) << std::hex << key;
        EXPECT_EQ(shown(25, 0, 7), "1200bps") << std::hex << key;
    }
}

// On a typed field white space must neither be stored as a character nor move the digit position.
// The whole screen is compared, so a repaint with other text or a message anywhere also fails the
// test.
TEST_F(EditingTest, SelectOnTypedFieldsChangesNothing)
{
    struct Case {
        uint8_t mode, submode;
    };
    for (const Case& c : {Case{0, 1}, Case{8, 4}, Case{10, 0}, Case{11, 0}, Case{12, 0}, Case{13, 0}, Case{19, 0}}) {
        reset_program_state();
        go_to_field(c.mode, c.submode);
        const std::vector<std::string> before = screen_rows();
        press(BIOS_SPACE);
        press(BIOS_ENTER);
        EXPECT_EQ(screen_rows(), before) << "mode " << int{c.mode};
        EXPECT_EQ(cursor(), field_position(c.mode, c.submode));
    }
}

// The digit position runs from 0 to 6. The seventh digit sets it back to 0 and moves submode on,
// here from address 2 to address 3 at column 17 + 2 * 16 = 49.
TEST_F(EditingTest, SevenDigitsFillAnAddressAndMoveOnToTheNext)
{
    go_to_field(0, 1);
    type("1234567");
    EXPECT_STREQ(record.address[1].pn, "1234567");
    EXPECT_EQ(shown(0, 1, 7), "1234567");
    EXPECT_EQ(shown_attr(0, 1), ATTR_CYAN);
    EXPECT_EQ(editor.submode, 2);
    EXPECT_EQ(editor.digit, 0);
    EXPECT_EQ(cursor(), std::make_pair(49, 5));

    type("12");
    EXPECT_EQ(cursor(), std::make_pair(51, 5)) << "each digit moves the cursor one on";

    // After address 4 comes address 1.
    editor.mode = 0;
    editor.submode = 3;
    editor.digit = 0;
    locate();
    type("7654321");
    EXPECT_STREQ(record.address[3].pn, "7654321");
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(cursor(), std::make_pair(17, 5));
}

TEST_F(EditingTest, AddressesTakeDecimalDigitsOnly)
{
    go_to_field(0, 0, 2);
    // '/' and ':' are the ASCII neighbours of '0' and '9', so a range check that is off by one at
    // either end fails here. Starting on digit 2 shows that a refused key moves the position
    // neither on nor back to the start.
    for (char c : {'F', 'A', ' ', '/', ':', '*'}) press(ascii_key_code(c));
    EXPECT_STREQ(record.address[0].pn, "2004000");
    EXPECT_EQ(editor.digit, 2);
    EXPECT_EQ(shown(0, 0, 7), "2004000");
}

// editable is how many positions typing reaches, and stored is the length of the whole text. They
// differ for the second hello line, where typing wraps after 24 characters and the last two keep
// what they held.
TEST_F(EditingTest, HexFieldsTakeHexDigitsAndWrapAfterTheirLastPosition)
{
    struct Case {
        uint8_t mode;
        char* field;
        size_t editable;
        size_t stored;
    };
    const Case cases[] = {{10, record.hellomsg1, 40, 40}, {11, record.hellomsg2, 24, 26}, {12, record.progena, 24, 24}, {13, record.progdis, 24, 24}};
    for (const Case& c : cases) {
        reset_program_state();
        go_to_field(c.mode, 0);
        const std::string before = c.field;
        std::string typed;
        // Steps of 7 modulo 16 go through all sixteen hex digits before one repeats, starting 3,
        // A, 1. Neighbouring positions therefore hold different characters, and a digit stored one
        // place off shows.
        for (size_t i = 0; i < c.editable; ++i) typed.push_back("0123456789ABCDEF"[(i * 7 + 3) % 16]);
        type(typed.c_str());
        // The tail comes from the text before typing: empty where every position is editable, the
        // last two characters for the second hello line.
        const std::string expected = typed + before.substr(c.editable);
        EXPECT_EQ(std::string(c.field), expected) << "mode " << int{c.mode};
        EXPECT_EQ(std::strlen(c.field), c.stored) << "the terminator stays where it was";
        EXPECT_EQ(text_at(23, scr().cursor_row(), c.stored), expected) << "mode " << int{c.mode};
        EXPECT_EQ(editor.digit, 0) << "after the last position the next digit goes to the first";
        EXPECT_EQ(cursor(), field_position(c.mode, 0, 0));

        type("F");
        EXPECT_EQ(c.field[0], 'F');
        EXPECT_EQ(editor.digit, 1);
        // expected[1] is 'A', so an 'a' folded to upper case would leave the text unchanged. The
        // position check at the end is what shows that this key was refused.
        for (char bad : {'G', 'Z', ' ', '-', 'a'}) press(ascii_key_code(bad));
        EXPECT_EQ(c.field[1], expected[1]) << "no other key is stored";
        EXPECT_EQ(editor.digit, 1);
    }
}

// Sixty digits go round the 24 editable positions two and a half times, so the wrap after the last
// one is crossed twice.
TEST_F(EditingTest, HelloSecondLineKeepsItsLastCharacterWhateverIsTyped)
{
    go_to_field(11, 0);
    for (int i = 0; i < 60; ++i) type("E");
    EXPECT_STREQ(record.hellomsg2, "EEEEEEEEEEEEEEEEEEEEEEEE04");
}

// value is the whole text after the keys, and digit is the position the next key would fill.
struct SubadrCase {
    const char* keys;
    const char* value;
    uint8_t digit;
};

// The number is checked after each digit, with the positions still to be typed set to 0. Typing 2
// gives 200 and 25 gives 250, but 26 would be 260, so the field becomes 000 and the entry starts
// again at the hundreds. A 3 is refused at once, since it would already mean 300.
TEST_F(EditingTest, SubAddressStaysWithin0To255)
{
    const SubadrCase cases[] = {
        {"255", "255", 0}, {"256", "000", 0}, {"3", "000", 0}, {"9", "000", 0}, {"026", "026", 0},
        {"26", "000", 0},  {"2", "200", 1},  {"25", "250", 2}, {"1", "100", 1}, {"199", "199", 0},
        {"2551", "100", 1}, {"2603", "030", 2},   // 260 is refused, then 0 and 3 start a new entry
    };
    for (const SubadrCase& c : cases) {
        reset_program_state();
        // A start text without zeros shows that the first digit clears the two behind it: 1 gives
        // 100, not 123. The fourth byte copied is the terminator.
        std::memcpy(record.subadr, "123", 4);
        go_to_field(19, 0);
        type(c.keys);
        EXPECT_STREQ(record.subadr, c.value) << c.keys;
        EXPECT_EQ(editor.digit, c.digit) << c.keys;
        EXPECT_EQ(shown(19, 0, 3), c.value) << c.keys;
        EXPECT_EQ(cursor(), field_position(19, 0, c.digit)) << c.keys;
    }
}

TEST_F(EditingTest, AStrayPositionNeverWritesPastAField)
{
    struct Case {
        uint8_t mode, submode, digit;
        char key;
    };
    // For the second hello line, digit 24 is still inside the 26 stored characters but past the 24
    // that can be typed, so the limit has to be the editable count and not the length of the text.
    const Case cases[] = {{0, 2, 9, '5'}, {8, 1, 2, '0'}, {8, 1, 200, '0'}, {19, 0, 3, '1'}, {10, 0, 40, 'A'},
                          {11, 0, 24, 'A'}, {12, 0, 30, 'B'}, {13, 0, 255, 'C'}};
    for (const Case& c : cases) {
        reset_program_state();
        go_to_field(c.mode, c.submode);
        // Set after go_to_field() and its locate(), so the key press is the first thing to meet
        // the bad position.
        editor.digit = c.digit;
        press(ascii_key_code(c.key));
        EXPECT_EQ(shown(c.mode, c.submode, 1), std::string(1, c.key)) << "mode " << int{c.mode} << " digit "
                                                                     << int{c.digit} << ": the field starts over";
        EXPECT_EQ(editor.digit, 1) << "mode " << int{c.mode};
        // A character written over a terminator makes strlen() return more than the field's width.
        // Each case checks all these texts, not just the one typed into, because a stray write
        // could land in another field.
        EXPECT_EQ(std::strlen(record.subadr), 3u);
        EXPECT_EQ(std::strlen(record.address[2].pn), 7u);
        EXPECT_EQ(std::strlen(record.pubbox[1].length), 2u);
        EXPECT_EQ(std::strlen(record.hellomsg1), 40u);
        EXPECT_EQ(std::strlen(record.hellomsg2), 26u);
        EXPECT_EQ(std::strlen(record.progena), 24u);
        EXPECT_EQ(std::strlen(record.progdis), 24u);
    }
}

// Submodes past the end, such as 4 for an address or 12 for a drop, would index outside the
// record's arrays if a key were acted on. handle_key() is called directly, because these positions
// must not leave a message that needs a second key.
TEST_F(EditingTest, PositionsWithoutARecordFieldIgnoreEveryKey)
{
    struct Case {
        uint8_t mode, submode;
    };
    const Case cases[] = {{1, 4}, {2, 9}, {6, 200}, {0, 4}, {8, 12}, {9, 12}, {9, 255}, {7, 0}, {14, 0}, {29, 0}, {30, 0}};
    for (const Case& c : cases) {
        reset_program_state();
        show_page(0);
        editor.mode = c.mode;
        editor.submode = c.submode;
        const unsigned before = scr().version();
        for (uint16_t key : {BIOS_SPACE, ascii_key_code('5'), ascii_key_code('A')}) {
            handle_key(key);
            EXPECT_EQ(editor.work, 0);
        }
        EXPECT_EQ(scr().version(), before) << "mode " << int{c.mode} << " submode " << int{c.submode};
        EXPECT_EQ(keys.consumed(), 0u);
    }
}

// The refusal comes without a step: the type stays 0, the field still reads PRIVATE, and the
// editor is back on the same field once the message has taken its key.
TEST_F(EditingTest, MessageTypeOfAddressOneCannotChange)
{
    go_to_field(1, 0);
    queue_two_keys();
    press(BIOS_SPACE);
    expect_acknowledged(message_text(20));
    EXPECT_EQ(record.address[0].msgtype, 0);
    EXPECT_EQ(shown(1, 0, 7), "PRIVATE");
    EXPECT_EQ(cursor(), std::make_pair(17, 6));
    EXPECT_EQ(editor.work, 0);
}

// What counts is the state of the address before the key. If it was public or active, stepping
// either field makes its four drops inactive; if it was both private and inactive, the drops are
// left as they are.
TEST_F(EditingTest, ChangingAPublicOrActiveAddressReleasesItsDrops)
{
    struct Case {
        const char* name;
        uint8_t mode, submode;
        uint8_t msgtype, pnenable;
        bool releases;
    };
    const Case cases[] = {
        {"address 2 type, public active", 1, 1, 1, 1, true},
        {"address 3 type, public inactive", 1, 2, 1, 0, true},
        {"address 4 type, private active", 1, 3, 0, 1, true},
        {"address 2 type, private inactive", 1, 1, 0, 0, false},
        {"address 2 activity, public active", 2, 1, 1, 1, true},
        {"address 3 activity, private active", 2, 2, 0, 1, true},
        {"address 4 activity, public inactive", 2, 3, 1, 0, true},
        {"address 4 activity, private inactive", 2, 3, 0, 0, false},
    };
    for (const Case& c : cases) {
        reset_program_state();
        record.address[c.submode].msgtype = c.msgtype;
        record.address[c.submode].pnenable = c.pnenable;
        go_to_field(c.mode, c.submode);
        press(BIOS_SPACE);
        for (uint8_t d = 0; d < 12; ++d) {
            // Drop indexes 0 to 3 belong to address 2, 4 to 7 to address 3 and 8 to 11 to address
            // 4, so d / 4 + 1 is the zero-based index of the owner. Drop index 5 gives 2, which is
            // address 3.
            const bool owned = d / 4 + 1 == c.submode;
            const uint8_t want = owned && c.releases ? 0 : 1;
            EXPECT_EQ(record.pubbox[d].active, want) << c.name << ", drop index " << int{d};
            EXPECT_EQ(shown(9, d, 8), want ? "ACTIVE  " : "INACTIVE") << c.name << ", drop index " << int{d};
            EXPECT_EQ(shown_attr(9, d), ATTR_GREEN);
        }
        const uint8_t stepped = c.mode == 1 ? record.address[c.submode].msgtype : record.address[c.submode].pnenable;
        // Both fields step between 0 and 1, so 1 minus the start value is the value after one
        // press. The release must not replace the step itself.
        EXPECT_EQ(stepped, c.mode == 1 ? 1 - c.msgtype : 1 - c.pnenable) << c.name;
        EXPECT_EQ(cursor(), field_position(c.mode, c.submode)) << c.name << ": back on the field";
        EXPECT_EQ(keys.consumed(), 0u);
    }
}

// At the second key the address is private but still active, so its drops are released once more.
// Becoming public again does not turn them back on.
TEST_F(EditingTest, TogglingAddressTwoBackToPublicLeavesItsDropsInactive)
{
    go_to_field(1, 1);
    press(BIOS_SPACE);
    EXPECT_EQ(shown(1, 1, 7), "PRIVATE");
    press(BIOS_SPACE);
    EXPECT_EQ(shown(1, 1, 7), "PUBLIC ");
    for (uint8_t d = 0; d < 4; ++d) EXPECT_EQ(record.pubbox[d].active, 0) << int{d};
}

// Address 1 owns none of the twelve drops, so its activity can change without a release.
TEST_F(EditingTest, AddressOneActivityTouchesNoDrop)
{
    go_to_field(2, 0);
    press(BIOS_SPACE);
    EXPECT_EQ(record.address[0].pnenable, 0);
    EXPECT_EQ(shown(2, 0, 8), "INACTIVE");
    for (uint8_t d = 0; d < 12; ++d) EXPECT_EQ(record.pubbox[d].active, 1) << int{d};
}

// owner is the zero-based address index that drop / 4 + 1 gives: 1 for drop index 0, 2 for 4, 3
// for 8 and 11. The owner is changed in the record and not by keys, so the drops are still active
// and the refusal has to come from the owner's state.
TEST_F(EditingTest, DropsOfAPrivateOrInactiveAddressCannotBeEdited)
{
    struct Case {
        uint8_t owner, msgtype, pnenable;
        uint8_t mode, drop;
        uint16_t key;
    };
    const Case cases[] = {
        {2, 0, 1, 9, 4, BIOS_SPACE},
        {2, 0, 1, 8, 4, 0x0535},   // '4'
        {1, 1, 0, 9, 0, BIOS_ENTER},
        {3, 0, 0, 8, 11, 0x0231},
        {3, 1, 0, 8, 8, 0x0B30},
    };
    for (const Case& c : cases) {
        reset_program_state();
        record.address[c.owner].msgtype = c.msgtype;
        record.address[c.owner].pnenable = c.pnenable;
        go_to_field(c.mode, c.drop);
        queue_two_keys();
        press(c.key);
        expect_acknowledged(message_text(19), "drop index " + std::to_string(c.drop));
        EXPECT_STREQ(record.pubbox[c.drop].length, "08");
        EXPECT_EQ(record.pubbox[c.drop].active, 1);
        EXPECT_EQ(shown(8, c.drop, 2), "08");
        EXPECT_EQ(shown(9, c.drop, 8), "ACTIVE  ");
        EXPECT_EQ(cursor(), field_position(c.mode, c.drop));
    }
}

TEST_F(EditingTest, WhileAMessageWaitsTheCursorStaysWhereTheMessageLeftIt)
{
    // Refused: the cursor follows the message text on the message line.
    record.address[2].msgtype = 0;
    go_to_field(9, 4);
    queue_two_keys();
    press(BIOS_SPACE);
    ASSERT_EQ(watched.waits.size(), 1u);
    // The message text starts in column 2, so the cell after its last character is column 2 plus
    // its length.
    const int message_end = 2 + static_cast<int>(std::strlen(message_text(19)));
    EXPECT_EQ(watched.waits[0].cursor, std::make_pair(message_end, 24));
    EXPECT_EQ(cursor(), field_position(9, 4)) << "back on the field after the key";

    // Cut to fit: the fields were painted after the message, the cursor follows the last.
    reset_program_state();
    record.pubbox[11].active = 0;
    set_length(11, "20");
    go_to_field(9, 11);
    queue_two_keys();
    press(BIOS_SPACE);
    ASSERT_EQ(watched.waits.size(), 1u);
    const auto [col, row] = field_position(9, 11);
    // The activity text is eight cells wide, so a cursor at col + 8 shows that it was painted
    // last, after the length.
    EXPECT_EQ(watched.waits[0].cursor, std::make_pair(col + 8, row));
    EXPECT_EQ(cursor(), field_position(9, 11));
}

// A length of 37 takes the total to 11 * 8 + 37 = 125, above the limit of 100, yet the key raises
// no message: switching a drop off does not check the total.
TEST_F(EditingTest, DeactivatingADropKeepsItsLength)
{
    go_to_field(9, 5);
    set_length(5, "37");
    press(BIOS_SPACE);
    EXPECT_EQ(record.pubbox[5].active, 0);
    EXPECT_STREQ(record.pubbox[5].length, "37");
    EXPECT_EQ(shown(9, 5, 8), "INACTIVE");
    EXPECT_EQ(keys.consumed(), 0u);
}

TEST_F(EditingTest, ActivatingADropWithinTheLimit)
{
    // The others total 88; 12 fits exactly.
    record.pubbox[11].active = 0;
    set_length(11, "12");
    go_to_field(9, 11);
    press(BIOS_SPACE);
    EXPECT_EQ(record.pubbox[11].active, 1);
    EXPECT_STREQ(record.pubbox[11].length, "12");
    EXPECT_EQ(shown(9, 11, 8), "ACTIVE  ");
    EXPECT_EQ(keys.consumed(), 0u) << "no message";
}

TEST_F(EditingTest, ActivatingADropBeyondTheLimitCutsItsLength)
{
    // Deactivate drop 12, type 20 into its length, activate it: 20 + 88 > 100.
    go_to_field(9, 11);
    press(BIOS_SPACE);
    // BIOS_UP goes from a drop's activity to the length of the same drop, and BIOS_DOWN below goes
    // back. The drop has to be inactive for the typing: on an active one the 2 would form 28, and
    // 28 + 88 would be cut at once.
    press(BIOS_UP);
    ASSERT_EQ(editor.mode, 8);
    type("20");
    EXPECT_STREQ(record.pubbox[11].length, "20") << "accepted while inactive";
    EXPECT_EQ(keys.consumed(), 0u);
    press(BIOS_DOWN);
    queue_two_keys();
    press(BIOS_SPACE);

    EXPECT_EQ(record.pubbox[11].active, 1);
    // The drop gets what the others leave free, 100 - 88 = 12, and is activated with that length
    // instead of being refused.
    EXPECT_STREQ(record.pubbox[11].length, "12");
    expect_acknowledged(message_text(21));
    // While it waited the new values were already shown, in their colours.
    const KeyWait& seen = watched.waits[0];
    // The screen counts rows and columns from 1 and these strings count from 0, so rows[18] from
    // offset 54 is row 19, column 55, the length of drop index 11.
    EXPECT_EQ(seen.rows[18].substr(54, 2), "12");
    EXPECT_EQ(seen.rows[19].substr(54, 8), "ACTIVE  ");
    // KeyWait keeps text without colours, so the two colour checks read the live screen after the
    // key was taken.
    EXPECT_EQ(attr_at(55, 19), ATTR_CYAN);
    EXPECT_EQ(attr_at(55, 20), ATTR_GREEN);
    EXPECT_EQ(shown(8, 11, 2), "12");
    EXPECT_EQ(shown(9, 11, 8), "ACTIVE  ");
    EXPECT_EQ(editor.mode, 9);
    EXPECT_EQ(cursor(), std::make_pair(55, 20));
}

TEST_F(EditingTest, ActivatingALoneDamagedDropGivesItALengthAWriteTakes)
{
    // Only a read or a load gives a length past 99 (":5" counts 105). With
    // every other drop inactive the cut would be the whole 100, which two
    // digits cannot hold; the drop gets 99, a value the check before a write
    // takes, so the operator is never left with one the program made.
    for (auto& drop : record.pubbox) drop.active = 0;
    // ':' is the character after '9' and counts as 10, so the two characters give 10 * 10 + 5 =
    // 105.
    set_length(4, ":5");
    go_to_field(9, 4);
    queue_two_keys();
    press(BIOS_SPACE);

    EXPECT_EQ(record.pubbox[4].active, 1);
    EXPECT_STREQ(record.pubbox[4].length, "99");
    expect_acknowledged(message_text(21));
    EXPECT_EQ(shown(8, 4, 2), "99");
    FieldRef bad{};
    char why[160] = "";
    EXPECT_TRUE(check_record_values(record, bad, why, sizeof why)) << why;
    EXPECT_EQ(chk_pboxlength(4), 1);
}

// A zero length is judged before the room: with the others at 11 * 10 = 110, a length of 00 still
// gives message 23. Any other length gives message 24 when the others leave nothing to cut it to.
// In the third case one more drop is inactive, so the others come to exactly 10 * 10 = 100.
TEST_F(EditingTest, ActivationRefusals)
{
    struct Case {
        const char* name;
        const char* length;         // of the drop being activated (index 3)
        const char* others;         // each of the other drops
        int also_inactive;          // one more inactive drop, or -1
        uint8_t message;
    };
    const Case cases[] = {
        {"length 00", "00", "08", -1, 23},
        {"length 00 with no room either", "00", "10", -1, 23},
        {"others at exactly 100", "05", "10", 10, 24},
        {"others above 100", "01", "10", -1, 24},
    };
    for (const Case& c : cases) {
        reset_program_state();
        for (uint8_t d = 0; d < 12; ++d) set_length(d, c.others);
        if (c.also_inactive >= 0) record.pubbox[c.also_inactive].active = 0;
        record.pubbox[3].active = 0;
        // Has to follow the loop that gave every drop the others' length, which would overwrite
        // this value.
        set_length(3, c.length);
        go_to_field(9, 3);
        queue_two_keys();
        press(BIOS_SPACE);
        expect_acknowledged(message_text(c.message), c.name);
        EXPECT_EQ(record.pubbox[3].active, 0) << c.name;
        EXPECT_EQ(std::string(record.pubbox[3].length, 2), c.length) << c.name;
        EXPECT_EQ(shown(9, 3, 8), "INACTIVE") << c.name;
    }
}

// While the drop is inactive, neither 99, which would make 187 with the others, nor 00 is refused;
// those rules wait until it is activated. The second digit returns the position to the tens, so 00
// overwrites 99 without a move in between.
TEST_F(EditingTest, InactiveDropsTakeAnyLength)
{
    record.pubbox[0].active = 0;
    go_to_field(8, 0);
    type("99");
    EXPECT_STREQ(record.pubbox[0].length, "99");
    type("00");
    EXPECT_STREQ(record.pubbox[0].length, "00");
    EXPECT_EQ(keys.consumed(), 0u);
    EXPECT_EQ(cursor(), std::make_pair(17, 13));
}

struct LengthCase {
    const char* name;
    const char* start;       // the drop's length before typing
    const char* others;      // each of the other eleven active drops
    const char* keys;
    const char* result;
    uint8_t message;         // 0: none
};

// Each digit is put in place and the length is judged at once. For 13 over 01 with the others at
// 88, the 1 gives 11 and a total of 99, then the 3 gives 13 and a total of 101, so the length is
// cut to 12.
TEST_F(EditingTest, TypingTheLengthOfAnActiveDrop)
{
    // In the 00 cases the first 0 passes, as the units may still change, and the second brings
    // back the length before it. Over 35 the first 0 leaves 05, which returns. Over 30 it leaves
    // 00, so the 30 from before the entry returns. Over 00 neither is usable, and the drop gets
    // 01.
    const LengthCase cases[] = {
        {"room left", "08", "05", "12", "12", 0},
        {"up to the limit exactly", "05", "05", "45", "45", 0},
        {"units 0 after tens 1", "08", "05", "10", "10", 0},
        {"tens digit cut: 98 + 88", "08", "08", "9", "12", 21},
        {"units digit cut: 13 + 88", "01", "08", "13", "12", 21},
        {"00 over 08 puts back 08", "08", "08", "00", "08", 23},
        {"00 over 35 puts back 05", "35", "05", "00", "05", 23},
        {"00 over 30 puts back the text before the entry", "30", "05", "00", "30", 23},
        {"00 over 00 gives 01", "00", "05", "00", "01", 23},
    };
    for (const LengthCase& c : cases) {
        reset_program_state();
        for (uint8_t d = 0; d < 12; ++d) set_length(d, c.others);
        set_length(7, c.start);
        go_to_field(8, 7);
        // The digits go to handle_key() directly and not through the queue, so the two queued keys
        // are there for a message alone.
        queue_two_keys();
        type(c.keys);
        EXPECT_EQ(std::string(record.pubbox[7].length, 2), c.result) << c.name;
        EXPECT_EQ(shown(8, 7, 2), c.result) << c.name;
        EXPECT_EQ(shown_attr(8, 7), ATTR_CYAN) << c.name;
        if (c.message != 0) {
            expect_acknowledged(message_text(c.message), c.name);
            EXPECT_EQ(editor.digit, 0) << c.name << ": back on the tens digit";
            EXPECT_EQ(cursor(), field_position(8, 7, 0)) << c.name;
        } else {
            EXPECT_TRUE(watched.waits.empty()) << c.name;
            EXPECT_EQ(bells() - bells_before, 0u) << c.name;
        }
    }
}

TEST_F(EditingTest, TheTensDigitIsCheckedWithTheUnitsAlreadyThere)
{
    // 08 with others at 88: 9 as the tens digit forms 98 and is cut to 12 at once.
    go_to_field(8, 7);
    keys.push(BIOS_ESC);
    press(ascii_key_code('9'));
    EXPECT_STREQ(record.pubbox[7].length, "12");
    EXPECT_EQ(editor.digit, 0);
    ASSERT_EQ(messages_at_waits().size(), 1u);
    EXPECT_EQ(messages_at_waits()[0], message_text(21));
    // The next digit is a new tens digit.
    press(ascii_key_code('0'));
    // The cut left 12, so a 0 in the tens gives 02. With the others at 88 that fits, and the
    // position moves on to the units.
    EXPECT_STREQ(record.pubbox[7].length, "02");
    EXPECT_EQ(editor.digit, 1);
}

// Eleven others at 10 make 110, and at 15 they make 165. There is no room left to cut a length to,
// so even a 0 that would leave 07 unchanged is refused.
TEST_F(EditingTest, NoLengthDigitIsTakenWhileTheOthersAlreadyHold100)
{
    // Only a read or a load can leave the other drops at 100 or more.
    const char* others_cases[] = {"10", "15"};
    for (const char* others : others_cases) {
        for (const char* keys_typed : {"5", "05", "0", "00"}) {
            reset_program_state();
            for (uint8_t d = 0; d < 12; ++d) set_length(d, others);
            set_length(2, "07");
            go_to_field(8, 2);
            keys.push(BIOS_ESC);
            keys.push(BIOS_ESC);
            keys.push(BIOS_ESC);
            watched.waits.clear();
            type(keys_typed);
            const std::string what = std::string("others ") + others + ", typed " + keys_typed;
            EXPECT_STREQ(record.pubbox[2].length, "07") << what;
            EXPECT_EQ(shown(8, 2, 2), "07") << what;
            // A refused digit leaves the position on the tens, so in 05 and 00 the second key is a
            // tens digit again and gets a message of its own.
            EXPECT_EQ(editor.digit, 0) << what;
            EXPECT_EQ(cursor(), field_position(8, 2, 0)) << what;
            const std::vector<std::string> seen = messages_at_waits();
            ASSERT_EQ(seen.size(), std::strlen(keys_typed)) << what << ": every digit is refused";
            for (const std::string& line : seen) EXPECT_EQ(line, message_text(24)) << what;
            EXPECT_EQ(message_line(), MENU_LINE);
        }
    }
}

TEST_F(EditingTest, TheRefusedDigitIsShownPutBackWhileTheMessageWaits)
{
    go_to_field(8, 0);
    set_length(0, "35");
    for (uint8_t d = 1; d < 12; ++d) set_length(d, "05");
    keys.push(BIOS_ESC);
    type("00");
    ASSERT_EQ(watched.waits.size(), 1u);
    // rows[12] from offset 16 is row 13, column 17, the length of drop index 0. It reads 05
    // because the first 0 had turned 35 into 05 and the second was undone.
    EXPECT_EQ(watched.waits[0].rows[12].substr(16, 2), "05") << "the length is put back before the wait";
    EXPECT_EQ(message_line_of(watched.waits[0].rows[23]), message_text(23));
}

TEST_F(EditingTest, SelectingIncre1TakesTheReferencesFromTheScreen)
{
    go_to_field(17, 0);
    press(BIOS_SPACE);
    ASSERT_EQ(record.wri_format, 1);
    // The references are addresses 2 to 4 as they stood when INCRE1 was selected. frame0 belongs
    // to address 1: 2004000 divides evenly by 8, so it is 0.
    EXPECT_STREQ(numbering.fix_pub_addr1, "2004008");
    EXPECT_STREQ(numbering.fix_pub_addr2, "2004016");
    EXPECT_STREQ(numbering.fix_pub_addr3, "2004024");
    EXPECT_EQ(numbering.frame0, 0);

    // Typing address 1 now gives followers in their own blocks.
    press(BIOS_PGUP);
    // 2004013 leaves 5 when divided by 8. The followers move by that difference brought into the
    // range -7 to 0, so by 5 - 8 = -3: 2004008 becomes 2004005, 2004016 becomes 2004013 and
    // 2004024 becomes 2004021.
    type("2004013");
    EXPECT_STREQ(record.address[0].pn, "2004013");
    EXPECT_STREQ(record.address[1].pn, "2004005");
    EXPECT_STREQ(record.address[2].pn, "2004013");
    EXPECT_STREQ(record.address[3].pn, "2004021");
    EXPECT_EQ(shown(0, 1, 7), "2004005");
    EXPECT_EQ(shown(0, 3, 7), "2004021");
    // In NORMAL the seventh digit moves on to the next address. Here the next ones are computed
    // from address 1, so the position returns to it.
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(cursor(), std::make_pair(17, 5)) << "the seventh digit returns to address 1";
}

TEST_F(EditingTest, SelectingNormalAgainKeepsTheReferences)
{
    go_to_field(17, 0);
    press(BIOS_SPACE);
    // Changes address 2 in the record alone, so references taken again at the next key would show
    // up as 1000000.
    std::memcpy(record.address[1].pn, "1000000", 7);
    press(BIOS_SPACE);
    ASSERT_EQ(record.wri_format, 0);
    EXPECT_STREQ(numbering.fix_pub_addr1, "2004008") << "only NORMAL to INCRE1 takes them";
}

TEST_F(EditingTest, InIncre1EveryDigitOfAddressOneRepaintsTheOthers)
{
    record.wri_format = 1;
    // The format was set in the record and not by a key, so the references that selecting INCRE1
    // would take have to be taken here, before any digit is typed.
    get_init_frame();
    go_to_field(0, 0);
    // The first six digits repeat the default 2004000. After each one the cursor must return from
    // the repainted followers to the next digit of address 1, which after six is column 17 + 6 =
    // 23.
    press(ascii_key_code('2'));
    press(ascii_key_code('0'));
    press(ascii_key_code('0'));
    press(ascii_key_code('4'));
    press(ascii_key_code('0'));
    press(ascii_key_code('0'));
    EXPECT_EQ(editor.digit, 6);
    EXPECT_EQ(cursor(), std::make_pair(23, 5));
    // The last digit gives a remainder of 3, so the followers move by 3 - 8 = -5 from their
    // references 2004008, 2004016 and 2004024.
    press(ascii_key_code('3'));
    EXPECT_STREQ(record.address[0].pn, "2004003");
    EXPECT_EQ(shown(0, 1, 7), "2004003");
    EXPECT_EQ(shown(0, 2, 7), "2004011");
    EXPECT_EQ(shown(0, 3, 7), "2004019");
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(editor.digit, 0);
}

TEST_F(EditingTest, InIncre2OnlyAddressTwoFollows)
{
    record.wri_format = 2;
    get_init_frame();
    go_to_field(0, 0);
    // The remainder 6 moves address 2 by 6 - 8 = -2, from 2004008 to 2004006, while addresses 3
    // and 4 keep their defaults.
    type("2004006");
    EXPECT_STREQ(record.address[1].pn, "2004006");
    EXPECT_STREQ(record.address[2].pn, "2004016");
    EXPECT_STREQ(record.address[3].pn, "2004024");
}

// The numbering's addresses as the editor paints them.
class FollowingAddresses : public ScreenTest {
protected:
    void SetUp() override
    {
        // The base setup has to come first: it resets the program state and clears the screen,
        // which would wipe a page painted before it.
        ScreenTest::SetUp();
        show_page(0);
    }

    static std::vector<std::string> shown_addresses()
    {
        std::vector<std::string> out;
        for (int s = 0; s < 4; ++s) out.push_back(text_at(17 + 16 * s, 5, 7));
        return out;
    }
};

TEST_F(FollowingAddresses, TypingAddressOneMovesAddressTwoWithinItsBlock)
{
    record.wri_format = 2;
    // Addresses 2 to 4 are given in falling order, so a follower worked out from a neighbour's
    // reference would show. The references are taken once for all cases, so each result starts
    // from 2004024 and not from the result before it.
    take_references_from("2004000", "2004024", "2004016", "2004008");
    struct Case {
        const char* typed;
        const char* address2;
    };
    // The move is the typed address's remainder by 8 minus 8, or 0 when the address divides
    // evenly. 2004013 leaves 5, so -3 and 2004021; 2004008 leaves 0, so 2004024 stays; 1999999
    // leaves 7, so -1 and 2004023.
    const Case cases[] = {
        {"2004013", "2004021"}, {"2004016", "2004024"}, {"2004001", "2004017"}, {"2004007", "2004023"},
        {"2004008", "2004024"}, {"1999999", "2004023"},
    };
    for (const Case& c : cases) {
        set_pn(0, c.typed);
        editor.mode = 0;
        editor.submode = 0;
        // A digit in the middle of the field shows that the position is kept and not set to the
        // start: column 17 + 4 = 21.
        editor.digit = 4;
        follow_address_one();
        EXPECT_STREQ(record.address[1].pn, c.address2) << c.typed;
        EXPECT_GE(numbering.current_frame, -7);
        EXPECT_LE(numbering.current_frame, 0);
        EXPECT_STREQ(record.address[2].pn, "2004016") << "INCRE2 leaves address 3";
        EXPECT_STREQ(record.address[3].pn, "2004008") << "INCRE2 leaves address 4";
        EXPECT_EQ(text_at(33, 5, 7), c.address2);
        EXPECT_EQ(attr_at(33, 5), ATTR_CYAN);
        EXPECT_EQ(text_at(49, 5, 7), "2004016") << "address 3 not repainted with a changed value";
        // Back on address 1 at the digit being typed.
        EXPECT_EQ(editor.submode, 0);
        EXPECT_EQ(editor.digit, 4);
        EXPECT_EQ(cursor(), std::make_pair(21, 5)) << c.typed;
    }
}

TEST_F(FollowingAddresses, InIncre1AllThreeFollow)
{
    record.wri_format = 1;
    take_references_from("2004002", "2004010", "2004023", "2004031");
    set_pn(0, "2004005");   // three frames on
    editor.digit = 0;
    // Going from remainder 2 to 5 is a difference of 3, taken as 3 - 8 = -5: 2004010 becomes
    // 2004005, 2004023 becomes 2004018 and 2004031 becomes 2004026.
    follow_address_one();
    // References of frames 2, 7, 7: each keeps its distance within its block.
    EXPECT_STREQ(record.address[1].pn, "2004005");
    EXPECT_STREQ(record.address[2].pn, "2004018");
    EXPECT_STREQ(record.address[3].pn, "2004026");
    // The new address 1 was written to the record without painting, and follow_address_one()
    // paints the followers alone, so the first field still shows 2004000 from the setup.
    EXPECT_EQ(shown_addresses(), (std::vector<std::string>{"2004000", "2004005", "2004018", "2004026"}))
        << "address 1 is the typist's to paint";
}

TEST_F(FollowingAddresses, AfterAnAdvanceTheCursorIsOnAddressOneWhateverItWasOn)
{
    struct From {
        uint8_t mode, submode, digit, format;
    };
    for (const From& f : {From{9, 7, 0, 1}, From{0, 3, 5, 2}, From{6, 2, 0, 1}, From{8, 11, 1, 2}}) {
        reset_program_state();
        show_page(0);
        record.wri_format = f.format;
        get_init_frame();
        editor.mode = f.mode;
        editor.submode = f.submode;
        editor.digit = f.digit;
        // Leaves a current colour that is neither the cyan of typed fields nor the green of lists,
        // so the addresses come out cyan only if the repaint sets its own colour.
        con_set_attr(0x0E);
        show_advanced_addresses(update_all_addr());
        EXPECT_EQ(editor.mode, 0);
        EXPECT_EQ(editor.submode, 0);
        EXPECT_EQ(editor.digit, 0);
        EXPECT_EQ(cursor(), std::make_pair(17, 5));
        // INCRE1 moves all four addresses, INCRE2 the first two. The addresses left alone must
        // still show the record's text, but their colour is not checked.
        const int repainted = f.format == 1 ? 4 : 2;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(text_at(17 + 16 * s, 5, 7), std::string(record.address[s].pn)) << "address " << s + 1;
            if (s < repainted) {
                EXPECT_EQ(attr_at(17 + 16 * s, 5), ATTR_CYAN) << "address " << s + 1;
            }
        }
    }
}

TEST_F(FollowingAddresses, AnAdvanceFromPageTwoChangesTheRecordButNotTheScreen)
{
    // INCRE1 just selected on the write format field, or page 2 with no field.
    for (uint8_t from_mode : {uint8_t{17}, uint8_t{29}}) {
        reset_program_state();
        record.wri_format = 1;
        get_init_frame();
        show_page(10);
        editor.mode = from_mode;
        // Mode 29 has no field, so locate() would not place the cursor and it is put by hand.
        // 23,13 is the position of the write format field, which suits both start modes.
        con_goto(23, 13);
        std::vector<std::string> before;
        for (int r = 1; r <= 25; ++r) before.push_back(platform::cell_buffer().row_text(r));
        show_advanced_addresses(update_all_addr());
        // Address 1 goes one on to 2004001, and address 4 moves by 1 - 8 = -7, from 2004024 to
        // 2004017. The record changes although page 1 is not on the screen.
        EXPECT_STREQ(record.address[0].pn, "2004001");
        EXPECT_STREQ(record.address[3].pn, "2004017");
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(platform::cell_buffer().row_text(r), before[r - 1]) << "row " << r;
        EXPECT_EQ(editor.mode, from_mode);
        EXPECT_EQ(cursor(), std::make_pair(23, 13));
    }
}

}  // namespace
}  // namespace tvx::test
