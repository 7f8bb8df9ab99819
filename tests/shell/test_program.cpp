// The command line: options first, then the first argument left against "5001".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "parse_args.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include "model/decoder.h"
#include "platform/atomic_replace.h"
#include "platform/file_lock.h"
#include "sim/state_file.h"
#include "session.h"
#include "shell/cli.h"
#include "shell/program.h"
#include "production/config_texts.h"

namespace tvx {
namespace {

TEST(CommandLine, FirstArgumentLeftIsComparedWith5001IgnoringCase)
{
    struct Case {
        std::vector<std::string> args;
        bool quit;
    };
    // The comparison takes the whole word, so "50010" does not quit. In the last two rows the
    // position decides: "5001" ahead of "--sim p.bin" is still the first argument left, while
    // directly after "--sim" it is used up as the name of the state file.
    const Case cases[] = {
        {{}, false},
        {{"5001"}, true},
        {{"50010"}, false},
        {{"--sim", "p.bin", "5001"}, true},
        {{"5001", "--sim", "p.bin"}, true},   // options are taken out first
        {{"--sim", "5001"}, false},          // here 5001 is the option's argument
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so that a failure shows the reason given for these
        // arguments and not one left from an earlier row.
        std::string error;
        const auto options = parse(c.args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->quit_at_once, c.quit) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLine, OptionsAndTheirArguments)
{
    std::string error;
    const auto o = parse({"--sim", "state.bin", "--fast", "--sim-fault", "stuck-bit", "--trace", "t.vcd"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->sim_file, "state.bin");
    EXPECT_TRUE(o->fast);
    EXPECT_EQ(o->sim_fault, "stuck-bit");
    EXPECT_EQ(o->trace_file, "t.vcd");
    // 0 stands for "no swapping"; the smallest value the option accepts is 1000, so the two cannot
    // be confused.
    EXPECT_EQ(o->sim_swap_ms, 0) << "the pager stays seated unless asked";
    const auto swap = parse({"--sim", "state.bin", "--sim-swap", "1000"}, error);
    ASSERT_TRUE(swap) << error;
    EXPECT_EQ(swap->sim_swap_ms, 1000);
    const auto p = parse({"--port", "/dev/parport1"}, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->port_device, "/dev/parport1");
    EXPECT_TRUE(parse({"--help"}, error)->help);
    EXPECT_TRUE(parse({"--version"}, error)->version);
}

TEST(CommandLine, CommandsTheirCompanionsAndShortForms)
{
    struct Case {
        std::vector<std::string> args;
        // An empty command means that options->command must be null, and the value is then not
        // looked at. An empty config_file means that no FILE was given.
        std::string command, value, config_file;   // command "": the editor
        bool force, correct, quiet, help, version;
    };
    // "--show a.cfg" and "--show=a.cfg" must give the same result. A bare argument such as
    // BATCH.CFG becomes the editor's file only because no command stands beside it.
    const Case cases[] = {
        {{"--write", "A.CFG", "--correct-drops", "-q"}, "write", "A.CFG", "", false, true, true, false, false},
        {{"--read", "out.cfg", "--force"}, "read", "out.cfg", "", true, false, false, false, false},
        {{"--verify", "A.CFG", "--correct-drops"}, "verify", "A.CFG", "", false, true, false, false, false},
        {{"--show", "a.cfg", "-q"}, "show", "a.cfg", "", false, false, true, false, false},
        {{"--show=a.cfg"}, "show", "a.cfg", "", false, false, false, false, false},
        {{"--batch", "B.CFG", "--correct-drops", "-q"}, "batch", "B.CFG", "", false, true, true, false, false},
        {{"--sim", "p.bin", "BATCH.CFG"}, "", "", "BATCH.CFG", false, false, false, false, false},
        {{"-h"}, "", "", "", false, false, false, true, false},
        {{"-V"}, "", "", "", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_TRUE(o) << ::testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(o->command == nullptr ? "" : o->command->name, c.command);
        if (o->command != nullptr) {
            // Each command in this table takes one value, so the list must hold just that one.
            // Commands with two values or none have their own test below.
            EXPECT_EQ(o->values, std::vector<std::string>{c.value});
        }
        EXPECT_EQ(o->config_file, c.config_file);
        EXPECT_EQ(o->force, c.force);
        EXPECT_EQ(o->correct_drops, c.correct);
        EXPECT_EQ(o->quiet, c.quiet);
        EXPECT_EQ(o->help, c.help);
        EXPECT_EQ(o->version, c.version);
        EXPECT_EQ(has_command(*o), !c.command.empty());
    }
    std::string error;
    const auto log = parse({"--log", "batch.csv", "--write", "A.CFG"}, error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->log_file, "batch.csv");
    // 0 is kept for "not given", which is why a "--count 0" typed by the user is refused further
    // down and not read as a batch without end.
    EXPECT_EQ(log->count, 0) << "no limit unless asked";
    const auto counted = parse({"--count", "12", "--batch", "B.CFG"}, error);
    ASSERT_TRUE(counted) << error;
    EXPECT_EQ(counted->count, 12);
}

// A command's values: two that follow it (--import TEXT OUT, --diff A B),
// or one it may go without (--dump [FILE]), wherever the options stand.
TEST(CommandLine, ACommandTakesTheValuesItsRowSays)
{
    struct Case {
        std::vector<std::string> args;
        std::string command;               // "" when refused
        // Serves two purposes: with a command it is the full list of values expected, and with an
        // empty command its first element is the error text. A refused row therefore needs exactly
        // that one string.
        std::vector<std::string> values;   // or the error when refused
    };
    // Values are gathered across the options between them: "--dump -q F.CFG" still finds F.CFG. An
    // option is not taken for a value, though, so "--diff A --fast" lacks its B. One argument too
    // many is refused on either side of the command, as P.CFG before --diff shows.
    const Case cases[] = {
        {{"--diff", "A", "B"}, "diff", {"A", "B"}},
        {{"--diff=A", "B"}, "diff", {"A", "B"}},
        {{"--sim", "p.bin", "--diff", "A", "B", "--fast"}, "diff", {"A", "B"}},
        {{"--import", "T.TXT", "OUT.CFG", "--force"}, "import", {"T.TXT", "OUT.CFG"}},
        {{"--dump"}, "dump", {}},
        {{"--dump", "F.CFG"}, "dump", {"F.CFG"}},
        {{"--dump", "-q", "F.CFG"}, "dump", {"F.CFG"}},
        {{"--diff", "A"}, "", {"option --diff needs A B"}},
        {{"--diff", "A", "--fast"}, "", {"option --diff needs A B"}},
        {{"--import", "T.TXT", ""}, "", {"option --import needs a value"}},
        {{"--dump", ""}, "", {"option --dump needs a value"}},
        {{"--dump", "F.CFG", "G.CFG"}, "", {"a command takes no further argument: G.CFG"}},
        {{"P.CFG", "--diff", "A", "B"}, "", {"a command takes no further argument: P.CFG"}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = parse(c.args, error);
        const std::string what = ::testing::PrintToString(c.args);
        if (c.command.empty()) {
            EXPECT_FALSE(o) << what;
            EXPECT_EQ(error, c.values[0]) << what;
            // A refused parse returns no options, so the checks below, which look into them, must
            // be skipped.
            continue;
        }
        ASSERT_TRUE(o) << what << ": " << error;
        ASSERT_NE(o->command, nullptr) << what;
        EXPECT_EQ(o->command->name, c.command) << what;
        EXPECT_EQ(o->values, c.values) << what;
        // A command's value and the editor's FILE are both bare arguments; one that has been used
        // as the first must not turn up as the second as well.
        EXPECT_EQ(o->config_file, "") << what << ": no value is taken for the editor's FILE";
    }
}

// Which runs open the cable: the editor and the commands that drive it;
// --show reads a file only.
TEST(CommandLine, OnlyTheEditorAndTheCableCommandsNeedTheCable)
{
    struct Case {
        std::vector<std::string> args;
        bool cable;
    };
    const Case cases[] = {
        {{}, true},
        {{"A.CFG"}, true},
        {{"--write", "A.CFG"}, true},
        {{"--read", "OUT.CFG"}, true},
        {{"--verify", "A.CFG"}, true},
        {{"--batch", "A.CFG"}, true},
        {{"--show", "A.CFG"}, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(needs_cable(*o), c.cable) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLine, UsageErrorsAreRefusedWithTheirReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The texts are compared in full, so rewording a message means changing its row here. The
    // --sim-swap and --count rows probe both ends of the range: 999 and 3600001 lie just outside
    // 1000 to 3600000. The twenty nines do not fit a 64-bit integer and must be refused, not
    // wrapped into range, and "3x" and "800ms" show that a number followed by other text does not
    // count. In "-qx" the q is accepted and the x is the one named.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-qx", "--write", "A.CFG"}, "unknown option -x"},
        {{"--sim"}, "option --sim needs an argument"},
        {{"--port", "/dev/parport0", "--sim", "p.bin"}, "--port and --sim exclude each other"},
        {{"--fast"}, "--fast needs --sim FILE"},
        {{"--sim-fault", "unpowered"}, "--sim-fault needs --sim FILE"},
        {{"--sim", "p.bin", "--sim-fault", "melted"},
         "unknown fault melted (unpowered, no-eeprom, write-protect, stuck-bit, slow-eeprom, dead-decoder)"},
        {{"--sim-swap", "1800"}, "--sim-swap needs --sim FILE"},
        {{"--sim", "p.bin", "--sim-swap", "999"}, "--sim-swap 999"": milliseconds from 1000 to 3600000 (a batch takes a pager as seated or taken out after half a second)"},
        {{"--sim", "p.bin", "--sim-swap", "3600001"}, "--sim-swap 3600001"": milliseconds from 1000 to 3600000 (a batch takes a pager as seated or taken out after half a second)"},
        {{"--sim", "p.bin", "--sim-swap", "99999999999999999999"}, "--sim-swap 99999999999999999999"": milliseconds from 1000 to 3600000 (a batch takes a pager as seated or taken out after half a second)"},
        {{"--sim", "p.bin", "--sim-swap", "-800"}, "--sim-swap -800"": milliseconds from 1000 to 3600000 (a batch takes a pager as seated or taken out after half a second)"},
        {{"--sim", "p.bin", "--sim-swap", "800ms"}, "--sim-swap 800ms"": milliseconds from 1000 to 3600000 (a batch takes a pager as seated or taken out after half a second)"},
        // The second would silently win, and a first --log would never be written.
        {{"--sim", "a.bin", "--sim", "b.bin"}, "option --sim given twice"},
        {{"--log", "a.csv", "--log", "b.csv", "--write", "A.CFG"}, "option --log given twice"},
        {{"--trace", "a.vcd", "--trace=b.vcd"}, "option --trace given twice"},
        {{"--port", "/dev/parport0", "--port", "/dev/parport1"}, "option --port given twice"},
        {{"--write", "A.CFG", "--read", "OUT.CFG"}, "--write and --read: one of them per run"},
        {{"--show", "A.CFG", "--show", "B.CFG"}, "--show given twice"},
        {{"--force", "--write", "A.CFG"}, "--force goes with --read or --import"},
        {{"--force"}, "--force goes with --read or --import"},
        {{"--correct-drops", "--read", "OUT.CFG"}, "--correct-drops goes with --write, --verify or --batch"},
        {{"--batch", "A.CFG", "B.CFG"}, "a command takes no further argument: B.CFG"},
        {{"--batch", "A.CFG", "--write", "B.CFG"}, "--batch and --write: one of them per run"},
        {{"--count", "3"}, "--count goes with --batch"},
        {{"--count", "3", "--write", "A.CFG"}, "--count goes with --batch"},
        {{"--batch", "A.CFG", "--count", "0"}, "--count 0: a number of pagers from 1 to 1000000"},
        {{"--batch", "A.CFG", "--count", "-2"}, "--count -2: a number of pagers from 1 to 1000000"},
        {{"--batch", "A.CFG", "--count", "3x"}, "--count 3x: a number of pagers from 1 to 1000000"},
        {{"--batch", "A.CFG", "--count", "1000001"}, "--count 1000001: a number of pagers from 1 to 1000000"},
        {{"--batch", "A.CFG", "--count", "2", "--count", "3"}, "option --count given twice"},
        {{"-q"}, "-q goes with a command"},
        {{"--write", "A.CFG", "EXTRA"}, "a command takes no further argument: EXTRA"},
        {{"A.CFG", "B.CFG"}, "one FILE argument at most"},
        {{"x", "5001"}, "one FILE argument at most"},
        // 5001 ends at once, so whatever follows it would be ignored unseen.
        {{"5001", "x"}, "5001 takes no further argument: x"},
        {{"5001", "--sim", "p.bin", "A.CFG"}, "5001 takes no further argument: A.CFG"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLine, AnEmptyValueIsRefusedNotTakenAsNotGiven)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Both spellings are covered, "--port" with an empty argument and "--port=". In "--sim=
    // --fast" the empty text after the equals sign is the value, and the parser must not reach for
    // the next argument. An empty --trace is refused even when 5001 would end the run at once.
    const Case cases[] = {
        {{"--port", ""}, "option --port needs a value"},
        {{"--port="}, "option --port needs a value"},
        {{"--sim", ""}, "option --sim needs a value"},
        {{"--sim=", "--fast"}, "option --sim needs a value"},
        {{"--sim", "p.bin", "--trace", ""}, "option --trace needs a value"},
        {{"--trace", "", "5001"}, "option --trace needs a value"},
        {{"--sim", "p.bin", "--sim-fault", ""}, "option --sim-fault needs a value"},
        {{"--log", ""}, "option --log needs a value"},
        {{"--write", ""}, "option --write needs a value"},
        {{"--read="}, "option --read needs a value"},
        {{"--verify", ""}, "option --verify needs a value"},
        {{"--show", ""}, "option --show needs a value"},
        {{"--batch", ""}, "option --batch needs a value"},
        {{"--batch", "B.CFG", "--count", ""}, "option --count needs a value"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
    }
}

// The help is read in a terminal of 80 columns: no line may wrap there.
TEST(CommandLine, HelpFitsEightyColumns)
{
    std::istringstream help(usage_text());
    int number = 0;
    for (std::string line; std::getline(help, line);) {
        ++number;
        // The limit is 79 and not 80 because some terminals move to the next line as soon as the
        // last column is filled.
        EXPECT_LE(line.size(), 79u) << "line " << number << ": " << line;
    }
    // Without this an empty help text would pass, as the loop above would have nothing to check.
    EXPECT_GT(number, 20);
}

TEST(CommandLine, HelpNamesEveryOption)
{
    const std::string usage = usage_text();
    // 5001 and FILE are arguments rather than options, but the help has to explain them as well.
    for (const char* opt : {"--port", "--sim", "--fast", "--sim-fault", "--trace", "--help", "--version", "5001",
                            "--log", "--write", "--read", "--verify", "--show", "--force", "--correct-drops", "-q",
                            "-h", "-V", "FILE"}) {
        EXPECT_NE(usage.find(opt), std::string::npos) << opt;
    }
}

class StartFile : public test::Session {
protected:
    void TearDown() override
    {
        // The editor state is global and outlives the test. A start file loaded here can leave
        // this flag set, and the next test would then begin as if a file had been loaded for it.
        editor.record_preloaded = 0;
        test::Session::TearDown();
    }
};

// The editor opens on the file's settings, numbering references included,
// as if F4 had loaded it; a file that cannot be loaded is refused before.
TEST_F(StartFile, IsLoadedAsF4LoadsItBeforePageOneIsShown)
{
    const char* numbers[] = {"2004008", "2004032", "2004056", "2004080"};
    for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
    record.wri_format = 1;
    // The settings go into a file and are then wiped from memory, so whatever the checks below
    // find can only have come from load_start_file().
    ASSERT_EQ(save_config_file("START.CFG"), 1);
    reset_program_state();

    EXPECT_EQ(load_start_file("START.CFG"), EXIT_DONE);
    // The length is given because the seven characters are compared without relying on a
    // terminator behind them. The reference expected is the second address, 2004032.
    EXPECT_EQ(std::string(numbering.fix_pub_addr1, 7), numbers[1]) << "the references are the file's";
    then([&] {
        EXPECT_EQ(text_at(17, 5, 7), numbers[0]);
        EXPECT_EQ(text_at(33, 5, 7), numbers[1]);
        EXPECT_EQ(record.wri_format, 1);
    });
    EXPECT_FALSE(run());

    // 300 zero bytes make a file that exists but is refused; NONE.CFG is not created at all. The
    // temporary stream is closed at the end of this statement, so the bytes are in the file before
    // the loop reads it.
    std::ofstream("SHORT.CFG", std::ios::binary) << std::string(300, '\0');
    for (const char* bad : {"SHORT.CFG", "NONE.CFG"}) {
        reset_program_state();
        // Cleared by hand because the successful load above may have set it. A 0 found afterwards
        // then shows that the refused load left it alone.
        editor.record_preloaded = 0;
        EXPECT_EQ(load_start_file(bad), EXIT_REFUSED) << bad;
        EXPECT_EQ(editor.record_preloaded, 0) << bad;
    }
}

// In a folder others can write, a link planted at the trace's or the log's
// name: the run stops with one line naming it, before the cable or the
// virtual pager is touched, and what the link points at stays as it was.
TEST_F(StartFile, ALinkAtTheTraceOrTheLogStopsTheRunBeforeTheCable)
{
    std::ofstream("precious") << "keep me";
    ASSERT_EQ(symlink("precious", "T.vcd"), 0);
    ASSERT_EQ(symlink("precious", "run.csv"), 0);
    // The first two rows run a command and the third starts the editor, since both must check
    // their outputs before they open anything.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--trace", "T.vcd", "--sim", "pager.bin", "--fast", "--read", "OUT.CFG"},
         "torvexa-prog: cannot write the trace T.vcd: is a symbolic link\n"},
        {{"--log", "run.csv", "--sim", "pager.bin", "--fast", "--read", "OUT.CFG"},
         "torvexa-prog: run.csv: is a symbolic link\n"},
        {{"--trace", "T.vcd", "--sim", "pager.bin", "--fast"},
         "torvexa-prog: cannot write the trace T.vcd: is a symbolic link\n"},
    };
    for (const auto& c : cases) {
        const test::ChildOutcome r = test::run_child(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, EXIT_USAGE) << what;
        EXPECT_EQ(r.err, c.err) << what;
        // Nothing may appear on standard output: a script that reads it must not take a refused
        // run for a result.
        EXPECT_EQ(r.out, "") << what;
    }
    std::ifstream in("precious");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep me");
    // Proves the order of the steps: the links are checked before the virtual pager is opened, as
    // opening it would have left its state file behind.
    EXPECT_FALSE(std::filesystem::exists("pager.bin")) << "the virtual pager was never opened";
    EXPECT_FALSE(std::filesystem::exists("OUT.CFG"));
}

// Another user's link in a shared sticky folder (as /tmp is) leads no
// output of the program anywhere: not the trace, the log, the virtual
// pager's state, a configuration read from the pager, nor one imported.
TEST_F(StartFile, NoOutputGoesThroughALinkAnotherUserPlantedInASharedFolder)
{
    std::filesystem::create_directory("REAL");
    std::filesystem::create_directory("SHARED");
    // World-writable with the sticky bit, the mode of /tmp. It is set with chmod because the mode
    // given when a folder is made is cut down by the umask.
    ASSERT_EQ(chmod("SHARED", 01777), 0);
    // A relative target is resolved from the folder the link is in, so "../REAL" leads from SHARED
    // to the REAL beside it.
    ASSERT_EQ(symlink("../REAL", "SHARED/THEIRS"), 0);
    // lchown() changes the owner of the link itself and not of the folder it points to. Giving a
    // file to another user takes root's rights, so an ordinary run skips the test here.
    if (lchown("SHARED/THEIRS", 54321, 54322) != 0) GTEST_SKIP() << "needs root to make a link another user owns";
    reset_program_state();
    ASSERT_EQ(save_config_text("T.TXT"), 1);
    ASSERT_EQ(save_config_file("GOOD.CFG"), 1);
    // Writes a real pager first. The --read rows with pager.bin then have something to read, so
    // their refusal can only be due to the link.
    ASSERT_EQ(test::run_child({"--sim", "pager.bin", "--fast", "--write", "GOOD.CFG"}).status, EXIT_DONE);
    const std::string refused = "SHARED/THEIRS: a link in a world-writable folder that another user owns; not followed";
    // The status tells when the refusal came. The trace, the log and the state file are opened
    // while the run is being set up and end in EXIT_USAGE; the file a command itself is to write
    // ends in EXIT_FILE.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--trace", "SHARED/THEIRS/T.vcd", "--sim", "pager.bin", "--fast", "--read", "OUT.CFG"}, EXIT_USAGE,
         "torvexa-prog: cannot write the trace SHARED/THEIRS/T.vcd: " + refused + "\n"},
        {{"--log", "SHARED/THEIRS/run.csv", "--sim", "pager.bin", "--fast", "--read", "OUT.CFG"}, EXIT_USAGE,
         "torvexa-prog: SHARED/THEIRS/run.csv: " + refused + "\n"},
        {{"--sim", "SHARED/THEIRS/pager.bin", "--fast", "--read", "OUT.CFG"}, EXIT_USAGE,
         "torvexa-prog: SHARED/THEIRS/pager.bin: cannot read the virtual pager's state: " + refused + "\n"},
        {{"--sim", "pager.bin", "--fast", "--read", "SHARED/THEIRS/OUT.CFG"}, EXIT_FILE,
         "torvexa-prog: SHARED/THEIRS/OUT.CFG: " + refused + "\n"},
        {{"--import", "T.TXT", "SHARED/THEIRS/OUT.CFG"}, EXIT_FILE,
         "torvexa-prog: SHARED/THEIRS/OUT.CFG: " + refused + "\n"},
    };
    for (const auto& c : cases) {
        const test::ChildOutcome r = test::run_child(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // An error message alone would not show that no file was created before the refusal; an empty
    // REAL does.
    EXPECT_TRUE(std::filesystem::is_empty("REAL")) << "nothing made where the link leads";
}

// A virtual pager's state file is one pager: while one program works on it,
// another is refused before it touches it, as a busy port refuses it.
TEST_F(StartFile, ASecondProgramOnOneStateFileIsRefused)
{
    reset_program_state();
    ASSERT_EQ(save_config_file("GOOD.CFG"), 1);
    platform::HeldFile first;
    sim::PagerMemory memory;
    std::string error;
    // The test process takes the role of the first program and keeps its hold while the children,
    // which are separate processes, try for the same file.
    ASSERT_TRUE(sim::hold_state_file("pager.bin", first, memory, error)) << error;
    // A write, a read and the editor: even a run that only reads the pager has to be kept out.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--sim", "pager.bin", "--fast", "--write", "GOOD.CFG"},
          std::vector<std::string>{"--sim", "pager.bin", "--fast", "--read", "OUT.CFG"},
          std::vector<std::string>{"--sim", "pager.bin", "--fast"}}) {
        const test::ChildOutcome r = test::run_child(args);
        const std::string what = ::testing::PrintToString(args);
        EXPECT_EQ(r.status, EXIT_USAGE) << what;
        EXPECT_EQ(r.err, "torvexa-prog: the virtual pager pager.bin is in use by another program\n") << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // Taking hold created the file with nothing in it, so any length other than 0 would mean that
    // a refused child wrote to it.
    EXPECT_EQ(std::filesystem::file_size("pager.bin"), 0u) << "the held file was not written by the others";
    // Once the hold is given up, the same write must succeed. That ties the refusals above to the
    // hold and not to the arguments or to the empty state file.
    first.release();
    const test::ChildOutcome free = test::run_child({"--sim", "pager.bin", "--fast", "--write", "GOOD.CFG"});
    EXPECT_EQ(free.status, EXIT_DONE) << free.err;
}

// The file argument of the editor is loaded with the cable already named: a
// pager its own cable's killed run left unknown is refused with what to do,
// another cable's is said and left to that cable.
TEST_F(StartFile, ThePagerItsCableLeftUnknownIsRefusedAtTheStart)
{
    std::ofstream("B.TXT") << "Write format: INCRE1\nAddress 1 PN: 2004000\nAddress 2 PN: 2004024\n"
                              "Address 3 PN: 2004048\nAddress 4 PN: 2004072\n";
    ASSERT_EQ(test::run_child({"--import", "B.TXT", "B.CFG"}).status, EXIT_DONE);
    {
        // Runs without --fast, so that the write lasts long enough to be stopped in the middle.
        test::Child killed({"--sim", "a.bin", "--write", "B.CFG"});
        // Waits for the journal to show that the write has begun, looking about every millisecond
        // for at least four seconds. Killing the child earlier would leave no unknown pager
        // behind, and the checks below would have nothing to find.
        for (int i = 0; i < 4000; ++i) {
            std::ifstream in("B.CFG.refs");
            const std::string journal{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (journal.find("\twriting\t") != std::string::npos) break;
            usleep(1000);
        }
        ::kill(killed.pid(), SIGKILL);
        // SIGKILL cannot be caught, so the program has no chance to tidy up its journal. The
        // status must be 128 + 9 = 137; any other value means that the run ended before the signal
        // reached it.
        EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
    }
    // The same state file means the same cable, so the pager left unknown is this run's own
    // concern and it must not start.
    const test::ChildOutcome own = test::run_child({"--sim", "a.bin", "--fast", "B.CFG"});
    EXPECT_EQ(own.status, EXIT_REFUSED) << own.err;
    EXPECT_NE(own.err.find("B.CFG: the last run was stopped while writing 2004000"), std::string::npos) << own.err;
    // Another state file counts as another cable. Only the notice is checked here, and it has to
    // name the cable that the pager belongs to, sim:a.bin.
    const test::ChildOutcome other = test::run_child({"--sim", "b.bin", "--fast", "B.CFG"});
    EXPECT_NE(other.err.find("B.CFG: 2004000 (on sim:a.bin) has an unknown outcome"), std::string::npos) << other.err;
}

// Two reads racing for one new OUT: one saves it, the other is told it exists.
TEST_F(StartFile, OfTwoReadsRacingForOneOutOneSavesAndTheOtherIsRefused)
{
    // Two pagers that hold different configurations.
    for (const char* pager : {"a", "b"}) {
        reset_program_state();
        // The two pagers differ in their first address, 2004032 in a.bin and 2004040 in b.bin, so
        // the saved file shows later which of them it was read from.
        std::memcpy(record.address[0].pn, pager[0] == 'a' ? "2004032" : "2004040", 7);
        ASSERT_EQ(save_config_file("C.CFG"), 1);
        const test::ChildOutcome w = test::run_child({"--sim", std::string(pager) + ".bin", "--fast", "--write", "C.CFG"});
        ASSERT_EQ(w.status, EXIT_DONE) << w.err;
    }
    // Which child comes first is up to the scheduler, so the race is run ten times. OUT.CFG is
    // removed before each round because both reads would be refused if it were already there.
    for (int round = 0; round < 10; ++round) {
        std::filesystem::remove("OUT.CFG");
        test::Child a({"--sim", "a.bin", "--fast", "--read", "OUT.CFG"});
        // Both children are started before either is waited for; waiting in between would turn the
        // race into two runs in a row.
        test::Child b({"--sim", "b.bin", "--fast", "--read", "OUT.CFG"});
        const test::ChildOutcome ra = a.wait();
        const test::ChildOutcome rb = b.wait();
        // Each comparison counts as 0 or 1, so a sum of 1 means exactly one winner. 2 would mean
        // that one read replaced the other's file, and 0 that both gave up.
        ASSERT_EQ((ra.status == EXIT_DONE) + (rb.status == EXIT_DONE), 1) << ra.err << rb.err;
        const test::ChildOutcome& lost = ra.status == EXIT_DONE ? rb : ra;
        EXPECT_EQ(lost.status, EXIT_FILE);
        EXPECT_EQ(lost.err, "torvexa-prog: OUT.CFG: exists; --force replaces it\n");
        // Clears the record, so the address checked below cannot be left over from an earlier
        // round.
        reset_program_state();
        ASSERT_EQ(load_config_file("OUT.CFG"), 1);
        conv_databufin();
        // The content must match the child that reported success. A file with the loser's address
        // would mean that it had written in spite of its refusal.
        EXPECT_EQ(std::string(record.address[0].pn, 7), ra.status == EXIT_DONE ? "2004032" : "2004040")
            << "OUT holds what the winner read";
    }
}

// Runs the program in-process in a child (so that a hook can act at one
// moment of it) and returns its exit status, or 128 + n after signal n.
int run_in_child(std::vector<std::string> args, const std::function<void()>& prepare)
{
    // The child gets a copy of the whole process, so hooks and streams changed by prepare() are
    // gone with it and the test itself stays as it was.
    const pid_t child = fork();
    if (child == 0) {
        prepare();
        // Output is thrown away by replacing descriptors 1 and 2, so that the program's messages
        // do not mix with the test's.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The program's name goes in before the pointers are collected. An insertion afterwards
        // could move the strings and leave argv pointing at freed memory.
        args.insert(args.begin(), "torvexa-prog");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // _exit() ends the child without the exit handlers and stream buffers copied from the test
        // process; with a plain exit, text the test had waiting could be printed twice.
        _exit(run_program(static_cast<int>(args.size()), argv.data()));
    }
    int status = -1;
    waitpid(child, &status, 0);
    // Maps both ways of ending onto one number as a shell does: an exit status is returned as it
    // is, and a death by signal 15 gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StartFile, SigtermDuringTheStateSaveAtExitEndsWith143)
{
    reset_program_state();
    ASSERT_EQ(save_config_file("GOOD.CFG"), 1);
    const std::vector<std::string> args = {"--sim", "pager.bin", "--fast", "--write", "GOOD.CFG"};
    // How many times a whole run saves the state file, told through a pipe; the last is the save at exit.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int again = run_in_child(args, [&] {
        close(pipe_fds[0]);
        platform::set_before_rename_hook([fd = pipe_fds[1]](const std::string& path) {
            // The hook sees every file that is replaced, so the path picks out the state file.
            // Each save puts one byte into the pipe. If that fails the child ends with 99, which
            // the check for EXIT_DONE below catches, so a save cannot go uncounted.
            if (path == "pager.bin" && write(fd, "s", 1) < 0) _exit(99);
        });
    });
    // The parent's copy of the writing end has to be closed before the read. Otherwise a run that
    // saved nothing would leave the read waiting for ever instead of returning 0.
    close(pipe_fds[1]);
    char marks[64];
    // The child has already ended, so all its bytes are in the pipe and one read fetches them. The
    // number returned is the number of saves, up to the 64 that the buffer holds.
    const ssize_t total = read(pipe_fds[0], marks, sizeof marks);
    close(pipe_fds[0]);
    ASSERT_EQ(again, EXIT_DONE);
    ASSERT_GE(total, 1);
    // SIGTERM arrives while the last save, the one at exit, is under way.
    const int status = run_in_child(args, [n = total] {
        // The hook is stored as a function object that may be copied. A counter behind a shared
        // pointer is the same one for all copies, and it can be raised from a lambda that is not
        // mutable.
        auto seen = std::make_shared<ssize_t>(0);
        platform::set_before_rename_hook([n, seen](const std::string& path) {
            // With three saves counted in the first run, for instance, the first two pass and the
            // signal is raised in the third, before the new file takes the old one's place.
            if (path == "pager.bin" && ++*seen == n) raise(SIGTERM);
        });
    });
    // 143 is 128 + 15. run_in_child() gives the same number whether the program exits with that
    // status or dies of the signal, and either is accepted.
    EXPECT_EQ(status, 143);
}

// Standard output whose close is where a signal arrives: the last close of
// a run. Its bytes go to descriptor 1.
ssize_t to_descriptor_1(void*, const char* bytes, size_t size) { return write(1, bytes, size); }
int close_with_signal(void* signo)
{
    // The cookie is not a real pointer: it carries the signal's number, and 0 stands for no
    // signal.
    if (const int n = static_cast<int>(reinterpret_cast<intptr_t>(signo)); n != 0) raise(n);
    return 0;
}

TEST_F(StartFile, ASignalDuringTheLastCloseEndsWith128PlusItsNumber)
{
    reset_program_state();
    ASSERT_EQ(save_config_file("GOOD.CFG"), 1);
    const std::vector<std::string> args = {"--sim", "pager.bin", "--fast", "--write", "GOOD.CFG"};
    // The 0 is the control: with the same replaced stream and no signal, the run must end in
    // EXIT_DONE, so the other results are due to the signal alone.
    for (const int signo : {0, SIGTERM, SIGQUIT, SIGHUP}) {
        const int status = run_in_child(args, [signo] {
            cookie_io_functions_t io{};
            io.write = to_descriptor_1;
            io.close = close_with_signal;
            // Replaces the stream and not the descriptor, so the close callback runs when the
            // program closes its standard output. This happens in the child and leaves the test's
            // own stdout untouched.
            stdout = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(signo)), "w", io);
        });
        EXPECT_EQ(status, signo != 0 ? 128 + signo : EXIT_DONE) << signo;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by a macro and Clang through __has_feature. That test sits in an #if
// of its own because a compiler without __has_feature could not even parse it in the same
// condition.
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

// A fault (here SIGSEGV sent with kill) in the editor: the terminal is put
// back as it was before the editor took it, and the program still dies of
// that signal, as the system would have it end.
TEST_F(StartFile, ACrashSignalRestoresTheTerminalAndEndsByThatSignal)
{
    for (const int signo : {SIGSEGV, SIGABRT, SIGBUS}) {
        // A pseudo-terminal: the test keeps this end, as a terminal window would, and the editor
        // gets the other as its screen and keyboard. O_NOCTTY keeps it from becoming the test's
        // own controlling terminal.
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        const std::string far_side = ptsname(terminal);
        // A new pseudo-terminal has no size of its own, so it is given 25 rows of 80 columns
        // before the editor starts.
        const winsize size{25, 80, 0, 0};
        ioctl(terminal, TIOCSWINSZ, &size);
        const pid_t pid = fork();
        if (pid == 0) {
            // In a session of its own the child can take the terminal it opens next as its
            // controlling terminal, which is why that open has no O_NOCTTY.
            setsid();
            const int tty = open(far_side.c_str(), O_RDWR);
            for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
            close(tty);
            close(terminal);
            // The program is meant to die of a signal here; a limit of 0 keeps it from leaving a
            // core file behind each time.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            setenv("TERM", "xterm", 1);
            // In a sanitizer build the sanitizer's own handler would take
            // the signal first and end the run in SIGABRT: the test is of
            // the program's way out, so the sanitizer keeps out of it.
            setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0", 1);
            std::string program = TVX_PROGRAM;
            std::vector<std::string> args = {program, "--sim", "pager.bin", "--fast"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only if execv() failed. 127 is the shell's status for a command that cannot
            // be run, and _exit() keeps the copied test process from going on.
            _exit(127);
        }
        // Read the screen until the editor has painted (raw mode is on by then).
        std::string screen;
        // The test opens the program's side as well and keeps it open beyond the program's end.
        // The terminal's settings can then still be read, and the other end does not report a
        // hang-up while the last output is being collected.
        const int far = open(far_side.c_str(), O_RDWR | O_NOCTTY);
        // Gives the editor up to 200 waits of 50 ms, about ten seconds. The text is gathered over
        // all the reads, because the word looked for may arrive in two pieces.
        for (int tries = 0; tries < 200 && screen.find("TORVEXA") == std::string::npos; ++tries) {
            pollfd p{terminal, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = read(terminal, buffer, sizeof buffer);
                if (n > 0) screen.append(buffer, static_cast<size_t>(n));
            }
        }
        termios raw {};
        ASSERT_EQ(tcgetattr(far, &raw), 0);
        // Shows that the editor really had changed the terminal. Without it, the check for line
        // mode at the end would also pass if the settings had never been touched.
        EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "the editor runs in raw mode";
        kill(pid, signo);
        int status = 0;
        waitpid(pid, &status, 0);
        // Under a sanitizer the fault goes on to the sanitizer's own report, which ends the program its way.
        if (!UNDER_ASAN) {
            EXPECT_TRUE(WIFSIGNALED(status)) << signo;
            if (WIFSIGNALED(status)) {
                // The program must die of the signal itself and not exit with a number made from
                // it, so that whoever started it sees a crash.
                EXPECT_EQ(WTERMSIG(status), signo);
            }
        }
        std::string after;
        for (;;) {
            pollfd p{terminal, POLLIN, 0};
            // Output stays in the terminal after the writer has gone. It is read until 100 ms pass
            // with nothing new, as there is no end of file to wait for while the test holds the
            // far side open.
            if (poll(&p, 1, 100) <= 0) break;
            char buffer[4096];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0) break;
            after.append(buffer, static_cast<size_t>(n));
        }
        termios restored {};
        // Read through the test's own descriptor after the program has ended, so these are the
        // settings a user's shell would find.
        ASSERT_EQ(tcgetattr(far, &restored), 0);
        EXPECT_NE(restored.c_lflag & ICANON, 0u) << signo << ": the terminal is line by line again";
        EXPECT_NE(restored.c_lflag & ECHO, 0u) << signo;
        EXPECT_NE(after.find("\033[?1049l"), std::string::npos) << signo << ": the full screen is left";
        close(far);
        close(terminal);
    }
}

}  // namespace
}  // namespace tvx
