// The text commands in-process against the virtual pager: --import, --set
// with --write in an incrementing format, --diff, --show of a text, and a
// text taken by F4 and refused by it with its line.
#include "shell/session.h"

#include <array>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include "model/config_text.h"
#include "model/decoder.h"
#include "screen/message.h"
#include "shell/cli.h"
#include "production/config_file.h"
#include "shell/program.h"
#include "production/config_texts.h"
#include "shell/parse_args.h"

namespace tvx::test {
namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look
// alike here. Binary mode keeps every byte as stored, which the size check in bytes_of and the
// exact text comparisons rely on.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the next line of a test can already read the file.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A wrong size is reported but does not end the test, so the copy takes the smaller of the two
// sizes: a long file cannot overrun the array, and a short one leaves zeros at its end.
ConfigBytes bytes_of(const std::string& path)
{
    const std::string file = contents(path);
    ConfigBytes bytes{};
    EXPECT_EQ(file.size(), bytes.size()) << path;
    std::copy_n(file.begin(), std::min(file.size(), bytes.size()), bytes.begin());
    return bytes;
}

// The expected side of the file comparisons. Encoding a whole record makes a test compare every
// byte of a file, so a setting that changed by accident shows up as well as the one under test.
ConfigBytes saved(const Record& r)
{
    ConfigBytes bytes{};
    encode_config(r, bytes);
    return bytes;
}

// What a command printed on a stream of its own.
struct Printed {
    Failure failure;
    std::string out;
};

// Gives the command a temporary file as its stream and reads that back. The braces evaluate
// run(out) first, so everything is written before the rewind, which C requires between writing and
// reading one stream. The character is kept in an int so that a byte 0xFF is not taken for EOF.
Printed printed(const std::function<Failure(std::FILE*)>& run)
{
    std::FILE* out = std::tmpfile();
    Printed p{run(out), ""};
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) p.out.push_back(static_cast<char>(c));
    std::fclose(out);
    return p;
}

using namespace platform;
using TextCommands = Session;

TEST_F(TextCommands, ImportSavesWhatTheTextStandsForAndReplacesOnlyWithForce)
{
    // Only two settings are given; the others must come out as a fresh Record has them, which is
    // why the expected record starts from Record{}. INCRE2 is stored as 2.
    write_text("shop.txt", "# customer 17\nWrite format: INCRE2\nLcd contrast: 11\n");
    ASSERT_EQ(import_config_text("shop.txt", "OUT.CFG", false).status, EXIT_DONE);
    Record expected = Record{};
    expected.wri_format = 2;
    expected.contrast = 11;
    EXPECT_EQ(bytes_of("OUT.CFG"), saved(expected));

    // An existing OUT stays without --force, and goes with it; --set applies on top of the text.
    write_text("shop.txt", "Write format: INCRE1\n");
    // The refusal has to come without touching the file: the comparison below still expects the
    // first import, INCRE2 with contrast 11, although the text now says INCRE1.
    const Failure kept = import_config_text("shop.txt", "OUT.CFG", false);
    EXPECT_EQ(kept.status, EXIT_FILE);
    EXPECT_STREQ(kept.reason, "OUT.CFG: exists; --force replaces it");
    EXPECT_EQ(bytes_of("OUT.CFG"), saved(expected));
    ASSERT_EQ(import_config_text("shop.txt", "out.cfg", true, {"Date format=MM/DD/YY"}).status, EXIT_DONE)
        << "found ignoring case";
    // Starts afresh because a replaced file hands nothing on: contrast 11 of the first import must
    // be gone. What remains is INCRE1 (1) from the text and MM/DD/YY (1) from the --set value.
    expected = Record{};
    expected.wri_format = 1;
    expected.dateformat = 1;
    EXPECT_EQ(bytes_of("OUT.CFG"), saved(expected));

    // A binary configuration imports as itself, bytes no setting gives included.
    ConfigBytes odd = saved(Record{});
    // The files are compared as raw bytes, so an import that went through the settings and dropped
    // this byte would fail here, even though both files would show the same settings.
    odd[111] = 0x04;
    std::ofstream("ODD.CFG", std::ios::binary).write(reinterpret_cast<const char*>(odd.data()), odd.size());
    ASSERT_EQ(import_config_text("ODD.CFG", "COPY.CFG", false).status, EXIT_DONE);
    EXPECT_EQ(bytes_of("COPY.CFG"), odd);
}

