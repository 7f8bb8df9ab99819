// Configuration files through the editor: name entry, save, overwrite,
// load, and what happens to short, missing and unwritable files.
#include "shell/session.h"

#include "shell/child_run.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "model/decoder.h"
#include "model/encoder.h"
#include "screen/message.h"
#include "platform/file_lock.h"
#include "platform/record_file.h"
#include "production/production_log.h"

namespace tvx::test {
namespace {

using namespace platform;

constexpr uint16_t BIOS_Y = 0x1559;

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string message(uint8_t n) { return message_text(n); }

// The 370 bytes of the defaults as a save writes them: image, arrays 1-3,
// carried bits of array 3 zero.
std::vector<uint8_t> default_file_bytes()
{
    initram();
    std::memset(buffers.rarray3.data(), 1, ARRAY_SIZE);   // carried bits must not leak into a file
    EXPECT_EQ(conv_databufout(), 9);
    deflt5001warray3();
    std::vector<uint8_t> bytes(buffers.databufout.begin(), buffers.databufout.end());
    for (const uint8_t* a : {buffers.warray1.data(), buffers.warray2.data(), buffers.warray3.data()}) bytes.insert(bytes.end(), a, a + ARRAY_SIZE);
    std::memset(buffers.rarray3.data(), 0, ARRAY_SIZE);
    return bytes;
}

class FileSession : public Session {
protected:
    void save_as(const std::string& name)
    {
        type({BIOS_F3});
        type_text(name);
        type({BIOS_ENTER});
    }
    void load(const std::string& name)
    {
        type({BIOS_F4});
        type_text(name);
        type({BIOS_ENTER});
    }
    bool line_has(const std::string& text) { return message_line().find(text) != std::string::npos; }
};

TEST_F(FileSession, SaveWritesTheDefaultsAndLoadGivesThemBack)
{
    const std::vector<uint8_t> expected = default_file_bytes();
    save_as("cfg1");
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(8).size() + 3), message(8) + "ok!");
        const std::vector<uint8_t> saved = read_file("CFG1");   // names are upper case
        ASSERT_EQ(saved.size(), 370u);
        EXPECT_EQ(saved, expected);
        for (int e : {23, 25, 30, 35}) EXPECT_EQ(saved[332 + e], 0) << "carried bit " << e;
        // Change the record, then load the file back.
        type({BIOS_SPACE});
        type_text("1234567");
        type({BIOS_PGDN});
        type_text("FF");
    });
    load("CFG1");
    then([&] {
        EXPECT_EQ(std::string(record.address[0].pn), "2004000");
        EXPECT_EQ(std::string(record.hellomsg1, 4), "544F");
        EXPECT_EQ(text_at(23, 4, 4), "544F") << "page 2 repainted with the file's values";
        EXPECT_EQ(cursor_col(), 23);
        EXPECT_EQ(cursor_row(), 4);
        EXPECT_EQ(editor.work, 0);
        for (int i = 0; i < ARRAY_SIZE; ++i) EXPECT_EQ(buffers.rarray3[i], expected[332 + i]);
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, OverwriteIsAskedAndOnlyYReplaces)
{
    write_file("OLD", std::vector<uint8_t>(370, 0x5A));
    save_as("old");
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(9).size()), message(9));
        type({ascii_key_code('N')});
    });
    then([&] {
        EXPECT_EQ(read_file("OLD"), std::vector<uint8_t>(370, 0x5A)) << "N leaves the file untouched";
        EXPECT_EQ(editor.work, 0);
    });
    save_as("old");
    then([&] { type({BIOS_Y}); });
    then([&] {
        EXPECT_TRUE(line_has("ok!"));
        EXPECT_EQ(read_file("OLD"), default_file_bytes()) << "Y replaces it completely";
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, OverwriteQuestionFindsALowerCaseFile)
{
    write_file("mixed.cfg", std::vector<uint8_t>(400, 0x11));
    save_as("MIXED.CFG");
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(9).size()), message(9));
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_EQ(read_file("mixed.cfg"), default_file_bytes());
        struct stat st {};
        EXPECT_NE(stat("MIXED.CFG", &st), 0) << "no second file beside it";
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, NameEntry)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        const char* name;   // the name that results
    };
    const std::vector<Case> cases = {
        {"lower case is stored upper case", {ascii_key_code('a'), ascii_key_code('b')}, "AB"},
        {"backspace moves left without erasing", {ascii_key_code('A'), ascii_key_code('B'), BIOS_BACKSPACE}, "AB"},
        {"typing after backspace overwrites", {ascii_key_code('A'), ascii_key_code('B'), BIOS_LEFT, ascii_key_code('C')}, "AC"},
        {"a gap ends the name", {ascii_key_code('A'), BIOS_RIGHT, ascii_key_code('B')}, "A"},
        {"left from the first position goes to the last", {BIOS_LEFT, ascii_key_code('Z')}, ""},
    };
    for (const Case& c : cases) {
        start_pager(sim::Fault::none);
        type({BIOS_F3});
        for (uint16_t k : c.keys) type({k});
        then([&] {
            EXPECT_EQ(std::string(editor.filename), c.name) << c.what;
            EXPECT_EQ(cursor_col(), 36 + editor.filedigit) << c.what;
            EXPECT_EQ(cursor_row(), 24) << c.what;
        });
        EXPECT_FALSE(run());
    }
}

