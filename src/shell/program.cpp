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

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/shutdown.h"
#include "platform/terminal.h"
#include "shell/editor.h"
#include "sim/trace_port.h"
#include "sim/virtual_pager.h"

namespace tvx {

namespace {

constexpr const char* DEFAULT_DEVICE = "/dev/parport0";
constexpr int EXIT_USAGE = 2;

bool path_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The cable idle whatever was in progress: data register 0xB7 (RESET, SCL,
// SDA, DATA ENABLE, WRITE DATA, P09 high), P16 low. Never leaves the pager
// held in reset.
void put_cable_idle(platform::PortBackend& port)
{
    port.write(PORT_DATA, 0xB7);
    port.write(PORT_CONTROL, port.read(PORT_CONTROL) & ~0x04);
}

// Everything the program set up, torn down in reverse order on every way out.
class Program {
public:
    int run(const ProgramOptions& options);
    void shut_down();

private:
    bool open_cable(const ProgramOptions& options);
    void save_pager_state();

    std::unique_ptr<platform::PpdevPort> ppdev_;
    std::unique_ptr<sim::VirtualPager> pager_;
    platform::NoCablePort no_cable_;
    std::unique_ptr<sim::TracePort> trace_;
    platform::PortBackend* cable_ = nullptr;   // what port_in/port_out reach
    std::unique_ptr<platform::Clock> clock_;
    std::unique_ptr<platform::TerminalUI> terminal_;
    std::unique_ptr<platform::TerminalKeys> keys_;
    bool shut_down_ = false;
};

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
        cable_ = pager_.get();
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
        } else {
            cable_ = &no_cable_;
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
    if (!pager_->save_now(error)) std::fprintf(stderr, "torvexa-prog: %s\n", error.c_str());
}

void Program::shut_down()
{
    if (shut_down_) return;
    shut_down_ = true;
    if (cable_) put_cable_idle(*cable_);
    if (trace_) trace_->flush();
    ppdev_.reset();   // PPRELEASE and close
    save_pager_state();
    if (terminal_) terminal_->restore();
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

    std::string error;
    terminal_ = platform::TerminalUI::open(error);
    if (!terminal_) {
        std::fprintf(stderr, "torvexa-prog: %s\n", error.c_str());
        shut_down();
        return EXIT_USAGE;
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
        return 1;
    }

    con_clear();
    terminal_->flush();
    shut_down();
    platform::clear_shutdown_steps();
    return 0;
}

}  // namespace

std::string usage_text()
{
    return "Usage: torvexa-prog [OPTIONS] [5001]\n"
           "Edit the settings of a TORVEXA pager and program it through the parallel-port cable.\n"
           "\n"
           "  --port DEVICE   drive the cable through a parallel-port device (ppdev), e.g. /dev/parport0\n"
           "  --sim FILE      use the virtual pager; its memory is kept in FILE\n"
           "  --fast          with --sim: the virtual pager answers at once (virtual time)\n"
           "  --sim-fault F   with --sim: a virtual pager with fault F: unpowered, no-eeprom,\n"
           "                  write-protect, stuck-bit, slow-eeprom, dead-decoder\n"
           "  --trace FILE    record every cable line change and input sample to a VCD file\n"
           "  --help          show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Without --port or --sim the cable is /dev/parport0 when it exists, else none.\n"
           "The argument 5001 ends the program at once.\n";
}

std::optional<ProgramOptions> parse_command_line(int argc, char** argv, std::string& error)
{
    enum { OPT_PORT = 1000, OPT_SIM, OPT_FAST, OPT_FAULT, OPT_TRACE, OPT_HELP, OPT_VERSION };
    static const option long_options[] = {
        {"port", required_argument, nullptr, OPT_PORT},
        {"sim", required_argument, nullptr, OPT_SIM},
        {"fast", no_argument, nullptr, OPT_FAST},
        {"sim-fault", required_argument, nullptr, OPT_FAULT},
        {"trace", required_argument, nullptr, OPT_TRACE},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };

    ProgramOptions options;
    optind = 0;   // a full rescan, also when called more than once
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":", long_options, nullptr)) != -1) {
        switch (c) {
        case OPT_PORT: options.port_device = optarg; break;
        case OPT_SIM: options.sim_file = optarg; break;
        case OPT_FAST: options.fast = true; break;
        case OPT_FAULT: options.sim_fault = optarg; break;
        case OPT_TRACE: options.trace_file = optarg; break;
        case OPT_HELP: options.help = true; break;
        case OPT_VERSION: options.version = true; break;
        case ':':
            error = std::string("option ") + argv[optind - 1] + " needs an argument";
            return std::nullopt;
        default:
            error = std::string("unknown option ") + argv[optind - 1];
            return std::nullopt;
        }
    }
    if (optind < argc) options.quit_at_once = strcasecmp(argv[optind], "5001") == 0;

    if (!options.port_device.empty() && !options.sim_file.empty()) {
        error = "--port and --sim exclude each other";
        return std::nullopt;
    }
    if (options.sim_file.empty() && (options.fast || !options.sim_fault.empty())) {
        error = options.fast ? "--fast needs --sim FILE" : "--sim-fault needs --sim FILE";
        return std::nullopt;
    }
    if (!options.sim_fault.empty() && !sim::parse_fault(options.sim_fault)) {
        error = "unknown fault " + options.sim_fault +
                " (unpowered, no-eeprom, write-protect, stuck-bit, slow-eeprom, dead-decoder)";
        return std::nullopt;
    }
    return options;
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
        return 0;
    }
    if (options->version) {
        std::printf("torvexa-prog %s\n", TVX_VERSION);
        return 0;
    }
    if (options->quit_at_once) {
        // Nothing painted, the cable untouched; only the screen is cleared.
        if (isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J", stdout);
        return 0;
    }
    Program program;
    return program.run(*options);
}

}  // namespace tvx
