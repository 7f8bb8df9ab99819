// The program around the editor: the command line, the cable back end, the
// clock, the terminal, and the orderly way out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvx {

// What the command line asked for.
struct ProgramOptions {
    std::string port_device;     // --port DEVICE
    std::string sim_file;        // --sim FILE
    bool fast = false;           // --fast
    std::string sim_fault;       // --sim-fault F
    std::string trace_file;      // --trace FILE
    bool help = false;           // --help
    bool version = false;        // --version
    bool quit_at_once = false;   // first argument "5001"
};

// Parses the command line; on a usage error returns nullopt and sets `error`.
std::optional<ProgramOptions> parse_command_line(int argc, char** argv, std::string& error);
// The usage text of --help.
std::string usage_text();
// The whole program; returns the exit status.
int run_program(int argc, char** argv);

}  // namespace tvx
