// Address numbering: the text conversions, the references, following
// address 1 while it is typed and the advance after a good write (their
// painting is tested with field editing).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>

#include "model/model_setup.h"
#include "model/numbering.h"
#include "model/record.h"

namespace tvx::test {
namespace {

using tvx_test::set_pn;
using tvx_test::take_references_from;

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

class Numbering : public ::testing::Test {
protected:
    void SetUp() override
    {
        initram();
        reset_numbering();
    }
};

TEST_F(Numbering, ReferencesAreTheFramesAndNumbersOfTheAddresses)
{
    take_references_from("2004013", "2004026", "0000007", "2097143");
    EXPECT_EQ(numbering.frame0, 5);
    EXPECT_EQ(numbering.jump_frame1, 2);
    EXPECT_EQ(numbering.jump_frame2, 7);
    EXPECT_EQ(numbering.jump_frame3, 7);
    EXPECT_STREQ(numbering.fix_pub_addr1, "2004026");
    EXPECT_STREQ(numbering.fix_pub_addr2, "0000007");
    EXPECT_STREQ(numbering.fix_pub_addr3, "2097143");
}
TEST_F(Numbering, FollowingWithoutReferencesGivesNumbersTheEncoderRejects)
{
    // What typing gives when the references were never taken: 0 + frames
    // moved, in 32-bit arithmetic.
    record.wri_format = 2;
    set_pn(0, "2004005");
    update_pub_addr();
    EXPECT_STREQ(record.address[1].pn, "4967293");
    set_pn(0, "2004000");
    update_pub_addr();
    EXPECT_STREQ(record.address[1].pn, "0000000");
}

TEST_F(Numbering, GoodWritesInIncre2AdvanceAddressOneAndCycleAddressTwo)
{
    record.wri_format = 2;
    take_references_from("2004000", "2004024", "2004016", "2004008");
    const char* address1[] = {"2004001", "2004002", "2004003", "2004004", "2004005", "2004006",
                              "2004007", "2004008", "2004009", "2004010"};
    const char* address2[] = {"2004017", "2004018", "2004019", "2004020", "2004021", "2004022",
                              "2004023", "2004024", "2004017", "2004018"};
    for (size_t i = 0; i < std::size(address1); ++i) {
        EXPECT_EQ(update_all_addr(), 1) << "INCRE2: address 2 follows";
        EXPECT_STREQ(record.address[0].pn, address1[i]) << "write " << i + 1;
        EXPECT_STREQ(record.address[1].pn, address2[i]) << "write " << i + 1;
        EXPECT_STREQ(record.address[2].pn, "2004016");
        EXPECT_STREQ(record.address[3].pn, "2004008");
    }
}

TEST_F(Numbering, GoodWritesInIncre1AdvanceAllFour)
{
    record.wri_format = 1;
    take_references_from("2004006", "2004014", "2004021", "2004031");
    // Frames of the references: 6, 5, 7.
    EXPECT_EQ(update_all_addr(), 3) << "INCRE1: addresses 2-4 follow";
    EXPECT_STREQ(record.address[0].pn, "2004007");
    // Each starts on its reference, so each goes back to the bottom of its block.
    EXPECT_STREQ(record.address[1].pn, "2004007");
    EXPECT_STREQ(record.address[2].pn, "2004014");
    EXPECT_STREQ(record.address[3].pn, "2004024");
    update_all_addr();
    EXPECT_STREQ(record.address[1].pn, "2004008");
    EXPECT_STREQ(record.address[2].pn, "2004015");
    EXPECT_STREQ(record.address[3].pn, "2004025");
}

// The same batch on a record and references of its own: the steps are those
// of the incrementing format's own test above, and the program's record and
// numbering state never move.
TEST_F(Numbering, ABatchOnItsOwnRecordLeavesTheProgramsAlone)
{
    Record r;
    r.wri_format = 1;
    const char* start[] = {"2004006", "2004014", "2004021", "2004031"};
    for (int s = 0; s < 4; ++s) std::memcpy(r.address[s].pn, start[s], 8);
    tvx::Numbering n;
    get_init_frame(r, n);
    EXPECT_STREQ(n.fix_pub_addr2, "2004021");
    EXPECT_EQ(incrementing_format(r), 1);

    EXPECT_EQ(update_all_addr(r, n), 3);
    EXPECT_STREQ(r.address[0].pn, "2004007");
    EXPECT_STREQ(r.address[1].pn, "2004007");
    EXPECT_STREQ(r.address[2].pn, "2004014");
    EXPECT_STREQ(r.address[3].pn, "2004024");

    // Typing address 1 two frames on: the followers keep their frames relative to it.
    std::memcpy(r.address[0].pn, "2004016", 7);
    EXPECT_EQ(update_pub_addr(r, n), 3);
    EXPECT_EQ(n.current_frame, -6);
    EXPECT_STREQ(r.address[1].pn, "2004008");
    EXPECT_STREQ(r.address[2].pn, "2004015");
    EXPECT_STREQ(r.address[3].pn, "2004025");

    const Record defaults;
    EXPECT_EQ(std::memcmp(&record, &defaults, sizeof record), 0) << "the program's record is untouched";
    EXPECT_EQ(numbering.fix_pub_addr1[0], '\0') << "the program's references are untouched";
    EXPECT_EQ(incrementing_format(), 0);
}

TEST_F(Numbering, AnAdvanceIsNotValidated)
{
    record.wri_format = 2;
    take_references_from("2007663", "2007663", "2004016", "2004024");
    update_all_addr();
    EXPECT_STREQ(record.address[0].pn, "2007664") << "the encoder catches the excluded number at the next write";
    EXPECT_STREQ(record.address[1].pn, "2007656");
}
}  // namespace
}  // namespace tvx::test
