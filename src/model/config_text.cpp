// The text form of a configuration, built on the record's field table: the
// table names the fields, writes their values as the editor shows them and
// checks a value read back; this file only lays the lines out and reads
// them.
//
// What makes the round trip exact: the fields are written as the decoder
// reads them, and the "Other bytes" line holds every byte where the file
// differs from what F3 would save of exactly those fields. Reading the text
// sets the same fields on the defaults, saves them as F3 does and puts the
// other bytes back, which is the file again. A field whose value has no text
// that reads back (a damaged byte) is written as a comment and left to the
// other bytes, so even such a file comes back whole.
#include "model/config_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "model/address_problem.h"
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/record_fields.h"

namespace tvx {

namespace {

constexpr int NAME_SIZE = 48;
// Room for the longest value: a quoted hello line of 20 codes each as \xNN.
constexpr int VALUE_SIZE = 96;

// What the text form holds beside the fields: a byte of the file, or none.
struct OtherBytes {
    std::array<int16_t, CONFIG_BYTES> value;   // -1: the byte is what the fields give
    OtherBytes() { value.fill(-1); }
    bool empty() const
    {
        return std::all_of(value.begin(), value.end(), [](int16_t v) { return v < 0; });
    }
};

// Every field instance, in page order.
template <typename Visit>
void for_each_field(Visit visit)
{
    for (const FieldRef ref : every_field()) visit(ref);
}

constexpr int field_slot(FieldRef ref) { return static_cast<int>(ref.id) * MOST_INSTANCES + ref.index; }
constexpr int FIELD_SLOTS = FIELD_COUNT * MOST_INSTANCES;

// --- Output ---------------------------------------------------------------

// Text into a caller's buffer, remembering when it did not fit.
struct Writer {
    char* out;
    size_t size;
    size_t used = 0;
    bool overflow = false;