// Two processes released at one moment by a pipe closing; each imports and
// says its exit status and reason through a pipe of its own.
struct RaceOutcome {
    int status = -1;
    std::string reason;
};

// Runs in a child process, where a failed expectation would not reach the parent's test result. So
// it sends its outcome as text: status, a space, the reason. A successful import has no reason and
// arrives as "0 " with nothing after the space.
RaceOutcome racer(int barrier, int answer, const char* text, const char* out)
{
    char go = 0;
    (void)!read(barrier, &go, 1);   // returns at EOF, when the parent closes its end
    const Failure f = import_config_text(text, out, false);
    const std::string said = std::to_string(f.status) + " " + f.reason;
    (void)!write(answer, said.data(), said.size());
    return {};
}

TEST_F(TextCommands, OfTwoImportsRacingForOneNewOutOneWins)
{
    // The two contrasts differ so that the file left behind tells which import wrote it: 3 is
    // A.TXT, 12 is B.TXT.
    write_text("A.TXT", "Lcd contrast: 03\n");
    write_text("B.TXT", "Lcd contrast: 12\n");
    // One round may happen to run the two children one after the other; many rounds give them many
    // chances to overlap.
    constexpr int ROUNDS = 60;
    for (int round = 0; round < ROUNDS; ++round) {
        // Each round needs OUT to be new. With the file of the round before still there, both
        // imports would be refused and no winner would be counted.
        std::filesystem::remove("OUT.CFG");
        int barrier[2];
        // Nothing is ever written to this pipe. A read on it returns only when no process holds
        // the write end open any more, and that is the starting signal.
        ASSERT_EQ(pipe(barrier), 0);
        std::array<int, 2> answers{};
        std::array<pid_t, 2> pids{};
        const char* texts[2] = {"A.TXT", "B.TXT"};
        for (int i = 0; i < 2; ++i) {
            int answer[2];
            ASSERT_EQ(pipe(answer), 0);
            pids[i] = fork();
            if (pids[i] == 0) {
                // The child got a copy of the write end through fork. If it kept it, its own read
                // would wait for itself and never return.
                close(barrier[1]);
                close(answer[0]);
                racer(barrier[0], answer[1], texts[i], "OUT.CFG");
                // Leaves at once, without the parent's exit handlers and without flushing the
                // buffered output copied by fork. Returning instead would let the child go on
                // through the test loop as a second test run.
                _exit(0);
            }
            // The parent must give up its write end, or the reading loop below would never see the
            // end of this child's answer. Closing it before the next fork also keeps the second
            // child from inheriting it.
            close(answer[1]);
            answers[i] = answer[0];
        }
        close(barrier[0]);
        // Closing the last write end releases both children together. A child that has not reached
        // its read yet simply finds the end of the pipe there and goes straight on.
        close(barrier[1]);
        std::array<std::string, 2> said;
        for (int i = 0; i < 2; ++i) {
            char buffer[512];
            // Reads until the child has exited and its end of the pipe is closed, so an answer
            // that arrives in pieces is still put together whole. The waitpid after it collects
            // the child, so that the rounds do not pile up finished processes.
            for (ssize_t n; (n = read(answers[i], buffer, sizeof buffer)) > 0;) said[i].append(buffer, static_cast<size_t>(n));
            close(answers[i]);
            waitpid(pids[i], nullptr, 0);
        }
        // Exactly one is asked for: two would mean that one import silently replaced the other's
        // file, none that both gave up.
        const int winners = (said[0] == "0 " ? 1 : 0) + (said[1] == "0 " ? 1 : 0);
        ASSERT_EQ(winners, 1) << "round " << round << ": " << said[0] << " | " << said[1];
        // With a single winner assured above, the loser is the other index. If said[0] is "0 ",
        // the loser is 1 and A.TXT won, so the contrast checked below is 3; otherwise it is 12.
        const int loser = said[0] == "0 " ? 1 : 0;
        EXPECT_EQ(said[loser], std::to_string(EXIT_FILE) + " OUT.CFG: exists; --force replaces it") << round;
        // The file is the winner's whole, never a mix or the loser's.
        ASSERT_EQ(load_config_file("OUT.CFG"), 1) << config_load.reason;
        conv_databufin();
        EXPECT_EQ(record.contrast, loser == 1 ? 3 : 12) << round;
    }
}

