// Whole sessions through the key loop and the command flow: writing, reading,
// the address errors, no power, the mail drop question, exit, batch writing.
#include "session.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <vector>

#include "model/decoder.h"
#include "model/encoder.h"
#include "screen/fields.h"
#include "production/pager_io.h"
#include "production/production_log.h"
#include "screen/message.h"

namespace tvx::test {
namespace {

using namespace platform;

// Drives the program from its start-up to the end of a key script against a simulated pager, and
// checks the screen, the globals, the pager's memory and the production log. A test queues keys
// with type() and checks with then(); the steps run in order inside run(), each once the keys
// before it are used up. A step may type more keys or queue further steps. The record, buffers and
// editor are globals shared by the steps and the program, so what a step changes is what the next
// command works on. run() gives true when the program ended itself and false when the script ran
// out.
constexpr uint16_t BIOS_Y = 0x1559;
// The high byte is the scan code and the low byte the character: 0x15 is the Y key, 0x59 is 'Y'
// and 0x79 is 'y'. The exit test relies on both halves being compared.
constexpr uint16_t BIOS_y = 0x1579;

// The leading space belongs to the text, since message_line() is compared from its first
// character. Finding this text is how the tests tell that a command is over and its message
// closed.
std::string menu_line_start() { return " [SP] SELECT  [F1] WR PAGER"; }

// The message text as it stands at the start of the message line.
std::string message(uint8_t n) { return message_text(n); }

// An empty fixture of its own, so that these tests are grouped under their own name while sharing
// the set-up of Session.
class CommandSession : public Session {};

// The checks of the screen run while the result is still shown, before the space closes it. The
// pager is compared after run(), when the buffers still hold what the write sent: the EEPROM
// against databufout, the three decoder arrays against warray1 to warray3.
TEST_F(CommandSession, WriteWithDefaultsVerifiesAndLeavesThePagerHoldingTheImage)
{
    type({BIOS_F1});
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(5).size() + 3), message(5) + "ok!");
        // Colour 2 for the result word, right after the message.
        const int col = 2 + static_cast<int>(message(5).size());
        // The column is counted from 2, where the message line starts, so the cell looked at is
        // the 'o' of "ok!" whatever the length of message 5.
        EXPECT_EQ(cell_buffer().cell(col, 24).attr, 0x07);
        type({BIOS_SPACE});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(cursor_col(), 17);  // back on the first editor.digit of address 1
        EXPECT_EQ(cursor_row(), 5);
    });
    EXPECT_FALSE(run());

    for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(pager_->eeprom()[i], buffers.databufout[i]) << "byte " << i;
    const uint8_t* written[] = {buffers.warray1.data(), buffers.warray2.data(), buffers.warray3.data()};
    // decoder_array() counts from 1 and written[] from 0, hence n - 1.
    for (int n = 1; n <= 3; ++n) {
        for (int i = 0; i < ARRAY_SIZE; ++i) ASSERT_EQ(pager_->decoder_array(n)[i], written[n - 1][i]);
    }
    EXPECT_EQ(buffers.databufout[IMG_MARKER], 0xAA);
    EXPECT_EQ(std::string(record.address[0].pn), "2004000") << "NORMAL format never renumbers";
}

// Two things could happen to a 5 that survived the write. It could act as the key that closes the
// result, and then "ok!" would be gone; or it could be typed on the first digit of address 1,
// giving 5004000. Each expectation rules out one of them.
TEST_F(CommandSession, KeysTypedDuringTheWriteAreDroppedWhenVerifyingIsShown)
{
    type({BIOS_F1});
    // This goes in as typeahead and not through type(), because a scripted key would be waited for
    // after the result and would rightly close it.
    keys_.push_typeahead(ascii_key_code('5'));
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        EXPECT_EQ(std::string(record.address[0].pn), "2004000");
    });
    EXPECT_FALSE(run());
}

// One set of four addresses that F1 must refuse, with the number of the message expected. The
// index counts from 0, so 2 means address 3.
struct AddressErrorCase {
    const char* addresses[4];
    uint8_t message;
    int address_index;   // where the cursor goes after a key
};

class AddressErrors : public Session, public ::testing::WithParamInterface<AddressErrorCase> {};

// All 28 digits are typed in one go: the cursor moves by itself from the last digit of one address
// to the first of the next. The refusal must come before anything is sent, so the EEPROM is still
// 0xFF throughout.
TEST_P(AddressErrors, BringPageOneTheMessageAndTheCursorOnTheAddress)
{
    const AddressErrorCase& c = GetParam();
    for (const char* a : c.addresses) type_text(a);
    type({BIOS_PGDN, BIOS_F1});   // from page 2: the error still shows page 1
    then([&] {
        EXPECT_EQ(text_at(3, 5, 13), "PN          :") << "page 1 is on the screen";
        EXPECT_EQ(message_line().substr(0, message(c.message).size()), message(c.message));
        for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(pager_->eeprom()[i], 0xFF) << "nothing written";
        // Enter closes the message and is used up by that; the cursor must then be on the address
        // at fault and not one field further.
        type({BIOS_ENTER});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        // The four addresses stand 16 columns apart from column 17, so index 0 to 3 gives columns
        // 17, 33, 49 and 65.
        EXPECT_EQ(cursor_col(), 17 + 16 * c.address_index);
        EXPECT_EQ(cursor_row(), 5);
        EXPECT_EQ(editor.mode, 0);
        EXPECT_EQ(editor.submode, c.address_index);
    });
    EXPECT_FALSE(run());
}

