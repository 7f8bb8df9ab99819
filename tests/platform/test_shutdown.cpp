// A signal is acted on at the next clean stopping point, after a wait, with
// the shutdown steps run last-added first; a port write never ends the
// program, so the transfer around it keeps its say.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/port.h"
#include "platform/shutdown.h"

namespace tvx::platform {
namespace {

TEST(ShutdownDeathTest, SignalDuringAPortWriteIsActedOnAtTheNextWait)
{
    EXPECT_EXIT(
        {
            NoCablePort port;
            set_port_backend(&port);
            VirtualClock clock;
            install_clock(&clock);
            add_shutdown_step([] { std::fprintf(stderr, "first-added\n"); });
            add_shutdown_step([&port] { std::fprintf(stderr, "data=%02x\n", port.read(PORT_DATA)); });
            request_shutdown(SIGTERM);
            port_out(PORT_DATA, 0x5A);
            std::fprintf(stderr, "the write returned\n");
            clock_wait_ticks(1);
            std::fprintf(stderr, "not reached\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "the write returned\ndata=5a\nfirst-added\n$");
}

TEST(ShutdownDeathTest, SignalDuringAWaitEndsAfterIt)
{
    EXPECT_EXIT(
        {
            VirtualClock clock;
            install_clock(&clock);
            add_shutdown_step([&clock] { std::fprintf(stderr, "at=%llu\n", static_cast<unsigned long long>(clock.now())); });
            request_shutdown(SIGHUP);
            clock_wait_ticks(20577);
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), "at=20577\n$");
}

using Handler = void (*)(int);

Handler handler_of(int signo)
{
    struct sigaction sa {};
    sigaction(signo, nullptr, &sa);
    return sa.sa_handler;
}

// Installs the handlers and tells on standard error each signal that is not
// what it should be: caught, ignored, handled as a crash (the faults: the
// cable idle and the terminal back, then the action they had before), or
// left as it was.
void install_and_report_dispositions()
{
    struct Case {
        const char* name;
        int signo;
        char want;  // c caught, i ignored, f handled as a crash, u unchanged
    };
    const Case cases[] = {
        {"INT", SIGINT, 'c'},     {"TERM", SIGTERM, 'c'},     {"HUP", SIGHUP, 'c'},
        {"QUIT", SIGQUIT, 'c'},   {"USR1", SIGUSR1, 'c'},     {"USR2", SIGUSR2, 'c'},
        {"ALRM", SIGALRM, 'c'},   {"VTALRM", SIGVTALRM, 'c'}, {"PROF", SIGPROF, 'c'},
        {"IO", SIGIO, 'c'},       {"PWR", SIGPWR, 'c'},       {"STKFLT", SIGSTKFLT, 'c'},
        {"XCPU", SIGXCPU, 'c'},   {"RTMIN", SIGRTMIN, 'c'},   {"RTMAX", SIGRTMAX, 'c'},
        {"PIPE", SIGPIPE, 'i'},   {"XFSZ", SIGXFSZ, 'i'},     {"SEGV", SIGSEGV, 'f'},
        {"BUS", SIGBUS, 'f'},     {"FPE", SIGFPE, 'f'},       {"ILL", SIGILL, 'f'},
        {"ABRT", SIGABRT, 'f'},   {"TRAP", SIGTRAP, 'f'},     {"SYS", SIGSYS, 'f'},
        {"CHLD", SIGCHLD, 'u'},   {"WINCH", SIGWINCH, 'u'},   {"TSTP", SIGTSTP, 'u'},
    };
    Handler before[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) before[i] = handler_of(cases[i].signo);
    install_signal_handlers();
    const Handler ours = handler_of(SIGTERM);
    if (ours == SIG_DFL || ours == SIG_IGN) std::fprintf(stderr, "TERM not caught\n");
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
        if (handler_of(signo) != ours) std::fprintf(stderr, "RT%d not caught\n", signo);
    }
    const Handler crash = handler_of(SIGSEGV);
    if (crash == SIG_DFL || crash == SIG_IGN || crash == ours) std::fprintf(stderr, "SEGV not handled as a crash\n");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Handler want = c.want == 'c' ? ours : c.want == 'i' ? SIG_IGN : c.want == 'f' ? crash : before[i];
        if (handler_of(c.signo) != want) std::fprintf(stderr, "%s is not %c\n", c.name, c.want);
    }
    std::fprintf(stderr, "checked\n");
}

// In a child, so that the test process keeps its own handlers.
TEST(ShutdownDeathTest, HandlersCatchWhatWouldEndUsAndTheFaultsGoToTheCrashHandler)
{
    EXPECT_EXIT(
        {
            install_and_report_dispositions();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^checked\n$");
}

#if defined(__SANITIZE_ADDRESS__)
#define TVX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_UNDER_ASAN 1
#endif
#endif

// A real fault of the code, and one sent: the crash step runs (here the
// "terminal" is standard error, which takes the leave sequence) and the
// program still dies of the signal, with its core dump as the system gives it.
TEST(ShutdownDeathTest, AFaultRunsTheCrashStepsAndStillEndsByItsSignal)
{
#if defined(TVX_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer reports a fault itself, after the crash steps";
#else
    const termios none {};
    EXPECT_EXIT(
        {
            install_signal_handlers();
            set_crash_terminal(STDERR_FILENO, none, "left the screen\n");
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "^left the screen\n$");
    EXPECT_EXIT(
        {
            install_signal_handlers();
            set_crash_terminal(STDERR_FILENO, none, "left the screen\n");
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "^left the screen\n$");
#endif
}

TEST(ShutdownDeathTest, ACaughtSignalRunsTheStepsAndExitsWith128PlusItsNumber)
{
    for (const int signo : {SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN + 1}) {
        EXPECT_EXIT(
            {
                install_signal_handlers();
                add_shutdown_step([] { std::fprintf(stderr, "step\n"); });
                raise(signo);
                std::fprintf(stderr, "pending %d\n", pending_signal() == signo);
                poll_shutdown();
                std::exit(0);
            },
            ::testing::ExitedWithCode(128 + signo), "^pending 1\nstep\n$")
            << signo;
    }
}

TEST(ShutdownDeathTest, ASignalTakenIsNotActedOnAndTheNextOneIs)
{
    EXPECT_EXIT(
        {
            VirtualClock clock;
            install_clock(&clock);
            add_shutdown_step([] { std::fprintf(stderr, "step\n"); });
            request_shutdown(SIGINT);
            std::fprintf(stderr, "taken %d\n", take_pending_signal());
            clock_wait_ticks(129);
            std::fprintf(stderr, "went on %d\n", pending_signal());
            request_shutdown(SIGTERM);
            clock_wait_ticks(129);
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "^taken 2\nwent on 0\nstep\n$");
}

// The exit status settles every handled signal that came before it: one
// recorded by the handler, and one that waits in the kernel (blocked, or
// come while the status was being looked at).
TEST(ShutdownDeathTest, TheExitStatusCountsEverySignalThatCameBeforeIt)
{
    struct Case {
        const char* what;
        int signo;      // 0: none
        bool blocked;   // it waits in the kernel, the handler never saw it
    };
    const Case cases[] = {
        {"none", 0, false},
        {"recorded", SIGQUIT, false},
        {"waiting", SIGUSR1, true},
        {"real-time, waiting", SIGRTMIN + 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                install_signal_handlers();
                if (c.blocked) {
                    sigset_t one;
                    sigemptyset(&one);
                    sigaddset(&one, c.signo);
                    sigprocmask(SIG_BLOCK, &one, nullptr);
                }
                if (c.signo != 0) raise(c.signo);
                std::exit(exit_status(7));
            },
            ::testing::ExitedWithCode(c.signo != 0 ? 128 + c.signo : 7), "")
            << c.what;
    }
}

TEST(Shutdown, EverySignalIsNamedByItsAbbreviation)
{
    const std::pair<int, std::string> cases[] = {
        {SIGINT, "SIGINT"},          {SIGTERM, "SIGTERM"},         {SIGHUP, "SIGHUP"},
        {SIGQUIT, "SIGQUIT"},        {SIGUSR1, "SIGUSR1"},         {SIGXCPU, "SIGXCPU"},
        {SIGRTMIN, "SIGRTMIN"},      {SIGRTMIN + 3, "SIGRTMIN+3"}, {SIGRTMAX + 1, "signal " + std::to_string(SIGRTMAX + 1)},
    };
    for (const auto& [signo, name] : cases) EXPECT_EQ(signal_name(signo), name) << signo;
}

TEST(Shutdown, NothingPendingChangesNothing)
{
    ASSERT_EQ(pending_signal(), 0);
    NoCablePort port;
    set_port_backend(&port);
    port_out(PORT_DATA, 0x11);
    poll_shutdown();
    EXPECT_EQ(port_in(PORT_DATA), 0x11);
    set_port_backend(nullptr);
}

}  // namespace
}  // namespace tvx::platform