TEST_F(TextCommands, ARefusedTextOrSetWritesNothing)
{
    // The reason is only the beginning of the expected message. Cases about a bad value stop after
    // the label, so the wording of the value's own complaint can change without breaking them.
    struct Case {
        const char* text;
        std::vector<std::string> sets;
        const char* reason;
    };
    const Case cases[] = {
        {"Write format: INCRE1\n\nColour: RED\n", {}, "BAD.TXT: line 3: unknown label \"Colour\""},
        {"Hello line 1: 41\n", {}, "BAD.TXT: line 1: Hello line 1: "},
        {"Write format: INCRE1\n", {"Sub address=300"}, "BAD.TXT: --set 'Sub address=300': Sub address: "},
        {"Write format: INCRE1\n", {"Baud rate=9600"}, "BAD.TXT: --set 'Baud rate=9600': Baud rate: "},
        {"Write-format: INCRE1\n", {}, "BAD.TXT: not a configuration text: its first line is no \"Label: value\" line"},
        // Address 1 PUBLIC through the bytes no label holds: a file to write holds only what the editor allows.
        {"Write format: NORMAL\nOther bytes: 04D=0F\n", {},
         "BAD.TXT: Address 1 message type: address 1 is always PRIVATE; its Other bytes line gives 04D=0F: make that "
         "04D=0E"},
    };
    for (const Case& c : cases) {
        write_text("BAD.TXT", c.text);
        const Failure f = import_config_text("BAD.TXT", "OUT.CFG", false, c.sets);
        EXPECT_EQ(f.status, EXIT_REFUSED) << c.text;
        // A search backwards from position 0 can only match at the very start, so this asks
        // whether the message begins with the listed reason.
        EXPECT_EQ(std::string(f.reason).rfind(c.reason, 0), 0u) << f.reason;
        EXPECT_FALSE(std::filesystem::exists("OUT.CFG")) << c.text;
    }
}

// Four addresses of one frame in INCRE1, each following one in a block of eight of its own.
constexpr const char* INCRE1_TEXT =
    "# the shop's batch\n"
    "Write format: INCRE1\n"
    "Address 2 PN: 2004024\n"
    "Address 3 PN: 2004048\n"
    "Address 4 PN: 2004072\n";