// Message 12 is an address out of range, tried at each of the four places. Message 13 is a clash
// and points at the first of the two: 2004008 as addresses 2 and 4 gives index 1. Message 15 is
// about the pairs 1 and 2, and 3 and 4, and points at the first of the pair: 2004016 and 2004025
// leave remainders 0 and 1 when divided by 8, so the index is 2.
INSTANTIATE_TEST_SUITE_P(
    ResultCodes, AddressErrors,
    ::testing::Values(
        AddressErrorCase{{"0000007", "2004008", "2004016", "2004024"}, 12, 0},
        AddressErrorCase{{"2004000", "2007664", "2004016", "2004024"}, 12, 1},
        AddressErrorCase{{"2004000", "2004008", "2045063", "2004024"}, 12, 2},
        AddressErrorCase{{"2004000", "2004008", "2004016", "2097144"}, 12, 3},
        AddressErrorCase{{"2004000", "2004008", "2004000", "2004024"}, 13, 0},
        AddressErrorCase{{"2004000", "2004008", "2004016", "2004008"}, 13, 1},
        AddressErrorCase{{"2004000", "2004008", "2004016", "2004016"}, 13, 2},
        AddressErrorCase{{"2004000", "2004001", "2004016", "2004024"}, 15, 0},
        AddressErrorCase{{"2004000", "2004008", "2004016", "2004025"}, 15, 2}),
    [](const ::testing::TestParamInfo<AddressErrorCase>& info) {
        // GoogleTest takes only letters, digits and underscores here and needs each name to be
        // unique, so the addresses are part of it. The first case becomes
        // message_12_on_address_1_of_0000007_2004008_2004016_2004024.
        const AddressErrorCase& c = info.param;
        std::string name = "message_" + std::to_string(c.message) + "_on_address_" +
                           std::to_string(c.address_index + 1) + "_of";
        for (const char* a : c.addresses) name += std::string("_") + a;
        return name;
    });

// After the editor's own message for addresses it refuses comes what is
// wrong, as a reason follows "fail!", as far as the line has room: a clash
// names the first of the two addresses; after a message that fills the line
// no stub of a reason runs into the frame.
TEST_F(CommandSession, AnAddressErrorIsFollowedByItsReason)
{
    // The addresses and the format are put straight into the record, so keys holds just the
    // commands that lead to the error.
    struct Case {
        const char* name;
        const char* addresses[4];
        uint8_t wri_format;
        std::vector<uint16_t> keys;   // from the page as set
        uint8_t message;
        const char* reason;           // after the message and one space; "" for none
    };
    // In the INCRE1 case the first F1 succeeds and the second is refused. Address 1 steps from
    // 2004000 to 2004001. Address 2 has the reference 2004008 and steps to 2004008 - 8 + 1, which
    // is 2004001 too, so the clash is found before the second pager is written.
    const Case cases[] = {
        {"F1, two addresses that clash", {"2004000", "2004008", "2004000", "2004024"}, 0, {BIOS_F1}, 13,
         "address 1 2004000 clashes"},
        {"F3, two addresses that clash", {"2004000", "2004008", "2004016", "2004008"}, 0, {BIOS_F3}, 13,
         "address 2 2004008 clashes"},
        // References eight apart: after one pager address 1 steps onto address 2's number.
        {"F1, INCRE1 defaults after one pager", {"2004000", "2004008", "2004016", "2004024"}, 1,
         {BIOS_F1, BIOS_SPACE, BIOS_F1}, 13, "address 1 2004001 clashes"},
        {"F1, an address outside the ranges", {"0000007", "2004008", "2004016", "2004024"}, 0, {BIOS_F1}, 12, ""},
        {"F1, a pair in two frames", {"2004000", "2004001", "2004016", "2004024"}, 0, {BIOS_F1}, 15, ""},
    };
    // Each round starts a new blank pager and a new run(), so the format and the stepped addresses
    // of one case do not reach the next.
    for (const Case& c : cases) {
        start_pager(sim::Fault::none);
        then([&] {
            // Seven characters are copied and the terminator behind them stays, which the tests
            // that read pn as a C string depend on.
            for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, c.addresses[a], 7);
            record.wri_format = c.wri_format;
            get_init_frame();   // as choosing the format takes the references
            dispconfig();
            for (uint16_t k : c.keys) keys_.push(k);
        });
        then([&] {
            std::string expected = message(c.message);
            if (c.reason[0] != '\0') expected += std::string(" ") + c.reason;
            // Padding with spaces to the full width makes the comparison cover the rest of the
            // line as well. For the cases with no reason it proves that nothing at all follows the
            // message.
            expected.resize(message_line().size(), ' ');
            EXPECT_EQ(message_line(), expected) << c.name;
            // 0xBA is the double vertical line of code page 437, here the right side of the frame.
            EXPECT_EQ(row(24)[78], '\xBA') << c.name << ": nor runs into the frame";
        });
        EXPECT_FALSE(run()) << c.name;
    }
}

// A value its list does not offer never reaches the pager: F1 names the
// field and the value, writes nothing, and the next key puts the cursor on
// the field, where the select key or typing mends it.
struct BadValueCase {
    // The damage is a plain function pointer, which the lambdas below convert to because they
    // capture nothing. The text in said may be just the beginning of the message, as for the
    // recall time, where the values offered would follow. In mend a space stands for the select
    // key and other characters are typed as they are.
    const char* name;
    void (*damage)();
    const char* said;   // the message line from column 2
    uint8_t mode, submode;
    const char* mend;   // typed on the field after the key that closes the message
};

class BadValues : public Session, public ::testing::WithParamInterface<BadValueCase> {};

// The damage goes into the record directly, since the editor would not accept such a value from
// the keyboard. It is done in a step, after the start-up has set the record.
TEST_P(BadValues, StopF1WithTheFieldNamedAndTheCursorOnIt)
{
    const BadValueCase& c = GetParam();
    then([&] {
        c.damage();
        type({BIOS_F1});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, std::strlen(c.said)), c.said) << message_line();
        for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(pager_->eeprom()[i], 0xFF) << "nothing written";
        EXPECT_EQ(editor.commode, COM_RESULT);
        type({BIOS_ENTER});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(editor.mode, c.mode);
        EXPECT_EQ(editor.submode, c.submode);
        // The expected place is asked of the screen's own field table, so the test holds no
        // coordinates that a change of layout would break.
        const ScreenPos at = field_position(c.mode, c.submode, 0);
        EXPECT_EQ(cursor_col(), at.col);
        EXPECT_EQ(cursor_row(), at.row);
        // The key that closed the message was not typed into the field, so mending starts at its
        // first position. For address 3 that means all seven digits, 2004016.
        for (const char* k = c.mend; *k; ++k) type({*k == ' ' ? BIOS_SPACE : ascii_key_code(*k)});
        // F1 has a step of its own and the check another: the result can be looked at only once
        // the write has been run.
        then([&] { type({BIOS_F1}); });
        then([&] { EXPECT_NE(message_line().find("ok!"), std::string::npos) << "mended: " << message_line(); });
    });
    EXPECT_FALSE(run());
}

