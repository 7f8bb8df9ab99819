// The message line: the texts and their words, how they are painted, the
// keyboard flush and the message held for the next key.
#include <string>

#include "screen/screen_fixture.h"
#include "screen/message.h"

namespace tvx::test {
namespace {

using namespace platform;

// Pairs a message number with its exact text. The leading blanks count, since the text is compared
// cell by cell from column 2.
struct MessageCase {
    uint8_t number;
    const char* text;
};

// The texts as the pager tool shows them, spacing and spelling included.
const MessageCase MESSAGES[] = {
    {2, " Exit? (Y/N)"},
    {3, " Read from pager..."},
    {4, " Write to pager..."},
    {5, " Verifying..."},
    {7, " Save config. to file.  Filename: "},
    {8, " Saving to file... "},
    {9, " File exist! Overwrite? (Y/N)"},
    {10, " Load file to config.   Filename: "},
    {11, " Loading file... "},
    {12, " Adr. input err! (Range: 0000008-2007663, 2007672-2045055, 2045064-2097143)"},
    {13, " Same address error!  Please re-enter the address."},
    {14, " No power supply error!"},
    {15, " Frames of Adr 1 & 2 must be same!  Frames of Adr 3 & 4 must be same!"},
    {16, " Pub. folder data is input incorrectly! Autocorrect & write to pager? (Y/N)"},
    {17, " Pub. folder data is input incorrectly! Autocorrect & save to file? (Y/N)"},
    {19, "         The responding addr. used as pri. call or be inactived!"},
    {20, "                This address can be used as private call only!"},
    {21, "        All actived mail drop length is than 100, Auto correct!"},
    {23, "       The drop lenght can not be 00 when this drop will be active !"},
    {24, " All ctived mail drop length  is than 100,this drop can't be actived"},
    {25, " No cable: no parallel port found (use --port DEVICE, or --sim FILE to try)"},
};

// Scans the table from the start and gives nullptr for a number that has no entry, such as 1 or 6.
// The tests below ask only for numbers that are in the table.
const char* expected_text(uint8_t number)
{
    for (const MessageCase& c : MESSAGES) {
        if (c.number == number) return c.text;
    }
    return nullptr;
}

// What the command line takes of a message: its words apart from what it asks.
TEST(MessageWords, AreTheMessagesWordsWithoutTheirPlacingAndApartFromTheQuestion)
{
    struct WordsCase {
        uint8_t number;
        const char* words;
        const char* question;
    };
    // The text " File exist! Overwrite? (Y/N)" must split into "File exist!" and "Overwrite?
    // (Y/N)", losing the leading blank and the one between the parts. Blanks inside a part stay,
    // as the two after "error!" show. A text that asks nothing has an empty question.
    const WordsCase cases[] = {
        {MSG_FILE_EXISTS, "File exist!", "Overwrite? (Y/N)"},
        {MSG_CORRECT_WRITE, "Pub. folder data is input incorrectly!", "Autocorrect & write to pager? (Y/N)"},
        {MSG_SAVE_NAME, "Save config. to file.", "Filename:"},
        {MSG_SAVING, "Saving to file...", ""},
        {MSG_SAME_ADDRESS, "Same address error!  Please re-enter the address.", ""},
        {MSG_NO_POWER, "No power supply error!", ""},
        {MSG_NOT_EDITABLE, "The responding addr. used as pri. call or be inactived!", ""},
        {MSG_MENU, "", ""},
        {6, "", ""},
        {200, "", ""},
    };
    for (const WordsCase& c : cases) {
        // EXPECT_STREQ tells a null pointer from an empty string, so numbers without a text must
        // give "" here, although message_text gives nullptr for them. The int{} makes a failure
        // print the number instead of a character.
        EXPECT_STREQ(message_words(c.number), c.words) << int{c.number};
        EXPECT_STREQ(message_question(c.number), c.question) << int{c.number};
    }
}

class MessageLine : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // A page behind the line, so that overwriting the frame would show.
        show_page(0);
    }

    // Fills the message line with junk in some colour, as a caller's result word would.
    static void dirty_the_line()
    {
        // Starts in the column where a message starts, so the message has to replace both the
        // characters and the colour. The checks on the cells behind a short text would fail if
        // either were left over.
        con_goto(2, 24);
        con_set_attr(0x4E);
        con_printf("%s", "#############################################################################");
    }
};

