// Address numbering: the text conversions, the references, following
// address 1 while it is typed and the advance after a good write.
#include <string>
#include <vector>

#include "model/numbering.h"
#include "screen/screen_fixture.h"

namespace tvx::test {
namespace {

void set_pn(int s, const char* pn)
{
    std::memcpy(address[s].pn, pn, 8);
}

TEST(AddressText, ToNumberAndBack)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case cases[] = {{"2004000", 2004000}, {"0000008", 8}, {"0000000", 0}, {"9999999", 9999999}, {"2097143", 2097143}};
    for (const Case& c : cases) {
        EXPECT_EQ(asc_to_int(c.text), c.value) << c.text;
        char out[8] = "xxxxxxx";
        int_to_asc(c.value, out);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(AddressText, OnlyTheLowSevenDigitsAreWrittenAndNoTerminator)
{
    struct Case {
        uint32_t value;
        const char* text;
    };
    const Case cases[] = {{10000000, "0000000"}, {12345678, "2345678"}, {4294967295u, "4967295"}, {4294967293u, "4967293"}};
    for (const Case& c : cases) {
        char out[9] = "########";
        int_to_asc(c.value, out);
        EXPECT_EQ(std::string(out, 7), c.text) << c.value;
        EXPECT_EQ(out[7], '#') << "nothing written after the seventh digit";
    }
}

TEST(AddressText, EachCharacterCountsByItsLowFourBits)
{
    // The zero bytes of references never taken read as 0000000.
    const char zeros[8] = {};
    EXPECT_EQ(asc_to_int(zeros), 0u);
    EXPECT_EQ(asc_to_int("0:00000"), 1000000u);   // ':' is 0x3A: counts 10
    EXPECT_EQ(asc_to_int("12345678"), 1234567u) << "only seven characters are read";
}

class Numbering : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        show_page(0);
    }

    // References of a loaded file with address 1 = 2004000 and address 2 = 2004024.
    static void take_references_from(const char* a1, const char* a2, const char* a3, const char* a4)
    {
        set_pn(0, a1);
        set_pn(1, a2);
        set_pn(2, a3);
        set_pn(3, a4);
        get_init_frame();
    }