// The submodes count from 0, so address 3 is 2 and mail drop 7 is 6. The two text cases hold
// characters that are no digits but come soon after '9' in ASCII, ':' and '?', which a check of
// the lower bound alone would let through.
INSTANTIATE_TEST_SUITE_P(
    OutsideTheirLists, BadValues,
    ::testing::Values(
        BadValueCase{"write_format_9", [] { record.wri_format = 9; },
                     " Write format: 9 is not one of NORMAL, INCRE1, INCRE2", FIELD_WRI_FORMAT, 0, " "},
        BadValueCase{"contrast_200", [] { record.contrast = 200; }, " Lcd contrast: 200 is not between 00 and 15", FIELD_CONTRAST, 0, " "},
        BadValueCase{"recall_time_7", [] { record.recalltime = 7; }, " Recall time: 7 is not ", FIELD_RECALLTIME, 0,
                     " "},
        BadValueCase{"address_3_not_digits", [] { std::memcpy(record.address[2].pn, "20040:6", 7); },
                     " Address 3 PN: \"20040:6\" is not 7 decimal digits", FIELD_PN, 2, "2004016"},
        BadValueCase{"drop_7_length_not_digits", [] { std::memcpy(record.pubbox[6].length, "?8", 2); },
                     " Mail drop 7 length: ", FIELD_DROP_LENGTH, 6, "08"}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

// The address 1234568 differs from the default 2004000, so finding it after the message is closed
// shows that the record was kept and not set up again.
TEST_F(CommandSession, NoPowerKeepsTheEditsAndAPoweredPagerThenTakesThem)
{
    start_pager(sim::Fault::unpowered);
    then([&] {
        std::memcpy(record.address[0].pn, "1234568", 7);
        type({BIOS_F1});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(14).size()), message(14));
        EXPECT_EQ(editor.commode, COM_NO_POWER);
        type({BIOS_F4});   // any key at all
    });
    // Declared in the test and not in the step that connects it, because the ports keep using it
    // through a pointer until run() returns. pager_ remains the unpowered one, so the last step
    // must look at powered.
    sim::VirtualPager powered(sim::Fault::none);
    then([&] {
        EXPECT_NE(editor.commode, COM_END) << "the program goes on";
        EXPECT_EQ(editor.work, WORK_NAVIGATION);
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(std::string(record.address[0].pn), "1234568");
        EXPECT_EQ(cursor_row(), 5);
        // The operator powers the pager and presses F1 again.
        set_port_backend(&powered);
        type({BIOS_F1});
    });
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
        for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(powered.eeprom()[i], buffers.databufout[i]) << "byte " << i;
    });
    EXPECT_FALSE(run());
}

// The read fails before any data comes, so the record, the carried bits and the rows above the
// message line must all be as they were. The edits are made first so that there is something to
// lose.
TEST_F(CommandSession, UnansweredReadKeepsRecordCarriedBitsAndScreen)
{
    start_pager(sim::Fault::no_eeprom);
    std::array<std::string, 25> screen_before;
    std::array<uint8_t, ARRAY_SIZE> carried {};
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(record.address[1].pn, "2004555", 7);
        // Alternating 0 and 1 is a pattern that clearing the array, or filling it with one value,
        // could not leave in place.
        for (int i = 0; i < ARRAY_SIZE; ++i) buffers.rarray3[i] = static_cast<uint8_t>(i & 1);
        std::memcpy(carried.data(), buffers.rarray3.data(), ARRAY_SIZE);
        type({BIOS_UP});
    });
    then([&] {
        // Rows 1 to 23 are kept and row 24 is left out, as the message line is meant to change.
        // The picture is taken in a step of its own, after the cursor key has been handled and
        // just before F2.
        for (int r = 1; r <= 23; ++r) screen_before[r - 1] = row(r);
        type({BIOS_F2});
    });
    then([&] {
        const std::string line = message_line();
        EXPECT_EQ(line.substr(0, message(3).size() + 5), message(3) + "fail!") << line;
        EXPECT_NE(line.find("no answer from the EEPROM"), std::string::npos) << line;
        const int col = 2 + static_cast<int>(message(3).size());
        EXPECT_EQ(cell_buffer().cell(col, 24).attr, 0x07) << "colour 2, as a write's result";
        EXPECT_EQ(editor.commode, COM_RESULT);
        EXPECT_EQ(std::string(record.address[1].pn), "2004555");
        EXPECT_EQ(std::memcmp(buffers.rarray3.data(), carried.data(), ARRAY_SIZE), 0);
        EXPECT_EQ(record.wri_format, 0);
        for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(r), screen_before[r - 1]) << "row " << r;
        type({BIOS_SPACE});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(editor.work, WORK_NAVIGATION);
    });
    EXPECT_FALSE(run());
}

// A pager that answers but holds no configuration is a failed read, not a
// page of "?????": the operator's edits, the carried bits and the screen stay.
struct EmptyPagerCase {
    const char* name;
    sim::Fault fault;
    bool written_first;   // the defaults written to it (by a working decoder) before
    const char* reason;
};

class EmptyPager : public Session, public ::testing::WithParamInterface<EmptyPagerCase> {};

