// The record's field table: the operator's names, value texts, setting a
// field from a text, the value check, which field owns a byte, and the
// encoder and decoder as functions of their inputs checked against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/record.h"
#include "model/record_fields.h"

namespace tvx {

// Test names and failure messages show a field by its name.
void PrintTo(const FieldRef& ref, std::ostream* os)
{
    // The name is composed in this local buffer and streamed before the function returns, so no
    // pointer to it outlives the call.
    char name[64];
    *os << field_name(ref, name, sizeof name);
}

}  // namespace tvx

namespace {

using namespace tvx;

// Turns the caller-buffer interface of field_name into a value. The characters are copied into the
// returned string before the local buffer goes away, so results can be kept and compared freely.
std::string name_of(FieldRef ref)
{
    char name[64];
    return field_name(ref, name, sizeof name);
}

// The counterpart of name_of for values: it reads the given record, not the program's, and returns
// the text as the field table words it. Most comparisons below go through it, so they test the
// shown text and not the stored byte.
std::string value_of(const Record& r, FieldRef ref)
{
    char text[64];
    return field_value_text(r, ref, text, sizeof text);
}

// Every instance of every field, in table order, listed from the rows
// themselves: what every_field() must give.
std::vector<FieldRef> instances_of_the_rows()
{
    std::vector<FieldRef> all;
    // This relies on the FieldId values running from 0 to FIELD_COUNT - 1 without gaps, in the
    // order of the rows.
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const auto id = static_cast<FieldId>(f);
        for (int s = 0; s < field_instances(id); ++s) all.push_back({id, static_cast<uint8_t>(s)});
    }
    return all;
}