TEST_F(MessageLine, EveryMessageIsPaintedInRedFromColumnTwoOnABlankedLine)
{
    for (const MessageCase& c : MESSAGES) {
        // Ends the test at a missing text, before it is compared and painted.
        ASSERT_NE(message_text(c.number), nullptr) << int{c.number};
        EXPECT_STREQ(message_text(c.number), c.text) << int{c.number};
        dirty_the_line();
        dispcommsg(c.number);
        // The length includes the leading blanks, which are painted in red too. " Verifying..."
        // has 13 characters, so it takes columns 2 to 14, columns 15 to 78 must be blank, and the
        // cursor ends at column 15.
        const int len = static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(text_at(2, 24, static_cast<size_t>(len)), c.text) << int{c.number};
        for (int col = 2; col < 2 + len; ++col) EXPECT_EQ(attr_at(col, 24), ATTR_LIGHTRED) << int{c.number} << " col " << col;
        // Column 78 is the last one inside the frame. The blanked cells must be light grey, so
        // neither the red of the text nor the colour of the junk may reach them.
        for (int col = 2 + len; col <= 78; ++col) {
            EXPECT_EQ(scr().cell(col, 24).ch, ' ') << int{c.number} << " col " << col;
            EXPECT_EQ(attr_at(col, 24), ATTR_LIGHTGREY) << int{c.number} << " col " << col;
        }
        EXPECT_EQ(scr().cell(1, 24).ch, 0xBA) << "the frame stays";
        EXPECT_EQ(scr().cell(79, 24).ch, 0xBA) << "the frame stays";
        // A text of 75 characters starting at column 2 ends at column 76, which leaves at least
        // two blank cells before the frame at column 79.
        EXPECT_LE(len, 75) << int{c.number};
        EXPECT_EQ(cursor(), std::make_pair(2 + len, 24)) << int{c.number} << ": just after the text";
        EXPECT_EQ(scr().attr(), ATTR_CYAN) << int{c.number};
    }
}

TEST_F(MessageLine, TheAddressRangeMessageEndsAtColumn76)
{
    // Message 12 is 75 characters long, the limit checked above: its last three fall on columns 74
    // to 76, and 77 and 78 stay blank.
    dispcommsg(12);
    EXPECT_EQ(text_at(74, 24, 3), "43)");
    EXPECT_EQ(text_at(77, 24, 2), "  ");
}

TEST_F(MessageLine, NumbersWithoutATextLeaveTheLineBlank)
{
    // Takes 0, the gaps 6, 18 and 22 in the table, and numbers past its last entry up to 255, the
    // largest a uint8_t holds. Number 1 is left out because it has no text but still paints the
    // menu.
    for (uint8_t n : {0, 6, 18, 22, 26, 27, 99, 200, 255}) {
        EXPECT_EQ(message_text(n), nullptr) << int{n};
        dirty_the_line();
        dispcommsg(n);
        // The 77 blanks cover columns 2 to 78, the whole line inside the frame.
        EXPECT_EQ(text_at(2, 24, 77), std::string(77, ' ')) << int{n};
        EXPECT_EQ(cursor(), std::make_pair(2, 24)) << int{n};
        EXPECT_EQ(scr().attr(), ATTR_CYAN);
    }
    EXPECT_EQ(message_text(1), nullptr) << "the menu line is painted in pieces, not as a text";
}

TEST_F(MessageLine, MenuLineIsTwelvePiecesInTwoColours)
{
    struct Piece {
        const char* text;
        uint8_t attr;
    };
    // The blanks before a word belong to its piece and carry its colour, so moving a blank to the
    // neighbouring piece would fail the colour check.
    const Piece pieces[] = {
        {" [SP]", ATTR_LIGHTRED}, {" SELECT", ATTR_LIGHTGREY},   {"  [F1]", ATTR_LIGHTRED},
        {" WR PAGER", ATTR_LIGHTGREY}, {"  [F2]", ATTR_LIGHTRED}, {" RD PAGER", ATTR_LIGHTGREY},
        {"  [F3]", ATTR_LIGHTRED}, {" SAVE", ATTR_LIGHTGREY},     {"  [F4]", ATTR_LIGHTRED},
        {" LOAD", ATTR_LIGHTGREY}, {"  [ESC]", ATTR_LIGHTRED},    {" EXIT", ATTR_LIGHTGREY},
    };
    dirty_the_line();
    dispcommsg(1);
    // Runs along the line as the pieces are checked: " [SP]" takes columns 2 to 6, " SELECT" 7 to
    // 13, and so on. The pieces add up to 76 characters, so it ends at 78.
    int col = 2;
    for (const Piece& p : pieces) {
        const int len = static_cast<int>(std::strlen(p.text));
        EXPECT_EQ(text_at(col, 24, static_cast<size_t>(len)), p.text) << "at column " << col;
        for (int i = 0; i < len; ++i) EXPECT_EQ(attr_at(col + i, 24), p.attr) << p.text << " col " << col + i;
        col += len;
    }
    EXPECT_EQ(cursor(), std::make_pair(col, 24));
    // With the column at 78 this is a single cell, the last before the frame, which must have lost
    // its junk.
    EXPECT_EQ(text_at(col, 24, static_cast<size_t>(79 - col)), std::string(static_cast<size_t>(79 - col), ' '));
    EXPECT_EQ(scr().attr(), ATTR_CYAN);
}