// Unlike a read that gets no answer, here the data does arrive and is then refused. So the read
// buffers are checked too: what was read must not replace what they held.
TEST_P(EmptyPager, ReadFailsWithTheReasonAndKeepsTheEdits)
{
    const EmptyPagerCase& c = GetParam();
    start_pager(c.fault);
    // Writing with F1 could not prepare this pager, since a write through a dead decoder ends in
    // "fail!". Instead the defaults go to a file and the simulated pager loads that as its state.
    // The program state is then reset, so that the session starts as if nothing had been saved.
    if (c.written_first) {
        ASSERT_EQ(save_config_file("HELD.CFG"), 1);
        std::string error;
        ASSERT_TRUE(pager_->load_state("HELD.CFG", error)) << error;
        reset_program_state();
    }
    std::array<std::string, 23> screen_before;
    Buffers buffers_before;
    then([&] {
        std::memcpy(record.address[1].pn, "2004555", 7);
        for (int i = 0; i < ARRAY_SIZE; ++i) buffers.rarray3[i] = static_cast<uint8_t>(i & 1);
        // The address was changed behind the screen's back, so the page is drawn again and the
        // cursor put back. Otherwise the rows kept below would not show the edit.
        dispconfig();
        locate();
        // The copy is taken after the pattern is in rarray3; taken earlier, it would differ from
        // the buffers even when the read changes nothing.
        buffers_before = buffers;
        for (int r = 1; r <= 23; ++r) screen_before[r - 1] = row(r);
        type({BIOS_F2});
    });
    then([&] {
        const std::string line = message_line();
        EXPECT_EQ(line.substr(0, message(3).size() + 5), message(3) + "fail!") << line;
        // The 6 is the five characters of "fail!" and the space after them.
        EXPECT_EQ(line.substr(message(3).size() + 6, std::strlen(c.reason)), c.reason) << line;
        EXPECT_EQ(editor.commode, COM_RESULT);
        EXPECT_EQ(std::string(record.address[1].pn), "2004555");
        EXPECT_EQ(std::string(record.address[0].pn), "2004000");
        EXPECT_EQ(record.address[0].msgtype, 0) << "address 1 stays a private call";
        EXPECT_TRUE(buffers.databufin == buffers_before.databufin) << "the read buffers stay";
        EXPECT_TRUE(buffers.rarray1 == buffers_before.rarray1);
        EXPECT_TRUE(buffers.rarray3 == buffers_before.rarray3) << "the carried bits stay";
        for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(r), screen_before[r - 1]) << "row " << r;
        type({BIOS_SPACE});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(editor.work, WORK_NAVIGATION);
    });
    EXPECT_FALSE(run());
}

// The first pager is blank because nothing has been written to it, so the byte checked still reads
// 0xFF. The second has a good EEPROM and passes that check, but its decoder gives back address 1
// as 0000000, which is the second way to be refused.
INSTANTIATE_TEST_SUITE_P(
    NoConfiguration, EmptyPager,
    ::testing::Values(EmptyPagerCase{"blank_eeprom", sim::Fault::write_protect, false,
                                     "the pager holds no configuration: byte 240 is 0xFF"},
                      EmptyPagerCase{"dead_decoder", sim::Fault::dead_decoder, true,
                                     "address 1 0000000 is not valid: is the decoder dead?"}),
    [](const ::testing::TestParamInfo<EmptyPagerCase>& info) { return std::string(info.param.name); });

// Calls read_holds_configuration() directly on prepared buffers, without a key loop, because F1
// refuses two equal addresses and so could not bring a pager into this state.
TEST_F(CommandSession, AReadOfEqualAddressesNamesThemAndBlamesNoDecoder)
{
    // A pager that answers with the marker and two equal addresses holds a
    // configuration this program would not write; its decoder works.
    Record clashing;
    // Address 1 of a new Record is 2004000 by default, so setting address 2 to the same number is
    // enough for the clash.
    std::memcpy(clashing.address[1].pn, "2004000", 7);
    Image unused{};
    // The encoder reports the clash but fills the arrays all the same. The test needs both: the
    // reason checked below quotes the two numbers decoded from them.
    ASSERT_EQ(encode(clashing, buffers.rarray3, unused, buffers.rarray1, buffers.rarray2, buffers.rarray3),
              ENC_SAME_ADDRESS);
    // Without the marker the check would stop at "holds no configuration" and never come to the
    // addresses.
    buffers.databufin[IMG_MARKER] = IMG_MARKER_VALUE;
    // The operator's record gets a number that is in neither the defaults nor the buffers, so
    // overwriting it with decoded values would show. Both copies are taken after all this is set
    // up.
    std::memcpy(record.address[2].pn, "2004555", 7);
    const Record record_before = record;
    const Buffers buffers_before = buffers;

    const Failure held = read_holds_configuration();
    EXPECT_EQ(held.status, EXIT_PAGER_FAILED);
    EXPECT_STREQ(held.reason, "address 1 2004000 clashes with address 2 2004000");
    EXPECT_EQ(std::memcmp(&record, &record_before, sizeof record), 0) << "the operator's record stays";
    EXPECT_TRUE(buffers.databufin == buffers_before.databufin && buffers.rarray1 == buffers_before.rarray1 &&
                buffers.databufout == buffers_before.databufout && buffers.warray3 == buffers_before.warray3)
        << "no buffer changes";
}

