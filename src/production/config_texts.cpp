// The text commands. A configuration goes in through the loader of F4 in
// either form, so a text is refused with the same words wherever it is
// used; the text form itself is the model's (model/config_text).
#include "production/config_texts.h"

#include <algorithm>
#include <strings.h>
#include <cstring>
#include <string>

#include "cable/buffers.h"
#include "model/address_problem.h"
#include "model/encoder.h"
#include "model/numbering.h"
#include "model/numbering_reach.h"
#include "model/record_fields.h"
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

namespace {

constexpr size_t SET_NAME_MAX = 48;    // room for any setting's name
constexpr size_t SET_VALUE_MAX = 96;   // room for any setting's value

// One --set, read as a text line is: the setting it names and its value.
struct SetLine {
    FieldRef ref{};
    char name[SET_NAME_MAX] = "";
    char value[SET_VALUE_MAX] = "";
};

void trim(const char*& begin, const char*& end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
}

// The form, the label and the value of one --set on its own; false with `reason` set.
bool read_set(const std::string& set, SetLine& out, char* reason, size_t size)
{
    const size_t equals = set.find('=');
    if (equals == std::string::npos) {
        std::snprintf(reason, size, "\"%.60s\" is not LABEL=VALUE", set.c_str());
        return false;
    }
    const char* label = set.c_str();
    const char* label_end = label + equals;
    trim(label, label_end);
    const char* value = label + equals + 1;
    const char* value_end = set.c_str() + set.size();
    trim(value, value_end);
    const int label_length = static_cast<int>(label_end - label);
    char label_text[SET_NAME_MAX];
    if (static_cast<size_t>(label_length) >= sizeof label_text ||
        (std::snprintf(label_text, sizeof label_text, "%.*s", label_length, label), !find_field(label_text, out.ref))) {
        std::snprintf(reason, size, "unknown label \"%.*s\"", std::min(label_length, 60), label);
        return false;
    }
    field_name(out.ref, out.name, sizeof out.name);
    const int value_length = static_cast<int>(value_end - value);
    if (static_cast<size_t>(value_length) >= sizeof out.value) {
        std::snprintf(reason, size, "%s: %d characters, too many for any setting", out.name, value_length);
        return false;
    }
    std::snprintf(out.value, sizeof out.value, "%.*s", value_length, value);
    if (std::strpbrk(out.value, "\r\n") != nullptr) {
        std::snprintf(reason, size, "%s: a line break in the value", out.name);
        return false;
    }
    // The value on its own, as its field takes it.
    Record probe = Record{};
    char why[160];
    if (!set_field_from_text(probe, out.ref, out.value, why, sizeof why)) {
        std::snprintf(reason, size, "%s: %s", out.name, why);
        return false;
    }
    return true;
}

bool same_field(FieldRef a, FieldRef b) { return a.id == b.id && a.index == b.index; }

// The label of a "Label: value" line of the text form; false for a comment, a blank line or no label.
bool line_label(const char* begin, const char* end, FieldRef& ref, bool& other_bytes)
{
    other_bytes = false;
    const char* colon = std::find(begin, end, ':');
    if (colon == end) return false;
    const char* label = begin;
    const char* label_end = colon;
    trim(label, label_end);
    if (label == label_end || *label == '#') return false;
    char text[SET_NAME_MAX];
    const int length = static_cast<int>(label_end - label);
    if (static_cast<size_t>(length) >= sizeof text) return false;
    std::snprintf(text, sizeof text, "%.*s", length, label);
    if (strcasecmp(text, OTHER_BYTES_LABEL) == 0) {
        other_bytes = true;
        return true;
    }
    return find_field(text, ref);
}

Failure refuse_sets(const char* file, const std::vector<std::string>& sets, int which, const char* why)
{
    // Where the text cannot say which --set it was, it names them all.
    char named[240] = "";
    size_t used = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        if (which >= 0 && static_cast<size_t>(which) != i) continue;
        const int n = std::snprintf(named + used, sizeof named - used, "%s--set '%.60s'", used > 0 ? ", " : "",
                                    sets[i].c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof named - used) break;
        used += static_cast<size_t>(n);
    }
    char reason[sizeof named + 400];
    std::snprintf(reason, sizeof reason, "%s: %s", named, why);
    return failure_of(EXIT_REFUSED, file, reason);
}

}  // namespace