TEST_F(MessageLine, TextPaintedAfterAMessageFollowsItInCyan)
{
    // Leaves the cursor at column 15 and the colour at cyan, so the three characters printed next
    // land on columns 15 to 17.
    dispcommsg(5);
    con_printf("%s", "ok!");
    EXPECT_EQ(text_at(2, 24, 16), " Verifying...ok!");
    EXPECT_EQ(attr_at(15, 24), ATTR_CYAN);
}

TEST_F(MessageLine, ATailFollowsAfterOneSpaceAndIsCutAtTheFrame)
{
    dispcommsg(MSG_VERIFYING);
    color(COLOUR_FRAME);
    con_printf("fail!");
    // Has no blank to break at and is longer than the line, so it must be cut inside the word,
    // right at the frame.
    const std::string longer(100, 'x');
    dispmsgtail(longer.c_str());
    const std::string line = cell_buffer().row_text(24);
    // The row text counts from 0, so index 1 is column 2. The 13 characters of the message, the 5
    // of "fail!" and one blank make 19, and the tail gets the remaining 58 cells, columns 21 to
    // 78.
    EXPECT_EQ(line.substr(1, 19), " Verifying...fail! ");
    EXPECT_EQ(line.substr(20, 58), std::string(58, 'x')) << "up to column 78";
    EXPECT_EQ(static_cast<uint8_t>(line[78]), 0xBA) << "the frame stays";
    EXPECT_EQ(cell_buffer().row_text(25).substr(0, 2), "\xC8\xCD") << "nothing wraps onto the next row";
    const int end = cell_buffer().cursor_col();
    dispmsgtail("more");   // a full line takes nothing further
    EXPECT_EQ(cell_buffer().cursor_col(), end);
    dispmsgtail("");
    EXPECT_EQ(cell_buffer().cursor_col(), end);
}

// A reason of many words that the line cannot hold ends after its last word
// that fits, never inside one, and a note painted after it adds nothing: it
// would read as the cut reason's continuation.
TEST_F(MessageLine, ALongTailEndsAfterItsLastWholeWordAndTakesNothingAfterIt)
{
    dispcommsg(MSG_VERIFYING);
    color(COLOUR_FRAME);
    con_printf("fail!");
    // 20 cells after "fail! " are taken by words of five letters and a blank:
    // the room of 58 cells ends inside the tenth word.
    std::string words;
    // Builds "worda wordb" up to "wordt", 119 characters in all. The cast turns the sum back into
    // a char, because an int cannot be joined to a string.
    for (int i = 0; i < 20; ++i) words += std::string(i == 0 ? "" : " ") + "word" + static_cast<char>('a' + i);
    dispmsgtail(words.c_str());
    const std::string line = cell_buffer().row_text(24);
    EXPECT_EQ(line.substr(1, 19), " Verifying...fail! ");
    // Nine words with eight blanks between them take 53 cells. A tenth would need 59, one more
    // than the 58 available, so the last five cells stay blank.
    const std::string shown = words.substr(0, 9 * 6 - 1);   // nine whole words
    EXPECT_EQ(line.substr(20, shown.size()), shown);
    EXPECT_EQ(line.substr(20 + shown.size(), 58 - shown.size()), std::string(58 - shown.size(), ' '))
        << "the tenth word, which would not fit whole, is left out";
    EXPECT_EQ(static_cast<uint8_t>(line[78]), 0xBA) << "the frame stays";
    dispmsgtail("(note)");
    EXPECT_EQ(cell_buffer().row_text(24), line) << "nothing follows a cut tail";
    EXPECT_EQ(cell_buffer().row_text(25).substr(0, 2), "\xC8\xCD") << "nothing wraps onto the next row";
}

