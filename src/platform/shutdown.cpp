// Signals only set a flag; the work is done at the next clean stopping point,
// so a line change in progress is always finished and never torn.
#include "platform/shutdown.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/cable_lines.h"

namespace tvx::platform {

namespace {
volatile std::sig_atomic_t g_pending = 0;
bool g_running_steps = false;

std::vector<std::function<void()>>& steps()
{
    static std::vector<std::function<void()>> list;
    return list;
}

extern "C" void record_signal(int signo)
{
    if (g_pending == 0) g_pending = signo;
}

// What the crash handler reaches: plain values only, set outside any handler.
volatile int g_crash_port = -1;
volatile int g_crash_terminal = -1;
termios g_crash_termios {};
char g_crash_leave[64] = {};
size_t g_crash_leave_length = 0;
// The action each fault had before ours, put back before it is raised again.
struct sigaction g_crash_before[65] = {};

extern "C" void on_crash(int signo, siginfo_t*, void*)
{
    // Only calls that are safe in a handler: ioctl and write on descriptors
    // opened beforehand, tcsetattr, sigaction, raise.
    const int port = g_crash_port;
    if (port >= 0) {
        unsigned char data = IDLE_DATA;
        ::ioctl(port, PPWDATA, &data);
        unsigned char control = 0;
        if (::ioctl(port, PPRCONTROL, &control) == 0) {
            control = static_cast<unsigned char>(control & ~IDLE_CONTROL_CLEAR);
            ::ioctl(port, PPWCONTROL, &control);
        }
    }
    const int terminal = g_crash_terminal;
    if (terminal >= 0) {
        if (g_crash_leave_length > 0) {
            const ssize_t n = ::write(terminal, g_crash_leave, g_crash_leave_length);
            (void)n;
        }
        ::tcsetattr(terminal, TCSAFLUSH, &g_crash_termios);
    }
    // The action from before takes it: for a fault of the code, once this
    // returns and the instruction runs again; for one sent with kill, now.
    if (signo > 0 && signo < 65) ::sigaction(signo, &g_crash_before[signo], nullptr);
    ::raise(signo);
}
}  // namespace

std::vector<int> crash_signals() { return {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}; }

void set_crash_port(int fd) { g_crash_port = fd; }

void set_crash_terminal(int fd, const termios& saved, const char* leave)
{
    g_crash_terminal = -1;   // not used half set
    g_crash_termios = saved;
    const size_t length = leave != nullptr ? std::strlen(leave) : 0;
    g_crash_leave_length = length < sizeof g_crash_leave ? length : 0;
    if (g_crash_leave_length > 0) std::memcpy(g_crash_leave, leave, g_crash_leave_length);
    g_crash_terminal = fd;
}

void clear_crash_terminal() { g_crash_terminal = -1; }

std::vector<int> terminating_signals()
{
    std::vector<int> list = {
        SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) list.push_back(signo);
    return list;
}

void install_signal_handlers()
{
    struct sigaction sa {};
    sa.sa_handler = record_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked key read wakes up
    // Ctrl-C is an ordinary key in raw mode; an interrupt sent by kill takes
    // the same orderly way out as every other signal that would end us.
    for (const int signo : terminating_signals()) sigaction(signo, &sa, nullptr);
    struct sigaction crash {};
    crash.sa_sigaction = on_crash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_SIGINFO;
    for (const int signo : crash_signals()) {
        struct sigaction before {};
        sigaction(signo, nullptr, &before);
        // Installed twice (a test, a second session): the first action from before stays the one to restore.
        if (before.sa_sigaction != on_crash) g_crash_before[signo] = before;
        sigaction(signo, &crash, nullptr);
    }
    // A dead terminal or a full disk must not kill us before the state is
    // saved: the write fails with its error instead, and that is reported.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int pending_signal() { return g_pending; }

int take_pending_signal()
{
    const int signo = g_pending;
    g_pending = 0;
    return signo;
}

void request_shutdown(int signo) { record_signal(signo); }

void poll_shutdown()
{
    const int signo = g_pending;
    if (signo == 0 || g_running_steps) return;
    g_running_steps = true;  // the steps themselves write ports and wait
    auto& list = steps();
    while (!list.empty()) {
        auto step = std::move(list.back());
        list.pop_back();
        step();
    }
    std::exit(128 + signo);
}

int exit_status(int status)
{
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signo : terminating_signals()) sigaddset(&handled, signo);
    // Blocked first: a signal from now on waits in the kernel, where the look below finds it.
    ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    int signo = g_pending;
    sigset_t waiting;
    if (signo == 0 && ::sigpending(&waiting) == 0) {
        for (const int s : terminating_signals()) {
            if (sigismember(&waiting, s) == 1) {
                signo = s;
                break;
            }
        }
    }
    return signo != 0 ? 128 + signo : status;
}

std::string signal_name(int signo)
{
    if (signo >= SIGRTMIN && signo <= SIGRTMAX) {
        // The library's abbreviations stop short of the real-time signals.
        return signo == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signo - SIGRTMIN);
    }
    if (const char* name = sigabbrev_np(signo)) return std::string("SIG") + name;
    return "signal " + std::to_string(signo);
}

void add_shutdown_step(std::function<void()> step) { steps().push_back(std::move(step)); }

void clear_shutdown_steps() { steps().clear(); }

}  // namespace tvx::platform
