// Whole sessions through the key loop and the command flow: writing, reading,
// the address errors, no power, the mail drop question, exit, batch writing.
#include "session.h"

#include "model/encoder.h"
#include "screen/message.h"

namespace tvx::test {
namespace {

using namespace platform;

constexpr uint16_t BIOS_Y = 0x1559;
constexpr uint16_t BIOS_y = 0x1579;

std::string menu_line_start() { return " [SP] SELECT  [F1] WR PAGER"; }

// The message text as it stands at the start of the message line.
std::string message(uint8_t n) { return message_text(n); }

class CommandSession : public Session {};

TEST_F(CommandSession, WriteWithDefaultsVerifiesAndLeavesThePagerHoldingTheImage)
{
    type({BIOS_F1});
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(5).size() + 3), message(5) + "ok!");
        // Colour 2 for the result word, right after the message.
        const int col = 2 + static_cast<int>(message(5).size());
        EXPECT_EQ(cell_buffer().cell(col, 24).attr, 0x07);
        type({BIOS_SPACE});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(cursor_col(), 17);  // back on the first digit of address 1
        EXPECT_EQ(cursor_row(), 5);
    });
    EXPECT_FALSE(run());

    for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(pager_->eeprom()[i], databufout[i]) << "byte " << i;
    const uint8_t* written[] = {warray1, warray2, warray3};
    for (int n = 1; n <= 3; ++n) {
        for (int i = 0; i < ARRAY_SIZE; ++i) ASSERT_EQ(pager_->decoder_array(n)[i], written[n - 1][i]);
    }
    EXPECT_EQ(databufout[IMG_MARKER], 0xAA);
    EXPECT_EQ(std::string(address[0].pn), "2004000") << "NORMAL format never renumbers";
}

TEST_F(CommandSession, KeysTypedDuringTheWriteAreDroppedWhenVerifyingIsShown)
{
    type({BIOS_F1});
    keys_.push_typeahead(ascii_key_code('5'));
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        EXPECT_EQ(std::string(address[0].pn), "2004000");
    });
    EXPECT_FALSE(run());
}

struct AddressErrorCase {
    const char* addresses[4];
    uint8_t message;
    int address_index;   // where the cursor goes after a key
};

class AddressErrors : public Session, public ::testing::WithParamInterface<AddressErrorCase> {};

TEST_P(AddressErrors, BringPageOneTheMessageAndTheCursorOnTheAddress)
{
    const AddressErrorCase& c = GetParam();
    for (const char* a : c.addresses) type_text(a);
    type({BIOS_PGDN, BIOS_F1});   // from page 2: the error still shows page 1
    then([&] {
        EXPECT_EQ(text_at(3, 5, 13), "PN          :") << "page 1 is on the screen";
        EXPECT_EQ(message_line().substr(0, message(c.message).size()), message(c.message));
        for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(pager_->eeprom()[i], 0xFF) << "nothing written";
        type({BIOS_ENTER});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(cursor_col(), 17 + 16 * c.address_index);
        EXPECT_EQ(cursor_row(), 5);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(submode, c.address_index);
    });
    EXPECT_FALSE(run());
}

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
        AddressErrorCase{{"2004000", "2004008", "2004016", "2004025"}, 15, 2}));

TEST_F(CommandSession, NoPowerShowsItsMessageAndTheNextKeyEndsTheProgram)
{
    start_pager(sim::Fault::unpowered);
    type({BIOS_F1});
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(14).size()), message(14));
        EXPECT_EQ(commode, 11);
        type({BIOS_F4});   // any key at all
    });
    EXPECT_TRUE(run());
    EXPECT_EQ(commode, 255);
    EXPECT_EQ(row(5), std::string(80, ' ')) << "the screen is cleared";
}