TEST_F(MessageLine, ClrConDropsTypedAheadKeysOnlyAndNeverWaits)
{
    clr_con();   // nothing waiting: returns at once (an empty queue would throw on a wait)
    EXPECT_EQ(keys.consumed(), 0u);

    keys.push_typeahead(BIOS_F1);
    keys.push_typeahead(ascii_key_code('Y'));
    keys.push(BIOS_ESC);   // typed later, while the program waits
    clr_con();
    // Flushed keys count as consumed although no read returned them.
    EXPECT_EQ(keys.consumed(), 2u);
    // Must hold before the next read, because waiting on an empty queue throws.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(bios_key(), BIOS_ESC);
    EXPECT_EQ(watched.waits.size(), 1u) << "only the last read waited";
}

TEST_F(MessageLine, EveryMessageEmptiesTheKeyboardBuffer)
{
    // Covers the menu line, ordinary texts and a number without a text: the buffer is emptied even
    // when nothing is shown.
    for (uint8_t n : {1, 2, 5, 12, 200}) {
        keys.clear();
        keys.push_typeahead(ascii_key_code('Y'));
        keys.push_typeahead(BIOS_ENTER);
        dispcommsg(n);
        EXPECT_TRUE(keys.empty()) << int{n};
        EXPECT_EQ(bios_key_ready(), 0) << int{n};
    }
}

TEST_F(MessageLine, AcknowledgedMessageShowsRingsTakesOneKeyAndRestoresTheMenu)
{
    for (uint8_t n : {19, 20, 21, 23, 24}) {
        keys.clear();
        // The read of BIOS_ENTER at the end of the previous pass is a wait too, and would spoil
        // the count of one below.
        watched.waits.clear();
        keys.push_typeahead(BIOS_F1);    // pressed before the message: must not answer it
        keys.push(ascii_key_code('Q'));
        keys.push(BIOS_ENTER);
        // The counts of consumed keys and bells run on through all passes, so each pass compares
        // against its own starting values.
        const size_t consumed_before = keys.consumed();
        const unsigned bells_before = bells();
        show_held_message(n);
        // Showing it reads no key: the key loop gives it the next one.
        EXPECT_TRUE(watched.waits.empty()) << int{n};
        EXPECT_EQ(editor.held_message, n);
        EXPECT_EQ(message_line_of(scr().row_text(24)), expected_text(n)) << int{n};
        acknowledge_with_next_key();
        EXPECT_EQ(editor.held_message, 0);
        ASSERT_EQ(watched.waits.size(), 1u) << int{n};
        // The menu is back by now, so the message is looked up in the rows kept from the moment of
        // the wait. They count from 0, so index 23 is screen row 24.
        EXPECT_EQ(message_line_of(watched.waits[0].rows[23]), expected_text(n)) << int{n};
        // The count kept with the wait includes the bells from before the test, while bells()
        // leaves them out, hence the added start value. In the second pass one bell has already
        // rung, so the expected count is two above the start.
        EXPECT_EQ(watched.waits[0].bells, bells_at_start + bells_before + 1) << int{n} << ": the bell before the wait";
        EXPECT_EQ(bells() - bells_before, 1u) << int{n};
        // The typed-ahead key was flushed, then exactly one key was taken.
        EXPECT_EQ(keys.consumed() - consumed_before, 2u) << int{n};
        ASSERT_EQ(keys.size(), 1u) << int{n};
        EXPECT_EQ(bios_key(), BIOS_ENTER) << "the key after the acknowledging one is still there";
        EXPECT_EQ(message_line(), MENU_LINE) << int{n};
        EXPECT_EQ(scr().attr(), ATTR_CYAN);
    }
}

TEST_F(MessageLine, AlarmIsTheAcknowledgedMessage19)
{
    keys.push(BIOS_SPACE);
    // The second key shows that acknowledging takes one key and leaves the next.
    keys.push(BIOS_SPACE);
    alarm();
    EXPECT_EQ(editor.held_message, 19);
    acknowledge_with_next_key();
    ASSERT_EQ(watched.waits.size(), 1u);
    EXPECT_EQ(message_line_of(watched.waits[0].rows[23]), expected_text(19));
    EXPECT_EQ(bells(), 1u);
    // Nothing was typed ahead here, so the flush adds nothing and only the acknowledging key
    // counts.
    EXPECT_EQ(keys.consumed(), 1u);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(message_line(), MENU_LINE);
}

}  // namespace
}  // namespace tvx::test
