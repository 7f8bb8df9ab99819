/*
 * Pairs a status with a one-line reason in a fixed buffer, returned by value so that print_failure
 * can print it later.
 */
#include "shell/failure.h"

namespace tvx {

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
    // Passed through "%s", a percent sign in the reason stays plain text.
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
    // An empty reason prints nothing, so callers may pass a success without testing it.
    if (failure.reason[0] != '\0') std::fprintf(out, "torvexa-prog: %s\n", failure.reason);
}

}  // namespace tvx