TEST_F(CommandSession, ReadOnPageTwoShowsWhatWasReadThere)
{
    // A pager that holds the defaults with another hello message and INCRE2.
    type({BIOS_F1});
    then([&] {
        auto image = pager_->eeprom();
        image[0] = 0x41;
        image[1] = 0x42;
        image[67] = 2;
        pager_->set_eeprom(image);
        std::memset(address[0].pn, '0', 7);   // the record forgets what it wrote
        type({BIOS_SPACE, BIOS_PGDN, BIOS_F2});
    });
    then([&] {
        EXPECT_EQ(text_at(23, 4, 6), "414252");
        EXPECT_EQ(text_at(23, 13, 6), "INCRE2");
        EXPECT_EQ(text_at(3, 4, 19), "Hello   message   :") << "page 2 stays";
        EXPECT_EQ(cursor_col(), 23);
        EXPECT_EQ(cursor_row(), 4);
        EXPECT_EQ(std::string(address[0].pn), "2004000") << "page 1's values are read too";
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(work, 0);
        // An incrementing format read back takes the addresses read as references.
        EXPECT_EQ(std::string(fix_pub_addr1, 7), "2004008");
    });
    EXPECT_FALSE(run());
}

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
        then([&] { EXPECT_EQ(work, 0) << std::hex << no; });
        EXPECT_FALSE(run()) << "key " << std::hex << no << " must not end the program";
    }
    for (uint16_t yes : {BIOS_Y, BIOS_y}) {
        start_pager(sim::Fault::none);
        type({BIOS_ESC, yes});
        EXPECT_TRUE(run());
        EXPECT_EQ(commode, 255);
        // The cable ends idle: RESET released, decoder lines at rest.
        EXPECT_EQ(pager_->read(PORT_DATA) & 0xF9, 0xB7 & 0xF9);
        EXPECT_EQ(pager_->read(PORT_CONTROL) & 0x04, 0);
    }
}

TEST_F(CommandSession, WriteWithTooLongDropsAsksAndCorrectsOnYes)
{
    type({BIOS_DOWN});   // any key, to reach the checkpoint after start-up
    then([&] {
        std::memcpy(pubbox[11].length, "16", 2);   // as a read or a load can leave it
        type({BIOS_UP, BIOS_F1});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(16).size()), message(16));
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_EQ(std::string(pubbox[11].length), "12");
        EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
        EXPECT_EQ(pager_->eeprom()[79 + 2 * 11], 0x80 | 12);
    });
    EXPECT_FALSE(run());
}

TEST_F(CommandSession, WriteWithTooLongDropsAbandonsOnNo)
{
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(pubbox[11].length, "16", 2);
        type({BIOS_UP, BIOS_F1, ascii_key_code('N')});
    });
    then([&] {
        EXPECT_EQ(std::string(pubbox[11].length), "16");
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
        EXPECT_EQ(pager_->eeprom()[0], 0xFF) << "nothing written";
        EXPECT_EQ(work, 0);
    });
    EXPECT_FALSE(run());
}

TEST_F(CommandSession, SaveWithTooLongDropsAsksAndCorrectsOnYes)
{
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(pubbox[11].length, "16", 2);
        type({BIOS_UP, BIOS_F3});
    });
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(17).size()), message(17));
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_EQ(std::string(pubbox[11].length), "12");
        EXPECT_EQ(message_line().substr(0, message(7).size()), message(7)) << "the name is asked for";
        EXPECT_EQ(commode, 7);
        type({BIOS_ESC});
    });
    then([&] { EXPECT_EQ(work, 0); });
    EXPECT_FALSE(run());
}

TEST_F(CommandSession, SaveWithTooLongDropsAbandonsOnNo)
{
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(pubbox[11].length, "16", 2);
        type({BIOS_UP, BIOS_F3, BIOS_ENTER});
    });
    then([&] {
        EXPECT_EQ(std::string(pubbox[11].length), "16");
        EXPECT_EQ(work, 0);
        EXPECT_EQ(message_line().substr(0, menu_line_start().size()), menu_line_start());
    });
    EXPECT_FALSE(run());
}

