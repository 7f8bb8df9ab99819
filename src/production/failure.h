// How a command or a key of the editor ends: an exit status and, when it
// went wrong, the one line that says why. The one who ran it prints the line
// (on standard error, or on the message line), so nothing deep down decides
// where a reason goes or how the program ends.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

namespace tvx {

// Exit statuses of the program.
inline constexpr int EXIT_DONE = 0;           // written and verified, read, same; the editor ended
inline constexpr int EXIT_PAGER_FAILED = 1;   // verification failed, read unanswered, differs
inline constexpr int EXIT_USAGE = 2;          // usage, device or log error
inline constexpr int EXIT_NO_POWER = 3;       // the pager has no power
inline constexpr int EXIT_REFUSED = 4;        // the configuration was refused
inline constexpr int EXIT_FILE = 5;           // a file could not be written

// The outcome of one command: EXIT_DONE and no reason when all went well.
// A reason already said (a "fail: REASON" result line) is not repeated here:
// `reason` is what is still to be printed, "" when nothing is.
struct Failure {
    int status = EXIT_DONE;
    char reason[3 * PATH_MAX + 128] = "";   // room for a few file names as long as the system takes
};

// A failure about `name` (a file or the cable): "NAME: REASON".
Failure failure_of(int status, const char* name, const char* reason);
// A failure whose reason names nothing in particular (a usage error).
Failure failure_of(int status, const char* reason);
// Only the status: the reason was already said.
Failure status_only(int status);
// Prints the reason, when there is one, as one line "torvexa-prog: REASON" on `out`.
void print_failure(const Failure& failure, std::FILE* out);

// Standard output carries the result a script reads, so a result that did
// not get there must not end in 0. The status a shell expects after a
// reader that went away (SIGPIPE itself is ignored, so the write fails).
inline constexpr int EXIT_BROKEN_PIPE = 141;
// What became of standard output in this run.
struct OutputState {
    int stdout_error = 0;   // errno of the first failed flush of standard output
};
extern OutputState output;
// Flushes standard output now (a result line stands alone); a failure is
// kept for finish_standard_output, which says it.
void flush_standard_output();
// 1 once a write or flush of standard output has failed in this run.
uint8_t standard_output_failed();
// At the end of the run: flushes and closes standard output. When that or
// an earlier write failed, a status of EXIT_DONE becomes EXIT_BROKEN_PIPE
// (quietly) when the reader is gone, else EXIT_FILE after one line naming
// standard output and the reason on standard error. Returns the status.
int finish_standard_output(int status);

}  // namespace tvx