// All --set values of a run are one text: settings that must fit together
// are checked together, in any order, and a refusal names the --set values,
// never a line of a text the user never saw.
TEST_F(TextCommands, TheSetValuesOfARunAreCheckedTogetherAsOneText)
{
    // The text leaves address 1 at 2004000, which like address 2's 2004024 is 0 modulo 8. Moving
    // address 1 alone to 2004001 would put the pair in frames 1 and 0, and moving address 2 alone
    // to 2004025 would do the same the other way round. Only both together, each 1 modulo 8, are
    // valid, so checking after each --set would refuse the first two cases.
    write_text("BATCH.TXT", INCRE1_TEXT);
    struct Case {
        std::vector<std::string> sets;
        const char* reason;   // nullptr: taken
    };
    // The first two cases hold the same pair of values in both orders and must give the same file.
    // The last shows that a label repeated among the --set values is refused and that the later
    // value does not quietly win.
    const Case cases[] = {
        {{"Address 1 PN=2004001", "Address 2 PN=2004025"}, nullptr},
        {{"Address 2 PN=2004025", "Address 1 PN=2004001"}, nullptr},
        {{"Address 1 PN=2004001", "Address 2 PN=2004026"},
         "BATCH.TXT: --set 'Address 2 PN=2004026': addresses 1 (2004001) and 2 (2004026) are both active but in "
         "different frames (the address modulo 8: 1 and 2); a pair shares one frame"},
        // Address 2 comes from the file: the --set that meets it is named, no line of a text.
        {{"Lcd contrast=03", "Address 1 PN=2004002"},
         "BATCH.TXT: --set 'Lcd contrast=03', --set 'Address 1 PN=2004002': addresses 1 (2004002) and 2 (2004024) "
         "are both active but in different frames (the address modulo 8: 2 and 0); a pair shares one frame"},
        {{"Lcd contrast=03", "Lcd contrast=05"},
         "BATCH.TXT: --set 'Lcd contrast=05': Lcd contrast given twice (first by --set 'Lcd contrast=03')"},
    };
    for (const Case& c : cases) {
        // An accepted case leaves OUT.CFG behind. Without removing it the next import, which runs
        // without force, would be refused for the existing file, and the check that a refusal
        // writes nothing would fail.
        std::filesystem::remove("OUT.CFG");
        const Failure f = import_config_text("BATCH.TXT", "OUT.CFG", false, c.sets);
        const std::string what = ::testing::PrintToString(c.sets);
        if (c.reason != nullptr) {
            EXPECT_EQ(f.status, EXIT_REFUSED) << what;
            EXPECT_STREQ(f.reason, c.reason) << what;
            EXPECT_FALSE(std::filesystem::exists("OUT.CFG")) << what;
            continue;
        }
        ASSERT_EQ(f.status, EXIT_DONE) << what << ": " << f.reason;
        ASSERT_EQ(load_config_file("OUT.CFG"), 1) << config_load.reason;
        conv_databufin();
        // The first two numbers come from the --set values, the last two from the file.
        const char* expected[4] = {"2004001", "2004025", "2004048", "2004072"};
        for (int a = 0; a < 4; ++a) EXPECT_EQ(std::string(record.address[a].pn, 7), expected[a]) << what << " address " << a + 1;
        EXPECT_EQ(record.wri_format, 1) << what << ": the rest of the file stays";
    }
}

TEST_F(TextCommands, SetWithWriteInAnIncrementingFormatSavesTheChangesBackWithTheNextAddresses)
{
    // The text has no line for address 1, so its number starts at the default 2004000. The write
    // puts that number in the pager, and the file gets the next one, 2004001, on a line of its
    // own.
    write_text("BATCH.TXT", INCRE1_TEXT);
    ASSERT_EQ(run_words({"--write", "BATCH.TXT", "--set", "Lcd contrast=03", "--set", "Mail drop 12 active=INACTIVE"})
                  .status,
              EXIT_DONE);
    EXPECT_EQ(pager_->eeprom()[72], 3) << "the pager got the change";
    // Mail drop 12 has index 11 and each mail drop takes two bytes from 79 on, so this is byte
    // 101. Its top bit is set for an active mail drop and has to be clear after INACTIVE.
    EXPECT_EQ(pager_->eeprom()[79 + 2 * 11] & 0x80, 0);

    // Saved back as a text, so it still reads as one, with the change and the next addresses.
    const std::string after = contents("BATCH.TXT");
    ASSERT_TRUE(is_config_text(reinterpret_cast<const uint8_t*>(after.data()), after.size())) << after;
    EXPECT_NE(after.find("\nLcd contrast: 03\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nMail drop 12 active: INACTIVE\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nAddress 1 PN: 2004001\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nWrite format: INCRE1\n"), std::string::npos) << after;
    // The prefix runs straight from the write format to address 2, so the line added for address 1
    // may not be put between the lines the text already had.
    EXPECT_EQ(after.rfind("# the shop's batch\nWrite format: INCRE1\nAddress 2 PN: ", 0), 0u)
        << "the text is kept as it was written, its values brought up to date:\n" << after;
    EXPECT_EQ(after.find("# Page 1"), std::string::npos) << "not replaced by the whole text form";

    // The next run takes the saved text as it is, without --set.
    ASSERT_EQ(run_words({"--write", "BATCH.TXT"}).status, EXIT_DONE);
    EXPECT_EQ(pager_->eeprom()[72], 3);
    // The second write moves the numbering on by one more: 2004000 at the start, 2004001 after the
    // first run, 2004002 now.
    EXPECT_NE(contents("BATCH.TXT").find("\nAddress 1 PN: 2004002\n"), std::string::npos);
}

