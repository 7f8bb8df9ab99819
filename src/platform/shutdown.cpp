// Signals only set a flag; the work is done at the next clean stopping point,
// so a line change in progress is always finished and never torn.
#include "platform/shutdown.h"

#include <csignal>
#include <cstdlib>
#include <vector>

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
}  // namespace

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

void add_shutdown_step(std::function<void()> step) { steps().push_back(std::move(step)); }

void clear_shutdown_steps() { steps().clear(); }

}  // namespace tvx::platform
