// The text form of a configuration: each kind of field read from a line,
// the refusals with their line numbers, partial texts over the defaults,
// --set on a file's bytes, the differences of two files, and the round trip
// on saved, edited, damaged and arbitrary files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/config_text.h"
#include "model/image.h"
#include "model/record.h"

namespace {

using namespace tvx;

constexpr int ARRAY1 = IMAGE_SIZE;
constexpr int ARRAY2 = IMAGE_SIZE + ARRAY_SIZE;
constexpr int ARRAY3 = IMAGE_SIZE + 2 * ARRAY_SIZE;

ConfigBytes saved(const Record& r)
{
    ConfigBytes file{};
    encode_config(r, file);
    return file;
}

std::string text_of(const ConfigBytes& file)
{
    static char text[CONFIG_TEXT_MAX];
    const size_t length = config_to_text(file, text, sizeof text);
    EXPECT_GT(length, 0u);
    return std::string(text, length);
}

// The file a text stands for; fails the test when it is refused.
ConfigBytes file_of(const std::string& text)
{
    ConfigBytes file{};
    TextRefusal refusal;
    EXPECT_TRUE(config_from_text(text.data(), text.size(), file, refusal))
        << "line " << refusal.line << ": " << refusal.reason << "\n" << text;
    return file;
}

// The lines of a text that are not comments or blank.
std::vector<std::string> setting_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

bool has_line(const std::string& text, const std::string& line)
{
    for (const std::string& l : setting_lines(text)) {
        if (l == line || l.rfind(line + "  #", 0) == 0) return true;
    }
    return false;
}

// --- One line of each kind of field -----------------------------------------

struct FieldCase {
    const char* name;
    const char* line;                                  // the one line of the text
    std::vector<std::pair<int, uint8_t>> bytes;        // file offsets and what they hold then
    const char* written;                               // the line as the text form writes it back
};

class FieldLine : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldLine, SetsItsBytesOverTheDefaultsAndIsWrittenBack)
{
    const FieldCase& c = GetParam();
    const ConfigBytes defaults = saved(Record{});
    const ConfigBytes file = file_of(std::string(c.line) + "\n");
    std::vector<bool> expected_change(CONFIG_BYTES, false);
    for (const auto& [offset, value] : c.bytes) {
        EXPECT_EQ(file[offset], value) << "file offset " << offset;
        expected_change[offset] = true;
    }
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (!expected_change[p]) {
            EXPECT_EQ(file[p], defaults[p]) << "file offset " << p << " changed too";
        }
    }
    EXPECT_TRUE(has_line(text_of(file), c.written)) << text_of(file);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldLine,
    ::testing::Values(
        FieldCase{"ListValue", "Write format: INCRE2", {{67, 2}}, "Write format: INCRE2"},
        FieldCase{"ListValueInLowerCaseWithBlanks", "  write format :   incre1  ", {{67, 1}}, "Write format: INCRE1"},
        FieldCase{"ListValueWithACommentAfterIt", "Date format: MM/DD/YY   # US customers", {{73, 1}},
                  "Date format: MM/DD/YY"},
        FieldCase{"ListValueInTheDecoderArrays", "Baud rate: 512 bps", {{ARRAY3 + 7, 0}, {ARRAY3 + 10, 0}},
                  "Baud rate: 512 bps"},
        FieldCase{"ListValueStoredAsSeconds", "Recall time: 180", {{243, 180}}, "Recall time: 180"},
        FieldCase{"ListValueAsABitOfAByte", "Address 3 message type: PRIVATE", {{77, 0x0A}},
                  "Address 3 message type: PRIVATE"},
        FieldCase{"DecimalSubAddress", "Sub address: 255", {{69, 255}}, "Sub address: 255"},
        // A longer drop moves the start numbers of the active drops after it.
        FieldCase{"DecimalDropLength", "Mail drop 11 length: 12",
                  {{79 + 2 * 10, 0x8C}, {80 + 2 * 11, 0x99 + 4}},
                  "Mail drop 11 length: 12"},
        FieldCase{"HexadecimalMessage", "Radio prog enable: 2b2b2b2b2b2bff2020202041",
                  {{51, 0x41}}, "Radio prog enable: 2B2B2B2B2B2BFF2020202041"},
        FieldCase{"HexadecimalTitle", "Mail drop 2 title: 4E45575320202004",
                  {{112, 0x4E}, {113, 0x45}, {114, 0x57}, {115, 0x53}, {116, 0x20}, {117, 0x20}, {118, 0x20}},
                  "Mail drop 2 title: 4E45575320202004"},
        // 2004064 is 2004000 with bit 6 set: element 1 + (20 - 6) of array 1.
        FieldCase{"AddressBitsInTheArrays", "Address 1 PN: 2004064", {{ARRAY1 + 15, 1}}, "Address 1 PN: 2004064"},
        FieldCase{"AddressActivityInTheOffBitAndTheImage", "Address 4 active: INACTIVE",
                  {{78, 0x07}, {ARRAY2 + 19, 1}}, "Address 4 active: INACTIVE"},
        FieldCase{"OtherBytes", "Other bytes: 06F=04 0F5=0102 163=01",
                  {{0x6F, 0x04}, {0xF5, 0x01}, {0xF6, 0x02}, {ARRAY3 + 23, 0x01}},
                  "Other bytes: 06F=04 0F5=0102 163=01"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// Lines as a person types them; the text form writes each value its one way.
INSTANTIATE_TEST_SUITE_P(
    Typed, FieldLine,
    ::testing::Values(
        FieldCase{"ListValueWithInnerSpacing", "Alert time: 12 TIMES", {{71, 1}}, "Alert time: 12times"},
        FieldCase{"ListValueWithoutItsSpace", "Range indicator: outrange", {{68, 1}}, "Range indicator: OUT RANGE"},
        FieldCase{"NumberedListWithLeadingZeros", "Lcd contrast: 0012", {{72, 12}}, "Lcd contrast: 12"},
        FieldCase{"DecimalWithLeadingZeros", "Sub address: 0042", {{69, 42}}, "Sub address: 042"},
        FieldCase{"QuotedMessagePaddedWithSpaces", "Hello line 1: \"WELCOME\"",
                  {{0, 'W'}, {1, 'E'}, {2, 'L'}, {3, 'C'}, {4, 'O'}, {5, 'M'}, {6, 'E'}, {7, ' '}, {8, ' '},
                   {9, ' '}, {10, ' '}, {11, ' '}, {12, ' '}},
                  "Hello line 1: 57454C434F4D4520202020202020202020202020  # \"WELCOME             \""},
        FieldCase{"QuotedMessageHoldingAHashAndAComment", "Radio prog enable: \"No #1\\xFF\"  # shop 3",
                  {{40, 'N'}, {41, 'o'}, {42, ' '}, {43, '#'}, {44, '1'}, {45, 0xFF}, {46, ' '}},
                  "Radio prog enable: 4E6F202331FF202020202020  # \"No #1\\xFF      \""},
        FieldCase{"QuotedSecondLineKeepsItsEndMark", "Hello line 2: \"Hi\"",
                  {{20, 'H'}, {21, 'i'}, {22, ' '}, {23, ' '}, {24, ' '}},
                  "Hello line 2: 48692020202020202020202004  # \"Hi          \\x04\""},
        FieldCase{"QuotedTitle", "Mail drop 2 title: \"NEWS\"", {{112, 'N'}, {113, 'E'}, {114, 'W'}, {115, 'S'},
                  {116, ' '}, {117, ' '}, {118, ' '}, {119, ' '}},
                  "Mail drop 2 title: 4E45575320202020  # \"NEWS    \""}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(FieldLineSpotCheck, TheOtherAddressesOfAFileKeepTheirBits)
{
    // Address 2's bits stand beside address 1's in array 1: setting one never moves the other.
    const ConfigBytes defaults = saved(Record{});
    const ConfigBytes file = file_of("Address 1 PN: 0000008\n");
    for (int e = 1; e <= 17; ++e) EXPECT_EQ(file[ARRAY1 + e], 0) << "element " << e;
    EXPECT_EQ(file[ARRAY1 + 18], 1);
    for (int e = 19; e < ARRAY_SIZE; ++e) EXPECT_EQ(file[ARRAY1 + e], defaults[ARRAY1 + e]) << "element " << e;
}

// --- Refusals ---------------------------------------------------------------

struct RefusalCase {
    const char* name;
    const char* text;
    int line;
    const char* reason_part;
};

class TextRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TextRefused, NamesTheLineAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    ConfigBytes file{};
    file.fill(0x5A);
    TextRefusal refusal;
    EXPECT_FALSE(config_from_text(c.text, std::strlen(c.text), file, refusal));
    EXPECT_EQ(refusal.line, c.line) << refusal.reason;
    EXPECT_NE(std::string(refusal.reason).find(c.reason_part), std::string::npos) << refusal.reason;
    for (uint8_t b : file) ASSERT_EQ(b, 0x5A) << "a refused text leaves the file alone";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextRefused,
    ::testing::Values(
        RefusalCase{"UnknownLabel", "# shop file\nWrite format: INCRE1\nWrite fromat: INCRE2\n", 3,
                    "unknown label \"Write fromat\""},
        RefusalCase{"AddressBeyondItsDrops", "Address 5 PN: 2004000\n", 1, "unknown label"},
        RefusalCase{"ValueOutsideItsList", "\n\nBaud rate: 2400bps\n", 3, "Baud rate: "},
        RefusalCase{"DecimalOutsideItsRange", "Sub address: 256\n", 1, "Sub address: "},
        RefusalCase{"MessageWithAnOddNumberOfDigits", "Hello line 1: 544F5256452056473C2F4D45202020202020202\n", 1,
                    "Hello line 1: "},
        RefusalCase{"MessageWithTooManyCharacters",
                    "Hello line 2: 4573484A3D202020202020200404\n", 1, "Hello line 2: "},
        RefusalCase{"MessageThatIsNoHexadecimal", "Mail drop 1 title: 4B4148416A30310G\n", 1, "Mail drop 1 title: "},
        RefusalCase{"FieldGivenTwice", "Lcd contrast: 09\nRange indicator: OUT RANGE\nlcd contrast: 10\n", 3,
                    "Lcd contrast given twice (first on line 1)"},
        RefusalCase{"NoColon", "Write format INCRE1\n", 1, "no ':'"},
        RefusalCase{"OtherBytesGivenTwice", "Other bytes: none\nOther bytes: 06F=04\n", 2, "given twice"},
        RefusalCase{"OtherBytesWithAnOddNumberOfDigits", "Other bytes: 06F=041\n", 1, "odd number"},
        RefusalCase{"OtherBytesOverlapping", "Other bytes: 06F=0404 070=00\n", 1, "byte 070 is given twice"},
        RefusalCase{"OtherBytesPastTheEnd", "Other bytes: 171=0000\n", 1, "past the file's last byte"},
        RefusalCase{"OtherBytesWithoutOffset", "Other bytes: =04\n", 1, "OFFSET=BYTES"},
        RefusalCase{"OtherBytesOverrulingALine", "Write format: INCRE1\nOther bytes: 043=02\n", 2,
                    "change Write format: INCRE1 on line 1, INCRE2 from the bytes"},
        RefusalCase{"AddressOutsideTheRanges", "Address 2 PN: 0000007\n", 1, "address 2 (0000007) is no pager address"},
        RefusalCase{"ActivePairInTwoFrames", "# frames\nAddress 2 PN: 2004001\n", 2,
                    "addresses 1 (2004000) and 2 (2004001) are both active but in different frames"},
        // The clash is with address 1's default: the line named is the one that made it.
        RefusalCase{"AddressClashingWithADefault", "\nAddress 3 PN: 2004000\n", 2,
                    "address 1 (2004000) has the address bits of address 3 (2004000)"},
        RefusalCase{"InactiveAddressOutOfItsPairsFrame", "Address 2 active: INACTIVE\nAddress 2 PN: 2004001\n", 2,
                    "Address 2 PN: 2004001 cannot be stored"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A value of the wrong form is told its form; address 1 is told its one value.
INSTANTIATE_TEST_SUITE_P(
    Typed, TextRefused,
    ::testing::Values(
        RefusalCase{"NumberTooShortForItsList", "Lcd contrast: 9\n", 1, "Lcd contrast: \"9\" is not 2 decimal digits"},
        RefusalCase{"NumberOutsideItsList", "Lcd contrast: 16\n", 1, "Lcd contrast: \"16\" is not between 00 and 15"},
        RefusalCase{"DecimalTooShort", "\nMail drop 4 length: 9\n", 2,
                    "Mail drop 4 length: \"9\" is not 2 decimal digits"},
        RefusalCase{"Address1Public", "Write format: INCRE1\nAddress 1 message type: PUBLIC\n", 2,
                    "Address 1 message type: address 1 is always PRIVATE; change the line to PRIVATE"},
        RefusalCase{"Address1NoValue", "Address 1 message type: PUB\n", 1,
                    "\"PUB\" is not one of PRIVATE, PUBLIC; change the line to PRIVATE"},
        RefusalCase{"QuotedCharacterWithNoCode", "# greeting\nHello line 1: \"Caf\xC3\xA9\"\n", 2,
                    "Hello line 1: \"\xC3\xA9\" has no pager character code"},
        RefusalCase{"QuotedTextTooLong", "Mail drop 1 title: \"NEWSLETTER\"\n", 1,
                    "Mail drop 1 title: 10 characters, more than the field's 8"},
        RefusalCase{"QuotedTextUnclosed", "Hello line 1: \"WELCOME  # comment\n", 1, "no closing quote"},
        RefusalCase{"TextAfterTheClosingQuote", "Hello line 1: \"WELCOME\" again\n", 1,
                    "\" again\" follows the closing quote"},
        RefusalCase{"QuotedTextNotForAList", "Write format: \"INCRE1\"\n", 1, "Write format: \"\"INCRE1\"\" is not one of"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// --- Partial texts ----------------------------------------------------------

TEST(PartialText, Incre2FromThreeLinesIsTheSaveOfTheDefaultsInIncre2)
{
    const ConfigBytes file = file_of("# batch for a new customer\nWrite format: INCRE2\nAddress 1 PN: 2004000\n");
    Record expected = Record{};
    expected.wri_format = 2;
    EXPECT_EQ(file, saved(expected));
    Record decoded;
    decode_config(file, decoded);
    EXPECT_EQ(decoded.wri_format, 2);
    EXPECT_EQ(file[IMG_MARKER], 0xAA);
}

TEST(PartialText, AByteOrderMarkIsNoPartOfTheFirstLabel)
{
    Record r = Record{};
    r.wri_format = 1;
    EXPECT_EQ(file_of("\xEF\xBB\xBFWrite format: INCRE1\n"), saved(r));
    r.contrast = 2;
    const char* text = "\xEF\xBB\xBFWrite format: NORMAL\n";
    char out[CONFIG_TEXT_MAX];
    const size_t length = update_config_text(text, std::strlen(text), saved(r), out, sizeof out);
    EXPECT_EQ(std::string(out, length), "\xEF\xBB\xBFWrite format: INCRE1\nLcd contrast: 02\n");
}

TEST(PartialText, AnEmptyOrCommentOnlyTextIsTheDefaults)
{
    EXPECT_EQ(file_of(""), saved(Record{}));
    EXPECT_EQ(file_of("# nothing but a comment\r\n\r\n   \n"), saved(Record{}));
}

// --- Round trip -------------------------------------------------------------

void expect_round_trip(const ConfigBytes& file, const std::string& what)
{
    const std::string text = text_of(file);
    ConfigBytes back{};
    TextRefusal refusal;
    ASSERT_TRUE(config_from_text(text.data(), text.size(), back, refusal))
        << what << ": line " << refusal.line << ": " << refusal.reason << "\n" << text;
    for (int p = 0; p < CONFIG_BYTES; ++p) ASSERT_EQ(back[p], file[p]) << what << ": file offset " << p << "\n" << text;
    EXPECT_EQ(text_of(back), text) << what;
}

struct EditCase {
    const char* name;
    void (*edit)(Record&);
};

class RoundTripOfASave : public ::testing::TestWithParam<EditCase> {};

TEST_P(RoundTripOfASave, GivesTheSameBytesAndTheSameTextWithNoOtherBytes)
{
    Record r = Record{};
    GetParam().edit(r);
    const ConfigBytes file = saved(r);
    expect_round_trip(file, GetParam().name);
    EXPECT_TRUE(has_line(text_of(file), "Other bytes: none")) << "a saved file is all settings";
}

INSTANTIATE_TEST_SUITE_P(
    Records, RoundTripOfASave,
    ::testing::Values(
        EditCase{"Defaults", [](Record&) {}},
        EditCase{"Incre1Batch",
                 [](Record& r) {
                     r.wri_format = 1;
                     std::memcpy(r.address[1].pn, "2004024", 7);
                 }},
        EditCase{"EveryOptionAtItsLastValue",
                 [](Record& r) {
                     r.repeatalt = 1, r.dispformat = 1, r.wri_format = 2, r.subact = 1, r.recallact = 0;
                     r.recalltime = 5, r.alerttime = 2, r.contrast = 15, r.dateformat = 1, r.baudrate = 0;
                     r.range = 1, r.numchar = 0, r.testaddract = 0;
                     std::memcpy(r.subadr, "255", 3);
                 }},
        EditCase{"NoDropActiveAndAddressesOff",
                 [](Record& r) {
                     for (auto& d : r.pubbox) d.active = 0;
                     for (auto& a : r.address) a.pnenable = 0;
                     r.address[1].msgtype = 0;
                 }},
        EditCase{"MessagesWithQuotesBackslashesAndControlCodes",
                 [](Record& r) {
                     std::memcpy(r.hellomsg1, "225C00017F80FF2023412020202020202020205C", 40);
                     std::memcpy(r.pubbox[4].title, "0000000000000000", 16);
                     for (auto& d : r.disptype) d.dispcallc = 0;
                 }}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct DamageCase {
    const char* name;
    void (*damage)(ConfigBytes&);
};

class RoundTripOfADamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RoundTripOfADamagedFile, KeepsEveryByteUnderOtherBytes)
{
    ConfigBytes file = saved(Record{});
    GetParam().damage(file);
    expect_round_trip(file, GetParam().name);
    EXPECT_FALSE(has_line(text_of(file), "Other bytes: none")) << text_of(file);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripOfADamagedFile,
    ::testing::Values(
        DamageCase{"APagersOwnNinthTitleByte", [](ConfigBytes& f) { f[111] = 0x04; }},
        DamageCase{"AWriteFormatWithNoText", [](ConfigBytes& f) { f[67] = 9; }},
        DamageCase{"ADropLengthAbove99", [](ConfigBytes& f) { f[79] = 0xFA; }},
        DamageCase{"AStartNumberTheLengthsDoNotGive", [](ConfigBytes& f) { f[82] = 0x10; }},
        DamageCase{"ARecallByteBetweenItsSteps", [](ConfigBytes& f) { f[243] = 61; }},
        DamageCase{"CarriedBitsOfArray3", [](ConfigBytes& f) { f[ARRAY3 + 23] = 1, f[ARRAY3 + 30] = 1; }},
        DamageCase{"AnArrayElementThatIsNoBit", [](ConfigBytes& f) { f[ARRAY1 + 5] = 0x37; }},
        DamageCase{"OffBitAndActivityByteDisagreeing", [](ConfigBytes& f) { f[ARRAY2] = 1; }},
        DamageCase{"HighBitsOfTheMessageTypes", [](ConfigBytes& f) { f[77] |= 0xF0; }},
        DamageCase{"AddressesTheEncoderRefuses",
                   [](ConfigBytes& f) {
                       for (int e = 0; e < ARRAY_SIZE; ++e) f[ARRAY1 + e] = 0;
                   }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(RoundTripOfArbitraryFiles, EveryFileWithTheMarkerComesBack)
{
    // Random bytes, then random bits in the arrays (as a pager would hold), each with the marker.
    std::mt19937 random(20261224);
    for (int run = 0; run < 200; ++run) {
        ConfigBytes file{};
        for (auto& b : file) b = static_cast<uint8_t>(random());
        if (run % 2 == 1) {
            for (int p = IMAGE_SIZE; p < CONFIG_BYTES; ++p) file[p] = static_cast<uint8_t>(random() & 1);
        }
        file[IMG_MARKER] = 0xAA;
        expect_round_trip(file, "run " + std::to_string(run));
        if (HasFatalFailure()) return;
    }
}

// The comment after a message's digits is a quoted text that reads back as
// the same digits: a person may move it onto the value.
TEST(QuotedMessages, TheCommentOfEveryMessageReadsBackAsItsValue)
{
    std::mt19937 random(20270102);
    for (int run = 0; run < 50; ++run) {
        ConfigBytes file = saved(Record{});
        for (int p = 0; p < 64; ++p) file[p] = static_cast<uint8_t>(random());
        for (int p = IMG_TITLES; p < IMG_ACTIVE_LIST; ++p) file[p] = static_cast<uint8_t>(random());
        const std::string text = text_of(file);
        std::string quoted;
        int messages = 0;
        for (const std::string& line : setting_lines(text)) {
            const size_t comment = line.find("  # \"");
            if (comment == std::string::npos) {
                quoted += line + "\n";
                continue;
            }
            const size_t colon = line.find(": ");
            quoted += line.substr(0, colon + 2) + line.substr(comment + 4) + "\n";
            ++messages;
        }
        EXPECT_EQ(messages, 4 + 12) << "the four messages and the twelve titles";
        EXPECT_EQ(file_of(quoted), file) << quoted;
        if (HasFailure()) return;
    }
}

TEST(HeldValues, AFileWithAddress1PublicKeepsItUnderOtherBytes)
{
    // Only a foreign or damaged file holds one; its text comes back whole,
    // and the check before a write refuses it.
    ConfigBytes file = saved(Record{});
    file[IMG_MSGTYPES] |= 0x01;
    const std::string text = text_of(file);
    EXPECT_FALSE(has_line(text, "Address 1 message type: PUBLIC")) << text;
    EXPECT_NE(text.find("# Address 1 message type: PUBLIC (address 1 is always PRIVATE); the file's bytes are kept"),
              std::string::npos)
        << text;
    EXPECT_TRUE(has_line(text, "Other bytes: 04D=0F")) << text;
    expect_round_trip(file, "address 1 public");

    TextRefusal refusal;
    EXPECT_FALSE(set_config_field("Address 1 message type=PUBLIC", file = saved(Record{}), refusal));
    EXPECT_STREQ(refusal.reason, "Address 1 message type: address 1 is always PRIVATE");
}

// --- --set ------------------------------------------------------------------

TEST(SetField, ChangesWhatTheEncoderWritesDifferentlyAndKeepsTheRest)
{
    ConfigBytes file = saved(Record{});
    file[111] = 0x04;   // a pager's own byte, no field's
    ConfigBytes before = file;
    TextRefusal refusal;
    ASSERT_TRUE(set_config_field("Mail drop 1 length=10", file, refusal)) << refusal.reason;
    EXPECT_EQ(file[79], 0x8A);
    EXPECT_EQ(file[82], 65 + 10) << "the next drop's start number follows";
    EXPECT_EQ(file[111], 0x04);
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        const bool directory = p >= 79 && p < 103;
        if (!directory) {
            EXPECT_EQ(file[p], before[p]) << "file offset " << p;
        }
    }
    ASSERT_TRUE(set_config_field(" write format = INCRE2 ", file, refusal)) << refusal.reason;
    EXPECT_EQ(file[67], 2);
    ASSERT_TRUE(set_config_field("Hello line 1=\"HI #2\"", file, refusal)) << refusal.reason;
    EXPECT_EQ(file[0], 'H');
    EXPECT_EQ(file[4], '2');
    EXPECT_EQ(file[5], ' ');
    ASSERT_TRUE(set_config_field("Alert time=16 TIMES", file, refusal)) << refusal.reason;
    EXPECT_EQ(file[71], 2);
}

TEST(SetField, RefusalsLeaveTheFileAlone)
{
    const char* refused[] = {"Write format", "Colour=RED", "Write format=INCRE3", "Address 1 PN=0000003",
                             "Address 2 PN=2004001", "Hello line 1=41"};
    for (const char* set : refused) {
        ConfigBytes file = saved(Record{});
        const ConfigBytes before = file;
        TextRefusal refusal;
        EXPECT_FALSE(set_config_field(set, file, refusal)) << set;
        EXPECT_NE(refusal.reason[0], '\0') << set;
        EXPECT_EQ(file, before) << set;
    }
}

// --- A text brought up to date ----------------------------------------------

struct UpdateCase {
    const char* name;
    const char* text;          // the text as loaded
    void (*edit)(Record&);     // what happened to the record since
    const char* updated;       // the text saved back
};

class UpdatedText : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdatedText, KeepsTheTextAndFollowsTheFile)
{
    const UpdateCase& c = GetParam();
    Record r;
    decode_config(file_of(c.text), r);
    c.edit(r);
    const ConfigBytes file = saved(r);
    char out[CONFIG_TEXT_MAX];
    const size_t length = update_config_text(c.text, std::strlen(c.text), file, out, sizeof out);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(out, length), c.updated);
    EXPECT_EQ(file_of(std::string(out, length)), file) << "the text stands for the file";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UpdatedText,
    ::testing::Values(
        UpdateCase{"ValuesChangeInPlaceWithTheirComments",
                   "# order 17\nWrite format: INCRE1   # numbered\n\naddress 1 pn :  2004000\n",
                   [](Record& r) { std::memcpy(r.address[0].pn, "2004040", 7); },
                   "# order 17\nWrite format: INCRE1   # numbered\n\naddress 1 pn :  2004040\n"},
        UpdateCase{"SettingsLeftOutAreAddedWhenTheyLeaveTheirDefault", "Write format: INCRE1",
                   [](Record& r) {
                       std::memcpy(r.address[0].pn, "2004040", 7);
                       r.contrast = 3;
                   },
                   "Write format: INCRE1\nAddress 1 PN: 2004040\nLcd contrast: 03\n"},
        UpdateCase{"LineEndsOfTheTextAreKept", "# shop\r\nLcd contrast: 09\r\n",
                   [](Record& r) { r.range = 1; },
                   "# shop\r\nLcd contrast: 09\r\nRange indicator: OUT RANGE\r\n"},
        UpdateCase{"TheCommentOfAMessageFollowsItsDigits",
                   "Mail drop 1 title: 4B4148416A303104  # \"KAHAj01\\x04\"\n",
                   [](Record& r) { std::memcpy(r.pubbox[0].title, "4E45575320202004", 16); },
                   "Mail drop 1 title: 4E45575320202004  # \"NEWS   \\x04\"\n"},
        UpdateCase{"AQuotedMessageIsWrittenInDigitsWithItsWordsAfterThem",
                   "Hello line 1: \"WELCOME\"   # shop 3\n",
                   [](Record& r) { r.hellomsg1[1] = 'F'; },
                   "Hello line 1: 5F454C434F4D4520202020202020202020202020  # \"_ELCOME             \"   # shop 3\n"},
        UpdateCase{"OtherBytesFollowTheFile", "Other bytes: 06F=04\nWrite format: INCRE2\n",
                   [](Record& r) { r.wri_format = 1; },
                   "Other bytes: none\nWrite format: INCRE1\n"}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST(UpdatedTextSpotCheck, AValueWithNoTextLeavesItToTheWholeTextForm)
{
    ConfigBytes file = saved(Record{});
    file[67] = 9;
    char out[CONFIG_TEXT_MAX];
    const char* text = "Write format: INCRE1\n";
    EXPECT_EQ(update_config_text(text, std::strlen(text), file, out, sizeof out), 0u);
}

// --- Differences ------------------------------------------------------------

TEST(Differences, NameEachSettingThatDiffersAndTheOtherBytesOnce)
{
    char out[4096];
    const ConfigBytes a = saved(Record{});
    EXPECT_EQ(config_differences(a, a, out, sizeof out), 0);
    EXPECT_STREQ(out, "");

    Record r = Record{};
    r.wri_format = 1;
    const ConfigBytes b = saved(r);
    EXPECT_EQ(config_differences(a, b, out, sizeof out), 1);
    EXPECT_STREQ(out, "Write format: NORMAL -> INCRE1\n");

    r.pubbox[2].length[1] = '9';
    ConfigBytes c = saved(r);
    c[111] = 0x04;
    c[0xF5] = 0x10;
    EXPECT_EQ(config_differences(a, c, out, sizeof out), 3);
    EXPECT_STREQ(out,
                 "Mail drop 3 length: 08 -> 09\n"
                 "Write format: NORMAL -> INCRE1\n"
                 "Other bytes: 06F 00 -> 04, 0F5 00 -> 10\n");
}

// --- Telling text from binary ------------------------------------------------

TEST(TextOrBinary, TextIsToldByItsContent)
{
    const ConfigBytes binary = saved(Record{});
    EXPECT_FALSE(is_config_text(binary.data(), binary.size()));
    const std::string blank(CONFIG_BYTES, '\xFF');
    struct Case {
        std::string bytes;
        bool text;
    };
    const Case cases[] = {
        {"Write format: INCRE2\n", true},
        {"\n\n# comment first\nanything", true},
        {"  Address 1 PN: 2004000\r\n", true},
        {"\xEF\xBB\xBFWrite format: INCRE1\r\n", true},
        {"# Müller & Söhne\nWrite format: INCRE1\n", true},
        {"time,command,result\n2026-12-24 18:30:00,write,ok\n", false},
        {"", false},
        {"\n \n", false},
        {blank, false},
        {"Write format: INCRE2\n\x01", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_config_text(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text)
            << c.bytes;
    }
}

}  // namespace
