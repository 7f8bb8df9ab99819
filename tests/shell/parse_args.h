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

}  // namespace tvx