// F1 first gives the pager a complete configuration, then three bytes of its EEPROM are changed
// behind the program's back. What the screen shows after F2 can therefore come only from the read.
TEST_F(CommandSession, ReadOnPageTwoShowsWhatWasReadThere)
{
    // A pager that holds the defaults with another hello message and INCRE2.
    type({BIOS_F1});
    then([&] {
        auto image = pager_->eeprom();
        // Two characters of the hello message are replaced and the third keeps its default 0x52,
        // so the field reads 414252 in hex. Byte 67 holds the write format, and 2 is INCRE2.
        image[0] = 0x41;
        image[1] = 0x42;
        image[67] = 2;
        pager_->set_eeprom(image);
        std::memset(record.address[0].pn, '0', 7);   // the record forgets what it wrote
        // The space closes the result of the write before the page is turned.
        type({BIOS_SPACE, BIOS_PGDN, BIOS_F2});
    });
    then([&] {
        EXPECT_EQ(text_at(23, 4, 6), "414252");
        EXPECT_EQ(text_at(23, 13, 6), "INCRE2");
        EXPECT_EQ(text_at(3, 4, 19), "Hello   message   :") << "page 2 stays";
        EXPECT_EQ(cursor_col(), 23);
        EXPECT_EQ(cursor_row(), 4);
        EXPECT_EQ(std::string(record.address[0].pn), "2004000") << "page 1's values are read too";
        // A read that succeeds leaves no result waiting for a key: the menu line is back at once.
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(editor.work, 0);
        // An incrementing format read back takes the addresses read as references.
        EXPECT_EQ(std::string(numbering.fix_pub_addr1, 7), "2004008");
    });
    EXPECT_FALSE(run());
}

// The question takes exactly two key codes as yes, and any other key tried here means no, Enter
// and a second Esc among them. The last one, 0x2C59, has the character of BIOS_Y but another scan
// code, so comparing the character alone would end the program wrongly.
TEST_F(CommandSession, ExitAnswersYesOnlyToY)
{
    const uint16_t no_keys[] = {ascii_key_code('N'), ascii_key_code('n'), BIOS_ENTER, BIOS_ESC, 0x2C59 /* 'Y' char, Z scan */};
    for (uint16_t no : no_keys) {
        start_pager(sim::Fault::none);
        type({BIOS_ESC});
        then([&] {
            EXPECT_EQ(message_line().substr(0, message(2).size()), message(2));
            type({no});
        });
        // After a no the command is dropped and the editor is back in navigation, where work is 0.
        then([&] { EXPECT_EQ(editor.work, 0) << std::hex << no; });
        EXPECT_FALSE(run()) << "key " << std::hex << no << " must not end the program";
    }
    // Here run() must return true, which means the program ended by itself before the script did.
    for (uint16_t yes : {BIOS_Y, BIOS_y}) {
        start_pager(sim::Fault::none);
        type({BIOS_ESC, yes});
        EXPECT_TRUE(run());
        EXPECT_EQ(editor.commode, 255);
        // The cable ends idle: RESET released, decoder lines at rest.
        EXPECT_EQ(pager_->read(PORT_DATA) & 0xF9, 0xB7 & 0xF9);
        // Bit 2 of the control port must be low. The comparison of the data port above leaves out
        // bits 1 and 2, so what it expects is 0xB7 & 0xF9, which is 0xB1.
        EXPECT_EQ(pager_->read(PORT_CONTROL) & 0x04, 0);
    }
}

// Index 11 is mail drop 12, whose length of 16 is cut to 12. The answer Y both corrects the record
// and goes on with the write, with no second F1. The EEPROM byte for it is 79 + 2 * 11 = 101 and
// holds 0x80 | 12 = 0x8C, so the corrected length is what was sent.
TEST_F(CommandSession, WriteWithTooLongDropsAsksAndCorrectsOnYes)
{
    type({BIOS_DOWN});   // any key, to reach the checkpoint after start-up
    then([&] {
        std::memcpy(record.pubbox[11].length, "16", 2);   // as a read or a load can leave it
        type({BIOS_UP, BIOS_F1});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(16).size()), message(16));
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_EQ(std::string(record.pubbox[11].length), "12");
        EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
        EXPECT_EQ(pager_->eeprom()[79 + 2 * 11], 0x80 | 12);
    });
    EXPECT_FALSE(run());
}

// A no changes neither side: the length stays 16 in the record and the pager stays blank. The
// operator is back at the menu and can mend the drop by hand.
TEST_F(CommandSession, WriteWithTooLongDropsAbandonsOnNo)
{
    // The key has no meaning of its own here; the Up typed in the step takes the cursor back.
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(record.pubbox[11].length, "16", 2);
        type({BIOS_UP, BIOS_F1, ascii_key_code('N')});
    });
    then([&] {
        EXPECT_EQ(std::string(record.pubbox[11].length), "16");
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(pager_->eeprom()[0], 0xFF) << "nothing written";
        EXPECT_EQ(editor.work, 0);
    });
    EXPECT_FALSE(run());
}

// Saving asks with message 17 where writing asks with 16. After Y the command goes on to its next
// stage, the file name, where Esc gives up the save but the corrected length stays.
TEST_F(CommandSession, SaveWithTooLongDropsAsksAndCorrectsOnYes)
{
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(record.pubbox[11].length, "16", 2);
        type({BIOS_UP, BIOS_F3});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(17).size()), message(17));
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_EQ(std::string(record.pubbox[11].length), "12");
        EXPECT_EQ(message_line().substr(0, message(7).size()), message(7)) << "the name is asked for";
        EXPECT_EQ(editor.commode, 7);
        type({BIOS_ESC});
    });
    then([&] { EXPECT_EQ(editor.work, 0); });
    EXPECT_FALSE(run());
}

// Enter counts as no, as it does for the exit question, so pressing it without reading cannot
// change the lengths.
TEST_F(CommandSession, SaveWithTooLongDropsAbandonsOnNo)
{
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(record.pubbox[11].length, "16", 2);
        type({BIOS_UP, BIOS_F3, BIOS_ENTER});
    });
    then([&] {
        EXPECT_EQ(std::string(record.pubbox[11].length), "16");
        EXPECT_EQ(editor.work, 0);
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
    });
    EXPECT_FALSE(run());
}

