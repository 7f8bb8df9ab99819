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
    int sim_swap_ms = 0;         // --sim-swap MS; 0: the virtual pager stays seated
    std::string trace_file;      // --trace FILE
    std::string log_file;        // --log FILE
    std::string write_config;    // --write CONFIG
    std::string read_out;        // --read OUT
    std::string verify_config;   // --verify CONFIG
    std::string show_file;       // --show FILE
    bool dump = false;           // --dump [FILE]
    std::string dump_file;       // the FILE of --dump; empty: the pager
    bool force = false;          // --force
    bool correct_drops = false;  // --correct-drops
    bool quiet = false;          // -q
    bool help = false;           // --help, -h
    bool version = false;        // --version, -V
    bool quit_at_once = false;   // first argument "5001"
    std::string config_file;     // first argument, when not "5001": loaded before the editor starts
    int extra_arguments = 0;     // arguments after the first
};

// Parses the command line; on a usage error returns nullopt and sets `error`.
std::optional<ProgramOptions> parse_command_line(int argc, char** argv, std::string& error);
// 1 when the options name one of --write, --read, --verify, --show, --dump.
bool has_command(const ProgramOptions& options);
// The usage text of --help.
std::string usage_text();
// Loads the FILE argument as F4 would right after start, for the editor to
// show instead of the defaults; EXIT_DONE, or EXIT_REFUSED (EXIT_USAGE when another run holds
// it) after one line naming the file.
int load_start_file(const char* name);
// The whole program; returns the exit status.
int run_program(int argc, char** argv);

}  // namespace tvx