TEST_F(TextCommands, SetWithWriteOfABinaryConfigurationSavesItBackBinary)
{
    write_text("BATCH.TXT", INCRE1_TEXT);
    ASSERT_EQ(import_config_text("BATCH.TXT", "BATCH.CFG", false).status, EXIT_DONE);
    // The file goes back in the form it came in. bytes_of checks the size below, so a text saved
    // in its place would be reported. 16times is stored as 2, and address 1 has moved on from
    // 2004000 to 2004001.
    ASSERT_EQ(run_words({"--write", "BATCH.CFG", "--set", "Alert time=16times"}).status, EXIT_DONE);
    Record back;
    decode_config(bytes_of("BATCH.CFG"), back);
    EXPECT_EQ(back.alerttime, 2);
    EXPECT_EQ(std::string(back.address[0].pn), "2004001");
}

TEST_F(TextCommands, ARefusedSetLeavesThePagerAndTheConfigurationAlone)
{
    // 2004024 is 0 modulo 8 like address 2, so the frame rule is satisfied and the refusal has to
    // come from the two addresses being equal.
    write_text("BATCH.TXT", INCRE1_TEXT);
    // Address 2's number.
    EXPECT_EQ(run_words({"--write", "BATCH.TXT", "--set", "Address 1 PN=2004024"}).status, EXIT_REFUSED);
    for (uint8_t b : pager_->eeprom()) ASSERT_EQ(b, 0xFF) << "the blank pager was not written";
    // The address must not have moved on either: a run that wrote no pager uses up no number.
    EXPECT_EQ(contents("BATCH.TXT"), INCRE1_TEXT);
}

TEST_F(TextCommands, DiffNamesTheOneSettingTwoFilesDifferIn)
{
    // The two records differ in the write format alone, so any further line in the output would be
    // a difference that is not there.
    Record r = Record{};
    const ConfigBytes a = saved(r);
    r.wri_format = 1;
    const ConfigBytes b = saved(r);
    std::ofstream("A.CFG", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), a.size());
    std::ofstream("B.CFG", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    write_text("B.TXT", "Write format: INCRE1\n");

    const Printed differ = printed([](std::FILE* out) { return diff_configs("A.CFG", "B.CFG", out); });
    // Three results are kept apart by status: EXIT_PAGER_FAILED for files that differ, EXIT_DONE
    // for equal ones, and EXIT_REFUSED for a file that cannot be used.
    EXPECT_EQ(differ.failure.status, EXIT_PAGER_FAILED);
    EXPECT_EQ(differ.out, "Write format: NORMAL -> INCRE1\n");

    const Printed same = printed([](std::FILE* out) { return diff_configs("B.TXT", "B.CFG", out); });
    EXPECT_EQ(same.failure.status, EXIT_DONE) << "a text and the file it stands for are the same";
    EXPECT_EQ(same.out, "");

    const Printed missing = printed([](std::FILE* out) { return diff_configs("A.CFG", "NONE.CFG", out); });
    EXPECT_EQ(missing.failure.status, EXIT_REFUSED);
    EXPECT_EQ(std::string(missing.failure.reason).rfind("NONE.CFG: ", 0), 0u) << missing.failure.reason;
}

