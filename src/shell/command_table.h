// The command line, one row per command and one per option. The rows drive
// the option parser, the help text and the dispatch; a new command is one
// row in command_table.cpp (and, if it has companions, their rows and fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "production/journal.h"
#include "production/failure.h"
#include "production/order.h"

namespace tvx {

struct CommandRow;

// What the command line asked for.
struct ProgramOptions {
    std::string port_device;     // --port DEVICE
    std::string sim_file;        // --sim FILE
    bool fast = false;           // --fast
    std::string sim_fault;       // --sim-fault F
    int sim_swap_ms = 0;         // --sim-swap MS; 0: the virtual pager stays seated
    std::string trace_file;      // --trace FILE
    std::string log_file;        // --log FILE
    const CommandRow* command = nullptr;   // the one command of the run; nullptr: the editor
    std::vector<std::string> values;       // the command's values, as many as it was given
    bool force = false;          // --force
    std::vector<std::string> sets;   // --set LABEL=VALUE, each time it is given
    int count = 0;               // --count N with --batch; 0: no limit
    bool correct_drops = false;  // --correct-drops
    bool csv = false;            // --csv with --report
    ResumeChoice resume = ResumeChoice::none;   // --resume again|next
    bool quiet = false;          // -q
    std::string order_url;       // --order URL: a libpq connection string, never said back
    std::string order_name;      // --order-name NAME
    uint32_t order_size = 0;     // --order-size N with --batch or --create-order; 0: not given
    ReuseRule order_rule = ReuseRule::reuse;   // --order-rule reuse|discard
    bool order_rule_given = false;             // --order-rule was given
    bool help = false;           // --help, -h
    bool version = false;        // --version, -V
    bool quit_at_once = false;   // the argument "5001"
    std::string config_file;     // the argument when not "5001": loaded before the editor starts
};

// Whether a command drives the cable (it then runs between the cable's start
// and end sequence, as the editor's F1 and F2 do) or works on files only.
enum class CableUse : uint8_t {
    none,            // files only; the cable is never opened
    needed,          // always
    without_value,   // only when no value was given (--dump reads the pager, --dump FILE a file)
};

// One command: `--NAME VALUE...`, of which a run has one at most.
struct CommandRow {
    const char* name;          // the long option without its dashes
    uint8_t min_values;        // values that must follow it
    uint8_t max_values;        // values that may follow it (the ones past min_values when they are no option)
    const char* value_names;   // as the help names them: "CONFIG", "TEXT OUT"
    CableUse cable;
    // With the cable: what goes before its start sequence (files loaded and checked), or nullptr.
    Failure (*prepare)(const ProgramOptions& options);
    Failure (*run)(const ProgramOptions& options);   // options.values holds its values
    const char* help;          // the help text; '\n' starts a continuation line
};

// Where an option is listed in the help and what it goes with.
enum class OptionKind : uint8_t {
    setting,     // chooses how the run works (cable, trace, log); goes with anything
    companion,   // changes what a command does; a usage error without one it goes with
    about,       // --help and --version: print and end
};

// One option that is not a command.
struct OptionRow {
    const char* name;          // the long option without its dashes; nullptr: short only
    char short_name;           // 'q', or 0
    const char* value_name;    // "FILE" when it takes a value, nullptr when not
    bool once;                 // given twice is a usage error (the second would silently win)
    OptionKind kind;
    const char* goes_with;     // companions: the commands it goes with, space separated; "" any command
    // Stores the option in `options`; false when `value` is not one it takes.
    bool (*take)(ProgramOptions& options, const char* value);
    const char* value_rule;    // what the value must be, for the error when take() refuses it
    const char* help;          // the help text; '\n' starts a continuation line
};

// The rows, in the order the help lists them.
const std::vector<CommandRow>& command_rows();
const std::vector<OptionRow>& option_rows();
// The command named `name` (without dashes), or nullptr.
const CommandRow* find_command(const char* name);

// Parses the command line; on a usage error returns nullopt and sets `error`
// to one line naming the problem.
std::optional<ProgramOptions> parse_command_line(int argc, char** argv, std::string& error);
// True when the options name a command instead of the editor.
bool has_command(const ProgramOptions& options);
// True when the run needs the cable: the editor, or a command that drives it.
bool needs_cable(const ProgramOptions& options);
// True when --log names a log the command reads (--report), which is then
// not opened for appending.
bool reads_log(const ProgramOptions& options);
// Runs the command of `options`. One that drives the cable is refused when no cable stands
// behind the ports, then prepared, then run between the cable's start and end sequence, and any
// configuration it held is let go. Its outcome; the command prints only its result lines.
Failure run_command(const ProgramOptions& options);
// The exit statuses, as --help and the man page give them.
struct ExitStatusRow {
    const char* status;   // "0", ..., "128 + n"
    const char* words;
};
const std::vector<ExitStatusRow>& exit_status_rows();
// The virtual pager's faults, as --sim-fault takes them: "unpowered, no-eeprom, ...".
std::string fault_list();
// The help text of --help.
std::string usage_text();

}  // namespace tvx