TEST_F(FileSession, TheFortyThirdCharacterLandsOnTheFirstPosition)
{
    type({BIOS_F3});
    type_text(std::string(42, 'A'));
    then([&] {
        EXPECT_EQ(editor.filedigit, 0);
        EXPECT_EQ(cursor_col(), 36);
        EXPECT_EQ(text_at(36, 24, 42), std::string(42, 'A'));
        EXPECT_EQ(cell_buffer().cell(36, 24).attr, 0x0E) << "the name is yellow";
        type_text("B");
    });
    then([&] {
        EXPECT_EQ(std::string(editor.filename), "B" + std::string(41, 'A'));
        EXPECT_EQ(editor.filename[42], '\0');
        EXPECT_EQ(cursor_col(), 37);
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, EscDuringNameEntrySavesAndLoadsNothing)
{
    type({BIOS_F3});
    type_text("X");
    type({BIOS_ESC, BIOS_F4});
    type_text("X");
    type({BIOS_ESC});
    then([&] {
        struct stat st {};
        EXPECT_NE(stat("X", &st), 0);
        EXPECT_EQ(editor.work, 0);
        EXPECT_EQ(message_line().substr(0, 6), " [SP] ");
        EXPECT_EQ(cursor_col(), 17);
        EXPECT_EQ(cursor_row(), 5);
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, ShortFileIsRefusedAndChangesNothing)
{
    std::vector<uint8_t> bytes = default_file_bytes();
    bytes[0] = 0x41;          // a different hello message
    bytes[332 + 23] = 1;      // and a carried bit
    bytes.resize(369);
    write_file("SHORT", bytes);
    load("SHORT");
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(11).size() + 16), message(11) + "load file error!");
        EXPECT_EQ(std::string(record.hellomsg1, 2), "54") << "the record stays";
        EXPECT_EQ(buffers.rarray3[23], 0) << "the carried bits of the next write stay";
        EXPECT_EQ(editor.commode, 4);
        type({BIOS_SPACE});
    });
    then([&] { EXPECT_EQ(editor.work, 0); });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, LongerFileLoadsItsFirst370Bytes)
{
    std::vector<uint8_t> bytes = default_file_bytes();
    bytes[0] = 0x41;
    bytes.resize(500, 0x77);
    write_file("LONG", bytes);
    load("LONG");
    then([&] { EXPECT_EQ(std::string(record.hellomsg1, 2), "41"); });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, MissingFileIsALoadError)
{
    load("NOSUCH");
    then([&] { EXPECT_NE(message_line().find("load file error!"), std::string::npos); });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, FailedSaveLeavesTheTargetAsItWas)
{
    // A folder is no file to overwrite: no question, and the save is refused.
    ASSERT_EQ(mkdir("TARGET", 0755), 0);
    save_as("TARGET");
    then([&] {
        EXPECT_NE(message_line().find("write file error!"), std::string::npos) << message_line();
        std::filesystem::path d(".");
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            EXPECT_EQ(e.path().filename(), "TARGET") << "no temporary file left behind";
        }
        EXPECT_TRUE(std::filesystem::is_empty("TARGET"));
        type({BIOS_SPACE});
    });
    save_as("NODIR/CFG");
    then([&] {
        EXPECT_NE(message_line().find("write file error!"), std::string::npos);
        type({BIOS_SPACE});
    });
    save_as("");
    then([&] { EXPECT_NE(message_line().find("write file error!"), std::string::npos) << "an empty name"; });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, AFileErrorSaysWhyAfterItsMessage)
{
    ASSERT_EQ(mkdir("TARGET", 0755), 0);
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    const struct {
        bool save;
        const char* name;
        const char* result;   // what follows the message on the line
    } cases[] = {
        {true, "NODIR/CFG", "write file error! a folder on the way does not exist"},
        {true, "", "write file error! no name given"},
        {true, "TARGET", "write file error! not a regular file"},
        {false, "NOSUCH", "load file error! No such file or directory"},
        {false, "pipe", "load file error! not a regular file"},
    };
    for (const auto& c : cases) {
        c.save ? save_as(c.name) : load(c.name);
        then([&] {
            const std::string line = message_line();
            EXPECT_NE(line.find(c.result), std::string::npos) << c.name << ": " << line;
            type({BIOS_SPACE});
        });
    }
    EXPECT_FALSE(run());
}

