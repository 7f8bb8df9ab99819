// The raw dump of --dump. A dump shows bytes as they are: nothing is decoded,
// no marker is looked for, no value is judged. The sections keep their own
// offsets (EEPROM byte 0x43, array element 0x12), which is how the failure
// reasons of a write and a verification name them.
#include "production/dump.h"

#include <algorithm>
#include <string>

#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"
#include "model/config_text.h"
#include "platform/file_read.h"
#include "platform/path_lookup.h"
#include "platform/port.h"
#include "model/messages.h"
#include "production/config_file.h"
#include "production/pager_io.h"
#include "production/production_log.h"

namespace tvx {

namespace {

constexpr const char* PROGRAM = "torvexa-prog";

void print_section(std::FILE* out, const char* title, const uint8_t* bytes, int count)
{
    std::fprintf(out, "%s\n", title);
    for (int offset = 0; offset < count; offset += DUMP_ROW) {
        char line[96];
        const int rest = count - offset;
        format_dump_line(line, sizeof line, offset, bytes + offset, rest < DUMP_ROW ? rest : DUMP_ROW);
        std::fprintf(out, "%s\n", line);
    }
}

void print_error(const char* name, const char* reason) { std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, name, reason); }

}  // namespace

int format_dump_line(char* out, int size, int offset, const uint8_t* bytes, int count)
{
    if (size <= 0) return 0;
    if (count < 0) count = 0;
    if (count > DUMP_ROW) count = DUMP_ROW;
    int used = 0;
    auto put = [&](char c) {
        if (used + 1 < size) out[used++] = c;
    };
    auto put_hex = [&](unsigned value, int digits) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        for (int d = digits - 1; d >= 0; --d) put(HEX[(value >> (4 * d)) & 0xF]);
    };
    put_hex(static_cast<unsigned>(offset), 2);
    put(':');
    // Every line has its columns where a full line has them, so the text
    // column of a short last line stands under the others.
    for (int i = 0; i < DUMP_ROW; ++i) {
        put(' ');
        if (i == DUMP_ROW / 2) put(' ');
        if (i < count) {
            put_hex(bytes[i], 2);
        } else {
            put(' ');
            put(' ');
        }
    }
    put(' ');
    put(' ');
    put('|');
    for (int i = 0; i < count; ++i) put(bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.');
    put('|');
    out[used] = '\0';
    return used;
}

void print_dump(std::FILE* out, const Image& image, const DecoderArray& array1, const DecoderArray& array2,
                const DecoderArray& array3)
{
    print_section(out, "EEPROM, 256 bytes (file offset 0):", image.data(), IMAGE_SIZE);
    print_section(out, "Decoder array 1, 38 elements (file offset 256):", array1.data(), ARRAY_SIZE);
    print_section(out, "Decoder array 2, 38 elements (file offset 294):", array2.data(), ARRAY_SIZE);
    print_section(out, "Decoder array 3, 38 elements (file offset 332):", array3.data(), ARRAY_SIZE);
}

int cli_dump_file(const char* file, std::FILE* out)
{
    std::string path;
    std::string why;
    const platform::PathLookup lookup = platform::find_path_ignoring_case(file, path, why);
    if (lookup != platform::PathLookup::found) {
        print_error(file, lookup == platform::PathLookup::new_name ? "no such file" : file_failure_reason(file));
        return EXIT_REFUSED;
    }
    // One byte more than a text may have, to tell a long file from a whole one.
    uint8_t bytes[CONFIG_READ_MAX + 1];
    size_t have = 0;
    bool missing = false;
    if (!platform::read_file_start(path, bytes, have, missing, why)) {
        print_error(file, missing ? "no such file" : why.c_str());
        return EXIT_REFUSED;
    }
    // A configuration text is shown as the 370 bytes it stands for.
    if (have <= CONFIG_READ_MAX && is_config_text(bytes, have)) {
        ConfigBytes standing{};
        TextRefusal refusal;
        if (!config_from_text(reinterpret_cast<const char*>(bytes), have, standing, refusal)) {
            char reason[260];
            std::snprintf(reason, sizeof reason, "line %d: %s", refusal.line, refusal.reason);
            print_error(file, reason);
            return EXIT_REFUSED;
        }
        std::copy(standing.begin(), standing.end(), bytes);
        have = standing.size();
    }
    if (have != CONFIG_BYTES) {
        char reason[120];
        std::snprintf(reason, sizeof reason, "%s bytes, a configuration or state file has 370",
                      have > CONFIG_BYTES ? "more than 370" : std::to_string(have).c_str());
        print_error(file, reason);
        return EXIT_REFUSED;
    }
    const ConfigImage file_image = ConfigImage::from_bytes(std::span<const uint8_t, CONFIG_BYTES>(bytes, CONFIG_BYTES));
    print_dump(out, file_image.image, file_image.arrays[0], file_image.arrays[1], file_image.arrays[2]);
    if (out == stdout) {
        flush_standard_output();
    } else {
        std::fflush(out);
    }
    return EXIT_DONE;
}

Failure dump_pager(std::FILE* out)
{
    if (!power_detect()) return no_power_failure();
    // Whatever came back is shown; an EEPROM that did not answer is said
    // beside it, since its bytes are then only the idle bus.
    const uint8_t answered = read_pager();
    char reason[80];
    std::snprintf(reason, sizeof reason, "%s", transfer_fail_reason());
    print_dump(out, buffers.databufin, buffers.rarray1, buffers.rarray2, buffers.rarray3);
    if (out == stdout) {
        flush_standard_output();
    } else {
        std::fflush(out);
    }
    if (!answered) return failure_of(EXIT_PAGER_FAILED, cable_name(), reason);
    return {};
}

}  // namespace tvx