    void put(const char* text, size_t n)
    {
        if (overflow) return;
        if (size == 0 || used + n + 1 > size) {
            overflow = true;
            return;
        }
        std::memcpy(out + used, text, n);
        used += n;
        out[used] = '\0';
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put_char(char c) { put(&c, 1); }
    void put_hex(unsigned value, int digits)
    {
        static constexpr char HEX[] = "0123456789ABCDEF";
        for (int d = digits - 1; d >= 0; --d) put_char(HEX[(value >> (4 * d)) & 0xF]);
    }
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A hexadecimal message as the characters it codes, as far as they are
// printable ASCII, the others as \xNN; quotes and backslashes escaped so the
// comment reads back unambiguously.
void put_printable(Writer& w, const char* hex)
{
    w.put("  # \"");
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) break;
        const int code = high * 16 + low;
        if (code == '"' || code == '\\') {
            w.put_char('\\');
            w.put_char(static_cast<char>(code));
        } else if (code >= 0x20 && code <= 0x7E) {
            w.put_char(static_cast<char>(code));
        } else {
            w.put("\\x");
            w.put_hex(static_cast<unsigned>(code), 2);
        }
    }
    w.put_char('"');
}

void put_section(Writer& w, FieldRef ref)
{
    if (ref.index != 0) return;
    if (ref.id == FieldId::pn) w.put("\n# Page 1: the addresses and the mail drops\n");
    if (ref.id == FieldId::drop_title) w.put("\n# The mail drop titles (not on the screen)\n");
    if (ref.id == FieldId::hellomsg1) w.put("\n# Page 2: the messages and the options\n");
}

// The other bytes as runs of consecutive offsets, " 06F=04 100=0001", or " none".
void put_other_values(Writer& w, const OtherBytes& other)
{
    if (other.empty()) {
        w.put(" none");
        return;
    }
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (other.value[p] < 0) continue;
        w.put_char(' ');
        w.put_hex(static_cast<unsigned>(p), 3);
        w.put_char('=');
        while (p < CONFIG_BYTES && other.value[p] >= 0) {
            w.put_hex(static_cast<unsigned>(other.value[p]), 2);
            ++p;
        }
    }
}

void put_other_bytes(Writer& w, const OtherBytes& other)
{
    w.put(OTHER_BYTES_LABEL);
    w.put(":");
    put_other_values(w, other);
    w.put_char('\n');
}

// --- Reading --------------------------------------------------------------

void refuse(TextRefusal& refusal, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void refuse(TextRefusal& refusal, int line, const char* format, ...)
{
    refusal.line = line;
    va_list args;
    va_start(args, format);
    std::vsnprintf(refusal.reason, sizeof refusal.reason, format, args);
    va_end(args);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// [begin, end) without blanks at either end.
void trim(const char*& begin, const char*& end)
{
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
}

// Editors on some systems start a UTF-8 text with a byte order mark; it is no part of the first line.
size_t bom_length(const char* text, size_t length)
{
    return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// One line of a text, cut into its parts.
struct TextLine {
    const char* begin;          // the line, without its line end
    const char* end;
    bool says_something;        // not blank, not a comment
    bool has_colon;
    const char* label;          // the label, without blanks around it
    const char* label_end;
    const char* value;          // the value, without blanks or a comment after it
    const char* value_end;
};

// The line at `at` (which moves past it) of the text ending at `end`.
TextLine cut_line(const char*& at, const char* end)
{
    TextLine l{};
    const char* eol = std::find(at, end, '\n');
    l.begin = at;
    l.end = eol > at && eol[-1] == '\r' ? eol - 1 : eol;
    at = eol < end ? eol + 1 : end;
    const char* b = l.begin;
    const char* e = l.end;
    trim(b, e);
    l.says_something = b < e && *b != '#';
    if (!l.says_something) return l;
    const char* colon = std::find(b, e, ':');
    l.has_colon = colon < e;
    if (!l.has_colon) return l;
    l.label = b;
    l.label_end = colon;
    trim(l.label, l.label_end);
    // A comment may follow the value, after a blank.
    l.value = colon + 1;
    l.value_end = l.value;
    while (l.value_end < e && !(*l.value_end == '#' && l.value_end > l.value && is_blank(l.value_end[-1]))) ++l.value_end;
    trim(l.value, l.value_end);
    // A quoted text may hold " #" itself: it ends at its closing quote.
    if (l.value < e && *l.value == '"') {
        const char* q = l.value + 1;
        while (q < e && *q != '"') q += *q == '\\' && q + 1 < e ? 2 : 1;
        if (q < e) {
            const char* rest = q + 1;
            while (rest < e && is_blank(*rest)) ++rest;
            // Only a comment may follow; anything else stays in the value, which refuses it.
            l.value_end = rest == e || *rest == '#' ? q + 1 : e;
        } else {
            l.value_end = e;
        }
        trim(l.value, l.value_end);
    }
    return l;
}

// The field a line's label names; false for another label.
bool line_field(const TextLine& l, FieldRef& ref)
{
    if (l.label_end - l.label >= NAME_SIZE) return false;
    char label_text[NAME_SIZE];
    std::snprintf(label_text, sizeof label_text, "%.*s", static_cast<int>(l.label_end - l.label), l.label);
    return find_field(label_text, ref);
}

bool is_other_bytes_line(const TextLine& l)
{
    const size_t n = std::strlen(OTHER_BYTES_LABEL);
    return static_cast<size_t>(l.label_end - l.label) == n && strncasecmp(l.label, OTHER_BYTES_LABEL, n) == 0;
}

// The other bytes of a line "OFFSET=BYTES ..." or "none".
bool read_other_bytes(const char* begin, const char* end, OtherBytes& other, int line, TextRefusal& refusal)
{
    trim(begin, end);
    if (end - begin == 4 && strncasecmp(begin, "none", 4) == 0) return true;
    while (begin < end) {
        const char* token = begin;
        while (begin < end && !is_blank(*begin)) ++begin;
        const char* token_end = begin;
        while (begin < end && is_blank(*begin)) ++begin;

        const char* equals = std::find(token, token_end, '=');
        const int length = static_cast<int>(token_end - token);
        if (equals == token_end || equals == token || equals - token > 3) {
            refuse(refusal, line, "%s: \"%.*s\" is not OFFSET=BYTES (a hexadecimal offset of up to 3 digits)",
                   OTHER_BYTES_LABEL, length, token);
            return false;
        }
        int offset = 0;
        for (const char* c = token; c < equals; ++c) {
            const int d = hex_digit(*c);
            if (d < 0) {
                refuse(refusal, line, "%s: the offset \"%.*s\" is not hexadecimal", OTHER_BYTES_LABEL,
                       static_cast<int>(equals - token), token);
                return false;
            }
            offset = offset * 16 + d;
        }
        const char* digits = equals + 1;
        const int count = static_cast<int>(token_end - digits);
        if (count == 0 || count % 2 != 0) {
            refuse(refusal, line, "%s: %.*s has an odd number of hexadecimal digits", OTHER_BYTES_LABEL, length,
                   token);
            return false;
        }
        if (offset + count / 2 > CONFIG_BYTES) {
            refuse(refusal, line, "%s: %.*s goes past the file's last byte (171)", OTHER_BYTES_LABEL, length, token);
            return false;
        }
        for (int i = 0; i < count / 2; ++i) {
            const int high = hex_digit(digits[2 * i]);
            const int low = hex_digit(digits[2 * i + 1]);
            if (high < 0 || low < 0) {
                refuse(refusal, line, "%s: %.*s is not hexadecimal", OTHER_BYTES_LABEL, length, token);
                return false;
            }
            if (other.value[offset + i] >= 0) {
                refuse(refusal, line, "%s: byte %03X is given twice", OTHER_BYTES_LABEL, offset + i);
                return false;
            }
            other.value[offset + i] = static_cast<int16_t>(high * 16 + low);
        }
    }
    return true;
}

// The encoder's refusal of the addresses of `r`, in the words every refusal
// of addresses has, on the line of an address it names (the later one of a
// pair or a clash when the earlier was not given).
void refuse_addresses(TextRefusal& refusal, uint8_t code, const Record& r, const int (&pn_line)[4])
{
    const AddressProblem problem = address_problem_of(code);
    int line = pn_line[problem.index];
    if (problem.fault == AddressFault::frames_differ && pn_line[problem.index + 1] != 0) {
        line = pn_line[problem.index + 1];
    }
    for (int a = problem.index + 1; a < 4 && line == 0 && problem.fault == AddressFault::same_bits; ++a) {
        line = pn_line[a];
    }
    refusal.line = line;
    describe_address_problem(problem, r, refusal.reason, sizeof refusal.reason);
}

// A field's value as the text form writes it, or false when that text
// would not read back to the same value (only a damaged file holds one).
bool writable_value(const Record& r, FieldRef ref, char* value, size_t size)
{
    field_value_text(r, ref, value, size);
    Record probe = Record{};
    char why[120];
    if (!set_field_from_text(probe, ref, value, why, sizeof why)) return false;
    char again[VALUE_SIZE];
    field_value_text(probe, ref, again, sizeof again);
    return std::strcmp(again, value) == 0;
}

// The record the text form of `file` stands for, and its other bytes.
void text_fields_of(const ConfigBytes& file, Record& written, OtherBytes& other)
{
    Record decoded;
    decode_config(file, decoded);
    written = Record{};
    for_each_field([&](FieldRef ref) {
        char value[VALUE_SIZE];
        char why[120];
        if (writable_value(decoded, ref, value, sizeof value)) set_field_from_text(written, ref, value, why, sizeof why);
    });
    ConfigBytes saved{};
    encode_config(written, saved);
    other = OtherBytes{};
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (saved[p] != file[p]) other.value[p] = file[p];
    }
}

}  // namespace

bool has_only_text_characters(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
        if (b == 0x7F) return false;
    }
    return true;
}

namespace {

bool is_stray(uint8_t b) { return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F; }

// Whether the first line that says something is a comment or a "Label:" line.
bool starts_as_config_text(const uint8_t* bytes, size_t count)
{
    // Other text (a log, a list) is no configuration text: the first line
    // that says something is a comment or starts with a label and its colon.
    size_t i = bom_length(reinterpret_cast<const char*>(bytes), count);
    while (i < count && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    if (i == count) return false;
    if (bytes[i] == '#') return true;
    const size_t start = i;
    while (i < count && (std::isalnum(bytes[i]) || bytes[i] == ' ')) ++i;
    return i > start && i < count && bytes[i] == ':';
}

}  // namespace

bool is_config_text(const uint8_t* bytes, size_t count)
{
    return has_only_text_characters(bytes, count) && starts_as_config_text(bytes, count);
}

bool stray_control_byte(const uint8_t* bytes, size_t count, TextRefusal& refusal)
{
    refusal = TextRefusal{};
    // A binary configuration is full of such bytes from its start; a text
    // with one in it starts as a text, its first line before the byte.
    const uint8_t* stray = std::find_if(bytes, bytes + count, is_stray);
    if (stray == bytes + count || !starts_as_config_text(bytes, static_cast<size_t>(stray - bytes))) return false;
    int line = 1;
    const uint8_t* line_start = bytes;
    for (const uint8_t* at = bytes; at < stray; ++at) {
        if (*at != '\n') continue;
        ++line;
        line_start = at + 1;
    }
    const char* kind = *stray == 0x00 ? "a NUL byte" : *stray == 0x7F ? "a DEL byte" : "a control byte";
    refuse(refusal, line, "%s (0x%02X) at column %d: a configuration text holds printable characters only", kind,
           *stray, static_cast<int>(stray - line_start) + 1);
    return true;
}

// The arrays of a file, one after another after its image.
static DecoderArray array_of(const ConfigBytes& file, int n)
{
    DecoderArray a{};
    const auto from = file.begin() + IMAGE_SIZE + n * ARRAY_SIZE;
    std::copy(from, from + ARRAY_SIZE, a.begin());
    return a;
}

void decode_config(const ConfigBytes& file, Record& out)
{
    Image image{};
    std::copy(file.begin(), file.begin() + IMAGE_SIZE, image.begin());
    out = Record{};
    decode(image, array_of(file, 0), array_of(file, 1), array_of(file, 2), out);
}

// The encoder's result code for `r`, and in `out` what F3 would save: the
// carried bits of array 3 are then 0, and bytes the encoder leaves alone too.
static uint8_t encode_config_code(const Record& r, ConfigBytes& out)
{
    Image image{};
    DecoderArray arrays[3]{};
    const DecoderArray no_carried{};
    const uint8_t code = encode(r, no_carried, image, arrays[0], arrays[1], arrays[2]);
    set_fixed_array3(arrays[2]);
    auto at = std::copy(image.begin(), image.end(), out.begin());
    for (const DecoderArray& a : arrays) at = std::copy(a.begin(), a.end(), at);
    return code;
}

void encode_config(const Record& r, ConfigBytes& out) { encode_config_code(r, out); }

size_t config_to_text(const ConfigBytes& file, char* out, size_t size)
{
    Record decoded;
    decode_config(file, decoded);
    Record written;
    OtherBytes other;
    text_fields_of(file, written, other);

    Writer w{out, size};
    if (size > 0) out[0] = '\0';
    w.put("# TORVEXA pager configuration, as text: one \"Label: value\" line per setting.\n"
          "# A setting left out takes its default. Messages and titles are the pager's\n"
          "# character codes in hexadecimal, two digits a character, or \"quoted text\"\n"
          "# (padded with spaces) where every character has a code.\n");
    for_each_field([&](FieldRef ref) {
        put_section(w, ref);
        char name[NAME_SIZE];
        char value[VALUE_SIZE];
        field_name(ref, name, sizeof name);
        if (!writable_value(decoded, ref, value, sizeof value)) {
            // Not a value the field takes: its bytes are kept on the other bytes line.
            w.put("# ");
            w.put(name);
            w.put(": ");
            const FieldRow& row = field_row(ref.id);
            char why[120];
            Record probe = Record{};
            if (row.kind == ValueKind::list && field_number(decoded, ref) <= row.max &&
                !set_field_from_text(probe, ref, value, why, sizeof why)) {
                // A value of the list this instance may not hold (address 1 PUBLIC).
                w.put(value);
                w.put(" (");
                w.put(why);
                w.put("); the file's bytes are kept under Other bytes\n");
                return;
            }
            if (row.kind == ValueKind::list) {
                char number[8];
                std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(field_number(decoded, ref)));
                w.put(number);
            } else {
                w.put(value);
            }
            w.put(" is no value of this setting; the file's bytes are kept under Other bytes\n");
            return;
        }
        w.put(name);
        w.put(": ");
        w.put(value);
        if (field_row(ref.id).kind == ValueKind::hex) put_printable(w, value);
        w.put_char('\n');
    });
    w.put("\n# Bytes of the file that the settings above do not give, as OFFSET=BYTES: the\n"
          "# offset in the 370-byte file in hexadecimal (the EEPROM from 000, decoder\n"
          "# arrays 1, 2 and 3 from 100, 126 and 14C). Every byte not listed is what a\n"
          "# save of the settings writes; a saved file has none.\n");
    put_other_bytes(w, other);
    if (w.overflow) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    return w.used;
}

bool config_from_text(const char* text, size_t length, ConfigBytes& file, TextRefusal& refusal)
{
    refusal = TextRefusal{};
    if (length > CONFIG_TEXT_MAX) {
        // The line the limit falls in, so the operator knows where to cut.
        const int past = 1 + static_cast<int>(std::count(text, text + CONFIG_TEXT_MAX, '\n'));
        refuse(refusal, past, "longer than any configuration text (%zu bytes): the limit falls in this line",
               CONFIG_TEXT_MAX);
        return false;
    }
    Record r = Record{};
    int given_on[FIELD_SLOTS] = {};   // the line each field was given on, 0 when not given
    int pn_line[4] = {};
    OtherBytes other;
    int other_line = 0;

    const char* end = text + length;
    int line = 0;
    for (const char* at = text + bom_length(text, length); at < end;) {
        ++line;
        const TextLine l = cut_line(at, end);
        if (!l.says_something) continue;
        if (!l.has_colon) {
            refuse(refusal, line, "not a \"Label: value\" line (no ':')");
            return false;
        }
        const char* label = l.label;
        const char* label_end = l.label_end;
        const char* value = l.value;
        const char* value_end = l.value_end;
        if (is_other_bytes_line(l)) {
            if (other_line != 0) {
                refuse(refusal, line, "%s given twice (first on line %d)", OTHER_BYTES_LABEL, other_line);
                return false;
            }
            other_line = line;
            if (!read_other_bytes(value, value_end, other, line, refusal)) return false;
            continue;
        }
        FieldRef ref{};
        if (!line_field(l, ref)) {
            refuse(refusal, line, "unknown label \"%.*s\"", static_cast<int>(std::min<ptrdiff_t>(label_end - label, 60)),
                   label);
            return false;
        }
        char name[NAME_SIZE];
        field_name(ref, name, sizeof name);
        if (given_on[field_slot(ref)] != 0) {
            refuse(refusal, line, "%s given twice (first on line %d)", name, given_on[field_slot(ref)]);
            return false;
        }
        char value_text[VALUE_SIZE + 8];
        if (value_end - value >= VALUE_SIZE) {
            refuse(refusal, line, "%s: %d characters, too many for any setting", name,
                   static_cast<int>(value_end - value));
            return false;
        }
        std::snprintf(value_text, sizeof value_text, "%.*s", static_cast<int>(value_end - value), value);
        char why[160];
        if (!set_field_from_text(r, ref, value_text, why, sizeof why)) {
            // A field that may hold one value only is mended by giving that one.
            if (char held[16]; field_held_value(ref, held, sizeof held)) {
                refuse(refusal, line, "%s: %s; change the line to %s", name, why, held);
            } else {
                refuse(refusal, line, "%s: %s", name, why);
            }
            return false;
        }
        given_on[field_slot(ref)] = line;
        if (ref.id == FieldId::pn) pn_line[ref.index] = line;
    }

    ConfigBytes result{};
    const uint8_t code = encode_config_code(r, result);
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (other.value[p] >= 0) result[p] = static_cast<uint8_t>(other.value[p]);
    }
    // Every field given must be what the file holds: the other bytes may
    // not overrule a line, and the fields must fit together as the encoder
    // writes them.
    if (code != ENC_OK && other_line == 0) {
        refuse_addresses(refusal, code, r, pn_line);
        return false;
    }
    Record check;
    decode_config(result, check);
    bool consistent = true;
    for_each_field([&](FieldRef ref) {
        const int given = given_on[field_slot(ref)];
        if (!consistent || given == 0) return;
        char want[VALUE_SIZE];
        char got[VALUE_SIZE];
        field_value_text(r, ref, want, sizeof want);
        field_value_text(check, ref, got, sizeof got);
        if (std::strcmp(want, got) == 0) return;
        consistent = false;
        char name[NAME_SIZE];
        field_name(ref, name, sizeof name);
        if (other_line != 0) {
            refuse(refusal, other_line, "%s change %s: %s on line %d, %s from the bytes", OTHER_BYTES_LABEL, name,
                   want, given, got);
        } else {
            refuse(refusal, given, "%s: %s cannot be stored with the other settings given (it would read back as %s)",
                   name, want, got);
        }
    });
    if (!consistent) return false;
    file = result;
    return true;
}

