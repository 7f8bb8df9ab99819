/*
 * Round-trips the numbering globals through one text line in a file beside the configuration.
 * Saving formats that line from numbering and record and swaps it in through the replace calls;
 * loading parses it and compares its last four fields with record, so record must already hold the
 * configuration's addresses. Both directions build the path with the same helper and report any
 * failure as 0.
 */
#include "shell/batch_refs.h"

#include <cstdio>
#include <cstring>

#include "model/numbering.h"
#include "model/record.h"
#include "platform/file_replace.h"

namespace tvx {

namespace {

// One line: a tag with its version, the frames, the three references, and
// the four addresses the configuration file was saved with.
constexpr char TAG[] = "torvexa-prog-references 1";

// Stops at the first non-digit, a NUL included, so a short string is never read past its end.
bool seven_digits(const char* text)
{
    for (int i = 0; i < 7; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return text[7] == '\0';
}

}  // namespace

uint8_t batch_refs_name(const char* config, char* out, size_t size)
{
    const int n = std::snprintf(out, size, "%s.refs", config);
    // snprintf returns the length it wanted: with 512 bytes, a 507-byte config plus the suffix
    // gives 512, leaves no room for the NUL and is refused.
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

uint8_t load_batch_refs(const char* config)
{
    char name[512];
    if (!batch_refs_name(config, name, sizeof name)) return 0;
    char text[256] = {};
    if (!platform::regular_file_exists(name)) return 0;
    std::FILE* in = std::fopen(name, "r");
    if (in == nullptr) return 0;
    const bool got = std::fgets(text, sizeof text, in) != nullptr;
    std::fclose(in);
    if (!got) return 0;

    char tag[32] = {};
    unsigned frames[4] = {};
    char refs[3][8] = {};
    char saved[4][8] = {};
    const int fields = std::sscanf(text, "%24s %*s %u %u %u %u %7s %7s %7s %7s %7s %7s %7s", tag, &frames[0], &frames[1],
                                   &frames[2], &frames[3], refs[0], refs[1], refs[2], saved[0], saved[1], saved[2],
                                   saved[3]);
    // Twelve is the tag, four frames, three references and four addresses; the skipped version
    // word is not counted, so the strncmp on the raw line checks it.
    if (fields != 12 || std::strncmp(text, TAG, sizeof TAG - 1) != 0) return 0;
    for (unsigned f : frames) {
        if (f > 7) return 0;
    }
    for (const char* r : refs) {
        if (!seven_digits(r)) return 0;
    }
    // Someone saved other addresses into the file since: a new batch.
    for (int a = 0; a < 4; ++a) {
        if (!seven_digits(saved[a]) || std::memcmp(saved[a], record.address[a].pn, 7) != 0) return 0;
    }
    // Nothing in numbering changes before this point, so a refused file leaves it whole. Each copy
    // of 8 takes the NUL that seven_digits confirmed.
    numbering.frame0 = static_cast<uint16_t>(frames[0]);
    numbering.jump_frame1 = static_cast<uint16_t>(frames[1]);
    numbering.jump_frame2 = static_cast<uint16_t>(frames[2]);
    numbering.jump_frame3 = static_cast<uint16_t>(frames[3]);
    std::memcpy(numbering.fix_pub_addr1, refs[0], 8);
    std::memcpy(numbering.fix_pub_addr2, refs[1], 8);
    std::memcpy(numbering.fix_pub_addr3, refs[2], 8);
    return 1;
}

uint8_t save_batch_refs(const char* config)
{
    char name[512];
    if (!batch_refs_name(config, name, sizeof name)) return 0;
    // References never taken are NUL bytes, which count as 0000000.
    char refs[3][8] = {};
    const char* fixed[3] = {numbering.fix_pub_addr1, numbering.fix_pub_addr2, numbering.fix_pub_addr3};
    for (int r = 0; r < 3; ++r) int_to_asc(asc_to_int(fixed[r]), refs[r]);
    char line[256];
    // The mask keeps each frame within the 0 to 7 that loading accepts: 9 would be stored as 1.
    const int n = std::snprintf(line, sizeof line, "%s %u %u %u %u %.7s %.7s %.7s %.7s %.7s %.7s %.7s\n", TAG,
                                static_cast<unsigned>(numbering.frame0 & 7), static_cast<unsigned>(numbering.jump_frame1 & 7),
                                static_cast<unsigned>(numbering.jump_frame2 & 7), static_cast<unsigned>(numbering.jump_frame3 & 7),
                                refs[0], refs[1], refs[2], record.address[0].pn, record.address[1].pn, record.address[2].pn,
                                record.address[3].pn);
    // A cut line is refused before the replacement begins, so there is nothing to abandon.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return 0;
    if (!platform::replace_begin(name)) return 0;
    if (!platform::replace_append(reinterpret_cast<const uint8_t*>(line), static_cast<size_t>(n))) {
        platform::replace_abandon();
        return 0;
    }
    return platform::replace_commit() ? 1 : 0;
}

}  // namespace tvx
