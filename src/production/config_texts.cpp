// The text commands. A configuration goes in through the loader of F4 in
// either form, so a text is refused with the same words wherever it is
// used; the text form itself is the model's (model/config_text).
#include "production/config_texts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cable/buffers.h"
#include "model/encoder.h"
#include "model/record.h"
#include "platform/path_lookup.h"
#include "production/config_file.h"

namespace tvx {

namespace {

// Standard output carries what a script reads: its failures are kept to be said at the end.
void flush_output(std::FILE* out)
{
    if (out == stdout) {
        flush_standard_output();
    } else {
        std::fflush(out);
    }
}

Failure load_refused(const char* file)
{
    if (config_load.busy) return failure_of(EXIT_USAGE, file, "in use by another run");
    return failure_of(EXIT_REFUSED, file, config_load.reason);
}

bool load_bytes(const char* file, ConfigBytes& out, Failure& failure)
{
    if (!load_config_file(file)) {
        failure = load_refused(file);
        return false;
    }
    loaded_config(out);
    return true;
}

// Where a save of `name` goes: the name looked up ignoring case as the other
// saves do; false when no file can be meant.
bool save_target(const char* name, char* path, size_t size)
{
    std::string found;
    std::string why;
    const platform::PathLookup lookup = platform::find_path_ignoring_case(name, found, why);
    if ((lookup != platform::PathLookup::found && lookup != platform::PathLookup::new_name) || found.size() >= size) {
        return false;
    }
    std::memcpy(path, found.c_str(), found.size() + 1);
    return true;
}

}  // namespace

void loaded_config(ConfigBytes& out) { out = ConfigImage::read(buffers).to_bytes(); }

void put_loaded_config(const ConfigBytes& file) { ConfigImage::from_bytes(file).put_read(buffers); }

Failure apply_text_changes(const char* file, const std::vector<std::string>& sets)
{
    if (sets.empty()) return Failure{};
    ConfigBytes bytes{};
    loaded_config(bytes);
    for (const std::string& set : sets) {
        TextRefusal refusal;
        if (!set_config_field(set.c_str(), bytes, refusal)) {
            char reason[300];
            std::snprintf(reason, sizeof reason, "--set '%.60s': %s", set.c_str(), refusal.reason);
            return failure_of(EXIT_REFUSED, file, reason);
        }
    }
    put_loaded_config(bytes);
    return Failure{};
}

Failure show_config_text(const char* file, std::FILE* out)
{
    char text_out[CONFIG_TEXT_MAX];
    ConfigBytes bytes{};
    Failure failure;
    if (!load_bytes(file, bytes, failure)) return failure;
    const size_t length = config_to_text(bytes, text_out, sizeof text_out);
    std::fwrite(text_out, 1, length, out);
    flush_output(out);
    return Failure{};
}

Failure import_config_text(const char* text, const char* out, bool force, const std::vector<std::string>& sets)
{
    char path[4096];
    if (!save_target(out, path, sizeof path)) return failure_of(EXIT_FILE, out, file_failure_reason(out));
    if (!force && fileexist(out)) return failure_of(EXIT_FILE, out, "exists; --force replaces it");
    ConfigBytes bytes{};
    Failure failure;
    if (!load_bytes(text, bytes, failure)) return failure;
    failure = apply_text_changes(text, sets);
    if (failure.status != EXIT_DONE) return failure;
    loaded_config(bytes);
    // Without --force OUT is taken only if it is still free when the file is
    // complete: of two imports racing for one OUT, one fails.
    if (!replace_whole_file(path, bytes.data(), bytes.size(), force ? 0 : 1)) {
        // As --write refuses a configuration another run numbers from.
        if (config_load.busy) return failure_of(EXIT_USAGE, busy_refusal(out));
        if (!force && std::strcmp(file_error(), "exists") == 0) return failure_of(EXIT_FILE, out, "exists; --force replaces it");
        return failure_of(EXIT_FILE, out, file_error());
    }
    return Failure{};
}

Failure diff_configs(const char* a, const char* b, std::FILE* out)
{
    char text_out[CONFIG_TEXT_MAX];
    ConfigBytes first{};
    ConfigBytes second{};
    Failure failure;
    if (!load_bytes(a, first, failure) || !load_bytes(b, second, failure)) return failure;
    const int lines = config_differences(first, second, text_out, sizeof text_out);
    std::fputs(text_out, out);
    flush_output(out);
    return status_only(lines == 0 ? EXIT_DONE : EXIT_PAGER_FAILED);
}

void print_verify_differences(const char* config, std::FILE* out)
{
    char text_out[CONFIG_TEXT_MAX];
    const ConfigBytes written = ConfigImage::written(buffers).to_bytes();
    const ConfigBytes read = ConfigImage::read(buffers).to_bytes();
    config_differences(written, read, text_out, sizeof text_out);
    for (const char* line = text_out; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        std::fprintf(out, "torvexa-prog: %s -> pager: %.*s\n", config, length, line);
        line += length + (end != nullptr ? 1 : 0);
    }
}

uint8_t save_config_text(const char* name, const uint8_t* base, size_t base_size)
{
    char text_out[CONFIG_TEXT_MAX];
    // What F3 would save of the record, as the base text with its values
    // brought up to date; as the whole text form where that cannot be.
    ConfigBytes bytes{};
    encode_config(record, bytes);
    size_t length = 0;
    if (base != nullptr) {
        length = update_config_text(reinterpret_cast<const char*>(base), base_size, bytes, text_out, sizeof text_out);
    }
    if (length == 0) length = config_to_text(bytes, text_out, sizeof text_out);
    char path[4096];
    if (length == 0 || !save_target(name, path, sizeof path)) return 0;
    const auto* begin = reinterpret_cast<const uint8_t*>(text_out);
    return replace_whole_file(path, begin, length);
}

uint8_t save_config_text(const char* name)
{
    if (!config_load.text) return save_config_text(name, nullptr, 0);
    return save_config_text(name, config_load.bytes, config_load.size);
}

}  // namespace tvx