// The --set values are one text: the text form of the loaded configuration
// with the lines of the settings they name left out and their own lines in
// their place, read back as a text is. So settings that must fit together
// (two addresses moved to a new frame) are checked together, not each
// against the old value of the other.
Failure apply_text_changes(const char* file, const std::vector<std::string>& sets)
{
    if (sets.empty()) return Failure{};
    std::vector<SetLine> lines(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        char why[300];
        if (!read_set(sets[i], lines[i], why, sizeof why)) return refuse_sets(file, sets, static_cast<int>(i), why);
        for (size_t j = 0; j < i; ++j) {
            if (!same_field(lines[j].ref, lines[i].ref)) continue;
            std::snprintf(why, sizeof why, "%s given twice (first by --set '%.60s')", lines[i].name, sets[j].c_str());
            return refuse_sets(file, sets, static_cast<int>(i), why);
        }
    }
    ConfigBytes bytes{};
    loaded_config(bytes);
    std::string whole(CONFIG_TEXT_MAX, '\0');
    whole.resize(config_to_text(bytes, whole.data(), whole.size()));

    // The settings of the text: every line but those the --set values name
    // and the other bytes (kept below from the file itself).
    std::string base;
    std::string kept;
    for (size_t at = 0; at < whole.size();) {
        size_t eol = whole.find('\n', at);
        if (eol == std::string::npos) eol = whole.size();
        const char* begin = whole.data() + at;
        const char* end = whole.data() + eol;
        FieldRef ref{};
        bool other_bytes = false;
        const bool labelled = line_label(begin, end, ref, other_bytes);
        const bool named =
            labelled && !other_bytes &&
            std::any_of(lines.begin(), lines.end(), [&](const SetLine& l) { return same_field(l.ref, ref); });
        if (!(labelled && other_bytes)) {
            base.append(begin, end).push_back('\n');
            if (!named) kept.append(begin, end).push_back('\n');
        }
        at = eol + 1;
    }
    std::string changed = kept;
    const int first_set_line = static_cast<int>(std::count(kept.begin(), kept.end(), '\n')) + 1;
    for (const SetLine& l : lines) changed += std::string(l.name) + ": " + l.value + "\n";

    ConfigBytes before{};
    TextRefusal refusal;
    // A configuration whose own settings do not fit together takes its bytes as the encoder writes them.
    if (!config_from_text(base.data(), base.size(), before, refusal)) {
        Record decoded;
        decode_config(bytes, decoded);
        encode_config(decoded, before);
    }
    ConfigBytes after{};
    if (!config_from_text(changed.data(), changed.size(), after, refusal)) {
        const int which = refusal.line >= first_set_line ? refusal.line - first_set_line : -1;
        return refuse_sets(file, sets, which < static_cast<int>(sets.size()) ? which : -1, refusal.reason);
    }
    // What the changes make the encoder write differently is taken; the rest
    // of the file, bytes no setting gives included, stays as it is.
    ConfigBytes result = bytes;
    for (size_t p = 0; p < result.size(); ++p) {
        if (after[p] != before[p]) result[p] = after[p];
    }
    Record wanted;
    Record check;
    decode_config(after, wanted);
    decode_config(result, check);
    for (size_t i = 0; i < lines.size(); ++i) {
        char want[SET_VALUE_MAX];
        char got[SET_VALUE_MAX];
        field_value_text(wanted, lines[i].ref, want, sizeof want);
        field_value_text(check, lines[i].ref, got, sizeof got);
        if (std::strcmp(want, got) == 0) continue;
        char why[400];
        std::snprintf(why, sizeof why, "%s: %s cannot be stored with the file's other settings (it would read back as %s)",
                      lines[i].name, want, got);
        return refuse_sets(file, sets, static_cast<int>(i), why);
    }
    put_loaded_config(result);
    return Failure{};
}

// The most pagers --show walks an incrementing configuration's numbering for.
constexpr uint32_t SHOWN_REACH_MAX = 100000;

size_t describe_numbering_reach(const ConfigBytes& bytes, char* out, size_t size)
{
    Record r;
    decode_config(bytes, r);
    if (size == 0 || !incrementing_format(r)) return 0;
    Numbering n;
    get_init_frame(r, n);
    const NumberingReach reach = numbering_reach(r, n, SHOWN_REACH_MAX);
    int written = 0;
    if (reach.pagers == 0) {
        written = std::snprintf(out, size, "# Numbering: no pager, the addresses do not encode\n");
    } else if (reach.refusal == ENC_OK) {
        written = std::snprintf(out, size, "# Numbering: at least %u pagers, address 1 from %s to %s and on\n",
                                static_cast<unsigned>(reach.pagers), reach.first, reach.last);
    } else {
        char why[200];
        describe_address_problem(address_problem_of(reach.refusal), reach.ends_at, why, sizeof why, Wording::brief);
        written = std::snprintf(out, size, "# Numbering: %u pager%s, address 1 from %s to %s; it ends there: %s\n",
                                static_cast<unsigned>(reach.pagers), reach.pagers == 1 ? "" : "s", reach.first,
                                reach.last, why);
    }
    if (written < 0) return 0;
    return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

Failure show_config_text(const char* file, std::FILE* out)
{
    char text_out[CONFIG_TEXT_MAX];
    ConfigBytes bytes{};
    Failure failure;
    if (!load_bytes(file, bytes, failure)) return failure;
    const size_t length = config_to_text(bytes, text_out, sizeof text_out);
    std::fwrite(text_out, 1, length, out);
    // An incrementing configuration says how far its numbering reaches: a
    // comment, so the text still stands for the same bytes.
    char reach[320];
    const size_t reach_length = describe_numbering_reach(bytes, reach, sizeof reach);
    std::fwrite(reach, 1, reach_length, out);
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
    // A file made to be written holds nothing the editor would not let it hold.
    char held[400];
    if (held_value_refused(held, sizeof held, nullptr, 0)) return failure_of(EXIT_REFUSED, text, held);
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