TEST_F(TextCommands, VerifyNamesEverySettingThePagerDiffersInAsDiffDoes)
{
    write_text("A.TXT", "Write format: NORMAL\n");
    write_text("B.TXT", "Write format: INCRE1\nLcd contrast: 03\n");
    ASSERT_EQ(run_words({"--write", "A.TXT"}).status, EXIT_DONE);
    ASSERT_EQ(run_words({"--verify", "A.TXT"}).status, EXIT_DONE);
    // The function is given only the file's name and returns nothing, so the empty Failure just
    // satisfies printed. Keep the call after the --verify run of the same file, as both uses here
    // do.
    const Printed none = printed([](std::FILE* out) {
        print_verify_differences("A.TXT", out);
        return Failure{};
    });
    EXPECT_EQ(none.out, "") << "the carried bits of the read are no difference";

    ASSERT_EQ(run_words({"--verify", "B.TXT"}).status, EXIT_PAGER_FAILED);
    // The pager still holds A.TXT: NORMAL and the default contrast 07. The file's value stands
    // left of the arrow and the pager's right, one line for each setting.
    const Printed differ = printed([](std::FILE* out) {
        print_verify_differences("B.TXT", out);
        return Failure{};
    });
    EXPECT_EQ(differ.out,
              "torvexa-prog: B.TXT -> pager: Write format: INCRE1 -> NORMAL\n"
              "torvexa-prog: B.TXT -> pager: Lcd contrast: 03 -> 07\n");
}

TEST_F(TextCommands, ShowOfATextIsItsWholeTextForm)
{
    write_text("SHORT.TXT", "Write format: INCRE2\n");
    const Printed shown = printed([](std::FILE* out) { return show_config_text("SHORT.TXT", out); });
    ASSERT_EQ(shown.failure.status, EXIT_DONE) << shown.failure.reason;
    // The expected text is made from a record with only the write format set, so the output has to
    // list the defaults too, not just the one line the file holds.
    Record r = Record{};
    r.wri_format = 2;
    char expected[CONFIG_TEXT_MAX];
    config_to_text(saved(r), expected, sizeof expected);
    // An incrementing format says how far its numbering reaches, in a comment after the text.
    EXPECT_EQ(shown.out, std::string(expected) +
                             "# Numbering: 1 pager, address 1 from 2004000 to 2004000; it ends there: address 1 "
                             "2004001 clashes with address 2 2004001\n");
}

// How far a numbering reaches, as --show says it: where it ends and why, or that it goes on.
TEST_F(TextCommands, TheNumberingsReachIsAComment)
{
    struct Case {
        const char* text;
        const char* said;
    };
    // The count includes the first pager: 2004000 to 2004016 are 17 numbers, 2007656 to 2007663
    // are 8. The number named as the clash or as not valid is the one right after the last usable
    // one. A format that does not increment gets no comment at all.
    const Case cases[] = {
        {"Write format: NORMAL\n", ""},
        {"Write format: INCRE1\nAddress 1 PN: 2004000\nAddress 2 PN: 2004024\nAddress 3 PN: 2004048\n"
         "Address 4 PN: 2004072\n",
         "# Numbering: 17 pagers, address 1 from 2004000 to 2004016; it ends there: address 1 2004017 clashes with "
         "address 2 2004017\n"},
        {"Write format: INCRE1\nAddress 1 PN: 2007656\nAddress 2 PN: 1000000\nAddress 3 PN: 1000024\n"
         "Address 4 PN: 1000048\n",
         "# Numbering: 8 pagers, address 1 from 2007656 to 2007663; it ends there: address 1 2007664 is not valid\n"},
    };
    for (const Case& c : cases) {
        write_text("R.TXT", c.text);
        ConfigBytes bytes{};
        TextRefusal refusal;
        ASSERT_TRUE(config_from_text(c.text, std::strlen(c.text), bytes, refusal)) << refusal.reason;
        // Starts out empty because the NORMAL case expects an empty string.
        char said[320] = "";
        describe_numbering_reach(bytes, said, sizeof said);
        EXPECT_STREQ(said, c.said) << c.text;
    }
}