// Addresses 24 apart typed in NORMAL, then INCRE1 chosen on page 2 and back
// to page 1, where only address 1 is reached.
void choose_incre1(ScriptedKeys& keys)
{
    // The distance of 24 keeps the batch free of clashes: with the reference 2004024 address 2
    // runs from 2004017 to 2004024, well clear of address 1 starting at 2004000. The digits must
    // come before the format is chosen, since the references are taken from the addresses at that
    // moment.
    for (const char* a : {"2004000", "2004024", "2004048", "2004072"}) {
        for (const char* c = a; *c; ++c) keys.push(ascii_key_code(*c));
    }
    keys.push(BIOS_PGDN);
    // hello 1 -> hello 2 -> enable -> disable -> repeat alert -> display format -> write format
    for (int i = 0; i < 6; ++i) keys.push(BIOS_DOWN);
    keys.push(BIOS_SPACE);  // NORMAL -> INCRE1, which takes the references
    // F1 is expected to show the next addresses, which stand on page 1.
    keys.push(BIOS_PGUP);
}

// A note (here a state file that cannot be saved) follows the result on the
// message line in every write format; in an incrementing one the page
// shows the next pager's addresses untouched by it.
TEST_F(CommandSession, ANoteFollowsTheResultInEveryWriteFormat)
{
    struct Case {
        const char* format;
        uint8_t wri_format;
        const char* result;         // after " Verifying..."
        const char* address1_shown; // row 5 from column 17
    };
    // The incrementing formats name the address just written after "ok!", while the page already
    // shows the next one. So in one picture the line says 2004000 and row 5 says 2004001.
    const Case cases[] = {
        {"NORMAL", 0, "ok! (state file not saved: ", "2004000"},
        {"INCRE1", 1, "ok! 2004000 (state file not saved: ", "2004001"},
        {"INCRE2", 2, "ok! 2004000 (state file not saved: ", "2004001"},
    };
    for (const Case& c : cases) {
        start_pager(sim::Fault::none);
        // The directory does not exist, so saving the state fails, while the write to the
        // simulated pager itself succeeds.
        pager_->set_state_file(dir_ + "/gone/pager.bin");
        then([&] {
            const char* numbers[] = {"2004000", "2004024", "2004048", "2004072"};
            for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
            record.wri_format = c.wri_format;
            get_init_frame();   // as choosing the format takes the references
            dispconfig();
            type({BIOS_F1});
        });
        then([&] {
            const std::string line = message_line();
            const std::string result = message(5) + c.result;
            EXPECT_EQ(line.substr(0, result.size()), result) << c.format << ": " << line;
            EXPECT_EQ(text_at(17, 5, 7), c.address1_shown) << c.format << ": " << row(5);
            EXPECT_EQ(row(5).find("state file"), std::string::npos) << c.format << ": " << row(5);
        });
        EXPECT_FALSE(run()) << c.format;
    }
}

// Traces two pagers. Address 1 goes 2004000, 2004001, 2004002. Address 2 goes from its reference
// 2004024 to 2004024 - 8 + 1 = 2004017, then to 2004018; address 4 in the same way from 2004072 to
// 2004065 and 2004066.
TEST_F(CommandSession, BatchWriteAdvancesTheAddressesAfterOk)
{
    choose_incre1(keys_);
    then([&] {
        ASSERT_EQ(record.wri_format, 1);
        type({BIOS_F1});
    });
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        // Each follower steps within the block of eight that ends at its reference.
        EXPECT_EQ(std::string(record.address[0].pn), "2004001");
        EXPECT_EQ(std::string(record.address[1].pn), "2004017");
        EXPECT_EQ(std::string(record.address[2].pn), "2004041");
        EXPECT_EQ(std::string(record.address[3].pn), "2004065");
        // The record and the screen are checked separately, as the new numbers must also be drawn
        // while the result is still shown.
        EXPECT_EQ(text_at(17, 5, 7), "2004001");
        EXPECT_EQ(text_at(65, 5, 7), "2004065");
        EXPECT_EQ(cursor_col(), 17);
        type({BIOS_SPACE, BIOS_F1});
    });
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        EXPECT_EQ(std::string(record.address[0].pn), "2004002");
        EXPECT_EQ(std::string(record.address[1].pn), "2004018");
        EXPECT_EQ(std::string(record.address[3].pn), "2004066");
    });
    EXPECT_FALSE(run());
}

// The addresses may step only after a write that verified. If they moved on a failure, the number
// meant for this pager would be skipped in the batch.
TEST_F(CommandSession, BatchWriteThatFailsKeepsTheAddresses)
{
    start_pager(sim::Fault::write_protect);
    choose_incre1(keys_);
    type({BIOS_F1});
    then([&] {
        EXPECT_NE(message_line().find("fail!"), std::string::npos) << message_line();
        EXPECT_EQ(std::string(record.address[0].pn), "2004000");
        EXPECT_EQ(std::string(record.address[3].pn), "2004072");
    });
    EXPECT_FALSE(run());
}

struct FaultReason {
    sim::Fault fault;
    const char* reason;   // what the message line says after "fail!"
};

// Printed into the test list, so it must not show the text's address.
void PrintTo(const FaultReason& c, std::ostream* out) { *out << sim::fault_name(c.fault); }

class FaultyPager : public Session, public ::testing::WithParamInterface<FaultReason> {};

// Whatever the fault, "ok!" must not appear anywhere on the line. Row 25 is kept beforehand
// because a reason too long for the line would spill into it.
TEST_P(FaultyPager, NeverEndsAWriteInOkAndSaysWhy)
{
    start_pager(GetParam().fault);
    std::string frame_row;
    then([&] {
        frame_row = row(25);
        type({BIOS_F1});
    });
    then([&] {
        const std::string line = message_line();
        // Without power no write is begun, so there is no "fail!" with a reason but message 14 by
        // itself, and the reason in the table is empty.
        if (GetParam().fault == sim::Fault::unpowered) {
            EXPECT_EQ(line.substr(0, message(14).size()), message(14));
        } else {
            const std::string result = message(5) + "fail! " + GetParam().reason;
            EXPECT_EQ(line.substr(0, result.size()), result) << line;
        }
        EXPECT_EQ(line.find("ok!"), std::string::npos) << line;
        EXPECT_EQ(row(25), frame_row) << "the reason never wraps";
        EXPECT_EQ(row(24)[78], '\xBA') << "nor runs into the frame";
    });
    EXPECT_FALSE(run());
}