// A test name from a text: letters and digits kept, everything else '_'.
std::string test_name(const std::string& text)
{
    std::string out;
    // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
    // which the UTF-8 bytes in some quoted cases give where char is signed. GoogleTest accepts no
    // other punctuation than '_' in such names.
    for (const char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
    return out;
}

// Compares raw bytes, so a change in any field counts, including the characters behind a text's
// terminator. This is what lets the tests below say that nothing else in a record moved.
bool same_record(const Record& a, const Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Indexes count from 0 while the names count from 1, so {pn, 1} is "Address 2 PN". An index past
// the last instance gives "?" instead of a name made up for it.
TEST(FieldNames, NameTheFieldsAsTheOperatorKnowsThem)
{
    EXPECT_EQ(name_of({FieldId::pn, 1}), "Address 2 PN");
    EXPECT_EQ(name_of({FieldId::msgtype, 0}), "Address 1 message type");
    EXPECT_EQ(name_of({FieldId::dispcallc, 3}), "Address 4 disp type C");
    EXPECT_EQ(name_of({FieldId::drop_length, 6}), "Mail drop 7 length");
    EXPECT_EQ(name_of({FieldId::drop_title, 11}), "Mail drop 12 title");
    EXPECT_EQ(name_of({FieldId::hellomsg1, 0}), "Hello line 1");
    EXPECT_EQ(name_of({FieldId::wri_format, 0}), "Write format");
    EXPECT_EQ(name_of({FieldId::contrast, 0}), "Lcd contrast");
    // The lower form changes the first letter and leaves the rest: "address 3 PN" keeps its
    // capitals. The check before a write opens its reasons with this form.
    char lower[64];
    EXPECT_STREQ(field_name_lower({FieldId::wri_format, 0}, lower, sizeof lower), "write format");
    EXPECT_STREQ(field_name_lower({FieldId::pn, 2}, lower, sizeof lower), "address 3 PN");
    EXPECT_EQ(name_of({FieldId::pn, 4}), "?") << "no fifth address";
}

// Compares the ready-made list with one built from the row count and the instances of each row.
// Vector equality covers order and length too, so a missing, doubled or misplaced entry fails.
TEST(FieldTable, EveryFieldListsEachInstanceOnceInTableOrder)
{
    const std::span<const FieldRef> listed = every_field();
    EXPECT_EQ(std::vector<FieldRef>(listed.begin(), listed.end()), instances_of_the_rows());
}

TEST(FieldNames, EveryNameFindsItsOwnInstanceAndNoOther)
{
    for (const FieldRef ref : every_field()) {
        // Index 99 belongs to no field, so a find_field that reports success without filling its
        // result cannot pass the comparison.
        FieldRef found{FieldId::pn, 99};
        ASSERT_TRUE(find_field(name_of(ref).c_str(), found)) << name_of(ref);
        EXPECT_EQ(found, ref) << name_of(ref) << " is the name of two fields";
    }
}

// Case is ignored, but spacing and completeness are not. The refused labels cover the empty text,
// a prefix, a blank at either end, numbers outside the instances, a part of another group and a
// name without its number.
TEST(FieldNames, ALabelIsFoundInEitherCaseAndOnlyWhole)
{
    FieldRef found{};
    ASSERT_TRUE(find_field("write FORMAT", found));
    EXPECT_EQ(found, (FieldRef{FieldId::wri_format, 0}));
    ASSERT_TRUE(find_field("mail drop 10 ACTIVE", found));
    EXPECT_EQ(found, (FieldRef{FieldId::drop_active, 9}));
    for (const char* unknown : {"", "Write", "Write format ", " Write format", "Address 5 PN", "Address 0 PN",
                                "Mail drop 13 length", "Address 1 length", "PN"}) {
        EXPECT_FALSE(find_field(unknown, found)) << '"' << unknown << '"';
    }
    // A null label is an ordinary refusal here, not a precondition the caller has to check.
    EXPECT_FALSE(find_field(nullptr, found));
}

TEST(FieldValues, ReadAsTheEditorShowsThemWithoutPadding)
{
    Record r;
    EXPECT_EQ(value_of(r, {FieldId::pn, 0}), "2004000");
    EXPECT_EQ(value_of(r, {FieldId::msgtype, 0}), "PRIVATE");
    EXPECT_EQ(value_of(r, {FieldId::msgtype, 1}), "PUBLIC");
    EXPECT_EQ(value_of(r, {FieldId::pnenable, 3}), "ACTIVE");
    EXPECT_EQ(value_of(r, {FieldId::drop_length, 0}), "08");
    EXPECT_EQ(value_of(r, {FieldId::drop_title, 9}), "4B4148416A313004");
    EXPECT_EQ(value_of(r, {FieldId::hellomsg2, 0}), "4573484A3D2020202020202004");
    EXPECT_EQ(value_of(r, {FieldId::recalltime, 0}), "60");
    EXPECT_EQ(value_of(r, {FieldId::alerttime, 0}), "8 times");
    EXPECT_EQ(value_of(r, {FieldId::contrast, 0}), "07");
    EXPECT_EQ(value_of(r, {FieldId::baudrate, 0}), "1200bps");
    EXPECT_EQ(value_of(r, {FieldId::subadr, 0}), "000");

    // Neither value has a row in its table. The text falls back to question marks, three for
    // recalltime as its texts are three wide, while field_number still gives the stored 9.
    r.wri_format = 9;
    r.recalltime = 255;
    EXPECT_EQ(value_of(r, {FieldId::wri_format, 0}), "??????") << "as the editor shows a value with no text";
    EXPECT_EQ(value_of(r, {FieldId::recalltime, 0}), "???");
    EXPECT_EQ(field_number(r, {FieldId::wri_format, 0}), 9u);
    EXPECT_EQ(field_number(r, {FieldId::pn, 1}), 2004008u);
}

TEST(FieldValues, AShortBufferGetsAsMuchAsFitsAndATerminator)
{
    Record r;
    // Five bytes hold four characters and the NUL, so the 40 digits of the hello line are cut to
    // "544F" and "Mail drop 7 length" to "Mail".
    char text[5];
    EXPECT_STREQ(field_value_text(r, {FieldId::hellomsg1, 0}, text, sizeof text), "544F");
    EXPECT_STREQ(field_name({FieldId::drop_length, 6}, text, sizeof text), "Mail");
}

// One row of the tables below: the text is set on a fresh default record in the field the label
// names. Exactly one of shown and why is given, and shown decides which branch of the test runs.
struct SetCase {
    const char* label;
    const char* text;
    const char* shown;   // the value text after a set; nullptr: refused
    const char* why;     // the reason of a refusal
};

std::string set_case_name(const testing::TestParamInfo<SetCase>& info)
{
    // The index goes on the end because test_name maps all punctuation and blanks to '_', so two
    // different texts can give the same name, and GoogleTest requires the names within one suite
    // to be unique.
    return test_name(std::string(info.param.label) + " " + (info.param.shown ? "takes " : "refuses ") +
                     info.param.text) +
           "_" + std::to_string(info.index);
}

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.label << " = \"" << c.text << '"'; }

class SetFieldFromText : public testing::TestWithParam<SetCase> {};

// Runs one case end to end: label to field, text to value, value back to text. The expected text
// is the normal form, so "incre1" has to come back as "INCRE1" and "007" for the contrast as "07".
TEST_P(SetFieldFromText, TakesWhatTheEditorWouldShowAndRefusesTheRestWithAReason)
{
    const SetCase& c = GetParam();
    FieldRef ref{};
    ASSERT_TRUE(find_field(c.label, ref)) << c.label;
    Record r;
    const Record before = r;
    char why[160] = "";
    const bool taken = set_field_from_text(r, ref, c.text, why, sizeof why);
    if (c.shown != nullptr) {
        ASSERT_TRUE(taken) << why;
        EXPECT_EQ(value_of(r, ref), c.shown);
        // Nothing but the field itself changed.
        Record only = before;
        // The normal form itself is set on a second default record. That gives the record
        // expected, and it also shows that a value text is accepted as input, so reading and
        // setting are inverse to each other.
        ASSERT_TRUE(set_field_from_text(only, ref, c.shown, why, sizeof why)) << why;
        EXPECT_TRUE(same_record(only, r));
    } else {
        EXPECT_FALSE(taken);
        EXPECT_STREQ(why, c.why);
        // Comparing the whole record also catches a text that was partly stored before its error
        // was found.
        EXPECT_TRUE(same_record(r, before)) << "a refused text leaves the record as it was";
    }
}

// Takes the kinds of value in turn: lists, decimal numbers and hexadecimal texts. Form comes
// before range: "20041000" has eight digits and is refused for its form, while 2097152 has the
// right seven digits but lies one above the largest 21-bit number. Hexadecimal digits given in
// small letters are stored as capitals.
INSTANTIATE_TEST_SUITE_P(
    EachKind, SetFieldFromText,
    testing::Values(
        SetCase{"Write format", "INCRE2", "INCRE2", nullptr}, SetCase{"Write format", "incre1", "INCRE1", nullptr},
        SetCase{"Write format", "INCRE3", nullptr, "\"INCRE3\" is not one of NORMAL, INCRE1, INCRE2"},
        SetCase{"Write format", "", nullptr, "\"\" is not one of NORMAL, INCRE1, INCRE2"},
        SetCase{"Display format", "WRAP   ", "WRAP", nullptr}, SetCase{"Alert time", "16times", "16times", nullptr},
        SetCase{"Recall time", "180", "180", nullptr},
        SetCase{"Recall time", "45", nullptr, "\"45\" is not one of 30, 60, 90, 120, 150, 180"},
        SetCase{"Lcd contrast", "15", "15", nullptr},
        SetCase{"Lcd contrast", "16", nullptr, "\"16\" is not between 00 and 15"},
        SetCase{"Address 3 message type", "private", "PRIVATE", nullptr},
        SetCase{"Mail drop 5 active", "INACTIVE", "INACTIVE", nullptr},
        SetCase{"Address 2 PN", "2004100", "2004100", nullptr},
        SetCase{"Address 2 PN", "200410", nullptr, "\"200410\" is not 7 decimal digits"},
        SetCase{"Address 2 PN", "20041000", nullptr, "\"20041000\" is not 7 decimal digits"},
        SetCase{"Address 2 PN", "20O4100", nullptr, "\"20O4100\" is not 7 decimal digits"},
        SetCase{"Address 2 PN", "2097152", nullptr, "2097152 is above 2097151"},
        SetCase{"Sub address", "255", "255", nullptr},
        SetCase{"Sub address", "256", nullptr, "256 is above 255"},
        SetCase{"Mail drop 3 length", "99", "99", nullptr},
        SetCase{"Mail drop 3 length", "100", nullptr, "\"100\" is not 2 decimal digits"},
        SetCase{"Hello line 1", "48656c6c6f20576f726c642020202020202020a0", "48656C6C6F20576F726C642020202020202020A0",
                nullptr},
        SetCase{"Hello line 2", "4573484A3D20202020202020", nullptr,
                "\"4573484A3D20202020202020\" is not 26 hexadecimal digits"},
        SetCase{"Radio prog enable", "2B2B2B2B2B2BFF202020202G", nullptr,
                "\"2B2B2B2B2B2BFF202020202G\" is not 24 hexadecimal digits"},
        SetCase{"Mail drop 1 title", "4142434445464704", "4142434445464704", nullptr}),
    set_case_name);

// Values as a person types them: spacing and case of a list text, leading
// zeros of a number; a text of the wrong form is told its form, a
// well-formed one out of range its range.
INSTANTIATE_TEST_SUITE_P(
    AsTyped, SetFieldFromText,
    testing::Values(
        SetCase{"Alert time", "12 times", "12times", nullptr}, SetCase{"Alert time", "12 TIMES", "12times", nullptr},
        SetCase{"Alert time", "  12times  ", "12times", nullptr}, SetCase{"Alert time", "8times", "8 times", nullptr},
        SetCase{"Alert time", "16   Times", "16times", nullptr},
        SetCase{"Alert time", "20 times", nullptr, "\"20 times\" is not one of 8 times, 12times, 16times"},
        SetCase{"Baud rate", "512BPS", "512 bps", nullptr}, SetCase{"Baud rate", "1200 bps", "1200bps", nullptr},
        SetCase{"Range indicator", "out range", "OUT RANGE", nullptr},
        SetCase{"Range indicator", "InRange", "IN RANGE", nullptr},
        SetCase{"Date format", " mm/dd/yy", "MM/DD/YY", nullptr},
        SetCase{"Lcd contrast", "007", "07", nullptr}, SetCase{"Lcd contrast", "0015", "15", nullptr},
        SetCase{"Lcd contrast", "00", "00", nullptr},
        SetCase{"Lcd contrast", "9", nullptr, "\"9\" is not 2 decimal digits"},
        SetCase{"Lcd contrast", "0", nullptr, "\"0\" is not 2 decimal digits"},
        SetCase{"Lcd contrast", "1a", nullptr, "\"1a\" is not 2 decimal digits"},
        SetCase{"Lcd contrast", "016", nullptr, "\"016\" is not between 00 and 15"},
        SetCase{"Recall time", "060", "60", nullptr}, SetCase{"Recall time", " 0180 ", "180", nullptr},
        SetCase{"Recall time", "9", nullptr, "\"9\" is not one of 30, 60, 90, 120, 150, 180"},
        SetCase{"Sub address", "0255", "255", nullptr}, SetCase{"Sub address", " 007", "007", nullptr},
        SetCase{"Sub address", "7", nullptr, "\"7\" is not 3 decimal digits"},
        SetCase{"Sub address", "0256", nullptr, "256 is above 255"},
        SetCase{"Mail drop 3 length", "008", "08", nullptr},
        SetCase{"Mail drop 3 length", "9", nullptr, "\"9\" is not 2 decimal digits"},
        SetCase{"Mail drop 3 length", "0100", nullptr, "\"0100\" is not 2 decimal digits"},
        SetCase{"Address 2 PN", "02004100", "2004100", nullptr},
        SetCase{"Address 2 PN", "2004 100", nullptr, "\"2004 100\" is not 7 decimal digits"},
        SetCase{"Mail drop 1 title", "4b41 4841 6a30 3104", "4B4148416A303104", nullptr}),
    set_case_name);

// Messages and titles as the characters they code.
INSTANTIATE_TEST_SUITE_P(
    QuotedText, SetFieldFromText,
    testing::Values(
        SetCase{"Hello line 1", "\"WELCOME\"", "57454C434F4D4520202020202020202020202020", nullptr},
        SetCase{"Hello line 1", "\"\"", "2020202020202020202020202020202020202020", nullptr},
        SetCase{"Hello line 1", "\"No #1, \\\"best\\\" \\\\o/\"", "4E6F2023312C20226265737422205C6F2F202020",
                nullptr},
        SetCase{"Hello line 1", "\"12345678901234567890\"", "3132333435363738393031323334353637383930", nullptr},
        SetCase{"Hello line 1", "\"123456789012345678901\"", nullptr, "21 characters, more than the field's 20"},
        // The second line's last character is the pager's end mark, which a shorter text leaves.
        SetCase{"Hello line 2", "\"HELLO\"", "48454C4C4F2020202020202004", nullptr},
        SetCase{"Hello line 2", "\"ABCDEFGHIJKLM\"", "4142434445464748494A4B4C4D", nullptr},
        SetCase{"Radio prog enable", "\"+++\\xff\"", "2B2B2BFF2020202020202020", nullptr},
        SetCase{"Mail drop 4 title", "\"SALES\\x04\"", "53414C4553042020", nullptr},
        SetCase{"Hello line 1", "\"Gr\xC3\xBC\xC3\x9F Gott\"", nullptr,
                "\"\xC3\xBC\", \"\xC3\x9F\" have no pager character code (give a code as \\xNN)"},
        SetCase{"Hello line 1", "\"tab\there\"", nullptr, "0x09 has no pager character code (give a code as \\xNN)"},
        SetCase{"Hello line 1", "\"\\q\"", nullptr, "\"\\q\" is no escape of a quoted text (\\\" \\\\ or \\xNN)"},
        SetCase{"Hello line 1", "\"\\x4\"", nullptr, "\"\\x\" is no escape of a quoted text (\\\" \\\\ or \\xNN)"},
        SetCase{"Hello line 1", "\"WELCOME", nullptr, "the quoted text has no closing quote"},
        SetCase{"Hello line 1", "\"WELCOME\" 2", nullptr, "\" 2\" follows the closing quote"}),
    set_case_name);

// Address 1 serves the private calls: the editor, a text and the check
// before a write hold it to PRIVATE through one rule of its row.
INSTANTIATE_TEST_SUITE_P(
    HeldValues, SetFieldFromText,
    testing::Values(SetCase{"Address 1 message type", "PUBLIC", nullptr, "address 1 is always PRIVATE"},
                    SetCase{"Address 1 message type", " public ", nullptr, "address 1 is always PRIVATE"},
                    SetCase{"Address 1 message type", "private", "PRIVATE", nullptr},
                    SetCase{"Address 1 message type", "PUBLICK", nullptr, "\"PUBLICK\" is not one of PRIVATE, PUBLIC"},
                    SetCase{"Address 2 message type", "PUBLIC", "PUBLIC", nullptr}),
    set_case_name);

// Walks the whole field table so that a rule added to another row shows up here. For each list
// field it also tries the values from 0 to the last row and the first one beyond it.
TEST(HeldValues, OnlyAddress1sMessageTypeHoldsOneValue)
{
    for (const FieldRef ref : every_field()) {
        const bool held = ref.id == FieldId::msgtype && ref.index == 0;
        char text[16];
        // The return value says whether the instance holds one value; the text it writes is
        // checked after the loop.
        EXPECT_EQ(field_held_value(ref, text, sizeof text), held) << name_of(ref);
        const FieldRow& row = field_row(ref.id);
        if (row.kind != ValueKind::list) continue;
        for (uint32_t v = 0; v <= row.max; ++v) {
            // A field that is not held allows its full list. The held one allows 0 alone, the
            // PRIVATE row.
            EXPECT_EQ(field_value_allowed(ref, v), !held || v == 0) << name_of(ref) << " " << v;
        }
        // A value just past the list is refused whether or not the field is held: for a message
        // type max is 1, so 2 is tried.
        EXPECT_FALSE(field_value_allowed(ref, row.max + 1)) << name_of(ref);
    }
    char text[16];
    ASSERT_TRUE(field_held_value({FieldId::msgtype, 0}, text, sizeof text));
    EXPECT_STREQ(text, "PRIVATE");
}

// A file's record is refused for a held value in the words its text's line
// is: the field's name, then the one rule a --set and a text refuse it by.
TEST(HeldValues, ARecordHoldingAValueItsRowForbidsIsRefusedInTheTextsWords)
{
    // Each case spoils a default record through a function pointer, which a lambda without
    // captures converts to. A null reason means held_value_refusal has nothing to say, not that
    // the record is valid: message type 5 is left to check_record_values.
    struct Case {
        const char* what;
        void (*spoil)(Record&);
        const char* why;   // nullptr: nothing to refuse here
    };
    const Case cases[] = {
        {"the defaults", [](Record&) {}, nullptr},
        {"address 1 public", [](Record& r) { r.address[0].msgtype = 1; },
         "Address 1 message type: address 1 is always PRIVATE"},
        {"address 1 public and inactive", [](Record& r) { r.address[0].msgtype = 1; r.address[0].pnenable = 0; },
         "Address 1 message type: address 1 is always PRIVATE"},
        {"address 2 private, 3 and 4 public", [](Record& r) { r.address[1].msgtype = 0; }, nullptr},
        // Outside the list altogether: the value check's to name, with the list.
        {"address 1 message type 5", [](Record& r) { r.address[0].msgtype = 5; }, nullptr},
    };
    for (const Case& c : cases) {
        Record r;
        c.spoil(r);
        // Starts at address 4's PN, which no case expects, so the checks on bad below prove that
        // the refusal filled it in.
        FieldRef bad{FieldId::pn, 3};
        char why[120] = "untouched";
        ASSERT_EQ(held_value_refusal(r, bad, why, sizeof why), c.why != nullptr) << c.what;
        // Without a refusal there is no reason or field to compare, and the checks below would
        // look at the starting values.
        if (c.why == nullptr) continue;
        EXPECT_STREQ(why, c.why) << c.what;
        EXPECT_EQ(bad.id, FieldId::msgtype) << c.what;
        EXPECT_EQ(bad.index, 0) << c.what;
        // The rule is the one a --set of that value is refused with.
        char set_why[120] = "";
        Record probe;
        // Sets the forbidden value through the text path on a record of its own. Its reason has no
        // field name in front, so the name is added before the two are compared.
        ASSERT_FALSE(set_field_from_text(probe, bad, "PUBLIC", set_why, sizeof set_why));
        EXPECT_EQ(std::string(why), "Address 1 message type: " + std::string(set_why)) << c.what;
    }
    char rule[48] = "untouched";
    // The buffer starts with other text, so the empty result shows that a field without a rule is
    // given an empty string and not left as it was.
    EXPECT_STREQ(held_value_rule({FieldId::msgtype, 1}, rule, sizeof rule), "") << "address 2 may be either";
}

// A spoiled record with the reason the check must give. then is for records with two bad fields:
// the check stops at the first, so the second shows once the first is mended.
struct CheckCase {
    const char* what;
    void (*spoil)(Record&);
    const char* why;
    const char* then = nullptr;   // the reason once that field is mended; nullptr: the record passes
};

std::string check_case_name(const testing::TestParamInfo<CheckCase>& info) { return test_name(info.param.what); }

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class RecordValueCheck : public testing::TestWithParam<CheckCase> {};

// Checks the reason and also that the field reported is the one at fault: the test repairs just
// that field and runs the check again. A wrong field in bad would leave the spoiled one in place
// and the second check would fail.
TEST_P(RecordValueCheck, NamesTheFirstFieldOutsideItsListOrRange)
{
    Record r;
    GetParam().spoil(r);
    FieldRef bad{};
    char why[160] = "";
    // The reasons here open with the field's name in its lower form. Addresses are spoiled by
    // replacing digits and leaving the terminator: an 'A' at index 3 turns "2004016" into
    // "200A016".
    EXPECT_FALSE(check_record_values(r, bad, why, sizeof why));
    EXPECT_STREQ(why, GetParam().why);
    // The field named is the one to mend: mending it with its default passes.
    const Record defaults;
    char fix[64];
    field_value_text(defaults, bad, fix, sizeof fix);
    // The repair goes through the text of the default value, so it works for list, decimal and
    // hexadecimal fields alike without the test knowing which kind was spoiled.
    ASSERT_TRUE(set_field_from_text(r, bad, fix, why, sizeof why)) << why;
    if (GetParam().then == nullptr) {
        EXPECT_TRUE(check_record_values(r, bad, why, sizeof why)) << why;
    } else {
        EXPECT_FALSE(check_record_values(r, bad, why, sizeof why));
        EXPECT_STREQ(why, GetParam().then);
    }
}

// Most cases store values that a text could not set, written straight into the record. The length
// ":0" is what a decoded 100 looks like: decimal_value reads it as 100, but the check wants real
// digits. Small hexadecimal letters are refused here too, although a text may contain them.
INSTANTIATE_TEST_SUITE_P(
    Spoiled, RecordValueCheck,
    testing::Values(
        CheckCase{"write format 9", [](Record& r) { r.wri_format = 9; },
                  "write format: 9 is not one of NORMAL, INCRE1, INCRE2"},
        CheckCase{"contrast 200", [](Record& r) { r.contrast = 200; }, "lcd contrast: 200 is not between 00 and 15"},
        CheckCase{"address 1 public", [](Record& r) { r.address[0].msgtype = 1; },
                  "address 1 message type: PUBLIC, but address 1 is always PRIVATE"},
        CheckCase{"recall time 7", [](Record& r) { r.recalltime = 7; },
                  "recall time: 7 is not one of 30, 60, 90, 120, 150, 180"},
        CheckCase{"display type 2", [](Record& r) { r.disptype[1].dispcallb = 2; },
                  "address 2 disp type B: 2 is not one of NUM, ALPHA"},
        CheckCase{"address with a letter", [](Record& r) { r.address[2].pn[3] = 'A'; },
                  "address 3 PN: \"200A016\" is not 7 decimal digits"},
        CheckCase{"address above 21 bits", [](Record& r) { std::memcpy(r.address[3].pn, "9999999", 7); },
                  "address 4 PN: 9999999 is above 2097151"},
        CheckCase{"length of 100 as decoded", [](Record& r) { std::memcpy(r.pubbox[1].length, ":0", 2); },
                  "mail drop 2 length: \":0\" is not 2 decimal digits"},
        CheckCase{"sub-address 300", [](Record& r) { std::memcpy(r.subadr, "300", 3); },
                  "sub address: 300 is above 255"},
        CheckCase{"hello line with a small letter", [](Record& r) { r.hellomsg1[0] = 'a'; },
                  "hello line 1: \"a44F5256452056473C2F4D452020202020202020\" is not 40 hexadecimal digits"},
        CheckCase{"two bad fields, the first in page order",
                  [](Record& r) {
                      // The later field is spoiled first, so the order of the assignments cannot
                      // explain the result: drop 12 is reported first because of the order in
                      // which the check goes through the fields.
                      r.testaddract = 3;
                      r.pubbox[11].active = 2;
                  },
                  "mail drop 12 active: 2 is not one of INACTIVE, ACTIVE",
                  "testaddr active: 3 is not one of INACTIVE, ACTIVE"}),
    check_case_name);

// Holds the check to its other side, the values it must let through. The decimal and hexadecimal
// fields are covered by the test after this one.
TEST(RecordValueCheck, PassesTheDefaultsAndEveryValueOfEveryList)
{
    Record r;
    FieldRef bad{};
    char why[160] = "";
    EXPECT_TRUE(check_record_values(r, bad, why, sizeof why)) << why;
    for (const FieldRef ref : every_field()) {
        const FieldRow& row = field_row(ref.id);
        if (row.kind != ValueKind::list) continue;
        for (uint32_t v = 0; v <= row.max; ++v) {
            if (!field_value_allowed(ref, v)) continue;   // address 1 PUBLIC: see HeldValues
            // A new default record for each value keeps the tries independent. The byte is stored
            // directly through the row's accessor, so the check is tested without the text path
            // having a say.
            Record one;
            *row.byte(one, ref.index) = static_cast<uint8_t>(v);
            EXPECT_TRUE(check_record_values(one, bad, why, sizeof why)) << why;
        }
    }
}

// Takes the extreme text of each field that is not a list: the largest number for a decimal one, a
// row of 'f' for the others.
TEST(RecordValueCheck, PassesEveryValueATextCanSet)
{
    // The check before a write and setting from a text hold a field to one
    // rule: what the operator could set is never refused afterwards.
    for (const FieldRef ref : every_field()) {
        const FieldRow& row = field_row(ref.id);
        if (row.kind == ValueKind::list) continue;
        std::string text;
        if (row.kind == ValueKind::decimal) {
            // The string is sized first because write_decimal fills exactly that many characters
            // in place and adds no terminator. For a PN it writes 2097151, for the sub address
            // 255.
            text.assign(row.digits, '0');
            write_decimal(row.max, text.data(), row.digits);
        } else {
            text.assign(row.digits, 'f');   // lower case, as a text may give it
        }
        Record r;
        char why[160] = "";
        // Setting must turn the 'f' into 'F': the check below refuses small letters, as the hello
        // line case above shows, so a text stored unchanged would be taken here and refused there.
        ASSERT_TRUE(set_field_from_text(r, ref, text.c_str(), why, sizeof why)) << text << ": " << why;
        FieldRef bad{};
        EXPECT_TRUE(check_record_values(r, bad, why, sizeof why)) << text << ": " << why;
    }
}

// Compares the offsets with no owner against a list put together independently of the ownership
// table. A byte that gains an owner or loses one therefore has to be accounted for here.
TEST(FieldOwnership, TheBytesNoFieldOwnsAreTheReservedAndTheWorkedOutOnes)
{
    std::vector<int> unowned;
    for (int offset = 0; offset < IMAGE_SIZE; ++offset) {
        if (image_byte_owned_bits(offset) == 0) unowned.push_back(offset);
    }
    // The gap after hello line 2, and the activity bits worked out from the addresses.
    std::vector<int> expected = {33, 34, 35, 36, 37, 38, 39, 78};
    // A constant may span several bytes, so each row adds its whole run of offsets, not just the
    // first.
    for (const ConstantRow& c : image_constants()) {
        for (int k = 0; k < c.bytes; ++k) expected.push_back(c.offset + k);
    }
    // The directory has two bytes for a drop: length and active bit at 79 + 2 * j, the start
    // number right behind it. For the twelve drops the start numbers are bytes 80, 82 and so on to
    // 102.
    for (int j = 0; j < 12; ++j) expected.push_back(80 + 2 * j);   // start numbers
    // Title slots are nine bytes long from byte 103 on, with eight characters in use. The ninth
    // bytes are 111, 120 and so on to 210, which leads straight up to the active list at 211.
    for (int j = 0; j < 12; ++j) expected.push_back(111 + 9 * j);  // the ninth byte of a title slot
    std::vector<int> rest;
    for (int offset = 211; offset <= 223; ++offset) rest.push_back(offset);  // active list and count
    for (int offset = 245; offset < 256; ++offset) rest.push_back(offset);
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The offsets were gathered by topic while the loop above found them in ascending order.
    // Sorting makes the two comparable, and an offset listed twice would still fail.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unowned, expected);

    EXPECT_EQ(image_byte_owned_bits(IMG_MSGTYPES), 0x0F) << "bits 4-7 are no address's";
    // Here one byte has two owners, seven bits for the length and the top bit for the active flag,
    // and together they leave no bit free.
    EXPECT_EQ(image_byte_owned_bits(IMG_DIRECTORY + 2 * 5), 0xFF) << "length bits and the active bit";
}

// Looks at the constants from both sides: first the lookup by offset across the whole image, then
// the bytes the encoder really writes.
TEST(FieldOwnership, TheConstantsAreTheReservedBytesAndTheMarker)
{
    std::vector<int> reserved;
    for (int offset = 0; offset < IMAGE_SIZE; ++offset) {
        const ConstantRow* c = image_constant_at(offset);
        if (c == nullptr) continue;
        if (c->kind == ConstantKind::reserved) {
            EXPECT_EQ(c->value, 0x00) << offset;
            reserved.push_back(offset);
        } else {
            EXPECT_EQ(offset, IMG_MARKER);
            EXPECT_EQ(c->value, IMG_MARKER_VALUE);
        }
    }
    // The offsets are collected one at a time, so this also shows that the lookup finds the second
    // byte of a two-byte constant and not just its start.
    EXPECT_EQ(reserved, (std::vector<int>{64, 65, 74, 75}));
    // Offsets just outside the image give null, so a caller may probe a position without checking
    // its range first.
    EXPECT_EQ(image_constant_at(-1), nullptr);
    EXPECT_EQ(image_constant_at(IMAGE_SIZE), nullptr);

    // Written whatever the record, over whatever the image held before.
    Record r;
    r.contrast = 15;
    Image image{};
    // The filling differs from the zero of the reserved bytes. An encoder that skipped a constant
    // would leave 0x5A and fail, where a zeroed image would hide it.
    image.fill(0x5A);
    DecoderArray a1{}, a2{}, a3{};
    ASSERT_EQ(encode(r, DecoderArray{}, image, a1, a2, a3), ENC_OK);
    for (const ConstantRow& c : image_constants()) {
        for (int k = 0; k < c.bytes; ++k) EXPECT_EQ(image[c.offset + k], c.value) << c.offset + k;
    }
}

// The lookup takes an offset and the bits that differ, and answers with the owner of those bits.
// The lines below walk the layout with worked positions, then the borders and the bytes that
// belong to no field.
TEST(FieldOwnership, ABytesFieldIsTheOneItsBitsBelongTo)
{
    FieldRef f{};
    ASSERT_TRUE(image_byte_field(0x43, 0xFF, f));
    EXPECT_EQ(f, (FieldRef{FieldId::wri_format, 0}));
    // One bit for each address from bit 0 up: 0x04 is bit 2, so index 2, address 3.
    ASSERT_TRUE(image_byte_field(IMG_MSGTYPES, 0x04, f));
    EXPECT_EQ(f, (FieldRef{FieldId::msgtype, 2}));
    EXPECT_FALSE(image_byte_field(IMG_MSGTYPES, 0xF0, f));
    ASSERT_TRUE(image_byte_field(IMG_DIRECTORY + 2 * 6, 0x80, f));
    EXPECT_EQ(f, (FieldRef{FieldId::drop_active, 6}));
    // 0x81 touches the top bit and the lowest one, so both fields of the byte differ and the
    // length is reported, not the active flag.
    ASSERT_TRUE(image_byte_field(IMG_DIRECTORY + 2 * 6, 0x81, f));
    EXPECT_EQ(f, (FieldRef{FieldId::drop_length, 6})) << "the first field whose bits differ";
    // Display types take four bytes for an address, A to D: 4 * 2 + 3 is the last byte of address
    // 3, type D.
    ASSERT_TRUE(image_byte_field(IMG_DISPTYPES + 4 * 2 + 3, 0x01, f));
    EXPECT_EQ(f, (FieldRef{FieldId::dispcalld, 2}));
    // Slot 4 belongs to the fifth drop and byte 7 is its eighth and last title character. One byte
    // further, tested below, is the unowned ninth.
    ASSERT_TRUE(image_byte_field(IMG_TITLES + 9 * 4 + 7, 0x01, f));
    EXPECT_EQ(f, (FieldRef{FieldId::drop_title, 4}));
    ASSERT_TRUE(image_byte_field(32, 0x01, f));
    EXPECT_EQ(f, (FieldRef{FieldId::hellomsg2, 0}));
    EXPECT_FALSE(image_byte_field(IMG_TITLES + 9 * 4 + 8, 0xFF, f));
    EXPECT_FALSE(image_byte_field(IMG_MARKER, 0xFF, f));
    EXPECT_FALSE(image_byte_field(-1, 0xFF, f));
    EXPECT_FALSE(image_byte_field(IMAGE_SIZE, 0xFF, f));

    // The arrays are numbered from 1: array 1 carries addresses 1 and 2, array 2 addresses 3 and
    // 4, and array 3 the frames and options. In array 2 address 4 starts at element 19 with its
    // active state, and its number follows from element 20.
    ASSERT_TRUE(array_element_field(1, 0, f));
    EXPECT_EQ(f, (FieldRef{FieldId::pnenable, 0}));
    ASSERT_TRUE(array_element_field(2, 20, f));
    EXPECT_EQ(f, (FieldRef{FieldId::pn, 3}));
    ASSERT_TRUE(array_element_field(2, 19, f));
    EXPECT_EQ(f, (FieldRef{FieldId::pnenable, 3}));
    ASSERT_TRUE(array_element_field(3, 4, f));
    EXPECT_EQ(f, (FieldRef{FieldId::pn, 2})) << "the pair's frame belongs to its first address";
    ASSERT_TRUE(array_element_field(3, ARR3_BAUDRATE, f));
    EXPECT_EQ(f, (FieldRef{FieldId::baudrate, 0}));
    for (const int fixed : {6, 8, 9, 10, 23, 30, 37}) EXPECT_FALSE(array_element_field(3, fixed, f)) << fixed;
    // 0 stands for the image elsewhere in these tests, so as an array number it has no element and
    // no owner, and neither does the index one past the end of an array.
    EXPECT_FALSE(array_element_field(0, 0, f));
    EXPECT_FALSE(array_element_field(1, ARRAY_SIZE, f));
}

// What the encoder makes of a record, by value.
struct Encoded {
    // Holds the encoder's result code beside its outputs. The outputs start zeroed, so bytes the
    // encoder does not write compare equal between two runs.
    uint8_t code;
    Image image{};
    DecoderArray a1{}, a2{}, a3{};
};

Encoded encoded(const Record& r)
{
    Encoded e;
    // The carried elements are zero for both sides of a comparison, so differences come from the
    // record alone.
    const DecoderArray carried{};
    e.code = encode(r, carried, e.image, e.a1, e.a2, e.a3);
    return e;
}

// A value of the same field that differs from the default and is still one
// the encoder takes: the next list value, the next digit, another hex digit.
void change_field(Record& r, FieldRef ref)
{
    const FieldRow& row = field_row(ref.id);
    if (row.kind == ValueKind::list) {
        uint8_t& v = *row.byte(r, ref.index);
        // Wraps to 0 after the last list value. The byte is set directly, so address 1's message
        // type becomes PUBLIC here; the encoder takes it, since that rule is kept by setting from
        // a text and by the check before a write.
        v = static_cast<uint8_t>(v == row.max ? 0 : v + 1);
        return;
    }
    char* text = row.text(r, ref.index);
    if (ref.id == FieldId::pn) {
        // This holds for the default addresses, whose character at index 4 is '0': 2004008 becomes
        // 2004808. A larger digit there would leave the range '0' to '9'.
        text[4] = static_cast<char>(text[4] + 8);   // 800 on: the frame kept, no other address met
        return;
    }
    if (row.kind == ValueKind::decimal) {
        // Goes down from '9' instead of carrying into the next digit, so a single character
        // changes: length 08 becomes 09 and sub address 000 becomes 001.
        text[row.digits - 1] = text[row.digits - 1] == '9' ? '8' : static_cast<char>(text[row.digits - 1] + 1);
        return;
    }
    // Swaps the first digit for another capital hexadecimal digit, so the text stays valid and its
    // first byte in the image changes.
    text[0] = text[0] == 'F' ? 'E' : 'F';
}

class EveryField : public testing::TestWithParam<FieldRef> {};

std::string field_case_name(const testing::TestParamInfo<FieldRef>& info) { return test_name(name_of(info.param)); }

// Changes one field, encodes before and after, and asks the ownership table about each difference.
// The table and the encoder are separate code, so this ties them together. The decoder then has to
// restore the changed record from the same output.
TEST_P(EveryField, ChangesOnlyTheBytesTheTableGivesItOrBytesNoFieldOwns)
{
    const FieldRef ref = GetParam();
    const Record defaults;
    Record changed;
    change_field(changed, ref);
    const Encoded before = encoded(defaults);
    const Encoded after = encoded(changed);
    ASSERT_EQ(before.code, ENC_OK);
    ASSERT_EQ(after.code, ENC_OK) << name_of(ref);

    int owned_changes = 0;
    for (int offset = 0; offset < IMAGE_SIZE; ++offset) {
        // The XOR leaves exactly the bits that differ, which matters for shared bytes: a changed
        // active flag must be traced to that flag and not to the length beside it.
        const uint8_t bits = static_cast<uint8_t>(before.image[offset] ^ after.image[offset]);
        if (bits == 0) continue;
        FieldRef owner{};
        if (image_byte_field(offset, bits, owner)) {
            EXPECT_EQ(owner, ref) << name_of(ref) << " changed byte " << offset << ", which is " << name_of(owner) << "'s";
            ++owned_changes;
        } else {
            // No owner was found, so none of the changed bits may belong to a field. Such changes
            // are expected: another drop length moves the start numbers of later drops, which are
            // worked out and have no owner.
            EXPECT_EQ(image_byte_owned_bits(offset) & bits, 0) << "byte " << offset;
        }
    }
    const DecoderArray* was[] = {&before.a1, &before.a2, &before.a3};
    const DecoderArray* now[] = {&after.a1, &after.a2, &after.a3};
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < ARRAY_SIZE; ++k) {
            if ((*was[a])[k] == (*now[a])[k]) continue;
            FieldRef owner{};
            // An element without an owner is passed over without a complaint, unlike the image
            // bytes above, which are checked against their owned bits.
            if (array_element_field(a + 1, k, owner)) {
                EXPECT_EQ(owner, ref) << name_of(ref) << " changed array " << a + 1 << " element " << k;
                ++owned_changes;
            }
        }
    }
    // Without this count a field that the encoder ignored, or one missing from the table, would go
    // through both loops with nothing to object to.
    EXPECT_GT(owned_changes, 0) << name_of(ref) << " lands nowhere the table says";

    // And the decoder brings the change back, as a function of what it is given.
    Record back;
    decode(after.image, after.a1, after.a2, after.a3, back);
    // The one field is compared as text first because that failure is easier to read. The byte
    // comparison after it covers the rest of the record.
    EXPECT_EQ(value_of(back, ref), value_of(changed, ref));
    EXPECT_TRUE(same_record(back, changed)) << name_of(ref);
}

