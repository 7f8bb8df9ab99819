// Orderly shutdown on SIGTERM, SIGHUP or the end of input: the cable back to
// idle, the port released, the virtual pager saved, the terminal restored.
#pragma once

#include <functional>

namespace tvx::platform {

// Catches SIGTERM, SIGHUP and SIGINT; the handler only records the signal.
void install_signal_handlers();
// The signal waiting to be acted on, or 0.
int pending_signal();
// Records a shutdown request as if signal `signo` had arrived (end of input uses SIGHUP).
void request_shutdown(int signo);
// Acts on a recorded signal: runs the shutdown steps (last added first) and
// exits with 128 + the signal number. Returns at once when none is recorded.
// Called where an operation can stop cleanly: after a port write, after a
// wait, while waiting for a key.
void poll_shutdown();
// Adds a step to run at shutdown (the program adds: terminal restore, port
// release, state save, cable idle).
void add_shutdown_step(std::function<void()> step);
// Forgets every shutdown step (for tests).
void clear_shutdown_steps();

}  // namespace tvx::platform
