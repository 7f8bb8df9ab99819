// The command line: options first, then the first argument left against "5001".
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    const auto p = parse({"--port", "/dev/parport1"}, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->port_device, "/dev/parport1");
    EXPECT_TRUE(parse({"--help"}, error)->help);
    EXPECT_TRUE(parse({"--version"}, error)->version);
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
    for (const char* opt : {"--port", "--sim", "--fast", "--sim-fault", "--trace", "--help", "--version", "5001"}) {
        EXPECT_NE(usage.find(opt), std::string::npos) << opt;
    }
}

}  // namespace
}  // namespace tvx