TEST_F(TextCommands, ASaveOverAConfigurationTextKeepsItAText)
{
    // The record to be saved has the default NORMAL and contrast 4, while the text says INCRE1 and
    // has no contrast line. So the save has to change one line and add another, keep the comment,
    // and not list settings that stand at their defaults.
    write_text("KEPT.TXT", "# customer 17\nWrite format: INCRE1\n");
    write_text("NOTES.TXT", "these are notes, no configuration\n");
    record.contrast = 4;
    ASSERT_EQ(save_config_file("kept.txt"), 1) << "found ignoring case, as every save";
    EXPECT_EQ(contents("KEPT.TXT"), "# customer 17\nWrite format: NORMAL\nLcd contrast: 04\n");
    // Anything else is replaced by the binary file, as before.
    ASSERT_EQ(save_config_file("NOTES.TXT"), 1);
    EXPECT_EQ(bytes_of("NOTES.TXT"), saved(record));
    ASSERT_EQ(save_config_file("NEW.TXT"), 1);
    EXPECT_EQ(bytes_of("NEW.TXT"), saved(record));
}

TEST_F(TextCommands, TheFileArgumentTakesATextAsF4Does)
{
    write_text("START.TXT", "Write format: INCRE1\nAddress 1 PN: 2004040\n");
    // The first line is valid and only the second has the misspelt label. The refused file is
    // loaded first, while the record still has its defaults, so anything taken from it would be
    // seen.
    write_text("TYPO.TXT", "Write format: INCRE1\nAdress 1 PN: 2004040\n");
    EXPECT_EQ(load_start_file("TYPO.TXT"), EXIT_REFUSED);
    EXPECT_EQ(std::string(record.address[0].pn), "2004000") << "nothing of a refused text is loaded";
    ASSERT_EQ(load_start_file("START.TXT"), EXIT_DONE);
    EXPECT_EQ(std::string(record.address[0].pn), "2004040");
    EXPECT_EQ(record.wri_format, 1);
    EXPECT_TRUE(config_is_held()) << "an incrementing text is held for its batch as a binary one is";
    // Ends the hold that loading START.TXT began, so that it does not outlast this test.
    release_config_hold();
}

class TextInTheEditor : public Session {
protected:
    // Enters the name as a user would, after F4 and closed with Enter, so the file is loaded
    // through the editor's own key handling.
    void load(const std::string& name)
    {
        type({BIOS_F4});
        type_text(name);
        type({BIOS_ENTER});
    }
};

TEST_F(TextInTheEditor, F4TakesATextAndRefusesABadOneWithItsLine)
{
    write_text("GOOD.TXT", "Address 1 PN: 2004040\nMail drop 2 length: 12\n");
    write_text("BAD.TXT", "# typo below\nAddress 1 PN: 2004080\nMail drop 2 lenght: 12\n");
    load("GOOD.TXT");
    then([&] {
        EXPECT_EQ(std::string(record.address[0].pn), "2004040");
        EXPECT_EQ(std::string(record.pubbox[1].length), "12");
        EXPECT_NE(row(5).find("2004040"), std::string::npos) << row(5);
        // The second load belongs inside the first check: the good file's values have to be looked
        // at before the bad one is tried, and its message is checked only after that.
        load("BAD.TXT");
        then([&] {
            EXPECT_NE(message_line().find("load file error! line 3: unknown label"), std::string::npos)
                << message_line();
            EXPECT_EQ(std::string(record.address[0].pn), "2004040") << "nothing of a refused text is taken";
            type({BIOS_SPACE});
        });
    });
    EXPECT_FALSE(run());
}

}  // namespace
}  // namespace tvx::test