TEST_F(FileSession, AFifoIsRefusedWithoutWaitingForAWriter)
{
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    save_as("pipe");
    then([&] {
        EXPECT_NE(message_line().find("write file error!"), std::string::npos) << message_line();
        type({BIOS_SPACE});
    });
    load("pipe");
    then([&] {
        EXPECT_NE(message_line().find("load file error!"), std::string::npos) << message_line();
        struct stat st {};
        ASSERT_EQ(lstat("PIPE", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays";
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, EveryComponentOfATypedPathIsFoundIgnoringCase)
{
    std::filesystem::create_directories("srv/pagers");
    const std::string cwd = std::filesystem::current_path().string();
    std::vector<uint8_t> bytes = default_file_bytes();
    bytes[0] = 0x41;
    write_file("srv/pagers/a.cfg", bytes);
    std::string upper_cwd = cwd;
    for (char& c : upper_cwd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The absolute name, as the name entry upper-cases it.
    const std::string absolute = upper_cwd + "/SRV/PAGERS/A.CFG";
    ASSERT_LE(absolute.size(), 42u) << "the scratch folder's name must fit the name entry";
    load(absolute);
    then([&] { EXPECT_EQ(std::string(record.hellomsg1, 2), "41"); });
    load("srv/PAGERS/A.CFG");
    then([&] { EXPECT_EQ(std::string(record.hellomsg1, 2), "41"); });
    // Only the folders exist: the file is made in the folder found, named as typed.
    save_as("SRV/PAGERS/NEW.CFG");
    then([&] {
        EXPECT_TRUE(line_has("ok!")) << message_line();
        EXPECT_EQ(read_file("srv/pagers/NEW.CFG").size(), 370u);
        type({BIOS_SPACE});
    });
    // Overwriting through the upper-cased path asks, and replaces the lower-case file.
    save_as("SRV/PAGERS/A.CFG");
    then([&] {
        EXPECT_EQ(message_line().substr(0, message(9).size()), message(9));
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_EQ(read_file("srv/pagers/a.cfg"), bytes) << "the loaded record saved back";
        EXPECT_FALSE(std::filesystem::exists("SRV"));
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, SeveralNamesMatchingIgnoringCaseAreRefused)
{
    std::filesystem::create_directories("dup/x");
    std::filesystem::create_directories("Dup/x");
    write_file("dup/x/c.cfg", default_file_bytes());
    write_file("lone.cfg", std::vector<uint8_t>(370, 0x5A));
    write_file("Lone.cfg", std::vector<uint8_t>(370, 0x5A));
    load("DUP/X/C.CFG");
    then([&] {
        EXPECT_TRUE(line_has("load file error!")) << message_line();
        type({BIOS_SPACE});
    });
    save_as("LONE.CFG");
    then([&] {
        EXPECT_TRUE(line_has("write file error!")) << message_line();
        EXPECT_FALSE(std::filesystem::exists("LONE.CFG")) << "no third spelling is made";
        EXPECT_EQ(read_file("lone.cfg"), std::vector<uint8_t>(370, 0x5A));
    });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, LoadedIncrementingFileStartsNumberingFromItsAddresses)
{
    std::vector<uint8_t> bytes = default_file_bytes();
    bytes[67] = 2;   // INCRE2
    write_file("INC", bytes);
    load("INC");
    then([&] {
        EXPECT_EQ(record.wri_format, 2);
        EXPECT_EQ(std::string(numbering.fix_pub_addr1, 7), "2004008");
        type_text("2004013");   // frame 5: address 2 follows to the same frame of its block
    });
    then([&] { EXPECT_EQ(std::string(record.address[1].pn), "2004005"); });
    EXPECT_FALSE(run());
}

TEST_F(FileSession, WriteAfterLoadSendsTheFilesCarriedBits)
{
    std::vector<uint8_t> file = default_file_bytes();
    write_file("CFG", file);
    // The pager answers array 3 with carried bits set: a read brings them in.
    auto arr = pager_->decoder_array(3);
    arr[23] = 1;
    pager_->set_decoder_array(3, arr);
    type({BIOS_F2});
    load("CFG");
    type({BIOS_F1});
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos);
        EXPECT_EQ(pager_->decoder_array(3)[23], 0);
    });
    EXPECT_FALSE(run());
}

// Files a technician may give by mistake: none carries the marker every save
// writes. Each refusal says what to give instead; the editor's line has room
// for its gist.
struct NotAConfiguration {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    std::string (*reason)(const std::vector<uint8_t>& bytes);   // the whole reason
    std::string (*brief)(const std::vector<uint8_t>& bytes);    // as far as the editor's line shows it
};

const std::string WHAT_TO_GIVE =
    "give the 370-byte configuration file (.CFG, as F3 saves it) or a text of \"Label: value\" lines (--show CONFIG "
    "prints one)";

std::vector<uint8_t> a_production_log()
{
    std::string text = LOG_HEADER;
    while (text.size() < 594) {
        text += "2026-12-22T15:04:05+01:00,sim:pager.bin,write,ok,,INCRE1,2004000,1,2004024,1,2004048,1,2004072,1\n";
    }
    text.resize(594);
    return {text.begin(), text.end()};
}

// A log of one line: shorter than a configuration file.
std::vector<uint8_t> a_short_production_log()
{
    const std::string text = std::string(LOG_HEADER) +
                             "2026-12-22T15:04:05.000+01:00,sim:pager.bin,write,ok,,INCRE1,2004000,1,2004024,1,2004048,"
                             "1,2004072,1,BATCH.CFG,shop1-4711-20261222T140000,1,shop1\n";
    return {text.begin(), text.end()};
}

// A list for a label program, as a spreadsheet saves it.
std::vector<uint8_t> a_list()
{
    const std::string text = "sequence,address1\n1,2004000\n2,2004001\n";
    return {text.begin(), text.end()};
}

std::vector<uint8_t> random_bytes()
{
    std::mt19937 random(5001);
    std::vector<uint8_t> bytes(1000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    if (bytes[240] == 0xAA) bytes[240] = 0x55;
    return bytes;
}

std::vector<uint8_t> a_blank_pagers_state() { return std::vector<uint8_t>(370, 0xFF); }

std::string marker_reason(const std::vector<uint8_t>& bytes)
{
    char reason[80];
    std::snprintf(reason, sizeof reason, "not a configuration file: byte 240 is 0x%02X, not 0xAA; ", bytes[240]);
    return reason + WHAT_TO_GIVE;
}

std::string marker_brief(const std::vector<uint8_t>& bytes)
{
    const std::string reason = marker_reason(bytes);
    return reason.substr(0, reason.find(','));
}

std::string log_reason(const std::vector<uint8_t>&)
{
    return "the production log (its first line is the log's header), not a configuration: it goes to --log, and "
           "--report reads it; " +
           WHAT_TO_GIVE;
}

std::string log_brief(const std::vector<uint8_t>&) { return "the production log: it goes to --log"; }

std::string text_reason(const std::vector<uint8_t>&)
{
    return "not a configuration text: its first line is no \"Label: value\" line; " + WHAT_TO_GIVE;
}

std::string text_brief(const std::vector<uint8_t>&) { return "not a configuration text (its first line)"; }

const NotAConfiguration NOT_CONFIGURATIONS[] = {
    {"LOG.CSV", a_production_log, log_reason, log_brief},
    {"SHORTLOG.CSV", a_short_production_log, log_reason, log_brief},
    {"LIST.CSV", a_list, text_reason, text_brief},
    {"RANDOM.BIN", random_bytes, marker_reason, marker_brief},
    {"BLANK.BIN", a_blank_pagers_state, marker_reason, marker_brief},
};

TEST_F(FileSession, FilesWithoutTheMarkerAreRefusedByF4AndChangeNothing)
{
    for (const auto& c : NOT_CONFIGURATIONS) write_file(c.name, c.bytes());
    // An edit the refusals must keep, and a carried bit of the next write.
    type({BIOS_SPACE});
    type_text("2004100");
    then([&] { buffers.rarray3[23] = 1; });
    for (const auto& c : NOT_CONFIGURATIONS) {
        load(c.name);
        then([&] {
            EXPECT_EQ(message_line().substr(0, message(11).size()), message(11)) << c.name;
            // The line has room for the gist of the reason ...
            const std::string brief = c.brief(c.bytes());
            EXPECT_TRUE(line_has("load file error! " + brief)) << c.name << ": " << message_line();
            // ... and it ends there, not cut off in the middle of the rest.
            EXPECT_EQ(message_line().find_last_not_of(' ') + 1, message_line().find(brief) + brief.size())
                << c.name << ": " << message_line();
            EXPECT_EQ(std::string(record.address[0].pn), "2004100") << c.name << ": the edit stays";
            EXPECT_EQ(buffers.rarray3[23], 1) << c.name;
            EXPECT_EQ(row(5).find("2097151"), std::string::npos) << c.name << ": nothing of the file is shown";
            type({BIOS_SPACE});
        });
    }
    EXPECT_FALSE(run());
}

TEST_F(FileSession, CommandsAndTheFileArgumentRefuseAFileWithoutTheMarker)
{
    for (const auto& c : NOT_CONFIGURATIONS) write_file(c.name, c.bytes());
    for (const auto& c : NOT_CONFIGURATIONS) {
        const std::string reason = std::string(c.name) + ": " + c.reason(c.bytes());
        const std::vector<std::vector<std::string>> runs = {
            {"--show", c.name},
            {"--sim", "pager.bin", "--fast", "--write", c.name},
            {"--sim", "pager.bin", "--fast", "--verify", c.name},
            {"--sim", "pager.bin", "--fast", c.name},
        };
        for (const auto& args : runs) {
            const ChildOutcome r = run_child(args);
            const std::string what = ::testing::PrintToString(args);
            EXPECT_EQ(r.status, 4) << what << "\n" << r.err;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(r.err, "torvexa-prog: " + reason + "\n") << what;
        }
    }
    const std::vector<uint8_t> state = read_file("pager.bin");
    EXPECT_TRUE(state.empty() || state == std::vector<uint8_t>(370, 0xFF) ||
                std::all_of(state.begin(), state.begin() + 256, [](uint8_t b) { return b == 0xFF; }))
        << "nothing was written to the pager";
}

// Address 1 serves the private calls: no save of this program makes it
// PUBLIC, so only a foreign or damaged file has it so.
std::vector<uint8_t> address1_public()
{
    std::vector<uint8_t> bytes = default_file_bytes();
    bytes[77] |= 0x01;
    return bytes;
}

// Wherever a configuration is loaded to be written it is refused in the
// words a text's line is, with the way to mend it; where nothing is written
// it is shown as it is, so it can be mended.
TEST_F(FileSession, AddressOnePublicIsRefusedWhereAConfigurationIsLoadedToBeWritten)
{
    write_file("PUB.CFG", address1_public());
    const ChildOutcome shown = run_child({"--show", "PUB.CFG"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_NE(shown.out.find("\nOther bytes: 04D=0F\n"), std::string::npos) << shown.out;
    write_file("PUB.TXT", std::vector<uint8_t>(shown.out.begin(), shown.out.end()));
    const std::string rule = "Address 1 message type: address 1 is always PRIVATE";
    const std::string binary = "PUB.CFG: " + rule +
                               "; --show prints the file as a text whose Other bytes line keeps 04D=0F: make that "
                               "04D=0E and --import the text";
    const std::string text = "PUB.TXT: " + rule + "; its Other bytes line gives 04D=0F: make that 04D=0E";
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--write", "PUB.CFG"}, binary},
        {{"--batch", "PUB.CFG", "--count", "1"}, binary},
        {{"PUB.CFG"}, binary},   // the editor's FILE
        {{"--write", "PUB.TXT"}, text},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sim", "pager.bin", "--fast"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildOutcome r = run_child(args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 4) << what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, "torvexa-prog: " + c.reason + "\n") << what;
    }
    const std::vector<uint8_t> state = read_file("pager.bin");
    EXPECT_TRUE(state.empty() || std::all_of(state.begin(), state.begin() + 256, [](uint8_t b) { return b == 0xFF; }))
        << "nothing was written to the pager";
    EXPECT_EQ(read_file("PUB.CFG"), address1_public()) << "the file stays as it is";

    // Mended as the refusal says, in the text --show gave, it is written.
    const std::string from = "04D=0F";
    const std::string to = binary.substr(binary.find("make that ") + 10, 6);
    std::string mended = shown.out;
    mended.replace(mended.find(from), from.size(), to);
    write_file("MENDED.TXT", std::vector<uint8_t>(mended.begin(), mended.end()));
    const ChildOutcome imported = run_child({"--import", "MENDED.TXT", "MENDED.CFG"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const ChildOutcome diff = run_child({"--diff", "PUB.CFG", "MENDED.CFG"});
    EXPECT_EQ(diff.out, "Address 1 message type: PUBLIC -> PRIVATE\nOther bytes: 04D 0F -> 0E\n") << diff.err;
    const ChildOutcome written = run_child({"--sim", "pager.bin", "--fast", "--write", "MENDED.CFG"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "ok 2004000\n") << written.err;
}

// F4 refuses it rather than mend it on the page: the editor's F1 (and, for
// an incrementing file, the save after each pager) would otherwise put a
// setting on pagers and into the file that the operator never saved.
TEST_F(FileSession, F4OfAFileWithAddressOnePublicIsALoadErrorAndChangesNothing)
{
    write_file("PUB.CFG", address1_public());
    type({BIOS_SPACE});
    type_text("2004100");
    load("PUB.CFG");
    then([&] {
        EXPECT_TRUE(line_has("load file error! address 1 is always PRIVATE, not PUBLIC")) << message_line();
        EXPECT_EQ(std::string(record.address[0].pn), "2004100") << "the edit stays";
        EXPECT_EQ(record.address[0].msgtype, 0);
        EXPECT_EQ(config_is_held(), 0);
        type({BIOS_SPACE});
    });
    EXPECT_FALSE(run());
    EXPECT_EQ(read_file("PUB.CFG"), address1_public());
}

// The pager is what it is: a read takes it as it reads back, and keeps it so.
TEST_F(FileSession, APagerWithAddressOnePublicIsStillRead)
{
    write_file("PUB.BIN", address1_public());
    std::string error;
    ASSERT_TRUE(pager_->load_state("PUB.BIN", error)) << error;
    type({BIOS_F2});
    then([&] {
        EXPECT_FALSE(line_has("fail!")) << message_line();
        EXPECT_EQ(record.address[0].msgtype, 1);
        EXPECT_EQ(std::string(record.address[0].pn), "2004000");
    });
    EXPECT_FALSE(run());
    const ChildOutcome read = run_child({"--sim", "PUB.BIN", "--fast", "--read", "READ.CFG"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "ok\n");
    EXPECT_EQ(read_file("READ.CFG"), address1_public());
}

// A configuration in INCRE1 as F3 saves it.
void save_incre1(const std::string& name)
{
    reset_program_state();
    const char* numbers[] = {"2004000", "2004024", "2004048", "2004072"};
    for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
    record.wri_format = 1;
    ASSERT_EQ(save_config_file(name.c_str()), 1) << tvx::file_error();
    reset_program_state();
}

// The address 1 column of every line of a production log.
std::vector<std::string> logged_addresses(const std::string& log)
{
    std::vector<std::string> found;
    std::istringstream in(log);
    std::string line;
    std::getline(in, line);   // the header
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) columns.push_back(field);
        if (columns.size() >= 7) found.push_back(columns[6]);
    }
    return found;
}

TEST_F(FileSession, TwoRunsWritingOneIncrementingConfigurationNeverGiveOneAddressTwice)
{
    save_incre1("BATCH.CFG");
    constexpr int ROUNDS = 6;
    for (int round = 0; round < ROUNDS; ++round) {
        Child a({"--sim", "a.bin", "--fast", "--log", "batch.csv", "--write", "BATCH.CFG"});
        Child b({"--sim", "b.bin", "--fast", "--log", "batch.csv", "--write", "BATCH.CFG"});
        const ChildOutcome ra = a.wait();
        const ChildOutcome rb = b.wait();
        // The second waits for the first to save the next addresses back.
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.err;
    }
    const std::vector<std::string> written = logged_addresses(std::string(
        [] { auto b = read_file("batch.csv"); return std::string(b.begin(), b.end()); }()));
    ASSERT_EQ(written.size(), 2u * ROUNDS);
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), written.size())
        << ::testing::PrintToString(written);
    ASSERT_EQ(load_config_file("BATCH.CFG"), 1);
    conv_databufin();
    EXPECT_EQ(std::string(record.address[0].pn), "2004012") << "every verified write advanced the file once";
}

// What a run is told of `name` held by process `pid` of this machine since
// a moment from `from` to `to`: one line for each second it may have been,
// or the line without the time where the file system keeps no holder's note.
std::vector<std::string> held_by(const std::string& name, pid_t pid, int64_t from, int64_t to)
{
    const std::string start = "torvexa-prog: " + name + " is in use by another run numbering from it (process " +
                              std::to_string(pid) + " on " + platform::host_name();
    const std::string end = "); wait for it to end, or stop it: kill " + std::to_string(pid) + "\n";
    if (::getxattr(name.c_str(), "user.torvexa-prog.holder", nullptr, 0) <= 0) return {start + end};
    std::vector<std::string> lines;
    for (int64_t t = from; t <= to; ++t) {
        char since[40];
        format_local_seconds(t, since, sizeof since);
        lines.push_back(start + ", since " + since + end);
    }
    return lines;
}

bool one_of(const std::string& said, const std::vector<std::string>& lines)
{
    return std::find(lines.begin(), lines.end(), said) != lines.end();
}

int64_t now_s() { return static_cast<int64_t>(std::time(nullptr)); }

TEST_F(FileSession, ConfigurationHeldByAnotherRunIsRefusedBeforeTheCable)
{
    save_incre1("BATCH.CFG");
    save_config_file("PLAIN.CFG");
    // This test is the other run: the editor's F4 of an incrementing configuration holds it.
    const int64_t from = now_s();
    load("BATCH.CFG");
    then([&] {
        EXPECT_EQ(record.wri_format, 1);
        EXPECT_EQ(config_is_held(), 1);
        const int64_t to = now_s();
        const ChildOutcome busy = run_child({"--sim", "pager.bin", "--fast", "--write", "BATCH.CFG"});
        EXPECT_EQ(busy.status, 2) << busy.err;
        EXPECT_EQ(busy.out, "");
        EXPECT_TRUE(one_of(busy.err, held_by("BATCH.CFG", getpid(), from, to))) << busy.err;
        const std::vector<uint8_t> state = read_file("pager.bin");
        EXPECT_TRUE(state.empty() || std::all_of(state.begin(), state.begin() + 256, [](uint8_t b) { return b == 0xFF; }))
            << "the pager was not written";
        // Reading it needs no lock.
        EXPECT_EQ(run_child({"--show", "BATCH.CFG"}).status, 0);
    });
    // The next F4 ends the hold.
    load("PLAIN.CFG");
    then([&] {
        EXPECT_EQ(config_is_held(), 0);
        const ChildOutcome free = run_child({"--sim", "pager.bin", "--fast", "--write", "BATCH.CFG"});
        EXPECT_EQ(free.status, 0) << free.err;
        EXPECT_EQ(free.out.substr(0, 2), "ok");
    });
    EXPECT_FALSE(run());
}

// Another run numbering from a configuration: a child that holds it until
// let go, or until this ends.
class OtherRunHolding {
public:
    explicit OtherRunHolding(const char* file)
    {
        int ready[2];
        EXPECT_EQ(pipe(go_), 0);
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            reset_program_state();   // the inherited hold is not the child's own
            close(ready[0]);
            close(go_[1]);
            char end = 0;
            const bool held_it = load_config_file(file, ConfigHold::numbering) == 1;
            _exit(held_it && write(ready[1], "h", 1) == 1 && read(go_[0], &end, 1) >= 0 ? 0 : 1);
        }
        close(ready[1]);
        close(go_[0]);
        char held = 0;
        EXPECT_EQ(read(ready[0], &held, 1), 1);
        close(ready[0]);
    }
    pid_t pid() const { return pid_; }
    // Lets go; true when the child held the file all along.
    bool let_go()
    {
        if (pid_ < 0) return false;
        close(go_[1]);
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~OtherRunHolding() { let_go(); }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(FileSession, F4OfAConfigurationAnotherRunHoldsIsALoadErrorAndChangesNothing)
{
    save_incre1("BATCH.CFG");
    OtherRunHolding other("BATCH.CFG");
    platform::set_hold_wait_ms(100);
    type({BIOS_SPACE});
    type_text("2004100");
    load("BATCH.CFG");
    then([&] {
        // The line has room for which run it is; the whole reason says how to stop it.
        const std::string process = "process " + std::to_string(other.pid());
        EXPECT_TRUE(line_has("load file error! in use by another run (" + process + ")")) << message_line();
        EXPECT_NE(std::string(config_load.reason).find(process + " on " + platform::host_name()), std::string::npos)
            << config_load.reason;
        EXPECT_NE(std::string(config_load.reason).find("; wait for it to end, or stop it: kill " +
                                                       std::to_string(other.pid())),
                  std::string::npos)
            << config_load.reason;
        EXPECT_EQ(std::string(record.address[0].pn), "2004100") << "the edit stays";
        EXPECT_EQ(record.wri_format, 0);
        EXPECT_EQ(config_is_held(), 0);
    });
    EXPECT_FALSE(run());
    platform::set_hold_wait_ms(3000);
    EXPECT_TRUE(other.let_go());
}

// The editor stands still while a load waits for another run's lock: the
// operator is told so before the wait, and only when it waits.
TEST_F(FileSession, F4SaysItWaitsBeforeItWaitsForAnotherRun)
{
    save_incre1("BATCH.CFG");
    save_incre1("FREE.CFG");
    // What the terminal is given at each look at the keyboard that does not wait.
    std::vector<std::string> shown;
    platform::set_key_read_hook([&](bool blocking) {
        if (!blocking) shown.push_back(message_line());
    });
    const auto shown_waiting = [&] {
        return std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
            return line.find("Loading file... waiting for another run to let go of it...") != std::string::npos;
        });
    };
    OtherRunHolding other("BATCH.CFG");
    platform::set_hold_wait_ms(100);
    load("FREE.CFG");
    then([&] {
        EXPECT_FALSE(shown_waiting()) << "a file no one holds loads at once";
        shown.clear();
    });
    load("BATCH.CFG");
    then([&] {
        EXPECT_TRUE(shown_waiting()) << ::testing::PrintToString(shown);
        EXPECT_TRUE(line_has("Loading file... load file error! in use by another run")) << message_line();
    });
    EXPECT_FALSE(run());
    platform::set_key_read_hook(nullptr);
    platform::set_hold_wait_ms(3000);
    EXPECT_TRUE(other.let_go());
}

// A text refused for what it holds says where: a byte no text holds is
// never taken for a binary file that ends early, and a text too long names
// the line the limit falls in.
TEST_F(FileSession, ATextRefusedForItsBytesOrItsLengthNamesTheLine)
{
    const std::string start = "# the shop's batch\nWrite format: INCRE1\n";
    // Lines of 64 bytes: the 32768-byte limit falls in line 513 of a text of comments.
    std::string comments;
    while (comments.size() < 70000) comments += "#" + std::string(62, 'x') + "\n";
    struct Case {
        const char* what;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"NUL", start + std::string("Lcd c\0ntrast: 05\n", 17), "line 3: a NUL byte (0x00) at column 6: a configuration text holds printable characters only"},
        {"DEL", start + "Lcd contrast: 0\x7F" "5\n", "line 3: a DEL byte (0x7F) at column 16: a configuration text holds printable characters only"},
        {"control", "Lcd contrast: 05\x01\n", "line 1: a control byte (0x01) at column 17: a configuration text holds printable characters only"},
        {"64 KiB", comments.substr(0, 65536), "line 513: longer than any configuration text (32768 bytes): the limit falls in this line"},
        {"longer than a read", comments, "line 513: longer than any configuration text (32768 bytes): the limit falls in this line"},
    };
    for (const Case& c : cases) {
        write_file("T.TXT", std::vector<uint8_t>(c.text.begin(), c.text.end()));
        EXPECT_EQ(load_config_file("T.TXT"), 0) << c.what;
        EXPECT_EQ(std::string(config_load.reason), c.reason) << c.what;
    }
    // Binary bytes stay a binary file's: one cut short still ends early.
    std::vector<uint8_t> cut = default_file_bytes();
    cut.resize(200);
    write_file("CUT.CFG", cut);
    EXPECT_EQ(load_config_file("CUT.CFG"), 0);
    EXPECT_EQ(std::string(config_load.reason), "the file ends early (200 of 370 bytes); " + WHAT_TO_GIVE);
}

// A run numbering from a configuration saves it back after each pager: no
// other command may replace it meanwhile, or the change is saved over.
TEST_F(FileSession, AConfigurationAnotherRunNumbersFromIsNeverReplaced)
{
    reset_program_state();
    ASSERT_EQ(save_config_file("PLAIN.CFG"), 1);
    const ChildOutcome text = run_child({"--show", "PLAIN.CFG"});
    ASSERT_EQ(text.status, 0) << text.err;
    write_file("PLAIN.TXT", std::vector<uint8_t>(text.out.begin(), text.out.end()));
    ASSERT_EQ(run_child({"--sim", "pager.bin", "--fast", "--write", "PLAIN.CFG"}).status, 0);
    save_incre1("BATCH.CFG");
    const std::vector<uint8_t> before = read_file("BATCH.CFG");
    const std::vector<std::vector<std::string>> commands = {
        {"--import", "PLAIN.TXT", "BATCH.CFG", "--force"},
        {"--sim", "pager.bin", "--fast", "--log", "read.csv", "--read", "BATCH.CFG", "--force"},
    };
    {
        const int64_t from = now_s();
        OtherRunHolding other("BATCH.CFG");
        const int64_t to = now_s();
        for (const std::vector<std::string>& command : commands) {
            const ChildOutcome r = run_child(command);
            const std::string what = ::testing::PrintToString(command);
            EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
            EXPECT_TRUE(one_of(r.err, held_by("BATCH.CFG", other.pid(), from, to))) << what << "\n" << r.err;
            EXPECT_EQ(read_file("BATCH.CFG"), before) << what;
        }
        const std::vector<uint8_t> log = read_file("read.csv");
        EXPECT_EQ(std::string(log.begin(), log.end()).find(",read,"), std::string::npos)
            << "refused before the cable, as --write is";
        EXPECT_TRUE(other.let_go());
    }
    // Let go, the same commands replace it.
    for (const std::vector<std::string>& command : commands) {
        write_file("BATCH.CFG", before);
        const ChildOutcome r = run_child(command);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(command) << "\n" << r.err;
        EXPECT_EQ(read_file("BATCH.CFG"), read_file("PLAIN.CFG")) << ::testing::PrintToString(command);
    }
}

TEST_F(FileSession, F3OntoAConfigurationAnotherRunHoldsIsAWriteErrorAndKeepsTheEdits)
{
    save_incre1("BATCH.CFG");
    const std::vector<uint8_t> before = read_file("BATCH.CFG");
    std::vector<std::string> shown;
    platform::set_key_read_hook([&](bool blocking) {
        if (!blocking) shown.push_back(message_line());
    });
    OtherRunHolding other("BATCH.CFG");
    platform::set_hold_wait_ms(100);
    // The editor holds a configuration of its own, and edits it.
    save_incre1("MINE.CFG");
    load("MINE.CFG");
    type({BIOS_SPACE});
    type_text("2004008");
    save_as("BATCH.CFG");
    then([&] {
        EXPECT_EQ(config_is_held(), 1);
        EXPECT_EQ(message_line().substr(0, message(9).size()), message(9));
        shown.clear();
        type({BIOS_Y});
    });
    then([&] {
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
            return line.find("Saving to file... waiting for another run to let go of it...") != std::string::npos;
        })) << ::testing::PrintToString(shown);
        // The line names the run holding it, as F4's does.
        EXPECT_TRUE(line_has("write file error! in use by another run (process " + std::to_string(other.pid()) + ")"))
            << message_line();
        EXPECT_EQ(read_file("BATCH.CFG"), before) << "the other run's file stays";
        EXPECT_EQ(std::string(record.address[0].pn, 7), "2004008") << "the edit stays";
        EXPECT_EQ(config_is_held(), 1) << "its own hold stays";
    });
    EXPECT_FALSE(run());
    platform::set_key_read_hook(nullptr);
    platform::set_hold_wait_ms(3000);
    EXPECT_TRUE(other.let_go());
}

}  // namespace
}  // namespace tvx::test
