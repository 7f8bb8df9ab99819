/*
 * Condenses the full difference text of config_differences into a short verdict. format_verdict
 * walks that text line by line, passes the first few field lines on, and only counts the remaining
 * fields and the entries of the other-bytes line. Lines does the appending and keeps the result
 * inside the caller's buffer.
 */
#include "production/verdict.h"

#include <cstdio>
#include <cstring>

#include "model/config_text.h"

namespace tvx {

namespace {

constexpr char OTHER_BYTES[] = "Other bytes: ";

// The lines are appended one by one; a line cut at the end of `out` stays cut.
struct Lines {
    char* out;
    size_t size;
    size_t used = 0;

    void add(const char* prefix, const char* format, const auto&... values)
    {
        if (used + 1 >= size) return;
        int n = std::snprintf(out + used, size - used, "%s", prefix);
        // snprintf returns the length it wanted, not what it wrote, so the step is clipped: with
        // size 10 and used 4, a wanted 9 moves used to 9, the place of the NUL.
        if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
        if (used + 1 >= size) return;
        n = std::snprintf(out + used, size - used, format, values...);
        if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
        // The line end needs room for itself and the NUL.
        if (used + 1 < size) {
            out[used++] = '\n';
            out[used] = '\0';
        }
    }
};

// The entries of config_differences' "Other bytes:" list, "OFF AA -> BB" apart by ", ".
int count_other_bytes(const char* list, const char* end)
{
    // Separators are counted, so one entry without any gives 1.
    int count = 1;
    for (const char* p = list; p + 1 < end; ++p) {
        if (p[0] == ',' && p[1] == ' ') ++count;
    }
    return count;
}

}  // namespace

size_t format_verdict(const ConfigBytes& config, const ConfigBytes& pager, const char* prefix, char* out,
                      size_t size)
{
    if (size == 0) return 0;
    out[0] = '\0';
    char all[CONFIG_TEXT_MAX];
    config_differences(config, pager, all, sizeof all);
    Lines lines{out, size};
    int fields = 0;
    int other = 0;
    for (const char* line = all; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        if (std::strncmp(line, OTHER_BYTES, sizeof OTHER_BYTES - 1) == 0) {
            other = count_other_bytes(line + sizeof OTHER_BYTES - 1, line + length);
        } else if (++fields <= VERDICT_FIELDS_NAMED) {
            // The precision is needed because the line ends at a line break, not at a NUL.
            lines.add(prefix, "%.*s", length, line);
        }
        line += length + (end != nullptr ? 1 : 0);
    }
    // Five differing fields give three named lines and "and 2 more fields".
    if (fields > VERDICT_FIELDS_NAMED) {
        const int more = fields - VERDICT_FIELDS_NAMED;
        lines.add(prefix, "and %d more field%s", more, more == 1 ? "" : "s");
    }
    if (other > 0) {
        lines.add(prefix, "%s%d other byte%s differ%s", fields > 0 ? "and " : "", other, other == 1 ? "" : "s",
                  other == 1 ? "s" : "");
    }
    return lines.used;
}

}  // namespace tvx
