// The program around the editor. Options are taken out first; the first
// argument left is the one compared with "5001". Whatever the way out, the
// cable ends idle, the port is released, the virtual pager is saved and the
// terminal restored.
#include "shell/program.h"

#include <csignal>
#include <exception>
#include <cstdio>
#include <string_view>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/path_lookup.h"
#include "platform/port.h"
#include "platform/shutdown.h"
#include "platform/terminal.h"
#include "model/numbering.h"
#include "screen/editor_state.h"
#include "production/journal.h"
#include "shell/cli.h"
#include "production/config_file.h"
#include "shell/command.h"
#include "shell/editor.h"
#include "production/pager_io.h"
#include "production/production_log.h"
#include "sim/trace_port.h"
#include "sim/virtual_pager.h"

namespace tvx {

namespace {

constexpr const char* DEFAULT_DEVICE = "/dev/parport0";
// As the package's copyright file states it.
constexpr const char* COPYRIGHT_LINE =
    "Copyright (C) 2026 the torvexa-prog developers; licence GPL-2.0-or-later (GNU GPL version 2 or later).";

bool path_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The cable idle whatever was in progress (RESET, SCL, SDA, DATA ENABLE,
// WRITE DATA, P09 high; P16 low). Never leaves the pager held in reset.
void put_cable_idle(platform::PortBackend& port)
{
    port.write(PORT_DATA, IDLE_DATA);
    port.write(PORT_CONTROL, port.read(PORT_CONTROL) & ~IDLE_CONTROL_CLEAR);
}

// Everything the program set up, torn down in reverse order on every way out.
class Program {
public:
    int run(const ProgramOptions& options);
    void shut_down();

private:
    bool open_cable(const ProgramOptions& options);
    void name_cable(const std::string& name);
    int run_command(const ProgramOptions& options);
    int run_editor();
    void save_pager_state();

    std::unique_ptr<platform::PpdevPort> ppdev_;
    std::unique_ptr<sim::VirtualPager> pager_;
    platform::NoCablePort no_cable_;
    std::unique_ptr<sim::TracePort> trace_;
    platform::PortBackend* cable_ = nullptr;   // what port_in/port_out reach
    std::unique_ptr<platform::Clock> clock_;
    std::unique_ptr<platform::TerminalUI> terminal_;
    std::unique_ptr<platform::TerminalKeys> keys_;
    std::string exit_messages_;   // for the user, printed once the terminal is restored
    bool files_failed_ = false;   // the state file or the trace could not be written at exit
    bool shut_down_ = false;
};

// The cable the options choose, as the log and the journal name it: the
// virtual pager, the port named, the default port where there is one, else none.
std::string chosen_cable_name(const ProgramOptions& options)
{
    if (!options.sim_file.empty()) return "sim:" + options.sim_file;
    if (!options.port_device.empty()) return options.port_device;
    return path_exists(DEFAULT_DEVICE) ? std::string(DEFAULT_DEVICE) : std::string("none");
}

// The cable as the log and the command line's errors name it.
void Program::name_cable(const std::string& name)
{
    set_log_cable(name.c_str());
}

bool Program::open_cable(const ProgramOptions& options)
{
    std::string error;
    // The trace's file first: one that cannot be written (a link, say) stops the run before the cable.
    std::unique_ptr<sim::TraceOutput> trace_output;
    if (!options.trace_file.empty()) {
        trace_output = sim::TraceOutput::open(options.trace_file, error);
        if (!trace_output) {
            std::fprintf(stderr, "torvexa-prog: %s\n", error.c_str());
            return false;
        }
    }
    if (!options.sim_file.empty()) {
        const auto fault = options.sim_fault.empty() ? sim::Fault::none : *sim::parse_fault(options.sim_fault);
        pager_ = std::make_unique<sim::VirtualPager>(fault);
        // Held while the program runs, as a port is: a second program on it is refused.
        if (!pager_->hold_state_file(options.sim_file, error)) {
            std::fprintf(stderr, "torvexa-prog: %s\n", error.c_str());
            return false;
        }
        pager_->set_swap(static_cast<uint32_t>(options.sim_swap_ms));
        // --dump only looks: the state file is held, and left as it is.
        if (options.command != nullptr && std::string_view(options.command->name) == "dump") pager_->set_state_file("");
        cable_ = pager_.get();
        name_cable(chosen_cable_name(options));
    } else {
        const bool named = !options.port_device.empty();
        const std::string device = named ? options.port_device : DEFAULT_DEVICE;
        if (named || path_exists(device)) {
            ppdev_ = platform::PpdevPort::open(device, error);
            if (!ppdev_) {
                std::fprintf(stderr, "torvexa-prog: %s; to try without a pager use --sim FILE\n", error.c_str());
                return false;
            }
            cable_ = ppdev_.get();
            name_cable(chosen_cable_name(options));
        } else {
            cable_ = &no_cable_;
            name_cable(chosen_cable_name(options));
        }
    }
    if (!options.trace_file.empty()) {
        trace_ = std::make_unique<sim::TracePort>(*cable_, std::move(trace_output), options.trace_file, pager_.get());
        if (!trace_->ok()) {
            std::fprintf(stderr, "torvexa-prog: %s\n", trace_->error().c_str());
            return false;
        }
        cable_ = trace_.get();
    }
    return true;
}

void Program::save_pager_state()
{
    if (!pager_) return;
    std::string error;
    if (!pager_->save_now(error)) {
        exit_messages_ += "torvexa-prog: " + error + "\n";
        files_failed_ = true;
    }
}

void Program::shut_down()
{
    if (shut_down_) return;
    shut_down_ = true;
    if (cable_) put_cable_idle(*cable_);
    clear_progress_line();
    // A write cut short goes on record before anything else can fail, and
    // the operator hears of it once the terminal is back.
    if (const int signo = platform::pending_signal()) {
        char said[400];
        if (log_interrupted_write(signo, said, sizeof said)) exit_messages_ += std::string("torvexa-prog: ") + said + "\n";
    }
    if (trace_) {
        trace_->finish();
        if (!trace_->ok()) {
            exit_messages_ += "torvexa-prog: " + trace_->error() + "\n";
            files_failed_ = true;
        }
    }
    ppdev_.reset();   // PPRELEASE and close
    save_pager_state();
    close_log();
    if (terminal_) terminal_->restore();
    // Only now: printed while curses still held the screen, they would be
    // painted over or vanish with the alternate screen.
    std::fputs(exit_messages_.c_str(), stderr);
    exit_messages_.clear();
    platform::set_key_read_hook(nullptr);
    platform::set_port_backend(nullptr);
    platform::install_clock(nullptr);
}

int Program::run(const ProgramOptions& options)
{
    if (!open_cable(options)) return EXIT_USAGE;
    platform::set_port_backend(cable_);

    if (pager_ && options.fast) {
        clock_ = std::make_unique<platform::VirtualClock>();
    } else {
        clock_ = std::make_unique<platform::RealClock>();
    }
    platform::install_clock(clock_.get());

    platform::install_signal_handlers();
    platform::add_shutdown_step([this] { shut_down(); });

    int status = has_command(options) ? run_command(options) : run_editor();
    if (status < 0) return -status;   // stopped before the end, already shut down
    shut_down();
    platform::clear_shutdown_steps();
    // A signal that came on the way out (during the state save, say) ends
    // the run as that signal does, not as if the run had ended by itself.
    if (const int signo = platform::pending_signal(); signo != 0) return 128 + signo;
    // What the run did stands; a file it could not keep is still the operator's to hear of.
    const bool files_failed = files_failed_ || cable_files_failed() != 0 || pager_io.log_write_failed != 0 ||
                              batch_refs.not_kept != 0;
    if (files_failed && (status == EXIT_DONE)) status = EXIT_FILE;
    return status;
}

// A command: no terminal, no keys; stdin and stdout may be anything.
int Program::run_command(const ProgramOptions& options)
{
    cli.progress = (!options.quiet && isatty(STDERR_FILENO)) ? 1 : 0;
    const Failure failure = tvx::run_command(options);
    print_failure(failure, stderr);
    print_result_note();
    return failure.status;
}

// The editor; a negative status when it was stopped before its end.
int Program::run_editor()
{
    std::string error;
    terminal_ = platform::TerminalUI::open(error);
    if (!terminal_) {
        std::fprintf(stderr, "torvexa-prog: %s\n", error.c_str());
        shut_down();
        return -EXIT_USAGE;
    }
    keys_ = std::make_unique<platform::TerminalKeys>(*terminal_);
    platform::set_key_source(keys_.get());
    platform::set_key_read_hook([this](bool blocking) {
        terminal_->flush();
        // Real-time scheduling is held only while the cable is busy.
        if (blocking) platform::clock().relax();
    });

    try {
        g28eedi();
    } catch (const std::exception& e) {
        // Nothing in the editor is expected to throw; if it does, the cable,
        // the pager's state and the terminal are still put right.
        shut_down();
        std::fprintf(stderr, "torvexa-prog: stopped: %s\n", e.what());
        return -EXIT_PAGER_FAILED;
    }

    con_clear();
    terminal_->flush();
    return EXIT_DONE;
}

// A --sim file goes where its folder can take it, or the first transfer
// would find out too late.
bool sim_folder_usable(const std::string& file, std::string& reason)
{
    const std::string folder = platform::directory_of(file);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        reason = "folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = folder + " is not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = "folder " + folder + " cannot be written";
        return false;
    }
    return true;
}

}  // namespace

std::string version_text()
{
    return std::string("torvexa-prog ") + TVX_VERSION + "\n" + COPYRIGHT_LINE + "\n";
}

int load_start_file(const char* name)
{
    // As an F4 at the start: an incrementing configuration is held while the editor runs.
    const Failure loaded = cli_load(name, ConfigHold::numbering);
    print_failure(loaded, stderr);
    if (loaded.status != EXIT_DONE) return loaded.status;
    // The batch goes on where its journal says, as for --write: a pager
    // whose outcome is unknown is settled before the editor numbers on.
    if (incrementing_format()) {
        Failure refused{};
        switch (start_numbered_batch(opened_config(), ResumeChoice::none)) {
        case BatchStart::go: break;
        case BatchStart::unknown:
        case BatchStart::refused: refused = failure_of(EXIT_REFUSED, batch_refs.reason); break;
        case BatchStart::not_saved: refused = failure_of(EXIT_FILE, batch_refs.reason); break;
        }
        print_failure(refused, stderr);
        if (refused.status != EXIT_DONE) {
            release_config_hold();
            return refused.status;
        }
        if (batch_refs.notice[0] != '\0') std::fprintf(stderr, "torvexa-prog: %s\n", batch_refs.notice);
        number_editor_from_loaded(1);
    }
    editor.record_preloaded = 1;
    return EXIT_DONE;
}

namespace {

// 5001 ends the program before anything is opened: a log or a trace asked
// for beside it would be dropped without a word. The cable choice (--port,
// --sim and its settings) may stand beside it, as a wrapper that always
// names the cable puts it there; it is not used. The companions of the
// commands are refused without a command already.
const char* option_beside_5001(const ProgramOptions& o)
{
    if (!o.log_file.empty()) return "--log";
    if (!o.trace_file.empty()) return "--trace";
    return nullptr;
}

int run_program_to_its_status(int argc, char** argv)
{
    std::string error;
    const auto options = parse_command_line(argc, argv, error);
    if (!options) {
        // One line that says what is wrong; the help would bury it.
        std::fprintf(stderr, "torvexa-prog: %s\nTry 'torvexa-prog --help'.\n", error.c_str());
        return EXIT_USAGE;
    }
    if (options->help) {
        std::fputs(usage_text().c_str(), stdout);
        return EXIT_DONE;
    }
    if (options->version) {
        std::fputs(version_text().c_str(), stdout);
        return EXIT_DONE;
    }
    if (const char* option = options->quit_at_once ? option_beside_5001(*options) : nullptr) {
        std::fprintf(stderr,
                     "torvexa-prog: 5001 takes no option but the cable's (--port, --sim and its settings): %s\n"
                     "Try 'torvexa-prog --help'.\n",
                     option);
        return EXIT_USAGE;
    }
    if (options->quit_at_once) {
        // Nothing painted, the cable untouched; only the screen is cleared.
        if (isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J", stdout);
        return EXIT_DONE;
    }
    // A command on files alone uses neither the cable nor the log: what is
    // given for them (a wrapper may always pass --sim and --log) is left
    // unopened, so it can neither stop the command nor be touched by it.
    if (has_command(*options) && !needs_cable(*options)) {
        const Failure failure = run_command(*options);
        print_failure(failure, stderr);
        print_result_note();
        return failure.status;
    }
    // Before anything else: a batch must not run with its record missing.
    if (!options->log_file.empty() && !reads_log(*options) && !open_log(options->log_file.c_str())) {
        std::fprintf(stderr, "torvexa-prog: %s: %s\n", options->log_file.c_str(), log_error());
        return EXIT_USAGE;
    }
    std::string reason;
    if (!options->sim_file.empty() && !sim_folder_usable(options->sim_file, reason)) {
        std::fprintf(stderr, "torvexa-prog: %s: %s\n", options->sim_file.c_str(), reason.c_str());
        close_log();
        return EXIT_USAGE;
    }
    if (!options->config_file.empty()) {
        // The journal tells this cable's pagers from others' by its name: named before the load.
        set_log_cable(chosen_cable_name(*options).c_str());
        const int loaded = load_start_file(options->config_file.c_str());
        if (loaded != EXIT_DONE) {
            close_log();
            return loaded;
        }
    }
    // Everything of the run closed before the exit status is settled: a
    // signal during those closes counts as one during the run.
    Program program;
    return program.run(*options);
}

}  // namespace

int run_program(int argc, char** argv)
{
    // From the first line printed: a reader that went away, or a file over
    // the size limit, is a write that fails with its error, never a death
    // in the middle of a transfer or before the state is saved.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Whatever a command prints (the help, a dump) goes out at its flush,
    // where a failure is caught with its reason; a write from deep inside
    // stdio would leave only the error flag behind.
    static char out_buffer[1 << 16];   // glibc takes the size only with a buffer of our own
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    const int status = finish_standard_output(run_program_to_its_status(argc, argv));
    // A signal that came on the way out, up to and during the last close (of
    // standard output), ends the run as that signal does.
    return platform::exit_status(status);
}

}  // namespace tvx
