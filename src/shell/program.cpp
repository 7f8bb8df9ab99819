// The program around the editor. Options are taken out first; the first
// argument left is the one compared with "5001". Whatever the way out, the
// cable ends idle, the port is released, the virtual pager is saved and the
// terminal restored.
#include "shell/program.h"

#include <csignal>
#include <exception>
#include <cstdio>
#include <getopt.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_replace.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/shutdown.h"
#include "platform/terminal.h"
#include "shell/cli.h"
#include "shell/dump.h"
#include "shell/editor.h"
#include "shell/pager_io.h"
#include "shell/production_log.h"
#include "sim/trace_port.h"
#include "sim/virtual_pager.h"

namespace tvx {

namespace {

constexpr const char* DEFAULT_DEVICE = "/dev/parport0";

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

// The cable as the log and the command line's errors name it.
void Program::name_cable(const std::string& name)
{
    set_log_cable(name.c_str());
    std::snprintf(cli_cable, sizeof cli_cable, "%s", name.c_str());
}

bool Program::open_cable(const ProgramOptions& options)
{
    std::string error;
    if (!options.sim_file.empty()) {
        const auto fault = options.sim_fault.empty() ? sim::Fault::none : *sim::parse_fault(options.sim_fault);
        pager_ = std::make_unique<sim::VirtualPager>(fault);
        if (!pager_->load_state(options.sim_file, error)) {
            std::fprintf(stderr, "torvexa-prog: %s\n", error.c_str());
            return false;
        }
        pager_->set_state_file(options.sim_file);
        pager_->set_swap(static_cast<uint32_t>(options.sim_swap_ms));
        cable_ = pager_.get();
        name_cable("sim:" + options.sim_file);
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
            name_cable(device);
        } else {
            cable_ = &no_cable_;
            name_cable("none");
        }
    }
    if (!options.trace_file.empty()) {
        trace_ = std::make_unique<sim::TracePort>(*cable_, options.trace_file, pager_.get());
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
    if (trace_) {
        trace_->flush();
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
    // What the run did stands; a file it could not keep is still the operator's to hear of.
    const bool files_failed = files_failed_ || cable_files_failed() != 0 || log_write_failed != 0;
    if (files_failed && (status == EXIT_DONE)) status = EXIT_FILE;
    return status;
}

// A command: no terminal, no keys; stdin and stdout may be anything.
int Program::run_command(const ProgramOptions& options)
{
    cli_progress = (!options.quiet && isatty(STDERR_FILENO)) ? 1 : 0;
    if (options.dump) {
        // The pager shown as it is, as a service look: no log line, no file.
        return cli_dump_pager(stdout);
    }
    auto given = [](const std::string& name) { return name.empty() ? nullptr : name.c_str(); };
    return cli_run(given(options.write_config), given(options.read_out), given(options.verify_config),
                   options.force, options.correct_drops);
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

// Below half a second a batch could never see the pager out or in.
constexpr int MIN_SWAP_MS = 500;
constexpr int MAX_SWAP_MS = 3'600'000;

bool parse_swap_ms(const char* text, int& ms)
{
    if (*text < '0' || *text > '9') return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > MAX_SWAP_MS) return false;
    }
    if (value < MIN_SWAP_MS) return false;
    ms = static_cast<int>(value);
    return true;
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

bool has_command(const ProgramOptions& options)
{
    return !options.write_config.empty() || !options.read_out.empty() || !options.verify_config.empty() ||
           !options.show_file.empty() || options.dump;
}

std::string usage_text()
{
    return "Usage: torvexa-prog [OPTIONS] [5001 | FILE]\n"
           "       torvexa-prog [OPTIONS] --write CONFIG | --read OUT | --verify CONFIG | --show FILE\n"
           "       torvexa-prog [OPTIONS] --dump [FILE]\n"
           "Edit the settings of a TORVEXA pager and program it through the parallel-port cable.\n"
           "\n"
           "  --port DEVICE   drive the cable through a parallel-port device (ppdev), e.g. /dev/parport0\n"
           "  --sim FILE      use the virtual pager; its memory is kept in FILE\n"
           "  --fast          with --sim: the virtual pager answers at once (virtual time)\n"
           "  --sim-fault F   with --sim: a virtual pager with fault F: unpowered, no-eeprom,\n"
           "                  write-protect, stuck-bit, slow-eeprom, dead-decoder\n"
           "  --sim-swap MS   with --sim: the virtual pager is taken out MS ms after a transfer\n"
           "                  and a new blank one seated MS ms later (MS from 500)\n"
           "  --trace FILE    record every cable line change and input sample to a VCD file\n"
           "  --log FILE      append one CSV line per write and read (the production log)\n"
           "\n"
           "One command instead of the editor:\n"
           "  --write CONFIG  load CONFIG, write it to the pager and verify; in an incrementing\n"
           "                  write format CONFIG then holds the next pager's addresses\n"
           "  --correct-drops with --write or --verify: correct the mail drop lengths, not refuse\n"
           "  --read OUT      read the pager and save it to OUT\n"
           "  --force         with --read: replace an existing OUT\n"
           "  --verify CONFIG read the pager and compare it with what --write CONFIG would leave\n"
           "  --show FILE     print the settings in FILE, one \"label: value\" line each (no cable)\n"
           "  --dump [FILE]   print the pager's EEPROM and decoder arrays as a hexadecimal dump,\n"
           "                  whatever it holds; with FILE those of a configuration or state file\n"
           "  -q              with a command: no progress line on standard error\n"
           "  -h, --help      show this help and exit\n"
           "  -V, --version   show the version and exit\n"
           "\n"
           "Without --port or --sim the cable is /dev/parport0 when it exists, else none.\n"
           "The argument 5001 ends the program at once; a FILE is loaded before the editor starts.\n"
           "A command prints one line: ok, fail: REASON, same or differs: REASON.\n"
           "\n"
           "Exit status: 0 done (written and verified, read, same; the editor ended);\n"
           "1 the pager failed (verification, unanswered read, differs); 2 usage, device or\n"
           "log error; 3 no power; 4 configuration refused (address error, mail drops, short or\n"
           "unreadable file); 5 a file could not be written (OUT, CONFIG, the state file, the\n"
           "trace, the log); 128 + n after signal n.\n";
}

std::optional<ProgramOptions> parse_command_line(int argc, char** argv, std::string& error)
{
    enum {
        OPT_PORT = 1000, OPT_SIM, OPT_FAST, OPT_FAULT, OPT_SWAP, OPT_TRACE, OPT_LOG, OPT_WRITE, OPT_READ,
        OPT_VERIFY, OPT_SHOW, OPT_DUMP, OPT_FORCE, OPT_CORRECT, OPT_HELP, OPT_VERSION
    };
    static const option long_options[] = {
        {"port", required_argument, nullptr, OPT_PORT},
        {"sim", required_argument, nullptr, OPT_SIM},
        {"fast", no_argument, nullptr, OPT_FAST},
        {"sim-fault", required_argument, nullptr, OPT_FAULT},
        {"sim-swap", required_argument, nullptr, OPT_SWAP},
        {"trace", required_argument, nullptr, OPT_TRACE},
        {"log", required_argument, nullptr, OPT_LOG},
        {"write", required_argument, nullptr, OPT_WRITE},
        {"read", required_argument, nullptr, OPT_READ},
        {"verify", required_argument, nullptr, OPT_VERIFY},
        {"show", required_argument, nullptr, OPT_SHOW},
        {"dump", no_argument, nullptr, OPT_DUMP},
        {"force", no_argument, nullptr, OPT_FORCE},
        {"correct-drops", no_argument, nullptr, OPT_CORRECT},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };

    ProgramOptions options;
    int commands = 0;
    optind = 0;   // a full rescan, also when called more than once
    opterr = 0;
    int c;
    int index = -1;
    while ((c = getopt_long(argc, argv, ":hVq", long_options, &index)) != -1) {
        // An empty name is a mistake (an unset shell variable, say), not
        // "not given": that would quietly pick another cable or no trace.
        if (optarg != nullptr && *optarg == '\0' && index >= 0) {
            error = std::string("option --") + long_options[index].name + " needs a value";
            return std::nullopt;
        }
        index = -1;
        switch (c) {
        case OPT_PORT: options.port_device = optarg; break;
        case OPT_SIM: options.sim_file = optarg; break;
        case OPT_FAST: options.fast = true; break;
        case OPT_FAULT: options.sim_fault = optarg; break;
        case OPT_SWAP:
            if (!parse_swap_ms(optarg, options.sim_swap_ms)) {
                error = std::string("--sim-swap ") + optarg + ": milliseconds from " +
                        std::to_string(MIN_SWAP_MS) + " to " + std::to_string(MAX_SWAP_MS) +
                        " (a pager counts as seated or taken out after half a second)";
                return std::nullopt;
            }
            break;
        case OPT_TRACE: options.trace_file = optarg; break;
        case OPT_LOG: options.log_file = optarg; break;
        case OPT_WRITE: options.write_config = optarg; ++commands; break;
        case OPT_READ: options.read_out = optarg; ++commands; break;
        case OPT_VERIFY: options.verify_config = optarg; ++commands; break;
        case OPT_SHOW: options.show_file = optarg; ++commands; break;
        case OPT_DUMP: options.dump = true; ++commands; break;
        case OPT_FORCE: options.force = true; break;
        case OPT_CORRECT: options.correct_drops = true; break;
        case 'q': options.quiet = true; break;
        case 'h':
        case OPT_HELP: options.help = true; break;
        case 'V':
        case OPT_VERSION: options.version = true; break;
        case ':':
            error = std::string("option ") + argv[optind - 1] + " needs an argument";
            return std::nullopt;
        default:
            error = std::string("unknown option ") + argv[optind - 1];
            return std::nullopt;
        }
    }
    // The FILE of --dump is optional, so it comes as the first argument left.
    if (options.dump && optind < argc) {
        options.dump_file = argv[optind++];
        if (options.dump_file.empty()) {
            error = "--dump FILE needs a file name";
            return std::nullopt;
        }
    }
    if (optind < argc) {
        options.quit_at_once = strcasecmp(argv[optind], "5001") == 0;
        if (!options.quit_at_once) options.config_file = argv[optind];
        options.extra_arguments = argc - optind - 1;
    }

    if (!options.port_device.empty() && !options.sim_file.empty()) {
        error = "--port and --sim exclude each other";
        return std::nullopt;
    }
    if (options.sim_file.empty() && (options.fast || !options.sim_fault.empty() || options.sim_swap_ms != 0)) {
        error = options.fast ? "--fast needs --sim FILE"
                : options.sim_swap_ms != 0 ? "--sim-swap needs --sim FILE" : "--sim-fault needs --sim FILE";
        return std::nullopt;
    }
    if (!options.sim_fault.empty() && !sim::parse_fault(options.sim_fault)) {
        error = "unknown fault " + options.sim_fault +
                " (unpowered, no-eeprom, write-protect, stuck-bit, slow-eeprom, dead-decoder)";
        return std::nullopt;
    }
    if (commands > 1) {
        error = "--write, --read, --verify, --show and --dump: one of them per run";
        return std::nullopt;
    }
    if (options.force && options.read_out.empty()) {
        error = "--force goes with --read OUT";
        return std::nullopt;
    }
    if (options.correct_drops && options.write_config.empty() && options.verify_config.empty()) {
        error = "--correct-drops goes with --write or --verify";
        return std::nullopt;
    }
    if (options.quiet && commands == 0) {
        error = "-q goes with a command (--write, --read, --verify, --show, --dump)";
        return std::nullopt;
    }
    if (commands > 0 && optind < argc) {
        error = std::string("a command takes no further argument: ") + argv[optind];
        return std::nullopt;
    }
    return options;
}

int load_start_file(const char* name)
{
    // As an F4 at the start: an incrementing configuration is held while the editor runs.
    if (!cli_load(name, ConfigHold::numbering)) return config_load.busy ? EXIT_USAGE : EXIT_REFUSED;
    record_preloaded = 1;
    return EXIT_DONE;
}

int run_program(int argc, char** argv)
{
    std::string error;
    const auto options = parse_command_line(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "torvexa-prog: %s\n%s", error.c_str(), usage_text().c_str());
        return EXIT_USAGE;
    }
    if (options->help) {
        std::fputs(usage_text().c_str(), stdout);
        return EXIT_DONE;
    }
    if (options->version) {
        std::printf("torvexa-prog %s\n", TVX_VERSION);
        return EXIT_DONE;
    }
    if (options->quit_at_once) {
        // Nothing painted, the cable untouched; only the screen is cleared.
        if (isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J", stdout);
        return EXIT_DONE;
    }
    // Only "5001" may be followed by others, which it ignores: a second
    // file would be a file that is silently not loaded.
    if (options->extra_arguments > 0) {
        std::fprintf(stderr, "torvexa-prog: one FILE argument at most\n%s", usage_text().c_str());
        return EXIT_USAGE;
    }
    // Before anything else: a batch must not run with its record missing.
    if (!options->log_file.empty() && !open_log(options->log_file.c_str())) {
        std::fprintf(stderr, "torvexa-prog: %s: %s\n", options->log_file.c_str(), log_error());
        return EXIT_USAGE;
    }
    std::string reason;
    if (!options->sim_file.empty() && !sim_folder_usable(options->sim_file, reason)) {
        std::fprintf(stderr, "torvexa-prog: %s: %s\n", options->sim_file.c_str(), reason.c_str());
        close_log();
        return EXIT_USAGE;
    }
    if (options->dump && !options->dump_file.empty()) {
        const int status = cli_dump_file(options->dump_file.c_str(), stdout);
        close_log();
        return status;
    }
    if (!options->show_file.empty()) {
        const int status = cli_show(options->show_file.c_str());
        close_log();
        return status;
    }
    if (!options->config_file.empty()) {
        const int loaded = load_start_file(options->config_file.c_str());
        if (loaded != EXIT_DONE) {
            close_log();
            return loaded;
        }
    }
    Program program;
    return program.run(*options);
}

}  // namespace tvx