size_t update_config_text(const char* text, size_t length, const ConfigBytes& file, char* out, size_t size)
{
    if (size > 0) out[0] = '\0';
    if (length > CONFIG_TEXT_MAX) return 0;
    Record decoded;
    decode_config(file, decoded);
    const char* end = text + length;

    // The settings the text gives, and what the lines will stand for.
    bool given[FIELD_SLOTS] = {};
    bool has_other_line = false;
    const size_t bom = bom_length(text, length);
    for (const char* at = text + bom; at < end;) {
        const TextLine l = cut_line(at, end);
        FieldRef ref{};
        if (!l.says_something || !l.has_colon) continue;
        if (is_other_bytes_line(l)) {
            has_other_line = true;
        } else if (line_field(l, ref)) {
            given[field_slot(ref)] = true;
        }
    }
    Record standing = Record{};
    const Record defaults = Record{};
    bool writable = true;
    bool added[FIELD_SLOTS] = {};
    for_each_field([&](FieldRef ref) {
        char value[VALUE_SIZE];
        char why[120];
        if (!writable_value(decoded, ref, value, sizeof value)) {
            // A value with no text: only the whole text form keeps it.
            writable = false;
            return;
        }
        char was[VALUE_SIZE];
        field_value_text(defaults, ref, was, sizeof was);
        added[field_slot(ref)] = !given[field_slot(ref)] && std::strcmp(value, was) != 0;
        if (given[field_slot(ref)] || added[field_slot(ref)]) set_field_from_text(standing, ref, value, why, sizeof why);
    });
    if (!writable) return 0;
    ConfigBytes saved{};
    encode_config(standing, saved);
    OtherBytes other;
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (saved[p] != file[p]) other.value[p] = file[p];
    }

    // The text again, each setting's value as the file holds it; lines added
    // end as the text's first line does.
    const char* first_end = std::find(text, end, '\n');
    const char* line_end = first_end < end && first_end > text && first_end[-1] == '\r' ? "\r\n" : "\n";
    Writer w{out, size};
    w.put(text, bom);
    bool ends_in_line_end = true;
    for (const char* at = text + bom; at < end;) {
        const char* line_start = at;
        const TextLine l = cut_line(at, end);
        ends_in_line_end = at > line_start && at[-1] == '\n';
        FieldRef ref{};
        const bool field = l.says_something && l.has_colon && !is_other_bytes_line(l) && line_field(l, ref);
        if (l.says_something && l.has_colon && is_other_bytes_line(l)) {
            w.put(line_start, static_cast<size_t>(l.label_end - line_start));
            w.put(":");
            put_other_values(w, other);
            w.put(l.value_end, static_cast<size_t>(at - l.value_end));
            continue;
        }
        if (!field) {
            w.put(line_start, static_cast<size_t>(at - line_start));
            continue;
        }
        char value[VALUE_SIZE];
        writable_value(decoded, ref, value, sizeof value);
        w.put(line_start, static_cast<size_t>(l.value - line_start));
        w.put(value);
        // The printable comment of a message follows its new digits; a
        // message given as quoted text gets it, so its words stay in sight.
        const char* rest = l.value_end;
        while (rest < l.end && is_blank(*rest)) ++rest;
        const bool hex = field_row(ref.id).kind == ValueKind::hex;
        if (hex && l.end - rest >= 3 && std::strncmp(rest, "# \"", 3) == 0) {
            put_printable(w, value);
            w.put(l.end, static_cast<size_t>(at - l.end));
        } else {
            if (hex && *l.value == '"') put_printable(w, value);
            w.put(l.value_end, static_cast<size_t>(at - l.value_end));
        }
    }
    if (!ends_in_line_end && length > 0) w.put(line_end);
    for_each_field([&](FieldRef ref) {
        if (!added[field_slot(ref)]) return;
        char name[NAME_SIZE];
        char value[VALUE_SIZE];
        field_name(ref, name, sizeof name);
        field_value_text(decoded, ref, value, sizeof value);
        w.put(name);
        w.put(": ");
        w.put(value);
        if (field_row(ref.id).kind == ValueKind::hex) put_printable(w, value);
        w.put(line_end);
    });
    if (!has_other_line && !other.empty()) {
        w.put(OTHER_BYTES_LABEL);
        w.put(":");
        put_other_values(w, other);
        w.put(line_end);
    }
    if (w.overflow) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    // Only a text that stands for the file will do.
    ConfigBytes check{};
    TextRefusal refusal;
    if (!config_from_text(out, w.used, check, refusal) || check != file) {
        out[0] = '\0';
        return 0;
    }
    return w.used;
}

