// The configuration record: defaults, value tables and the value text accessor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/record.h"

namespace {

using namespace tvx;

// The check compares a fixed number of bytes, the expected text plus its NUL, so a default that
// lost its terminator fails here even when its digits are right. It works on the program's global
// record and leaves it holding the defaults.
TEST(RecordDefaults, TextFieldsHoldTheirDefaultsWithTerminator)
{
    // Spoil every field first, so a default that is not set shows up.
    std::memset(record.address, 'x', sizeof record.address);
    std::memset(record.pubbox, 'x', sizeof record.pubbox);
    std::memset(record.hellomsg1, 'x', sizeof record.hellomsg1);
    std::memset(record.hellomsg2, 'x', sizeof record.hellomsg2);
    std::memset(record.progena, 'x', sizeof record.progena);
    std::memset(record.progdis, 'x', sizeof record.progdis);
    std::memset(record.subadr, 'x', sizeof record.subadr);
    // This has to come after the spoiling and before the comparisons. The table below holds
    // pointers into the record, not copies, so the fields are read in the loop.
    initram();

    struct Case {
        const char* field;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {record.address[0].pn, sizeof record.address[0].pn, "2004000"},
        {record.address[1].pn, sizeof record.address[1].pn, "2004008"},
        {record.address[2].pn, sizeof record.address[2].pn, "2004016"},
        {record.address[3].pn, sizeof record.address[3].pn, "2004024"},
        {record.hellomsg1, sizeof record.hellomsg1, "544F5256452056473C2F4D452020202020202020"},
        {record.hellomsg2, sizeof record.hellomsg2, "4573484A3D2020202020202004"},
        {record.progena, sizeof record.progena, "2B2B2B2B2B2BFF2020202020"},
        {record.progdis, sizeof record.progdis, "2D2D2D2D2D2DFF2020202020"},
        {record.subadr, sizeof record.subadr, "000"},
    };
    for (const Case& c : cases) {
        const size_t len = std::strlen(c.expected);
        // A text as long as its field would leave no room for the NUL, and the comparison below
        // would then read past the field. The fatal form of the check stops the test before that.
        ASSERT_LT(len, c.size) << c.expected;
        // A std::string built with a length keeps an embedded NUL, so for "000" four bytes are
        // compared. A plain string comparison could run on through the 'x' filling if a terminator
        // were missing.
        EXPECT_EQ(std::string(c.field, len + 1), std::string(c.expected, len + 1)) << c.expected;
    }
}

TEST(RecordDefaults, MailDropsAreActiveOfLengthEightWithNumberedTitles)
{
    std::memset(record.pubbox, 'x', sizeof record.pubbox);
    initram();
    // A title is stored as hexadecimal text, two digits to a character. The drop's number stands
    // in the sixth and seventh pairs: 3031 is "01" for the first drop, 3039 "09" for the ninth and
    // 3130 "10" for the tenth.
    const char* titles[12] = {
        "4B4148416A303104", "4B4148416A303204", "4B4148416A303304", "4B4148416A303404",
        "4B4148416A303504", "4B4148416A303604", "4B4148416A303704", "4B4148416A303804",
        "4B4148416A303904", "4B4148416A313004", "4B4148416A313104", "4B4148416A313204",
    };
    for (int d = 0; d < 12; ++d) {
        SCOPED_TRACE("drop " + std::to_string(d + 1));
        // Seventeen bytes are the sixteen digits and the NUL; the length below is compared the
        // same way, two digits and the NUL.
        EXPECT_EQ(std::string(record.pubbox[d].title, 17), std::string(titles[d], 17));
        EXPECT_EQ(std::string(record.pubbox[d].length, 3), std::string("08", 3));
        EXPECT_EQ(record.pubbox[d].active, 1);
    }
}

TEST(RecordDefaults, ByteFieldsHoldTheirDefaults)
{
    // This overwrites the pn texts too, which initram sets again. 0x5A is none of the expected
    // defaults, so a byte that initram skips cannot pass by chance.
    std::memset(record.address, 0x5A, sizeof record.address);
    std::memset(record.disptype, 0x5A, sizeof record.disptype);
    record.repeatalt = record.dispformat = record.wri_format = record.subact = record.recallact = record.recalltime = 0x5A;
    record.alerttime = record.contrast = record.dateformat = record.baudrate = record.range = record.numchar = record.testaddract = 0x5A;
    initram();

    // 0 selects the PRIVATE row of text_msgtype and 1 the PUBLIC row, so address 1 starts private
    // and addresses 2 to 4 start public.
    const uint8_t expected_msgtype[4] = {0, 1, 1, 1};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("address " + std::to_string(s + 1));
        EXPECT_EQ(record.address[s].msgtype, expected_msgtype[s]);
        EXPECT_EQ(record.address[s].pnenable, 1);
        EXPECT_EQ(record.disptype[s].dispcalla, 1);
        EXPECT_EQ(record.disptype[s].dispcallb, 1);
        EXPECT_EQ(record.disptype[s].dispcallc, 1);
        EXPECT_EQ(record.disptype[s].dispcalld, 1);
    }