// One test for each instance, named after the field, so a failure shows by its name which field is
// misplaced.
INSTANTIATE_TEST_SUITE_P(Table, EveryField, testing::ValuesIn(every_field().begin(), every_field().end()),
                         field_case_name);

// Runs the same input twice, first through encode with explicit arguments, then through the
// program's record and buffers. The first run must leave the globals alone and the second must
// give identical output.
TEST(PureEncoder, TouchesNothingButItsOutputsAndAgreesWithTheProgramsBuffers)
{
    // The globals are brought to a known state first, since the checks after the first run compare
    // them with fresh values.
    initram();
    reset_buffers();
    Record r;
    r.wri_format = 1;
    std::memcpy(r.address[0].pn, "2004080", 7);
    DecoderArray carried{};
    carried[ARR3_CARRIED_23] = 1;
    // Takes a value other than 0 or 1 on purpose: it has to come out as 1, while the element
    // above, already a bit, passes unchanged.
    carried[30] = 7;
    Image image{};
    DecoderArray a1{}, a2{}, a3{};
    ASSERT_EQ(encode(r, carried, image, a1, a2, a3), ENC_OK);
    EXPECT_EQ(a3[ARR3_CARRIED_23], 1);
    EXPECT_EQ(a3[30], 1) << "carried as a bit";
    EXPECT_EQ(buffers.databufout, Image{}) << "the program's buffers are not the encoder's business";
    EXPECT_EQ(buffers.warray1, DecoderArray{});
    EXPECT_TRUE(same_record(record, Record{}));

    record = r;
    // The array last read takes the place of the carried argument: conv_databufout has no
    // parameters and gets both the record and these elements from the globals.
    buffers.rarray3 = carried;
    ASSERT_EQ(conv_databufout(), ENC_OK);
    EXPECT_EQ(buffers.databufout, image);
    EXPECT_EQ(buffers.warray1, a1);
    EXPECT_EQ(buffers.warray2, a2);
    EXPECT_EQ(buffers.warray3, a3);
    // The record and buffers outlive this test, so they are reset for the tests that run after it.
    initram();
    reset_buffers();
}

