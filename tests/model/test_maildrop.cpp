// The mail drop rules: who may edit a drop, the check before a write or a
// save, and the automatic correction.
#include <string>

#include "model/encoder.h"
#include "model/image.h"
#include "model/maildrop.h"
#include "model/model_setup.h"
#include "model/record_fields.h"
#include "screen/screen_fixture.h"

namespace tvx::test {
namespace {

using tvx_test::set_drop;

// Gives all twelve drops the same length and flag, so a test can then change single drops with
// set_drop. The order matters: a set_drop made before this call would be overwritten.
void set_drops(const char* length, uint8_t active)
{
    for (int d = 0; d < PBOX_COUNT; ++d) set_drop(d, length, active);
}

// Tests that never call reset_program_state themselves, such as the totals test, count on the
// fixture starting them with twelve active drops of length 08.
class MailDrops : public ScreenTest {};

TEST_F(MailDrops, ADropMayBeEditedOnlyWhenItsOwnerIsPublicAndActive)
{
    struct Case {
        uint8_t msgtype, pnenable, expected;
    };
    // Only the value 1 in both fields permits editing. The cases with a 2 show that a nonzero
    // value is not enough.
    const Case cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {2, 1, 0}, {1, 2, 0}};
    for (uint8_t owner = 1; owner <= 3; ++owner) {
        for (const Case& c : cases) {
            // Without this reset the previous owner's changed fields would stay in the record, and
            // the expectation of 1 for the other owners' drops would fail.
            reset_program_state();
            record.address[owner].msgtype = c.msgtype;
            record.address[owner].pnenable = c.pnenable;
            for (uint8_t d = 0; d < 12; ++d) {
                // Four consecutive drops share an owner, and address index 0 is skipped. Drop
                // index 5 gives 5 / 4 + 1 = 2, so it answers to record.address[2].
                const uint8_t want = d / 4 + 1 == owner ? c.expected : 1;
                EXPECT_EQ(det_pubadr(d), want) << "address " << owner + 1 << " type " << int{c.msgtype} << " active "
                                              << int{c.pnenable} << ", drop index " << int{d};
            }
        }
    }
    // Address 1 owns no drop: its state never matters.
    reset_program_state();
    record.address[0].msgtype = 0;
    record.address[0].pnenable = 0;
    EXPECT_EQ(det_pubadr(0), 1);
    // Valid drop indexes end at 11; anything beyond is answered with 0, not editable.
    for (uint8_t s : {12, 13, 255}) {
        EXPECT_EQ(det_pubadr(s), 0) << "no drop " << int{s};
    }
}

// The submode is the drop index under the cursor, and 12 stands for no drop. The setup runs on a
// freshly reset record, so it states only the differences from the defaults.
struct CheckCase {
    const char* name;
    void (*setup)();
    uint8_t submode;
    uint8_t expected;
};

// Two rules are checked: no 00 length under the cursor or in an active drop, and a total of at
// most 100 over the active drops.
TEST_F(MailDrops, CheckBeforeAWriteOrASave)
{
    // The defaults add up to 12 * 8 = 96. Drop 12 at 16 makes 88 + 16 = 104 and is refused, while
    // 12 makes exactly 100 and passes. Twelve damaged lengths of 109 make 1308, which an eight-bit
    // total would wrap to 28 and wrongly accept.
    const CheckCase cases[] = {
        {"defaults, cursor on address 1", [] {}, 0, 1},
        {"defaults, cursor on drop 12", [] {}, 11, 1},
        {"defaults, cursor on address 4", [] {}, 3, 1},
        {"length 00 under the cursor, drop active", [] { set_drop(6, "00", 1); }, 6, 0},
        {"length 00 under the cursor, drop inactive", [] { set_drop(4, "00", 0); }, 4, 0},
        {"length 00 elsewhere, inactive", [] { set_drop(4, "00", 0); }, 5, 1},
        // Only a file or a text setting gives one: the editor never lets an active drop be 00.
        {"length 00 elsewhere, active", [] { set_drop(9, "00", 1); }, 0, 0},
        {"length 00 elsewhere, active, no drop under the cursor", [] { set_drop(9, "00", 1); }, 12, 0},
        {"page 2 checks drop 1", [] { set_drop(0, "00", 1); }, 0, 0},
        {"all twelve active, 104", [] { set_drop(11, "16", 1); }, 0, 0},
        {"all twelve active, exactly 100", [] { set_drop(11, "12", 1); }, 0, 1},
        {"drop 1 inactive, drops 2-12 at 60: 660 still overruns the memory",
         [] {
             set_drops("60", 1);
             set_drop(0, "60", 0);
         },
         0, 0},
        {"over 100 only after an inactive drop",
         [] {
             // The drops before the inactive one add up to only 60. A sum that stopped there would
             // pass, so the check has to go on to the full 330.
             set_drops("30", 1);
             set_drop(2, "30", 0);
         },
         0, 0},
        {"inactive drops in between do not count",
         [] {
             // Four active drops of 25 make exactly 100; counting the eight inactive ones would
             // add 200.
             set_drops("25", 0);
             for (uint8_t d : {1, 4, 7, 10}) set_drop(d, "25", 1);
         },
         0, 1},
        {"over 100 with the first four drops active",
         [] {
             set_drops("30", 1);
             set_drop(4, "30", 0);
         },
         0, 0},
        {"damaged lengths past 99", [] { set_drops(":9", 1); }, 0, 0},
        {"no drop under the cursor", [] { set_drop(0, "00", 0); }, 12, 1},
    };
    for (const CheckCase& c : cases) {
        reset_program_state();
        c.setup();
        EXPECT_EQ(chk_pboxlength(c.submode), c.expected) << c.name;
    }
}

TEST_F(MailDrops, ACutToTheWholeLimitKeepsALengthEveryWriteTakes)
{
    // A damaged first drop of 105 alone is over the limit: the cut leaves it
    // the most its two digits hold, a value the check before a write accepts
    // and the pager's directory carries as it is.
    set_drops("05", 1);
    // A colon counts as ten tens, so this length reads as 10 * 10 + 5 = 105.
    set_drop(0, ":5", 1);   // damaged: 105
    correct_pboxlength(0);
    EXPECT_STREQ(record.pubbox[0].length, "99");
    EXPECT_EQ(chk_pboxlength(0), 1);
    FieldRef bad{};
    char why[160] = "";
    EXPECT_TRUE(check_record_values(record, bad, why, sizeof why)) << why;
    deflt5001warray3();
    // The assertion ends the test on failure, because the directory bytes below mean something
    // only after a successful conversion.
    ASSERT_EQ(conv_databufout(), ENC_OK);
    // The top bit of the directory byte carries the active flag and the low seven bits the length,
    // so this is 0xE3. The next drop's entry starts two bytes later.
    EXPECT_EQ(buffers.databufout[IMG_DIRECTORY], 0x80 | 99) << "active, length 99";
    EXPECT_EQ(buffers.databufout[IMG_DIRECTORY + 2], 0x05) << "drop 2 inactive, its length kept";
}

TEST_F(MailDrops, AStoredLengthIsAlwaysTwoDecimalDigits)
{
    struct Case {
        uint16_t value;
        const char* stored;
    };
    // Short values are padded with a zero and anything above 99 is stored as 99, so a third digit
    // never reaches the field.
    const Case cases[] = {{0, "00"}, {7, "07"}, {99, "99"}, {100, "99"}, {127, "99"}, {1000, "99"}};
    for (const Case& c : cases) {
        reset_program_state();
        set_pboxlength(3, c.value);
        EXPECT_STREQ(record.pubbox[3].length, c.stored) << c.value;
    }
}

struct CorrectionCase {
    const char* name;
    void (*setup)();
    uint8_t submode;
    const char* lengths;   // twelve two-digit lengths, space separated
    const char* active;    // twelve 0/1
};

// Active drops keep their length while the running total allows. The one that crosses 100 is cut
// to the room left, and the active ones after it become inactive with their lengths kept. With
// drop 1 inactive and the rest at 60, drop 2 keeps 60, drop 3 gets 40 and drops 4 to 12 go
// inactive.
TEST_F(MailDrops, CorrectionCutsTheActiveDropsToTheLimitInIndexOrder)
{
    const CorrectionCase cases[] = {
        {"drop 12 at 16 after eleven at 08", [] { set_drop(11, "16", 1); }, 0,
         "08 08 08 08 08 08 08 08 08 08 08 12", "111111111111"},
        {"a zero length under the cursor becomes 01", [] { set_drop(4, "00", 0); }, 4,
         "08 08 08 08 01 08 08 08 08 08 08 08", "111101111111"},
        {"an active drop at 00 away from the cursor becomes 01", [] { set_drop(9, "00", 1); }, 0,
         "08 08 08 08 08 08 08 08 08 01 08 08", "111111111111"},
        {"an inactive drop at 00 away from the cursor stays as it is", [] { set_drop(9, "00", 0); }, 0,
         "08 08 08 08 08 08 08 08 08 00 08 08", "111111111011"},
        {"no room left at all: that drop and the rest are made inactive",
         [] {
             // Ten drops of 10 use up the limit. Drop 11 would be cut to 00, which the check
             // refuses in an active drop, so it goes inactive and keeps its 05.
             set_drops("10", 1);
             set_drop(10, "05", 1);
         },
         0, "10 10 10 10 10 10 10 10 10 10 05 10", "111111111100"},
        {"cut in the middle, the rest inactive", [] { set_drops("30", 1); }, 0,
         "30 30 30 10 30 30 30 30 30 30 30 30", "111100000000"},
        {"an inactive drop is passed over and the cut falls on the next active ones",
         [] {
             // Drops 1, 3 and 4 take 90, which leaves 10 for drop 5.
             set_drops("30", 1);
             set_drop(1, "30", 0);
         },
         0, "30 30 30 30 10 30 30 30 30 30 30 30", "101110000000"},
        {"drop 1 inactive, drops 2-12 at 60",
         [] {
             set_drops("60", 1);
             set_drop(0, "60", 0);
         },
         0, "60 60 40 60 60 60 60 60 60 60 60 60", "011000000000"},
        {"active drops already within the limit around inactive ones are kept",
         [] {
             set_drops("40", 0);
             for (uint8_t d : {2, 9}) set_drop(d, "40", 1);
         },
         0, "40 40 40 40 40 40 40 40 40 40 40 40", "001000000100"},
        {"a single drop past 100 is cut to 99, the most its two digits hold",
         [] {
             set_drops("05", 1);
             set_drop(0, ":5", 1);
         },
         0, "99 05 05 05 05 05 05 05 05 05 05 05", "100000000000"},
    };
    for (const CorrectionCase& c : cases) {
        reset_program_state();
        c.setup();
        // The page is painted before the correction, so the text checks below can pass only if the
        // changed drops are painted again.
        show_page(0);
        editor.mode = 8;
        editor.submode = c.submode;
        // Starts at a nonzero digit so that the return to 0 expected below can be seen.
        editor.digit = 1;
        correct_pboxlength(editor.submode);
        show_corrected_drops();
        std::string lengths, active;
        for (uint8_t d = 0; d < 12; ++d) {
            lengths += std::string(record.pubbox[d].length, 2) + (d < 11 ? " " : "");
            active += static_cast<char>('0' + record.pubbox[d].active);
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
        EXPECT_EQ(active, c.active) << c.name;
        EXPECT_EQ(editor.mode, 8) << c.name;
        EXPECT_EQ(editor.submode, c.submode) << c.name;
        EXPECT_EQ(editor.digit, 0) << c.name;
        // The page shows the corrected values.
        for (uint8_t d = 0; d < 12; ++d) {
            // The drops stand three to a row, 19 columns and two lines apart. Drop index 4 is at
            // column 36, row 15, with its state on row 16.
            const int col = 17 + 19 * (d % 3), row = 13 + 2 * (d / 3);
            EXPECT_EQ(text_at(col, row, 2), std::string(record.pubbox[d].length, 2)) << c.name << " drop " << int{d};
            // ACTIVE is padded to eight characters so that it covers all of an earlier INACTIVE.
            EXPECT_EQ(text_at(col, row + 1, 8), record.pubbox[d].active ? "ACTIVE  " : "INACTIVE") << c.name;
        }
        if (c.submode < 12) {
            EXPECT_EQ(chk_pboxlength(c.submode), 1) << c.name << ": the corrected drops pass";
        }
    }
}

// Eleven drops of 08 leave 12 for the last one, so its 20 is cut while page 2 is showing.
TEST_F(MailDrops, CorrectionFromPageTwoRepaintsPageTwoAndKeepsThePosition)
{
    set_drop(11, "20", 1);
    show_page(10);
    editor.mode = 29;
    editor.submode = 0;
    correct_pboxlength(editor.submode);
    show_corrected_drops();
    EXPECT_STREQ(record.pubbox[11].length, "12");
    EXPECT_EQ(editor.mode, 29);
    EXPECT_EQ(text_at(3, 4, 19), "Hello   message   :") << "page 2 stays on the screen";
    EXPECT_EQ(text_at(23, 4, 4), "544F");
}

// The starting drop is itself made inactive, and a start of 12 or more changes nothing.
TEST_F(MailDrops, InactivatingFromADropToTheEnd)
{
    struct Case {
        uint8_t from;
        const char* active;
    };
    const Case cases[] = {{0, "000000000000"}, {5, "111110000000"}, {11, "111111111110"},
                          {12, "111111111111"}, {13, "111111111111"}, {255, "111111111111"}};
    for (const Case& c : cases) {
        reset_program_state();
        inact_hafterpbox(c.from);
        std::string active;
        for (const auto& drop : record.pubbox) active += static_cast<char>('0' + drop.active);
        EXPECT_EQ(active, c.active) << int{c.from};
        EXPECT_STREQ(record.pubbox[0].length, "08") << "lengths stay";
    }
}

TEST_F(MailDrops, LengthValuesAndTheOthersTotal)
{
    set_drop(0, "37", 1);
    set_drop(1, ":0", 1);   // damaged: counts 100
    set_drop(2, "99", 0);
    EXPECT_EQ(pboxlength_value(0), 37);
    EXPECT_EQ(pboxlength_value(1), 100);
    EXPECT_EQ(pboxlength_value(12), 0);
    // Drop 2 counts 100, drop 3 is inactive and adds nothing, and the nine remaining defaults add
    // 72, which makes 172.
    EXPECT_EQ(other_pboxlength(0), 100 + 9 * 8);
    EXPECT_EQ(other_pboxlength(2), 37 + 100 + 9 * 8) << "an inactive drop's own length is not counted";
    set_drops("??", 1);   // '?' is 0x3F: 15 tens and 15 units, 165 each
    EXPECT_EQ(other_pboxlength(0), 11 * 165) << "no wrap at 255";
}

TEST_F(MailDrops, TheRulesWorkOnTheRecordTheyAreGivenAndNoOther)
{
    Record r;
    // Copies just the two digits, so the terminator that the string comparison below needs stays
    // in place.
    for (auto& drop : r.pubbox) std::memcpy(drop.length, "30", 2);
    r.address[1].msgtype = 0;   // drops 1-4 no longer editable
    const Record before = record;

    EXPECT_EQ(chk_pboxlength(r, 0), 0);
    EXPECT_EQ(other_pboxlength(r, 0), 11 * 30);
    EXPECT_EQ(det_pubadr(r, 0), 0);
    EXPECT_EQ(det_pubadr(r, 4), 1);
    // The total of 360 is cut to 30, 30, 30 and 10. The correction changes drop 4 even though its
    // owner no longer permits editing, so it does not depend on det_pubadr.
    correct_pboxlength(r, 0);
    EXPECT_EQ(chk_pboxlength(r, 0), 1);
    EXPECT_STREQ(r.pubbox[3].length, "10");
    EXPECT_EQ(r.pubbox[4].active, 0);

    // Comparing the whole record also catches a stray write to fields other than the drops.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "the program's record is not touched";
    EXPECT_EQ(chk_pboxlength(0), 1) << "the program's drops still pass";
}

}  // namespace
}  // namespace tvx::test
