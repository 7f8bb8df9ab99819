// The text form from fuzzed input. The first 370 bytes, with the marker set,
// are a configuration file: its text must read back to the same 370 bytes,
// and those give the same text again. Whatever follows is read as a text of
// its own: a text that is taken stands for a file that round-trips the same
// way, and brought up to the first file stands for that one; a text that is
// refused names a line within it and changes nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/config_text.h"
#include "model/image.h"

namespace {

using namespace tvx;

char g_text[CONFIG_TEXT_MAX];
char g_again[CONFIG_TEXT_MAX];

[[noreturn]] void fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "text round trip: %s %s\n", what, detail);
    std::abort();
}

void expect_round_trip(const ConfigBytes& file)
{
    const size_t length = config_to_text(file, g_text, sizeof g_text);
    if (length == 0) fail("no text for a file");
    ConfigBytes back{};
    TextRefusal refusal;
    if (!config_from_text(g_text, length, back, refusal)) fail("its own text refused:", refusal.reason);
    if (back != file) fail("the text gave other bytes");
    const size_t again = config_to_text(back, g_again, sizeof g_again);
    if (again != length || std::memcmp(g_again, g_text, length) != 0) fail("the bytes gave another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConfigBytes first{};
    encode_config(Record{}, first);
    if (size >= static_cast<size_t>(CONFIG_BYTES)) {
        std::memcpy(first.data(), data, first.size());
        first[IMG_MARKER] = 0xAA;
        expect_round_trip(first);
        data += first.size();
        size -= first.size();
    }

    ConfigBytes file{};
    file.fill(0x5A);
    TextRefusal refusal;
    const char* text = reinterpret_cast<const char*>(data);
    if (config_from_text(text, size, file, refusal)) {
        if (file[IMG_MARKER] == 0xAA) expect_round_trip(file);
        // The text brought up to another file (the first part's) stands for that file, or is left to the whole form.
        const size_t length = update_config_text(text, size, first, g_text, sizeof g_text);
        if (length > 0) {
            ConfigBytes back{};
            if (!config_from_text(g_text, length, back, refusal) || back != first) fail("an updated text stands for another file");
        }
    } else {
        if (refusal.reason[0] == '\0') fail("refused without a reason");
        int lines = 1;
        for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
        if (refusal.line < 0 || refusal.line > lines) fail("refused at a line the text does not have");
        for (uint8_t b : file) {
            if (b != 0x5A) fail("a refused text changed the file");
        }
    }

    // The same text as one --set on the defaults' file.
    std::string assignment(text, size);
    if (assignment.find('\0') == std::string::npos) {
        ConfigBytes saved{};
        encode_config(Record{}, saved);
        const ConfigBytes before = saved;
        if (set_config_field(assignment.c_str(), saved, refusal)) {
            expect_round_trip(saved);
        } else if (saved != before) {
            fail("a refused --set changed the file");
        }
    }
    return 0;
}