// Addresses 24 apart typed in NORMAL, then INCRE1 chosen on page 2 and back
// to page 1, where only address 1 is reached.
void choose_incre1(ScriptedKeys& keys)
{
    for (const char* a : {"2004000", "2004024", "2004048", "2004072"}) {
        for (const char* c = a; *c; ++c) keys.push(ascii_key_code(*c));
    }
    keys.push(BIOS_PGDN);
    // hello 1 -> hello 2 -> enable -> disable -> repeat alert -> display format -> write format
    for (int i = 0; i < 6; ++i) keys.push(BIOS_DOWN);
    keys.push(BIOS_SPACE);  // NORMAL -> INCRE1, which takes the references
    keys.push(BIOS_PGUP);
}

TEST_F(CommandSession, BatchWriteAdvancesTheAddressesAfterOk)
{
    choose_incre1(keys_);
    then([&] {
        ASSERT_EQ(wri_format, 1);
        type({BIOS_F1});
    });
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        // Each follower steps within the block of eight that ends at its reference.
        EXPECT_EQ(std::string(address[0].pn), "2004001");
        EXPECT_EQ(std::string(address[1].pn), "2004017");
        EXPECT_EQ(std::string(address[2].pn), "2004041");
        EXPECT_EQ(std::string(address[3].pn), "2004065");
        EXPECT_EQ(text_at(17, 5, 7), "2004001");
        EXPECT_EQ(text_at(65, 5, 7), "2004065");
        EXPECT_EQ(cursor_col(), 17);
        type({BIOS_SPACE, BIOS_F1});
    });
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        EXPECT_EQ(std::string(address[0].pn), "2004002");
        EXPECT_EQ(std::string(address[1].pn), "2004018");
        EXPECT_EQ(std::string(address[3].pn), "2004066");
    });
    EXPECT_FALSE(run());
}

TEST_F(CommandSession, BatchWriteThatFailsKeepsTheAddresses)
{
    start_pager(sim::Fault::write_protect);
    choose_incre1(keys_);
    type({BIOS_F1});
    then([&] {
        EXPECT_NE(message_line().find("fail!"), std::string::npos) << message_line();
        EXPECT_EQ(std::string(address[0].pn), "2004000");
        EXPECT_EQ(std::string(address[3].pn), "2004072");
    });
    EXPECT_FALSE(run());
}

class FaultyPager : public Session, public ::testing::WithParamInterface<sim::Fault> {};

TEST_P(FaultyPager, NeverEndsAWriteInOk)
{
    start_pager(GetParam());
    // Byte 100 of the default image has bit 0 set already; give drop 11 a
    // start number with bit 0 clear so that a stuck bit shows.
    type({BIOS_DOWN});
    then([&] {
        std::memcpy(pubbox[0].length, "07", 2);
        type({BIOS_UP, BIOS_F1});
    });
    then([&] {
        const std::string line = message_line();
        if (GetParam() == sim::Fault::unpowered) {
            EXPECT_EQ(line.substr(0, message(14).size()), message(14));
        } else {
            EXPECT_NE(line.find("fail!"), std::string::npos) << line;
        }
        EXPECT_EQ(line.find("ok!"), std::string::npos) << line;
    });
    EXPECT_FALSE(run());
}

INSTANTIATE_TEST_SUITE_P(AllFaults, FaultyPager,
                         ::testing::Values(sim::Fault::unpowered, sim::Fault::no_eeprom, sim::Fault::write_protect,
                                           sim::Fault::stuck_bit, sim::Fault::slow_eeprom, sim::Fault::dead_decoder),
                         [](const ::testing::TestParamInfo<sim::Fault>& info) {
                             std::string name(sim::fault_name(info.param));
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

}  // namespace
}  // namespace tvx::test