bool set_config_field(const char* assignment, ConfigBytes& file, TextRefusal& refusal)
{
    refusal = TextRefusal{};
    const char* equals = std::strchr(assignment, '=');
    if (equals == nullptr) {
        refuse(refusal, 0, "\"%.60s\" is not LABEL=VALUE", assignment);
        return false;
    }
    const char* label = assignment;
    const char* label_end = equals;
    trim(label, label_end);
    const char* value = equals + 1;
    const char* value_end = value + std::strlen(value);
    trim(value, value_end);
    char label_text[NAME_SIZE];
    FieldRef ref{};
    if (label_end - label >= NAME_SIZE ||
        (std::snprintf(label_text, sizeof label_text, "%.*s", static_cast<int>(label_end - label), label),
         !find_field(label_text, ref))) {
        refuse(refusal, 0, "unknown label \"%.*s\"", static_cast<int>(std::min<ptrdiff_t>(label_end - label, 60)),
               label);
        return false;
    }
    char name[NAME_SIZE];
    field_name(ref, name, sizeof name);
    if (value_end - value >= VALUE_SIZE) {
        refuse(refusal, 0, "%s: %d characters, too many for any setting", name, static_cast<int>(value_end - value));
        return false;
    }
    char value_text[VALUE_SIZE];
    std::snprintf(value_text, sizeof value_text, "%.*s", static_cast<int>(value_end - value), value);

    Record before;
    decode_config(file, before);
    Record after = before;
    char why[160];
    if (!set_field_from_text(after, ref, value_text, why, sizeof why)) {
        refuse(refusal, 0, "%s: %s", name, why);
        return false;
    }
    ConfigBytes old_saved{};
    ConfigBytes new_saved{};
    encode_config(before, old_saved);
    const uint8_t code = encode_config_code(after, new_saved);
    if (code != ENC_OK) {
        const int no_lines[4] = {};
        refuse_addresses(refusal, code, after, no_lines);
        return false;
    }
    // What the change makes the encoder write differently is taken; the
    // rest of the file, bytes no field gives included, stays as it is.
    ConfigBytes result = file;
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (new_saved[p] != old_saved[p]) result[p] = new_saved[p];
    }
    Record check;
    decode_config(result, check);
    char want[VALUE_SIZE];
    char got[VALUE_SIZE];
    field_value_text(after, ref, want, sizeof want);
    field_value_text(check, ref, got, sizeof got);
    if (std::strcmp(want, got) != 0) {
        refuse(refusal, 0, "%s: %s cannot be stored with the file's other settings (it would read back as %s)", name,
               want, got);
        return false;
    }
    file = result;
    return true;
}

