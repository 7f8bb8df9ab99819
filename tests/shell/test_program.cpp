// The command line: options first, then the first argument left against "5001".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "shell/cli.h"
#include "shell/program.h"

namespace tvx {
namespace {

std::optional<ProgramOptions> parse(std::vector<std::string> args, std::string& error)
{
    args.insert(args.begin(), "torvexa-prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(args.size()), argv.data(), error);
}

TEST(CommandLine, FirstArgumentLeftIsComparedWith5001IgnoringCase)
{
    struct Case {
        std::vector<std::string> args;
        bool quit;
    };
    const Case cases[] = {
        {{}, false},
        {{"5001"}, true},
        {{"5001", "x"}, true},
        {{"50010"}, false},
        {{"x", "5001"}, false},
        {{"--sim", "p.bin", "5001"}, true},
        {{"5001", "--sim", "p.bin"}, true},   // options are taken out first
        {{"--sim", "5001"}, false},          // here 5001 is the option's argument
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(o->sim_swap_ms, 0) << "the pager stays seated unless asked";
    const auto swap = parse({"--sim", "state.bin", "--sim-swap", "500"}, error);
    ASSERT_TRUE(swap) << error;
    EXPECT_EQ(swap->sim_swap_ms, 500);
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
        std::string write, read, verify, show, config_file;
        bool force, correct, quiet, help, version;
    };
    const Case cases[] = {
        {{"--write", "A.CFG", "--correct-drops", "-q"}, "A.CFG", "", "", "", "", false, true, true, false, false},
        {{"--read", "out.cfg", "--force"}, "", "out.cfg", "", "", "", true, false, false, false, false},
        {{"--verify", "A.CFG", "--correct-drops"}, "", "", "A.CFG", "", "", false, true, false, false, false},
        {{"--show", "a.cfg", "-q"}, "", "", "", "a.cfg", "", false, false, true, false, false},
        {{"--sim", "p.bin", "BATCH.CFG"}, "", "", "", "", "BATCH.CFG", false, false, false, false, false},
        {{"-h"}, "", "", "", "", "", false, false, false, true, false},
        {{"-V"}, "", "", "", "", "", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_TRUE(o) << ::testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(o->write_config, c.write);
        EXPECT_EQ(o->read_out, c.read);
        EXPECT_EQ(o->verify_config, c.verify);
        EXPECT_EQ(o->show_file, c.show);
        EXPECT_EQ(o->config_file, c.config_file);
        EXPECT_EQ(o->force, c.force);
        EXPECT_EQ(o->correct_drops, c.correct);
        EXPECT_EQ(o->quiet, c.quiet);
        EXPECT_EQ(o->help, c.help);
        EXPECT_EQ(o->version, c.version);
        EXPECT_EQ(has_command(*o), !(c.write + c.read + c.verify + c.show).empty());
    }
    std::string error;
    const auto log = parse({"--log", "batch.csv", "--write", "A.CFG"}, error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->log_file, "batch.csv");
    EXPECT_EQ(parse({"A.CFG", "B.CFG"}, error)->extra_arguments, 1) << "refused when the program runs";
}

TEST(CommandLine, UsageErrorsAreRefusedWithAReason)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--sim"},
        {"--port", "/dev/parport0", "--sim", "p.bin"},
        {"--fast"},
        {"--sim-fault", "unpowered"},
        {"--sim", "p.bin", "--sim-fault", "melted"},
        {"--sim-swap", "800"},
        {"--sim", "p.bin", "--sim-swap", "499"},
        {"--sim", "p.bin", "--sim-swap", "3600001"},
        {"--sim", "p.bin", "--sim-swap", "99999999999999999999"},
        {"--sim", "p.bin", "--sim-swap", "-800"},
        {"--sim", "p.bin", "--sim-swap", "800ms"},
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(parse(args, error)) << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(CommandLine, AnEmptyValueIsRefusedNotTakenAsNotGiven)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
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
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLine, HelpNamesEveryOption)
{
    const std::string usage = usage_text();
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
        record_preloaded = 0;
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
    ASSERT_EQ(save_config_file("START.CFG"), 1);
    test::reset_program_globals();

    EXPECT_EQ(load_start_file("START.CFG"), EXIT_DONE);
    EXPECT_EQ(std::string(numbering.fix_pub_addr1, 7), numbers[1]) << "the references are the file's";
    then([&] {
        EXPECT_EQ(text_at(17, 5, 7), numbers[0]);
        EXPECT_EQ(text_at(33, 5, 7), numbers[1]);
        EXPECT_EQ(record.wri_format, 1);
    });
    EXPECT_FALSE(run());

    std::ofstream("SHORT.CFG", std::ios::binary) << std::string(300, '\0');
    for (const char* bad : {"SHORT.CFG", "NONE.CFG"}) {
        test::reset_program_globals();
        record_preloaded = 0;
        EXPECT_EQ(load_start_file(bad), EXIT_REFUSED) << bad;
        EXPECT_EQ(record_preloaded, 0) << bad;
    }
}

}  // namespace
}  // namespace tvx