    static std::vector<std::string> shown_addresses()
    {
        std::vector<std::string> out;
        for (int s = 0; s < 4; ++s) out.push_back(text_at(17 + 16 * s, 5, 7));
        return out;
    }
};

TEST_F(Numbering, ReferencesAreTheFramesAndNumbersOfTheAddresses)
{
    take_references_from("2004013", "2004026", "0000007", "2097143");
    EXPECT_EQ(frame0, 5);
    EXPECT_EQ(jump_frame1, 2);
    EXPECT_EQ(jump_frame2, 7);
    EXPECT_EQ(jump_frame3, 7);
    EXPECT_STREQ(fix_pub_addr1, "2004026");
    EXPECT_STREQ(fix_pub_addr2, "0000007");
    EXPECT_STREQ(fix_pub_addr3, "2097143");
}

TEST_F(Numbering, TypingAddressOneMovesAddressTwoWithinItsBlock)
{
    wri_format = 2;
    take_references_from("2004000", "2004024", "2004016", "2004008");
    struct Case {
        const char* typed;
        const char* address2;
    };
    const Case cases[] = {
        {"2004013", "2004021"}, {"2004016", "2004024"}, {"2004001", "2004017"}, {"2004007", "2004023"},
        {"2004008", "2004024"}, {"1999999", "2004023"},
    };
    for (const Case& c : cases) {
        set_pn(0, c.typed);
        mode = 0;
        submode = 0;
        digit = 4;
        follow_address_one();
        EXPECT_STREQ(address[1].pn, c.address2) << c.typed;
        EXPECT_GE(current_frame, -7);
        EXPECT_LE(current_frame, 0);
        EXPECT_STREQ(address[2].pn, "2004016") << "INCRE2 leaves address 3";
        EXPECT_STREQ(address[3].pn, "2004008") << "INCRE2 leaves address 4";
        EXPECT_EQ(text_at(33, 5, 7), c.address2);
        EXPECT_EQ(attr_at(33, 5), ATTR_CYAN);
        EXPECT_EQ(text_at(49, 5, 7), "2004016") << "address 3 not repainted with a changed value";
        // Back on address 1 at the digit being typed.
        EXPECT_EQ(submode, 0);
        EXPECT_EQ(digit, 4);
        EXPECT_EQ(cursor(), std::make_pair(21, 5)) << c.typed;
    }
}

TEST_F(Numbering, InIncre1AllThreeFollow)
{
    wri_format = 1;
    take_references_from("2004002", "2004010", "2004023", "2004031");
    set_pn(0, "2004005");   // three frames on
    digit = 0;
    follow_address_one();
    // References of frames 2, 7, 7: each keeps its distance within its block.
    EXPECT_STREQ(address[1].pn, "2004005");
    EXPECT_STREQ(address[2].pn, "2004018");
    EXPECT_STREQ(address[3].pn, "2004026");
    EXPECT_EQ(shown_addresses(), (std::vector<std::string>{"2004000", "2004005", "2004018", "2004026"}))
        << "address 1 is the typist's to paint";
}

TEST_F(Numbering, FollowingWithoutReferencesGivesNumbersTheEncoderRejects)
{
    // What typing gives when the references were never taken: 0 + frames
    // moved, in 32-bit arithmetic.
    wri_format = 2;
    set_pn(0, "2004005");
    update_pub_addr();
    EXPECT_STREQ(address[1].pn, "4967293");
    set_pn(0, "2004000");
    update_pub_addr();
    EXPECT_STREQ(address[1].pn, "0000000");
}

TEST_F(Numbering, GoodWritesInIncre2AdvanceAddressOneAndCycleAddressTwo)
{
    wri_format = 2;
    take_references_from("2004000", "2004024", "2004016", "2004008");
    const char* address1[] = {"2004001", "2004002", "2004003", "2004004", "2004005", "2004006",
                              "2004007", "2004008", "2004009", "2004010"};
    const char* address2[] = {"2004017", "2004018", "2004019", "2004020", "2004021", "2004022",
                              "2004023", "2004024", "2004017", "2004018"};
    for (size_t i = 0; i < std::size(address1); ++i) {
        update_all_addr();
        EXPECT_STREQ(address[0].pn, address1[i]) << "write " << i + 1;
        EXPECT_STREQ(address[1].pn, address2[i]) << "write " << i + 1;
        EXPECT_STREQ(address[2].pn, "2004016");
        EXPECT_STREQ(address[3].pn, "2004008");
    }
}

TEST_F(Numbering, GoodWritesInIncre1AdvanceAllFour)
{
    wri_format = 1;
    take_references_from("2004006", "2004014", "2004021", "2004031");
    // Frames of the references: 6, 5, 7.
    update_all_addr();
    EXPECT_STREQ(address[0].pn, "2004007");
    // Each starts on its reference, so each goes back to the bottom of its block.
    EXPECT_STREQ(address[1].pn, "2004007");
    EXPECT_STREQ(address[2].pn, "2004014");
    EXPECT_STREQ(address[3].pn, "2004024");
    update_all_addr();
    EXPECT_STREQ(address[1].pn, "2004008");
    EXPECT_STREQ(address[2].pn, "2004015");
    EXPECT_STREQ(address[3].pn, "2004025");
}

TEST_F(Numbering, AnAdvanceIsNotValidated)
{
    wri_format = 2;
    take_references_from("2007663", "2007663", "2004016", "2004024");
    update_all_addr();
    EXPECT_STREQ(address[0].pn, "2007664") << "the encoder catches the excluded number at the next write";
    EXPECT_STREQ(address[1].pn, "2007656");
}

TEST_F(Numbering, AfterAnAdvanceTheCursorIsOnAddressOneWhateverItWasOn)
{
    struct From {
        uint8_t mode, submode, digit, format;
    };
    for (const From& f : {From{9, 7, 0, 1}, From{0, 3, 5, 2}, From{6, 2, 0, 1}, From{8, 11, 1, 2}}) {
        reset_editor_globals();
        show_page(0);
        wri_format = f.format;
        get_init_frame();
        mode = f.mode;
        submode = f.submode;
        digit = f.digit;
        con_set_attr(0x0E);
        show_advanced_addresses(update_all_addr());
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(submode, 0);
        EXPECT_EQ(digit, 0);
        EXPECT_EQ(cursor(), std::make_pair(17, 5));
        const int repainted = f.format == 1 ? 4 : 2;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(text_at(17 + 16 * s, 5, 7), std::string(address[s].pn)) << "address " << s + 1;
            if (s < repainted) {
                EXPECT_EQ(attr_at(17 + 16 * s, 5), ATTR_CYAN) << "address " << s + 1;
            }
        }
    }
}

TEST_F(Numbering, AnAdvanceFromPageTwoChangesTheRecordButNotTheScreen)
{
    // INCRE1 just selected on the write format field, or page 2 with no field.
    for (uint8_t from_mode : {uint8_t{17}, uint8_t{29}}) {
        reset_editor_globals();
        wri_format = 1;
        get_init_frame();
        show_page(10);
        mode = from_mode;
        con_goto(23, 13);
        std::vector<std::string> before;
        for (int r = 1; r <= 25; ++r) before.push_back(platform::cell_buffer().row_text(r));
        show_advanced_addresses(update_all_addr());
        EXPECT_STREQ(address[0].pn, "2004001");
        EXPECT_STREQ(address[3].pn, "2004017");
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(platform::cell_buffer().row_text(r), before[r - 1]) << "row " << r;
        EXPECT_EQ(mode, from_mode);
        EXPECT_EQ(cursor(), std::make_pair(23, 13));
    }
}

}  // namespace
}  // namespace tvx::test
