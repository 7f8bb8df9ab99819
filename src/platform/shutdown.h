// Orderly shutdown on any signal that would end the process, or the end of
// input: the cable back to idle, the port released, the virtual pager saved,
// the terminal restored.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <termios.h>
#include <vector>

namespace tvx::platform {

// The signals whose default action ends the process, save the synchronous
// faults (crash_signals()), and SIGPIPE and SIGXFSZ, which are ignored.
std::vector<int> terminating_signals();
// The faults: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS. The
// program cannot go on after one, so nothing of the orderly way out runs:
// only the crash steps below, then the action the signal had before (the
// system's default, or a sanitizer's report) takes it, so the core dump and
// the exit status are what they would have been.
std::vector<int> crash_signals();
// Catches every one of terminating_signals(), the handler only recording
// the signal, and every one of crash_signals() with the crash handler;
// ignores SIGPIPE and SIGXFSZ so a failed write reports its error.
void install_signal_handlers();
// What the crash handler does, with async-signal-safe calls only: put the
// lines of the claimed ppdev port `fd` idle (a negative fd: none)...
void set_crash_port(int fd);
// ...and put the terminal `fd` back to `saved`, after writing `leave` (the
// sequence that leaves the full screen and shows the cursor; at most 63
// bytes kept). A negative fd: none.
void set_crash_terminal(int fd, const termios& saved, const char* leave);
void clear_crash_terminal();
// The signal waiting to be acted on, or 0.
int pending_signal();
// Takes the signal waiting to be acted on, or 0: the caller ends its work in
// its own way (a batch stops between two pagers and says how far it got),
// and the shutdown steps do not run for it.
int take_pending_signal();
// Records a shutdown request as if signal `signo` had arrived (end of input uses SIGHUP).
void request_shutdown(int signo);
// Acts on a recorded signal: runs the shutdown steps (last added first) and
// exits with 128 + the signal number. Returns at once when none is recorded.
// Called where an operation can stop cleanly: after a port write, after a
// wait, while waiting for a key.
void poll_shutdown();
// The exit status of a program about to end with `status`: 128 + n when a
// handled signal n arrived at any time before (recorded, or waiting), else
// `status`. The handled signals are blocked from here on, so none that comes
// after this look is half taken: call it last, after the final close.
int exit_status(int status);
// A signal's name for the operator: "SIGQUIT", "SIGRTMIN+3" (its
// abbreviation from the C library), "signal 99" where it has none.
std::string signal_name(int signo);
// Adds a step to run at shutdown (the program adds: terminal restore, port
// release, state save, cable idle).
void add_shutdown_step(std::function<void()> step);
// Forgets every shutdown step (for tests).
void clear_shutdown_steps();

}  // namespace tvx::platform