// The image is filled beforehand so that a single byte written before the failure shows. The test
// makes no claim about the three arrays, which may hold partial results.
TEST(PureEncoder, AnAddressFailureLeavesTheImageUntouched)
{
    Record r;
    std::memcpy(r.address[1].pn, "0000003", 7);
    Image image{};
    image.fill(0x5A);
    DecoderArray a1{}, a2{}, a3{};
    // The return value is the index of the refused address counted from 0, so 1 means address 2.
    // Results other than ENC_OK have to be told apart by value and not treated as a flag.
    EXPECT_EQ(encode(r, DecoderArray{}, image, a1, a2, a3), 1) << "address 2 out of range";
    Image untouched{};
    untouched.fill(0x5A);
    EXPECT_EQ(image, untouched);
}

TEST(PureDecoder, FillsOnlyTheRecordItIsGiven)
{
    initram();
    Record source;
    source.contrast = 12;
    // 2004104 and address 3's 2004016 are both multiples of eight. The two share one frame, which
    // the encoder requires of a pair.
    std::memcpy(source.address[3].pn, "2004104", 7);
    const Encoded e = encoded(source);
    ASSERT_EQ(e.code, ENC_OK);
    Record r;
    decode(e.image, e.a1, e.a2, e.a3, r);
    EXPECT_EQ(value_of(r, {FieldId::contrast, 0}), "12");
    EXPECT_EQ(value_of(r, {FieldId::pn, 3}), "2004104");
    // The global record still equals the defaults although the decoded one differs from them in
    // two fields, so the result went to the argument alone.
    EXPECT_TRUE(same_record(record, Record{})) << "the program's record is untouched";
}

