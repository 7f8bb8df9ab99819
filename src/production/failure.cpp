#include "production/failure.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace tvx {

OutputState output;

namespace {

// A pipe whose reader has gone polls as an error on its writing end.
bool reader_gone()
{
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

}  // namespace

Failure failure_of(int status, const char* name, const char* reason)
{
    Failure failure;
    failure.status = status;
    // A reason cut short still starts with the name it concerns.
    std::snprintf(failure.reason, sizeof failure.reason, "%s: %s", name, reason);
    return failure;
}

Failure failure_of(int status, const char* reason)
{
    Failure failure;
    failure.status = status;
    std::snprintf(failure.reason, sizeof failure.reason, "%s", reason);
    return failure;
}

Failure status_only(int status)
{
    Failure failure;
    failure.status = status;
    return failure;
}

void print_failure(const Failure& failure, std::FILE* out)
{
    if (failure.reason[0] != '\0') std::fprintf(out, "torvexa-prog: %s\n", failure.reason);
}

void flush_standard_output()
{
    if (std::fflush(stdout) != 0 && output.stdout_error == 0) output.stdout_error = errno != 0 ? errno : EIO;
}

uint8_t standard_output_failed() { return (output.stdout_error != 0 || std::ferror(stdout) != 0) ? 1 : 0; }

int finish_standard_output(int status)
{
    flush_standard_output();
    int error = output.stdout_error;
    if (error == 0 && std::ferror(stdout) != 0) error = EIO;
    if (error == 0 || error == EPIPE) {
        // Closing is the last chance for a write error to show (a file on NFS, say).
        if (error == 0 && std::fclose(stdout) != 0) error = errno != 0 ? errno : EIO;
    }
    if (error == 0) return status;
    if (error == EPIPE || reader_gone()) return status == EXIT_DONE ? EXIT_BROKEN_PIPE : status;
    std::fprintf(stderr, "torvexa-prog: standard output: %s\n", std::strerror(error));
    return status == EXIT_DONE ? EXIT_FILE : status;
}

}  // namespace tvx