int config_differences(const ConfigBytes& a, const ConfigBytes& b, char* out, size_t size)
{
    Record ra;
    Record rb;
    decode_config(a, ra);
    decode_config(b, rb);
    Writer w{out, size};
    if (size > 0) out[0] = '\0';
    int lines = 0;
    for_each_field([&](FieldRef ref) {
        char va[VALUE_SIZE];
        char vb[VALUE_SIZE];
        field_value_text(ra, ref, va, sizeof va);
        field_value_text(rb, ref, vb, sizeof vb);
        if (std::strcmp(va, vb) == 0) return;
        char name[NAME_SIZE];
        field_name(ref, name, sizeof name);
        w.put(name);
        w.put(": ");
        w.put(va);
        w.put(" -> ");
        w.put(vb);
        w.put_char('\n');
        ++lines;
    });
    Record written;
    OtherBytes other_a;
    OtherBytes other_b;
    text_fields_of(a, written, other_a);
    text_fields_of(b, written, other_b);
    bool any = false;
    for (int p = 0; p < CONFIG_BYTES; ++p) {
        if (a[p] == b[p] || (other_a.value[p] < 0 && other_b.value[p] < 0)) continue;
        w.put(any ? ", " : "Other bytes: ");
        w.put_hex(static_cast<unsigned>(p), 3);
        w.put(" ");
        w.put_hex(a[p], 2);
        w.put(" -> ");
        w.put_hex(b[p], 2);
        any = true;
    }
    if (any) {
        w.put_char('\n');
        ++lines;
    }
    return lines;
}

}  // namespace tvx