PagerContent content_of(const Record& r)
{
    PagerContent c;
    // A non-fatal check is needed because the fatal forms return without a value and cannot be
    // used in a function that returns one. On failure the content still comes back and the test
    // goes on.
    EXPECT_EQ(encode(r, DecoderArray{}, c.image, c.a1, c.a2, c.a3), ENC_OK);
    return c;
}

// One place where the content read back differs from the content written. The reason names a field
// and both values. Where it is null, the difference has no field to name or does not change the
// value shown.
struct DifferenceCase {
    const char* what;
    void (*spoil)(PagerContent&);   // what the pager read back instead
    int array;                      // 0 the image, else 1-3
    int index;
    const char* reason;             // nullptr: the byte form is kept
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.what; }

std::string difference_case_name(const testing::TestParamInfo<DifferenceCase>& info)
{
    return test_name(info.param.what);
}

class DifferenceReason : public testing::TestWithParam<DifferenceCase> {};

// Both contents start as the encoded defaults and one is spoiled, so the written half of a reason
// is the field's default.
TEST_P(DifferenceReason, NamesTheFieldAndBothValuesOrLeavesTheByteForm)
{
    const DifferenceCase& c = GetParam();
    const PagerContent written = content_of(Record{});
    PagerContent read = written;
    c.spoil(read);
    // The starting text shows whether the buffer was written: when no field can be named, the
    // caller's own text in it has to survive.
    char reason[80] = "untouched";
    const bool named = difference_reason(written, read, c.array, c.index, reason, sizeof reason);
    if (c.reason == nullptr) {
        EXPECT_FALSE(named) << reason;
        EXPECT_STREQ(reason, "untouched");
    } else {
        EXPECT_TRUE(named);
        EXPECT_STREQ(reason, c.reason);
    }
}