// Each reason shows how far the write came: no answer at the control byte, or a value that reads
// back differently. For the stuck bit 0x91 comes back as 0x93, so bit 1 is the one that stays set.
INSTANTIATE_TEST_SUITE_P(AllFaults, FaultyPager,
                         ::testing::Values(FaultReason{sim::Fault::unpowered, ""},
                                           FaultReason{sim::Fault::no_eeprom, "no answer from the EEPROM (control byte)"},
                                           FaultReason{sim::Fault::write_protect, "hello line 1 character 1: written 54, read FF"},
                                           FaultReason{sim::Fault::stuck_bit, "EEPROM byte 0x64 written 0x91 read 0x93"},
                                           FaultReason{sim::Fault::slow_eeprom, "EEPROM control byte of group 1 not acknowledged"},
                                           FaultReason{sim::Fault::dead_decoder, "address 1 PN: written 2004000, read 0000000"}),
                         [](const ::testing::TestParamInfo<FaultReason>& info) {
                             // Fault names contain hyphens, which GoogleTest does not allow in the
                             // name of a test.
                             std::string name(sim::fault_name(info.param.fault));
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

// The addresses a pager holds, decoded from its memory; the record is left as it was.
std::array<std::string, 4> addresses_held_by(const sim::VirtualPager& pager)
{
    // The decoding works on the program's globals, so the addresses in the record are put aside
    // and restored. The read buffers are not: they hold this pager's data afterwards.
    Structaddr kept[4];
    std::memcpy(kept, record.address, sizeof kept);
    std::memcpy(buffers.databufin.data(), pager.eeprom().data(), IMAGE_SIZE);
    uint8_t* arrays[] = {buffers.rarray1.data(), buffers.rarray2.data(), buffers.rarray3.data()};
    for (int n = 1; n <= 3; ++n) std::memcpy(arrays[n - 1], pager.decoder_array(n).data(), ARRAY_SIZE);
    conv_databufin();
    std::array<std::string, 4> held;
    // The strings must be copied before the record's own addresses are put back.
    for (int a = 0; a < 4; ++a) held[a] = record.address[a].pn;
    std::memcpy(record.address, kept, sizeof kept);
    return held;
}

// A file that cannot be opened gives an empty list, the same as an empty file, so empty() covers
// both in the tests that expect nothing logged.
std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Closes the log even when an assertion has left the test early, so that it does not stay open for
// the next one. On the normal path the test has closed it already, so close_log() must accept
// being called twice.
class LoggedBatch : public Session {
protected:
    void TearDown() override
    {
        close_log();
        Session::TearDown();
    }
};

// Compares the log with what each pager really holds, decoded from its memory, and not with what
// the record says, since the record has moved on to the next pager by then.
TEST_F(LoggedBatch, EveryPagerOfABatchIsLoggedWithTheAddressesItHolds)
{
    ASSERT_EQ(open_log("batch.csv"), 1) << log_error();
    set_log_cable("sim:pager.bin");
    choose_incre1(keys_);
    std::vector<std::array<std::string, 4>> held;
    for (int pager = 0; pager < 3; ++pager) {
        then([&] {
            // The address is taken before F1, as the write steps it. The inner step needs a copy
            // of it, because this local is gone when that step runs. The inner step must also run
            // before the next outer one, or F1 would be pressed while a result is still open.
            const std::string first = record.address[0].pn;
            type({BIOS_F1});
            then([&, first] {
                const std::string line = message_line();
                // The 11 characters are "ok! " and the seven digits of the address.
                EXPECT_EQ(line.substr(0, message(5).size() + 11), message(5) + "ok! " + first) << line;
                held.push_back(addresses_held_by(*pager_));
                EXPECT_EQ(held.back()[0], first);
                type({BIOS_SPACE});
            });
        });
    }
    EXPECT_FALSE(run());
    // Closed before it is read, so that all the lines are in the file.
    close_log();

    const auto lines = lines_of("batch.csv");
    // One heading and one line for each of the three pagers.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0] + "\n", LOG_HEADER);
    ASSERT_EQ(held.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        // Starts with a comma and is searched for within the line, because what comes before the
        // cable differs from run to run. The two commas after "ok" enclose an empty reason.
        const std::string expected = ",sim:pager.bin,write,ok,,INCRE1," + held[n][0] + ",1," + held[n][1] + ",1," +
                                     held[n][2] + ",1," + held[n][3] + ",1";
        EXPECT_NE(lines[n + 1].find(expected), std::string::npos) << lines[n + 1] << "\nwanted " << expected;
    }
    EXPECT_NE(held[0][0], held[1][0]) << "each pager got its own address";
}

// Both commands fail for the same cause and each must leave its own line. The write's line still
// carries the format and the addresses, as those are what it tried to write.
TEST_F(LoggedBatch, AFailedWriteAndAnUnansweredReadAreLoggedWithTheirReason)
{
    start_pager(sim::Fault::no_eeprom);
    ASSERT_EQ(open_log("faults.csv"), 1);
    type({BIOS_F1});
    then([&] { type({BIOS_SPACE, BIOS_F2}); });
    then([&] { type({BIOS_SPACE}); });
    EXPECT_FALSE(run());
    close_log();
    const auto lines = lines_of("faults.csv");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(",write,fail,no answer from the EEPROM (control byte),NORMAL,2004000,1,"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(",read,fail,no answer from the EEPROM"), std::string::npos) << lines[2];
}

// Nothing came from the pager or went to it: the line says what happened
// and leaves the columns that describe the pager empty, not the editor's.
TEST_F(LoggedBatch, NoPowerAndAFailedReadAreLoggedWithoutAddresses)
{
    struct Case {
        const char* name;
        sim::Fault fault;
        uint16_t key;
        const char* tail;
    };
    const Case cases[] = {
        {"write without power", sim::Fault::unpowered, BIOS_F1, ",write,no-power,,,,,,,,,,"},
        {"read without power", sim::Fault::unpowered, BIOS_F2, ",read,no-power,,,,,,,,,,"},
        {"read of a blank pager", sim::Fault::none, BIOS_F2,
         ",read,fail,the pager holds no configuration: byte 240 is 0xFF,,,,,,,,,"},
    };
    for (const Case& c : cases) {
        start_pager(c.fault);
        // Removed before each case, so that the two lines counted below, heading and entry, belong
        // to this case alone.
        std::filesystem::remove("empty.csv");
        ASSERT_EQ(open_log("empty.csv"), 1);
        type({c.key, BIOS_SPACE});
        EXPECT_FALSE(run()) << c.name;
        close_log();
        const auto lines = lines_of("empty.csv");
        ASSERT_EQ(lines.size(), 2u) << c.name;
        // The pager's columns empty, up to the order's that follow them.
        const std::string tail = std::string(c.tail) + ",";
        EXPECT_NE(lines[1].find(tail), std::string::npos) << c.name << ": " << lines[1];
    }
}

// An address error is found before the pager is touched, so it is no production event. Not even
// the heading is in the file: opening the log does not write it, the first entry does.
TEST_F(LoggedBatch, AnAddressErrorWritesNothingToThePagerOrTheLog)
{
    ASSERT_EQ(open_log("errors.csv"), 1);
    then([&] {
        std::memcpy(record.address[1].pn, record.address[0].pn, 7);   // two equal active addresses
        type({BIOS_F1});
    });
    then([&] { EXPECT_EQ(message_line().substr(0, message(13).size()), message(13)); });
    EXPECT_FALSE(run());
    close_log();
    EXPECT_TRUE(lines_of("errors.csv").empty());
    EXPECT_EQ(pager_->eeprom()[0], 0xFF) << "the pager is still blank";
}

// With no cable behind the ports F1, F2, and F1 with drops to correct, say
// so (never "no power": there is no battery to check), touch nothing and log
// nothing; the next key brings the menu back with the edits kept.
TEST_F(LoggedBatch, NoCableIsSaidAsSuchAndChangesNothing)
{
    struct Case {
        const char* name;
        uint16_t key;
        // Sets a length that would normally bring up the mail drop question. The missing cable
        // must be reported first, without asking and without correcting.
        bool drops_to_correct;
    };
    const Case cases[] = {{"F1", BIOS_F1, false}, {"F2", BIOS_F2, false}, {"F1 with drops to correct", BIOS_F1, true}};
    for (const Case& c : cases) {
        start_pager(sim::Fault::none);
        // Must come after start_pager(), which connects a simulated pager that this then takes
        // away.
        set_port_backend(nullptr);   // the program's own no-cable back end
        ASSERT_EQ(open_log("none.csv"), 1);
        then([&] {
            std::memcpy(record.address[0].pn, "1234568", 7);
            if (c.drops_to_correct) std::memcpy(record.pubbox[11].length, "16", 2);
            type({c.key});
        });
        then([&] {
            EXPECT_EQ(message_line().substr(0, message(MSG_NO_CABLE).size()), message(MSG_NO_CABLE)) << c.name;
            EXPECT_EQ(editor.commode, COM_RESULT) << c.name;
            type({BIOS_F4});   // any key closes it
        });
        then([&] {
            EXPECT_NE(editor.commode, COM_END) << c.name;
            EXPECT_EQ(editor.work, WORK_NAVIGATION) << c.name;
            EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start()) << c.name;
            EXPECT_EQ(std::string(record.address[0].pn), "1234568") << c.name;
            // The length is read as two characters with an explicit size; 08 is the default that
            // the other cases leave alone.
            EXPECT_EQ(std::string(record.pubbox[11].length, 2), c.drops_to_correct ? "16" : "08") << c.name;
        });
        EXPECT_FALSE(run()) << c.name;
        close_log();
        EXPECT_TRUE(lines_of("none.csv").empty()) << c.name;
    }
    EXPECT_LE(std::string(message_text(MSG_NO_CABLE)).size(), 75u) << "the message fits the line";
}

TEST_F(CommandSession, AStateFileThatCannotBeSavedIsShownAfterTheResult)
{
    pager_->set_state_file(dir_ + "/gone/pager.bin");
    type({BIOS_F1});
    then([&] {
        const std::string line = message_line();
        const std::string result = message(5) + "ok! (state file not saved: ";
        EXPECT_EQ(line.substr(0, result.size()), result) << line;
    });
    EXPECT_FALSE(run());
    // The failure is also counted, so it can be known after the session is over and the message
    // gone.
    EXPECT_EQ(cable_files_failed(), 1);
}

// A limit of 0 on the size of files makes each write that would enlarge a file fail, which stands
// in for a full disk. The log is opened first, so it is the writing of the line that fails and not
// the opening.
TEST_F(LoggedBatch, ALogThatCannotBeWrittenIsShownAfterTheResultWhichStands)
{
    ASSERT_EQ(open_log("full.csv"), 1);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when the limit is passed. Ignored, it lets the write
    // return an error that the program can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered; the hard one stays, and so the old value can be set again.
    struct rlimit none = old;
    none.rlim_cur = 0;   // no room at all: a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    type({BIOS_F1});
    then([&] {
        // Lifted before any check, because the limit holds for the whole process and would also
        // stop a test report written to a file.
        setrlimit(RLIMIT_FSIZE, &old);
        const std::string line = message_line();
        const std::string result = message(5) + "ok! (log full.csv not written: disk full)";
        EXPECT_EQ(line.substr(0, result.size()), result) << line;
    });
    EXPECT_FALSE(run());
    // Set once more in case the step above was not reached.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    // The simulated pager's EEPROM is in memory and not under the limit, so a log that fails must
    // not undo or hide a good write.
    for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(pager_->eeprom()[i], buffers.databufout[i]) << "written all the same";
}

}  // namespace
}  // namespace tvx::test