    // The value is copied when the table is built, so the table must come after initram; built
    // earlier it would hold the 0x5A filling.
    struct Case {
        const char* name;
        uint8_t value;
        uint8_t expected;
    };
    const Case cases[] = {
        {"repeatalt", record.repeatalt, 0},   {"dispformat", record.dispformat, 0}, {"wri_format", record.wri_format, 0},
        {"subact", record.subact, 0},         {"recallact", record.recallact, 1},   {"recalltime", record.recalltime, 1},
        {"alerttime", record.alerttime, 0},   {"contrast", record.contrast, 7},     {"dateformat", record.dateformat, 0},
        {"baudrate", record.baudrate, 1},     {"range", record.range, 0},           {"numchar", record.numchar, 1},
        {"testaddract", record.testaddract, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Every row of a table, read through the accessor, with the row's full bytes
// (the text and its NUL padding to the row size).
template <size_t Rows, size_t Width>
void expect_table(const char* name, const char (&table)[Rows][Width], std::vector<std::string> texts)
{
    SCOPED_TRACE(name);
    // Rows is deduced from the table itself. A row added without a matching text here fails at
    // this point, before the loop could index texts beyond its end.
    ASSERT_EQ(texts.size(), Rows);
    for (size_t r = 0; r < Rows; ++r) {
        std::string row(texts[r]);
        ASSERT_LT(row.size(), Width);
        row.resize(Width, '\0');
        EXPECT_EQ(std::string(table[r], Width), row) << "row " << r;
        // This compares addresses, not characters: for a value that has a row, the accessor must
        // hand back that very row and not a copy.
        EXPECT_EQ(value_text(table, static_cast<uint8_t>(r)), table[r]) << "row " << r;
    }
}

// The trailing blanks belong to the expected texts: they bring the texts of one table to the same
// length, as "NUM  " to that of "ALPHA".
TEST(ValueTables, TextsAndRowSizes)
{
    expect_table("text_msgtype", text_msgtype, {"PRIVATE", "PUBLIC "});
    expect_table("text_pnenable", text_pnenable, {"INACTIVE", "ACTIVE  "});
    expect_table("text_disptype", text_disptype, {"NUM  ", "ALPHA"});
    expect_table("text_boxactive", text_boxactive, {"INACTIVE", "ACTIVE  "});
    expect_table("text_repeatalt", text_repeatalt, {"ENABLE ", "DISABLE"});
    expect_table("text_dispformat", text_dispformat, {"NORMAL ", "WRAP   "});
    expect_table("text_wri_format", text_wri_format, {"NORMAL", "INCRE1", "INCRE2"});
    expect_table("text_subact", text_subact, {"INACTIVE", "ACTIVE  "});
    expect_table("text_recallact", text_recallact, {"INACTIVE", "ACTIVE  "});
    // The record stores the row number, not the seconds: the default recalltime of 1 reads as "60
    // ".
    expect_table("text_recalltime", text_recalltime, {"30 ", "60 ", "90 ", "120", "150", "180"});
    expect_table("text_alerttime", text_alerttime, {"8 times", "12times", "16times"});
    expect_table("text_contrast", text_contrast,
                 {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15"});
    expect_table("text_dateformat", text_dateformat, {"DD/MM/YY", "MM/DD/YY"});
    expect_table("text_baudrate", text_baudrate, {"512 bps", "1200bps"});
    expect_table("text_range", text_range, {"IN RANGE ", "OUT RANGE"});
    expect_table("text_numchar", text_numchar, {"0-9ABCDE", "0-9*U-]["});
    expect_table("text_testaddract", text_testaddract, {"INACTIVE", "ACTIVE  "});
}

// The answer is as long as the table's texts, not as its rows: text_baudrate has rows of nine
// bytes but texts of seven characters, so it gives seven question marks.
TEST(ValueText, ValueWithNoRowReadsAsQuestionMarksOfTheTableWidth)
{
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // Tables of one shape with texts of different widths ([2][9]: baudrate 7,
    // pnenable 8; [3][8]: wri_format 6, alerttime 7) are taken together in
    // one expression, so an answer that one call overwrites in the other
    // shows up.
    const Case cases[] = {
        {"text_pnenable", value_text(text_pnenable, 2), "????????"},
        {"text_baudrate", value_text(text_baudrate, 2), "???????"},
        {"text_wri_format", value_text(text_wri_format, 3), "??????"},
        {"text_alerttime", value_text(text_alerttime, 5), "???????"},
        {"text_contrast", value_text(text_contrast, 16), "??"},
        {"text_contrast 255", value_text(text_contrast, 255), "??"},
        {"text_recalltime", value_text(text_recalltime, 255), "???"},
        {"text_range", value_text(text_range, 0x80), "?????????"},
        {"text_disptype", value_text(text_disptype, 2), "?????"},
        {"text_msgtype", value_text(text_msgtype, 7), "???????"},
        {"text_numchar", value_text(text_numchar, 2), "????????"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text, c.expected) << c.name;
}

TEST(DecimalText, EveryCharacterCountsByItsLowFourBits)
{
    // n bounds the reading, not the terminator: "2004000" over 2 gives 20, and a count of 0 gives
    // 0. For ":0" the low four bits of ':' (0x3A) are 10, so the result is 10 * 10 + 0 = 100.
    struct Case {
        const char* text;
        int n;
        uint32_t value;
    };
    // ':' ';' '<' are what the decoder writes for the tens of a length of
    // 100-127; they must read back as the value they stand for.
    const Case cases[] = {{"2004000", 7, 2004000}, {"0000000", 7, 0}, {"9999999", 7, 9999999}, {":0", 2, 100},
                          {"<7", 2, 127},         {"255", 3, 255},    {"2004000", 2, 20},     {"", 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(decimal_value(c.text, c.n), c.value) << c.text << " over " << c.n;
}

TEST(DecimalText, WritingKeepsTheLowDigitsAndTouchesNothingElse)
{
    struct Case {
        uint32_t value;
        int n;
        const char* expected;   // the n digits, then the untouched guard
    };
    const Case cases[] = {{2004000, 7, "2004000#"}, {5, 3, "005#"}, {12345678, 7, "2345678#"}, {0, 2, "00#"},
                          {255, 3, "255#"}};
    for (const Case& c : cases) {
        char text[12];
        // The filling serves as the guard: a digit too many, or a terminator written after the
        // digits, would replace the '#' that the comparison below includes.
        std::memset(text, '#', sizeof text);
        text[sizeof text - 1] = '\0';
        write_decimal(c.value, text, c.n);
        EXPECT_EQ(std::string(text, static_cast<size_t>(c.n) + 1), c.expected) << c.value;
        // Reading back gives the value modulo ten to the power n. The chain covers the widths used
        // above, 7, 3 and 2, so a case of another width needs its own modulus. 12345678 over seven
        // digits comes back as 2345678.
        EXPECT_EQ(decimal_value(text, c.n), c.value % (c.n == 7 ? 10000000u : c.n == 3 ? 1000u : 100u));
    }
}

}  // namespace
