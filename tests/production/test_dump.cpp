// The raw dump: its line format, a blank, a programmed and a broken pager,
// and configuration and state files, read back from the dump's own text.
#include "shell/session.h"
#include "shell/parse_args.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "shell/cli.h"
#include "model/config_image.h"
#include "production/dump.h"
#include "shell/parse_args.h"
#include "shell/program.h"

namespace tvx::test {
namespace {

// One row to format and the exact line it must give. The number of bytes decides whether the row
// is full or short, and the name becomes part of the test's name.
struct LineCase {
    const char* name;
    int offset;
    std::vector<uint8_t> bytes;
    const char* line;
};

class DumpLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DumpLine, ShowsOffsetBytesAndText)
{
    const LineCase& c = GetParam();
    char line[96];
    // The returned length is that of the text without its terminator, as the comparison with
    // strlen requires.
    const int length = format_dump_line(line, sizeof line, c.offset, c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_STREQ(line, c.line);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.line)));
}

// A full row is 72 characters: the offset, two groups of eight bytes with a wider gap between
// them, and the text between bars. Codes 0x20 to 0x7E stand for themselves and the rest are dots,
// so 0x1F and 0x7F on either side are dots while 0x7E shows as ~. In a short row the hex part is
// padded so that the first bar stays in column 54, counted from 0, but the text part is only as
// wide as the bytes given.
INSTANTIATE_TEST_SUITE_P(
    Rows, DumpLine,
    ::testing::Values(
        LineCase{"PrintableRow", 0x00,
                 {'T', 'O', 'R', 'V', 'E', 'X', 'A', ' ', '0', '1', '2', '3', '4', '5', '6', '7'},
                 "00: 54 4F 52 56 45 58 41 20  30 31 32 33 34 35 36 37  |TORVEXA 01234567|"},
        LineCase{"ControlAndHighCodesAsDots", 0xF0,
                 {0xAA, 0x00, 0x01, 0x7F, 0x80, 0xFF, 0x1F, 0x7E, 0x20, 0x04, 0, 0, 0, 0, 0, 0},
                 "F0: AA 00 01 7F 80 FF 1F 7E  20 04 00 00 00 00 00 00  |.......~ .......|"},
        LineCase{"ShortLastRowKeepsTheColumns", 0x20, {0, 1, 1, 0, 0, 1},
                 "20: 00 01 01 00 00 01                                 |......|"},
        LineCase{"NineBytesCrossTheMiddleGap", 0x10, {1, 2, 3, 4, 5, 6, 7, 8, 9},
                 "10: 01 02 03 04 05 06 07 08  09                       |.........|"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(DumpLineBounds, ACutBufferStaysTerminatedAndTooManyBytesAreCut)
{
    // Only the first two bytes are letters; the other 18 are zero and show as dots.
    const uint8_t bytes[20] = {0x41, 0x42};
    char small[8];
    // Eight bytes hold seven characters and the terminator. The result is the 7 that were written,
    // not the 72 the whole row would need.
    const int length = format_dump_line(small, sizeof small, 0, bytes, 16);
    EXPECT_EQ(length, 7);
    EXPECT_STREQ(small, "00: 41 ");
    char line[96];
    // Twenty bytes are offered, but the text part may show only sixteen: A, B and fourteen dots.
    format_dump_line(line, sizeof line, 0, bytes, 20);
    const std::string text = line;
    EXPECT_EQ(text.substr(text.find('|')), "|AB..............|") << "one row holds 16 bytes";
}

// A dump's text, and the bytes it shows read back section by section.
struct Dumped {
    std::string text;
    std::vector<std::vector<uint8_t>> sections;   // EEPROM, arrays 1-3
    // Runs in step with sections: parse_dump adds to both at each title, so titles[3] belongs to
    // sections[3].
    std::vector<std::string> titles;
};

// Tells rows from titles by the colon in the third place, as in "F0: FF". Any other line counts as
// a title and opens a new, empty section, so an unexpected line in a dump shows up as a wrong
// number of sections.
Dumped parse_dump(const std::string& text)
{
    Dumped d;
    d.text = text;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 4 || line[2] != ':') {
            d.titles.push_back(line);
            d.sections.emplace_back();
            continue;
        }
        // A row before the first title has no section to go to. Reading stops, and the callers'
        // check for four sections reports it.
        if (d.sections.empty()) break;
        // The offset says where its bytes go; a line out of order would show in the comparison.
        const size_t offset = std::stoul(line.substr(0, 2), nullptr, 16);
        // Rows must follow each other without gaps: the second row of a section has to say 10 when
        // 16 bytes are collected. The offsets start again at 00 in each section, and two hex
        // digits are enough for the largest, 256 bytes.
        EXPECT_EQ(offset, d.sections.back().size()) << line;
        const size_t bar = line.find('|');
        // Takes only what lies between the colon and the first bar, so the text column is never
        // read as hex. Reading word by word skips the middle gap and the padding of a short row.
        std::istringstream hex(line.substr(3, bar - 3));
        for (std::string byte; hex >> byte;) d.sections.back().push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return d;
}

// Hands back the text and gives the status through the reference. The rewind has to come between
// writing and reading, and closing the temporary file also deletes it.
std::string captured(const std::function<int(std::FILE*)>& run, int& status)
{
    std::FILE* out = std::tmpfile();
    status = run(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
}

// The iterators take each byte as it is, with no skipping of white space. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> file_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Has two ways to a dump: the pager's goes through the whole command line and is caught from
// standard output, while a file's calls the command directly with a stream of its own. Both end in
// parse_dump, so the tests compare bytes and not layout.
class Dump : public Session {
protected:
    Dumped dump_pager(int& status)
    {
        // As the program runs it: the no-cable check, the cable's start and end around the read.
        ::testing::internal::CaptureStdout();
        status = run_words({"--dump"}).status;
        // Ends the capture begun above. It has to happen on every path, refused runs included, or
        // the output of later tests would be swallowed.
        return parse_dump(::testing::internal::GetCapturedStdout());
    }
    Dumped dump_file(const std::string& name, int& status)
    {
        return parse_dump(captured([&](std::FILE* out) { return cli_dump_file(name.c_str(), out); }, status));
    }
    void expect_pager(const Dumped& d)
    {
        // The sections are indexed below, so a wrong count has to stop here. The assertion leaves
        // only this helper; the calling test goes on.
        ASSERT_EQ(d.sections.size(), 4u) << d.text;
        EXPECT_EQ(d.sections[0], std::vector<uint8_t>(pager_->eeprom().begin(), pager_->eeprom().end()));
        // Section 0 is the EEPROM, so the number of an array is also the index of its section.
        for (int a = 1; a <= 3; ++a) {
            const auto& bits = pager_->decoder_array(a);
            EXPECT_EQ(d.sections[a], std::vector<uint8_t>(bits.begin(), bits.end())) << "array " << a;
        }
    }
};

TEST_F(Dump, ABlankPagerIsShownAsItIsAndLeftAsItWas)
{
    int status = -1;
    const Dumped d = dump_pager(status);
    EXPECT_EQ(status, EXIT_DONE);
    ASSERT_EQ(d.sections.size(), 4u) << d.text;
    EXPECT_EQ(d.sections[0], std::vector<uint8_t>(IMAGE_SIZE, 0xFF));
    for (int a = 1; a <= 3; ++a) EXPECT_EQ(d.sections[a], std::vector<uint8_t>(ARRAY_SIZE, 0)) << "array " << a;
    EXPECT_EQ(d.titles[0], "EEPROM, 256 bytes (file offset 0):");
    // The offsets in the titles are those of a file with the same contents: array 3 follows the
    // 256 EEPROM bytes and two arrays of 38, and 256 + 2 * 38 is 332.
    EXPECT_EQ(d.titles[3], "Decoder array 3, 38 elements (file offset 332):");
    EXPECT_NE(d.text.find("F0: FF FF FF FF FF FF FF FF  FF FF FF FF FF FF FF FF  |................|\n"),
              std::string::npos);
    for (uint8_t byte : pager_->eeprom()) ASSERT_EQ(byte, 0xFF) << "a dump writes nothing to the pager";
}

TEST_F(Dump, APagerShowsEveryByteItHolds)
{
    std::array<uint8_t, IMAGE_SIZE> eeprom {};
    // Counting down gives each position a value of its own, so a byte shown in the wrong place is
    // noticed. The seven letters then replace the values from 0x30 to 0x36, and 0x37 keeps 255 -
    // 55 = 200, the C8 in the row checked below.
    for (int i = 0; i < IMAGE_SIZE; ++i) eeprom[i] = static_cast<uint8_t>(255 - i);
    std::memcpy(eeprom.data() + 0x30, "TORVEXA", 7);
    pager_->set_eeprom(eeprom);
    for (int a = 1; a <= 3; ++a) {
        sim::DecoderArray bits {};
        // Arrays 1 and 2 get a one in every third element, starting with element 0; array 3 gets
        // ones throughout, since e * 3 always divides by 3.
        for (int e = 0; e < ARRAY_SIZE; ++e) bits[e] = static_cast<uint8_t>((e * a) % 3 == 0);
        pager_->set_decoder_array(a, bits);
    }

    int status = -1;
    const Dumped d = dump_pager(status);
    EXPECT_EQ(status, EXIT_DONE);
    expect_pager(d);
    EXPECT_NE(d.text.find("30: 54 4F 52 56 45 58 41 C8  C7 C6 C5 C4 C3 C2 C1 C0  |TORVEXA.........|"),
              std::string::npos) << d.text;
}

TEST_F(Dump, AnEepromThatDoesNotAnswerIsShownAndFails)
{
    start_pager(sim::Fault::no_eeprom);
    int status = -1;
    const Dumped d = dump_pager(status);
    // Unlike the pager without power below, this one is dumped in full and only the status tells
    // of the failure.
    EXPECT_EQ(status, EXIT_PAGER_FAILED);
    ASSERT_EQ(d.sections.size(), 4u) << "the dump is still shown";
    EXPECT_EQ(d.sections[0], std::vector<uint8_t>(IMAGE_SIZE, 0xFF)) << "the idle bus reads high";
}

TEST_F(Dump, APagerWithoutPowerIsNotRead)
{
    start_pager(sim::Fault::unpowered);
    int status = -1;
    const Dumped d = dump_pager(status);
    EXPECT_EQ(status, EXIT_NO_POWER);
    // The check comes before the dump, so not even a title is printed; an empty text has no
    // sections to look at.
    EXPECT_EQ(d.text, "");
}

TEST_F(Dump, NoCableIsSaidBeforeAnythingIsRead)
{
    // The port is passed by address, so it has to live through the dump below.
    platform::NoCablePort none;
    platform::set_port_backend(&none);
    int status = -1;
    const Dumped d = dump_pager(status);
    EXPECT_EQ(status, EXIT_USAGE);
    EXPECT_EQ(d.text, "");
}

TEST_F(Dump, AFileIsShownByteForByteWithoutBeingJudged)
{
    // No marker, values beyond every list: a dump shows them all the same.
    std::vector<uint8_t> bytes(CONFIG_BYTES);
    // The factor 7 is odd, so the low bytes repeat only after 256 positions and a row that is
    // moved or shown twice does not match. The cast cuts larger values: position 37 gives 262,
    // stored as 6.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    bytes[IMG_MARKER] = 0x55;
    std::ofstream("odd.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    int status = -1;
    const Dumped d = dump_file("ODD.BIN", status);   // typed in upper case, found ignoring case
    EXPECT_EQ(status, EXIT_DONE);
    ASSERT_EQ(d.sections.size(), 4u) << d.text;
    std::vector<uint8_t> shown;
    // The sections joined in the order shown must give the file again, which also proves that no
    // byte between them is left out.
    for (const auto& s : d.sections) shown.insert(shown.end(), s.begin(), s.end());
    EXPECT_EQ(shown, bytes);
    EXPECT_EQ(file_of("odd.bin"), bytes);
}

TEST_F(Dump, ATextIsShownAsTheBytesItStandsFor)
{
    std::ofstream("order.txt") << "# order 17\nWrite format: INCRE2\n";
    std::ofstream("typo.txt") << "# order 17\nWrite fromat: INCRE2\n";
    int status = -1;
    const Dumped d = dump_file("order.txt", status);
    EXPECT_EQ(status, EXIT_DONE);
    ASSERT_EQ(d.sections.size(), 4u) << d.text;
    // Byte 67 holds the write format, 2 for INCRE2. The marker 0xAA is given by no line of the
    // text, so it shows that the dump has a complete configuration and not just the values written
    // there.
    EXPECT_EQ(d.sections[0][67], 2);
    EXPECT_EQ(d.sections[0][IMG_MARKER], 0xAA);
    const Dumped refused = dump_file("typo.txt", status);
    EXPECT_EQ(status, EXIT_REFUSED);
    EXPECT_EQ(refused.text, "");
}

TEST_F(Dump, FilesThatAreNoConfigurationAreRefused)
{
    // A configuration is 256 + 3 * 38 = 370 bytes. One byte fewer and one more are tried, so a
    // check for only a least or only a greatest size would fail.
    std::ofstream("SHORT.BIN", std::ios::binary) << std::string(369, '\0');
    std::ofstream("LONG.BIN", std::ios::binary) << std::string(371, '\0');
    std::filesystem::create_directory("FOLDER");
    // Besides the wrong sizes there are a name that does not exist, a folder where a file is
    // expected, and a path whose directory is missing. None of them may print even a title.
    for (const char* name : {"SHORT.BIN", "LONG.BIN", "NONE.BIN", "FOLDER", "NO/SUCH.BIN"}) {
        int status = -1;
        const Dumped d = dump_file(name, status);
        EXPECT_EQ(status, EXIT_REFUSED) << name;
        EXPECT_EQ(d.text, "") << name;
    }
}

TEST(DumpCommandLine, TheFileIsOptionalAndTheOnlyArgument)
{
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        std::string file;
    };
    // An option may stand between --dump and its file. A second file is refused, and so is a
    // second command, even when a single file follows it.
    const Case cases[] = {
        {{"--sim", "p.bin", "--dump"}, true, ""},
        {{"--dump", "A.CFG"}, true, "A.CFG"},
        {{"--dump", "-q", "A.CFG"}, true, "A.CFG"},
        {{"--dump", "A.CFG", "B.CFG"}, false, ""},
        {{"--dump", "--show", "A.CFG"}, false, ""},
        {{"--dump", "--write", "A.CFG"}, false, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_EQ(o.has_value(), c.accepted) << ::testing::PrintToString(c.args) << ": " << error;
        // The refused cases end here: there are no options to look at, and reading through the
        // empty result would be undefined.
        if (!o) continue;
        ASSERT_TRUE(has_command(*o));
        EXPECT_STREQ(o->command->name, "dump");
        // An empty file name in a case stands for no argument, so the expected list is then empty
        // and does not hold one empty string.
        EXPECT_EQ(o->values, c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file});
        EXPECT_EQ(o->config_file, "") << "the dump's file is not loaded for the editor";
    }
}

}  // namespace
}  // namespace tvx::test