// Many cases change one element and expect the decoded value on each side. In "address bit",
// element 17 is the lowest bit of the number above the frame: clearing it takes 2004008 down by
// eight to 2004000. In "frame", the first frame element is worth one, so 2004016 reads as 2004017.
// Recall seconds of 61 still decode as 60, so there is no difference in value to name.
INSTANTIATE_TEST_SUITE_P(
    ReadBackDifferently, DifferenceReason,
    testing::Values(
        DifferenceCase{"write format", [](PagerContent& p) { p.image[IMG_WRI_FORMAT] = 1; }, 0, IMG_WRI_FORMAT,
                       "write format: written NORMAL, read INCRE1 (EEPROM byte 0x43)"},
        DifferenceCase{"write format out of its list", [](PagerContent& p) { p.image[IMG_WRI_FORMAT] = 9; }, 0,
                       IMG_WRI_FORMAT, "write format: written NORMAL, read ?????? (EEPROM byte 0x43)"},
        DifferenceCase{"message type bit", [](PagerContent& p) { p.image[IMG_MSGTYPES] ^= 0x04; }, 0, IMG_MSGTYPES,
                       "address 3 message type: written PUBLIC, read PRIVATE (EEPROM byte 0x4D)"},
        DifferenceCase{"drop length", [](PagerContent& p) { p.image[IMG_DIRECTORY + 2 * 6] ^= 0x01; }, 0,
                       IMG_DIRECTORY + 2 * 6, "mail drop 7 length: written 08, read 09 (EEPROM byte 0x5B)"},
        DifferenceCase{"drop active bit", [](PagerContent& p) { p.image[IMG_DIRECTORY + 2 * 6] ^= 0x80; }, 0,
                       IMG_DIRECTORY + 2 * 6, "mail drop 7 active: written ACTIVE, read INACTIVE (EEPROM byte 0x5B)"},
        DifferenceCase{"title character", [](PagerContent& p) { p.image[IMG_TITLES + 9 * 2 + 6] = 0x39; }, 0,
                       IMG_TITLES + 9 * 2 + 6, "mail drop 3 title character 7: written 33, read 39 (EEPROM byte 0x7F)"},
        DifferenceCase{"hello character", [](PagerContent& p) { p.image[5] = 0x21; }, 0, 5,
                       "hello line 1 character 6: written 20, read 21 (EEPROM byte 0x05)"},
        DifferenceCase{"sub-address", [](PagerContent& p) { p.image[IMG_SUBADR] = 200; }, 0, IMG_SUBADR,
                       "sub address: written 000, read 200 (EEPROM byte 0x45)"},
        DifferenceCase{"recall time", [](PagerContent& p) { p.image[IMG_RECALL_SECONDS] = 150; }, 0,
                       IMG_RECALL_SECONDS, "recall time: written 60, read 150 (EEPROM byte 0xF3)"},
        DifferenceCase{"recall seconds reading as the same time", [](PagerContent& p) { p.image[IMG_RECALL_SECONDS] = 61; },
                       0, IMG_RECALL_SECONDS, nullptr},
        DifferenceCase{"start number", [](PagerContent& p) { p.image[IMG_DIRECTORY + 1] = 0; }, 0, IMG_DIRECTORY + 1,
                       nullptr},
        DifferenceCase{"marker", [](PagerContent& p) { p.image[IMG_MARKER] = 0xFF; }, 0, IMG_MARKER, nullptr},
        DifferenceCase{"address bit", [](PagerContent& p) { p.a1[address_element(1, ARR_ADDRESS_BITS) + 17] ^= 1; }, 1,
                       address_element(1, ARR_ADDRESS_BITS) + 17,
                       "address 2 PN: written 2004008, read 2004000 (array 1 element 37)"},
        DifferenceCase{"off bit", [](PagerContent& p) { p.a2[address_element(2, ARR_OFF_BIT)] = 1; }, 2, 0,
                       "address 3 active: written ACTIVE, read INACTIVE (array 2 element 0)"},
        DifferenceCase{"frame", [](PagerContent& p) { p.a3[ARR3_FRAME_34] = 1; }, 3, ARR3_FRAME_34,
                       "address 3 PN: written 2004016, read 2004017 (array 3 element 3)"},
        DifferenceCase{"baud rate", [](PagerContent& p) { p.a3[ARR3_BAUDRATE] = 0; }, 3, ARR3_BAUDRATE,
                       "baud rate: written 1200bps, read 512 bps (array 3 element 7)"},
        DifferenceCase{"fixed element", [](PagerContent& p) { p.a3[ARR3_FIXED_37] ^= 1; }, 3, ARR3_FIXED_37, nullptr},
        DifferenceCase{"outside the image", [](PagerContent&) {}, 0, IMAGE_SIZE, nullptr}),
    difference_case_name);

}  // namespace
