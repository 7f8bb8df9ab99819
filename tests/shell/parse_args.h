// The command line parsed as the program parses its own, from the words a
// shell would pass after the program's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/command_table.h"

namespace tvx {

inline std::optional<ProgramOptions> parse(std::vector<std::string> args, std::string& error)
{
    args.insert(args.begin(), "torvexa-prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(args.size()), argv.data(), error);
}

// Runs the command the words name as the program runs one (without opening
// a cable, a log or a trace: the test has set those up); a usage error is
// EXIT_USAGE with its words.
inline Failure run_words(std::vector<std::string> args)
{
    std::string error;
    const auto options = parse(std::move(args), error);
    if (!options) return failure_of(EXIT_USAGE, error.c_str());
    return run_command(*options);
}

}  // namespace tvx
