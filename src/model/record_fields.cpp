// The table of the record's fields and what is read from it: names, value
// texts, setting from a text, the value check and which field owns a byte.
#include "model/record_fields.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "model/decoder.h"
#include "model/maildrop.h"

namespace tvx {

namespace {

// Binds one value table into a plain function taking just the value, so a row can keep it as its
// list_text pointer although value_text needs the table's dimensions as template arguments. A
// value past the table still comes back as question marks.
template <const auto& Table>
const char* text_of(uint8_t v)
{
    return value_text(Table, v);
}

// Gets the largest valid index from the table itself, so a row's max follows when a text is added:
// text_wri_format is 24 bytes in rows of 8, which gives 3 - 1 = 2.
template <const auto& Table>
constexpr uint32_t last_of()
{
    return sizeof Table / sizeof Table[0] - 1;
}

// A row with the accessors of a list field's byte, from one generic lambda
// that serves a record to change and one to read.
template <class Access>
constexpr FieldRow with_byte(FieldRow row, Access)
{
    // The unnamed argument only supplies its type. A new lambda is made from that type and turned
    // into a function pointer, which works only while the lambda captures nothing. Its auto&
    // parameter then fits both a Record and a const Record.
    row.byte = Access{};
    row.read_byte = Access{};
    return row;
}

// The same for a decimal or hex field's characters.
template <class Access>
constexpr FieldRow with_text(FieldRow row, Access)
{
    // These lambdas return a character array without an &, so it decays to a pointer to its first
    // digit. The byte accessors have to take the address themselves.
    row.text = Access{};
    row.read_text = Access{};
    return row;
}

// Builds the row of a setting that occurs once and fills one image byte. The initializer is
// positional: the six zeros after the byte count stand for stride, mask, mask_shift, array,
// element and digits, so a change to the order of FieldRow's members must be repeated in each
// initializer here.
template <class Access>
constexpr FieldRow list_byte(FieldId id, const char* label, int16_t offset, uint32_t max,
                             const char* (*texts)(uint8_t), Access access)
{
    return with_byte({id, label, Repeat::once, ValueKind::list, Codec::option_byte, offset, 1, 0, 0, 0, 0, 0, 0, max,
                      texts},
                     access);
}

// The four display type rows start one byte apart and share the stride DISPTYPE_BYTES, so their
// instances interleave: type C of address 2 is at IMG_DISPTYPES + 2 + DISPTYPE_BYTES.
template <class Access>
constexpr FieldRow disptype_row(FieldId id, const char* label, int16_t offset, Access access)
{
    return with_byte({id, label, Repeat::address, ValueKind::list, Codec::option_byte, offset, 1, DISPTYPE_BYTES, 0, 0,
                      0, 0, 0, last_of<text_disptype>(), text_of<text_disptype>},
                     access);
}

// A hex field has no largest value and no list of texts, hence the 0 and the nullptr. The value
// check looks only at its digit count and characters, so nothing may call list_text on such a row.
template <class Access>
constexpr FieldRow hex_row(FieldId id, const char* label, Repeat repeat, int16_t offset, uint8_t bytes, uint8_t stride,
                           uint8_t digits, Access access)
{
    return with_text({id, label, repeat, ValueKind::hex, Codec::hex_text, offset, bytes, stride, 0, 0, 0, 0, digits, 0,
                      nullptr},
                     access);
}

// In page order, indexed by FieldId.
constexpr FieldRow FIELD_ROWS[FIELD_COUNT] = {
    with_text({FieldId::pn, "PN", Repeat::address, ValueKind::decimal, Codec::address_bits, -1, 0, 0, 0, 0, 1,
               ARR_ADDRESS_BITS, 7, 2097151, nullptr},
              [](auto& r, uint8_t s) { return r.address[s].pn; }),
    with_byte({FieldId::msgtype, "message type", Repeat::address, ValueKind::list, Codec::image_bits, IMG_MSGTYPES, 1,
               0, 0x01, 1, 0, 0, 0, last_of<text_msgtype>(), text_of<text_msgtype>},
              [](auto& r, uint8_t s) { return &r.address[s].msgtype; }),
    with_byte({FieldId::pnenable, "active", Repeat::address, ValueKind::list, Codec::off_bit, -1, 0, 0, 0, 0, 1,
               ARR_OFF_BIT, 0, last_of<text_pnenable>(), text_of<text_pnenable>},
              [](auto& r, uint8_t s) { return &r.address[s].pnenable; }),
    disptype_row(FieldId::dispcalla, "disp type A", IMG_DISPTYPES + 0,
                 [](auto& r, uint8_t s) { return &r.disptype[s].dispcalla; }),
    disptype_row(FieldId::dispcallb, "disp type B", IMG_DISPTYPES + 1,
                 [](auto& r, uint8_t s) { return &r.disptype[s].dispcallb; }),
    disptype_row(FieldId::dispcallc, "disp type C", IMG_DISPTYPES + 2,
                 [](auto& r, uint8_t s) { return &r.disptype[s].dispcallc; }),
    disptype_row(FieldId::dispcalld, "disp type D", IMG_DISPTYPES + 3,
                 [](auto& r, uint8_t s) { return &r.disptype[s].dispcalld; }),
    with_text({FieldId::drop_length, "length", Repeat::drop, ValueKind::decimal, Codec::image_bits, IMG_DIRECTORY, 1,
               DIRECTORY_ENTRY, DROP_LENGTH_BITS, 0, 0, 0, 2, PBOX_LENGTH_MAX, nullptr},
              [](auto& r, uint8_t s) { return r.pubbox[s].length; }),
    with_byte({FieldId::drop_active, "active", Repeat::drop, ValueKind::list, Codec::image_bits, IMG_DIRECTORY, 1,
               DIRECTORY_ENTRY, DROP_ACTIVE_BIT, 0, 0, 0, 0, last_of<text_boxactive>(), text_of<text_boxactive>},
              [](auto& r, uint8_t s) { return &r.pubbox[s].active; }),
    hex_row(FieldId::drop_title, "title", Repeat::drop, IMG_TITLES, TITLE_BYTES, TITLE_SLOT, 16,
            [](auto& r, uint8_t s) { return r.pubbox[s].title; }),
    hex_row(FieldId::hellomsg1, "Hello line 1", Repeat::once, IMG_HELLO1, 20, 0, 40,
            [](auto& r, uint8_t) { return r.hellomsg1; }),
    hex_row(FieldId::hellomsg2, "Hello line 2", Repeat::once, IMG_HELLO2, 13, 0, 26,
            [](auto& r, uint8_t) { return r.hellomsg2; }),
    hex_row(FieldId::progena, "Radio prog enable", Repeat::once, IMG_PROGENA, 12, 0, 24,
            [](auto& r, uint8_t) { return r.progena; }),
    hex_row(FieldId::progdis, "Radio prog disable", Repeat::once, IMG_PROGDIS, 12, 0, 24,
            [](auto& r, uint8_t) { return r.progdis; }),
    list_byte(FieldId::repeatalt, "Repeat alert", IMG_REPEATALT, last_of<text_repeatalt>(), text_of<text_repeatalt>,
              [](auto& r, uint8_t) { return &r.repeatalt; }),
    list_byte(FieldId::dispformat, "Display format", IMG_DISPFORMAT, last_of<text_dispformat>(),
              text_of<text_dispformat>, [](auto& r, uint8_t) { return &r.dispformat; }),
    list_byte(FieldId::wri_format, "Write format", IMG_WRI_FORMAT, last_of<text_wri_format>(),
              text_of<text_wri_format>, [](auto& r, uint8_t) { return &r.wri_format; }),
    list_byte(FieldId::subact, "Sub active", IMG_SUBACT, last_of<text_subact>(), text_of<text_subact>,
              [](auto& r, uint8_t) { return &r.subact; }),
    with_text({FieldId::subadr, "Sub address", Repeat::once, ValueKind::decimal, Codec::decimal_byte, IMG_SUBADR, 1, 0,
               0, 0, 0, 0, 3, 255, nullptr},
              [](auto& r, uint8_t) { return r.subadr; }),
    list_byte(FieldId::recallact, "Recall active", IMG_RECALLACT, last_of<text_recallact>(), text_of<text_recallact>,
              [](auto& r, uint8_t) { return &r.recallact; }),
    with_byte({FieldId::recalltime, "Recall time", Repeat::once, ValueKind::list, Codec::recall_seconds,
               IMG_RECALL_SECONDS, 1, 0, 0, 0, 0, 0, 0, last_of<text_recalltime>(), text_of<text_recalltime>},
              [](auto& r, uint8_t) { return &r.recalltime; }),
    list_byte(FieldId::alerttime, "Alert time", IMG_ALERTTIME, last_of<text_alerttime>(), text_of<text_alerttime>,
              [](auto& r, uint8_t) { return &r.alerttime; }),
    list_byte(FieldId::contrast, "Lcd contrast", IMG_CONTRAST, last_of<text_contrast>(), text_of<text_contrast>,
              [](auto& r, uint8_t) { return &r.contrast; }),
    list_byte(FieldId::dateformat, "Date format", IMG_DATEFORMAT, last_of<text_dateformat>(),
              text_of<text_dateformat>, [](auto& r, uint8_t) { return &r.dateformat; }),
    with_byte({FieldId::baudrate, "Baud rate", Repeat::once, ValueKind::list, Codec::array_bit, -1, 0, 0, 0, 0, 3,
               ARR3_BAUDRATE, 0, last_of<text_baudrate>(), text_of<text_baudrate>},
              [](auto& r, uint8_t) { return &r.baudrate; }),
    list_byte(FieldId::range, "Range indicator", IMG_RANGE, last_of<text_range>(), text_of<text_range>,
              [](auto& r, uint8_t) { return &r.range; }),
    list_byte(FieldId::numchar, "Num char", IMG_NUMCHAR, last_of<text_numchar>(), text_of<text_numchar>,
              [](auto& r, uint8_t) { return &r.numchar; }),
    list_byte(FieldId::testaddract, "Testaddr active", IMG_TESTADDRACT, last_of<text_testaddract>(),
              text_of<text_testaddract>, [](auto& r, uint8_t) { return &r.testaddract; }),
};

// field_row uses the id directly as an index. A row out of place would make one field read and
// write another's data, so a wrong order stops the build.
constexpr bool rows_in_id_order()
{
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (static_cast<int>(FIELD_ROWS[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_in_id_order(), "every row stands at its FieldId");

// These counts must match the array sizes in Record: 4 for address and disptype, 12 for pubbox.
// The accessors index those arrays with an instance number and do not check it.
constexpr int repeat_count(Repeat repeat)
{
    return repeat == Repeat::address ? 4 : repeat == Repeat::drop ? 12 : 1;
}

// The encoder and the decoder index the image and the arrays by these rows
// without a check of their own: every instance must lie inside them, and a
// hexadecimal text must be two characters a byte.
constexpr bool rows_inside_their_buffers()
{
    for (const FieldRow& row : FIELD_ROWS) {
        // Testing the last instance is enough, since the instances before it lie at lower or equal
        // offsets.
        const int last = repeat_count(row.repeat) - 1;
        // The sum is one past the field's last byte, so it may equal IMAGE_SIZE but not exceed it.
        if (row.offset >= 0 && row.offset + last * row.stride + row.bytes > IMAGE_SIZE) return false;
        // A negative offset marks a field kept in a decoder array instead of the image, so it must
        // name array 1, 2 or 3.
        if (row.offset < 0 && (row.array < 1 || row.array > 3)) return false;
        // A row that repeats by address names the element within one slot, and the second address
        // of an array lies ARR_ADDRESS_SLOT further on, so that later place is the one tested. A
        // PN takes ADDRESS_BITS elements from there, other fields take one.
        if (row.offset < 0 && row.element + (row.repeat == Repeat::address ? ARR_ADDRESS_SLOT : 0) +
                                      (row.codec == Codec::address_bits ? ADDRESS_BITS : 1) > ARRAY_SIZE) {
            return false;
        }
        if (row.codec == Codec::hex_text && row.digits != 2 * row.bytes) return false;
        // Instances that share a byte move their mask up by mask_shift each. The message type of
        // address 4 uses 0x01 << 3 = 0x08, which fits; a mask pushed past bit 7 would be lost when
        // it is cut to a byte.
        if (row.codec == Codec::image_bits && (row.mask << (row.mask_shift * last)) > 0xFF) return false;
    }
    return true;
}
static_assert(rows_inside_their_buffers(), "every field lies inside the image or its decoder array");

// Sizes the array of instances at compile time: 7 rows for 4 addresses, 3 rows for 12 drops and 18
// single rows give 28 + 36 + 18 = 82.
constexpr int instance_count()
{
    int n = 0;
    for (const FieldRow& row : FIELD_ROWS) n += repeat_count(row.repeat);
    return n;
}

// Lists the instances row by row: the PNs of addresses 1 to 4 come first, then their four message
// types, and so on. Lookups and the value check stop at their first hit, so this order decides
// which field they report.
constexpr std::array<FieldRef, instance_count()> every_instance()
{
    std::array<FieldRef, instance_count()> all{};
    int k = 0;
    for (const FieldRow& row : FIELD_ROWS) {
        for (int s = 0; s < repeat_count(row.repeat); ++s) all[k++] = FieldRef{row.id, static_cast<uint8_t>(s)};
    }
    return all;
}

// Built at compile time and kept for the whole run, so the span that every_field hands out stays
// valid.
constexpr auto EVERY_FIELD = every_instance();

// The first an characters of a and bn of b the same but for the case of letters.
bool same_letters(const char* a, size_t an, const char* b, size_t bn)
{
    // Equal lengths are required first, so the loop can use one index for both texts and a mere
    // prefix does not match.
    if (an != bn) return false;
    for (size_t i = 0; i < an; ++i) {
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative; hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Length of a text without its trailing spaces.
size_t trimmed_length(const char* text)
{
    // The tables pad their texts with spaces: "ACTIVE  " counts 6. A text of spaces alone counts
    // 0.
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

void copy_trimmed(const char* text, char* out, size_t size)
{
    // With no room there is not even space for the terminator. Otherwise snprintf cuts the text to
    // fit and terminates it.
    if (size == 0) return;
    std::snprintf(out, size, "%.*s", static_cast<int>(trimmed_length(text)), text);
}

// What a list value must be: "one of NORMAL, INCRE1, INCRE2", or for a
// long list "between 00 and 15"; in out.
void allowed_values(const FieldRow& row, char* out, size_t size)
{
    char first[16];
    char last[16];
    copy_trimmed(row.list_text(0), first, sizeof first);
    copy_trimmed(row.list_text(static_cast<uint8_t>(row.max)), last, sizeof last);
    // Only the contrast, with a max of 15, is described as a range. The recall time has a max of 5
    // and is still written out value by value.
    if (row.max > 5) {
        std::snprintf(out, size, "between %s and %s", first, last);
        return;
    }
    // snprintf returns the length the text would have had, even when it was cut. used can
    // therefore pass size, and the loop condition must test it before size - used is worked out,
    // or that unsigned difference would wrap to a huge number.
    size_t used = static_cast<size_t>(std::snprintf(out, size, "one of %s", first));
    for (uint32_t v = 1; v <= row.max && used < size; ++v) {
        char text[16];
        copy_trimmed(row.list_text(static_cast<uint8_t>(v)), text, sizeof text);
        const int n = std::snprintf(out + used, size - used, ", %s", text);
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
}

// Stricter than decimal_value, which takes the low four bits of any character: ':' would count as
// 10 there but is no digit here.
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_upper_hex(char c) { return is_decimal(c) || (c >= 'A' && c <= 'F'); }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Why the n characters of text are no value of a decimal or hexadecimal
// field, or "" when they are one: exactly the field's number of characters,
// each one `is_digit` takes, and for a decimal field no more than its
// largest value. The record's own text and a text to set it from are held to
// the same rule, so a value that can be set is one the check lets through.
void digits_problem(const FieldRow& row, const char* text, size_t n, bool (*is_digit)(char), char* why, size_t size)
{
    why[0] = '\0';
    const bool decimal = row.kind == ValueKind::decimal;
    // A wrong length settles the matter and the loop does not run. Otherwise it ends at the first
    // character that is_digit refuses.
    bool digits = n == row.digits;
    for (size_t i = 0; i < n && digits; ++i) digits = is_digit(text[i]);
    // A text given far too long is shown only as far as it tells.
    const int shown = static_cast<int>(n < 50 ? n : 50);
    if (!digits) {
        std::snprintf(why, size, "\"%.*s\" is not %u %s digits", shown, text, unsigned{row.digits},
                      decimal ? "decimal" : "hexadecimal");
        return;
    }
    // The number is worked out only once the characters are known to be digits. A sub-address of
    // "256" has the right form but is above 255, and a PN may go up to 2097151 although seven
    // digits could hold more.
    if (decimal && decimal_value(text, row.digits) > row.max) {
        std::snprintf(why, size, "%.*s is above %u", shown, text, unsigned(row.max));
    }
}

// Why an instance's value is outside its list or range, or "" when it is within.
void value_problem(const Record& r, FieldRef ref, char* why, size_t size)
{
    // The instance must exist, because neither the row lookup nor the accessors check it. Callers
    // here take it from every_field.
    const FieldRow& row = field_row(ref.id);
    why[0] = '\0';
    switch (row.kind) {
    case ValueKind::list: {
        // The byte is compared as a number, so a write format of 0xFF gives "255 is not one of
        // NORMAL, INCRE1, INCRE2".
        const uint8_t v = *row.read_byte(r, ref.index);
        if (v <= row.max) return;
        char values[80];
        allowed_values(row, values, sizeof values);
        std::snprintf(why, size, "%u is not %s", static_cast<unsigned>(v), values);
        return;
    }
    // The length passed is the field's own digit count, so only the characters and the range can
    // fail. A NUL inside the digits fails as a character.
    case ValueKind::decimal: digits_problem(row, row.read_text(r, ref.index), row.digits, is_decimal, why, size); return;
    // The record holds the upper-case letters a text is set to.
    case ValueKind::hex: digits_problem(row, row.read_text(r, ref.index), row.digits, is_upper_hex, why, size); return;
    }
}

}  // namespace

// Does no range check. An id from outside has to pass field_exists before it gets here.
const FieldRow& field_row(FieldId id) { return FIELD_ROWS[static_cast<int>(id)]; }

int field_instances(FieldId id) { return repeat_count(field_row(id).repeat); }

std::span<const FieldRef> every_field() { return EVERY_FIELD; }

bool field_exists(FieldRef ref)
{
    // The order of the two tests matters: field_instances looks the id up in the table, so the id
    // must be known to be in range first.
    return static_cast<int>(ref.id) < FIELD_COUNT && ref.index < field_instances(ref.id);
}

// Numbers instances from 1 for the operator while index counts from 0: drop index 2 gives "Mail
// drop 3 length". The prefix also tells the address field "active" from the drop field of the same
// label. Returning out lets the call stand as an argument of a print.
const char* field_name(FieldRef ref, char* out, size_t size)
{
    if (size == 0) return out;
    if (!field_exists(ref)) {
        std::snprintf(out, size, "?");
        return out;
    }
    const FieldRow& row = field_row(ref.id);
    switch (row.repeat) {
    case Repeat::address: std::snprintf(out, size, "Address %d %s", ref.index + 1, row.label); break;
    case Repeat::drop: std::snprintf(out, size, "Mail drop %d %s", ref.index + 1, row.label); break;
    case Repeat::once: std::snprintf(out, size, "%s", row.label); break;
    }
    return out;
}

const char* field_name_lower(FieldRef ref, char* out, size_t size)
{
    field_name(ref, out, size);
    // Only the first letter changes, so "Address 1 PN" becomes "address 1 PN" and can follow other
    // words in a message.
    if (size > 0) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

// Accepts exactly the names that field_name makes, in either case of letters: "mail drop 3 LENGTH"
// is found, but extra spaces are not forgiven. Each name is built anew for the comparison, so both
// directions stay in step. When nothing matches, out keeps its old value.
bool find_field(const char* label, FieldRef& out)
{
    if (label == nullptr) return false;
    for (const FieldRef ref : every_field()) {
        char name[48];
        field_name(ref, name, sizeof name);
        if (same_letters(name, std::strlen(name), label, std::strlen(label))) {
            out = ref;
            return true;
        }
    }
    return false;
}

const char* field_value_text(const Record& r, FieldRef ref, char* out, size_t size)
{
    if (size == 0) return out;
    out[0] = '\0';
    if (!field_exists(ref)) return out;
    const FieldRow& row = field_row(ref.id);
    if (row.kind == ValueKind::list) {
        // A byte outside the list goes through value_text and is shown as question marks, so
        // damaged records can be printed too.
        copy_trimmed(row.list_text(*row.read_byte(r, ref.index)), out, size);
    } else {
        // Prints the digits as stored, with leading zeros: a drop length of 8 shows as "08".
        std::snprintf(out, size, "%.*s", int{row.digits}, row.read_text(r, ref.index));
    }
    return out;
}

// For a list this is the stored index, not the number in its text: a recall time shown as 60
// returns 1. A hex field and an instance that does not exist both return 0, which a caller cannot
// tell from a real 0.
uint32_t field_number(const Record& r, FieldRef ref)
{
    if (!field_exists(ref)) return 0;
    const FieldRow& row = field_row(ref.id);
    if (row.kind == ValueKind::list) return *row.read_byte(r, ref.index);
    if (row.kind == ValueKind::decimal) return decimal_value(row.read_text(r, ref.index), row.digits);
    return 0;
}

// The record changes only after the whole text has been accepted, so a refusal leaves the old
// value in place, and why is written only on a refusal. Just this one field is judged: rules
// across fields, such as the 100 shared by the active drops, are left to chk_pboxlength.
bool set_field_from_text(Record& r, FieldRef ref, const char* text, char* why, size_t why_size)
{
    // Writes the reason if there is room for one and returns false, so each refusal can be a
    // single return statement.
    auto refuse = [&](const char* reason) {
        if (why_size > 0) std::snprintf(why, why_size, "%s", reason);
        return false;
    };
    char reason[160];
    if (!field_exists(ref)) return refuse("no such field");
    if (text == nullptr) text = "";
    const FieldRow& row = field_row(ref.id);
    const size_t length = std::strlen(text);
    switch (row.kind) {
    case ValueKind::list: {
        // Trailing spaces are dropped from the given text and from the table's text alike, so
        // "public" matches the padded "PUBLIC ". Leading spaces still count.
        const size_t given = trimmed_length(text);
        for (uint32_t v = 0; v <= row.max; ++v) {
            const char* candidate = row.list_text(static_cast<uint8_t>(v));
            if (same_letters(candidate, trimmed_length(candidate), text, given)) {
                *row.byte(r, ref.index) = static_cast<uint8_t>(v);
                return true;
            }
        }
        char values[80];
        allowed_values(row, values, sizeof values);
        // The given text is cut to 40 characters so that it and up to 79 characters of allowed
        // values fit in reason together.
        std::snprintf(reason, sizeof reason, "\"%.40s\" is not %s", text, values);
        return refuse(reason);
    }
    case ValueKind::decimal: {
        digits_problem(row, text, length, is_decimal, reason, sizeof reason);
        if (reason[0] != '\0') return refuse(reason);
        // Copies the digits without a terminator. The length was found equal to row.digits above,
        // so the copy stays within the text and the NUL already behind the field is kept.
        std::memcpy(row.text(r, ref.index), text, row.digits);
        return true;
    }
    case ValueKind::hex: {
        // Letters in either case; the record keeps them in upper case.
        digits_problem(row, text, length, is_hex, reason, sizeof reason);
        if (reason[0] != '\0') return refuse(reason);
        char* field = row.text(r, ref.index);
        // Storing "4b" as "4B" matters beyond looks: the record check takes upper-case letters
        // only and would refuse the value otherwise.
        for (size_t i = 0; i < length; ++i) field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        return true;
    }
    }
    return refuse("no such field");
}

// Stops at the first bad value in every_field order and reports that one alone. When all values
// pass, bad and why are left as they were. A reason reads like "address 2 PN: 2097152 is above
// 2097151".
bool check_record_values(const Record& r, FieldRef& bad, char* why, size_t why_size)
{
    for (const FieldRef ref : every_field()) {
        char problem[120];
        value_problem(r, ref, problem, sizeof problem);
        if (problem[0] == '\0') continue;
        bad = ref;
        char name[48];
        if (why_size > 0) std::snprintf(why, why_size, "%s: %s", field_name_lower(ref, name, sizeof name), problem);
        return false;
    }
    return true;
}

namespace {

// The bits of image byte `offset` that instance s of row holds; 0 where it
// has no part in that byte.
uint8_t instance_bits(FieldRef ref, int offset)
{
    const FieldRow& row = field_row(ref.id);
    const int s = ref.index;
    // A field kept in the decoder arrays has no part in any image byte.
    if (row.offset < 0) return 0;
    const int first = field_offset(row, ref.index);
    if (offset < first || offset >= first + row.bytes) return 0;
    // Only packed fields own part of a byte. The message type of address 3 holds 0x01 << 2 = 0x04,
    // while a drop's length and its active flag have separate masks in one directory byte. Every
    // other codec claims all eight bits.
    return row.codec == Codec::image_bits ? static_cast<uint8_t>(row.mask << (row.mask_shift * s)) : 0xFF;
}

}  // namespace

// Collects the bits of all instances that touch the byte; a bit left at 0 belongs to no field. The
// four message types together give 0x01 | 0x02 | 0x04 | 0x08 = 0x0F for their byte.
uint8_t image_byte_owned_bits(int offset)
{
    uint8_t owned = 0;
    for (const FieldRef ref : every_field()) owned = static_cast<uint8_t>(owned | instance_bits(ref, offset));
    return owned;
}

// One shared bit is enough for a match, and the first instance in every_field order wins. When
// bits covers several fields, the later ones are not reported. With bits 0 nothing matches.
bool image_byte_field(int offset, uint8_t bits, FieldRef& out)
{
    for (const FieldRef ref : every_field()) {
        if ((instance_bits(ref, offset) & bits) == 0) continue;
        out = ref;
        return true;
    }
    return false;
}

bool array_element_field(int array, int element, FieldRef& out)
{
    // Arrays count from 1 here; 0 is refused because difference_reason uses it for the image.
    if (array < 1 || array > 3 || element < 0 || element >= ARRAY_SIZE) return false;
    if (array == 3) {
        if (element == ARR3_BAUDRATE) {
            out = FieldRef{FieldId::baudrate, 0};
            return true;
        }
        // The elements of a frame group are reported under one address's PN: index 0 for this
        // group and index 2 for the one below.
        if (element >= ARR3_FRAME_12 && element < ARR3_FRAME_12 + FRAME_BITS) {
            out = FieldRef{FieldId::pn, 0};
            return true;
        }
        if (element >= ARR3_FRAME_34 && element < ARR3_FRAME_34 + FRAME_BITS) {
            out = FieldRef{FieldId::pn, 2};
            return true;
        }
        return false;
    }
    // Arrays 1 and 2 hold two addresses each, one slot after the other. An element in the second
    // slot of array 2 gives (2 - 1) * 2 + 1 = 3, which is address 4.
    const int s = (array - 1) * 2 + element / ARR_ADDRESS_SLOT;
    const int in_slot = element % ARR_ADDRESS_SLOT;
    out = FieldRef{in_slot == ARR_OFF_BIT ? FieldId::pnenable : FieldId::pn, static_cast<uint8_t>(s)};
    return true;
}

// Explains one differing place: array 0 means the image, with index as a byte offset, and 1 to 3
// mean a decoder array, with index as an element. It returns false and leaves out alone when no
// field owns the place or the field's two values read the same.
bool difference_reason(const PagerContent& written, const PagerContent& read, int array, int index, char* out,
                       size_t size)
{
    FieldRef ref{};
    char place[32];
    if (array == 0) {
        if (index < 0 || index >= IMAGE_SIZE) return false;
        // Only the bits that differ choose the field, which matters in a shared byte: written 0x05
        // and read 0x01 differ in 0x04, so in the message type byte address 3 is named, not
        // address 1.
        const uint8_t bits = static_cast<uint8_t>(written.image[index] ^ read.image[index]);
        if (!image_byte_field(index, bits, ref)) return false;
        std::snprintf(place, sizeof place, "EEPROM byte 0x%02X", static_cast<unsigned>(index));
    } else {
        if (!array_element_field(array, index, ref)) return false;
        std::snprintf(place, sizeof place, "array %d element %d", array, index);
    }

    Record was;
    Record now;
    // Both contents are decoded whole, so the message can show the values as the operator knows
    // them instead of raw bits.
    decode(written.image, written.a1, written.a2, written.a3, was);
    decode(read.image, read.a1, read.a2, read.a3, now);
    const FieldRow& row = field_row(ref.id);
    char name[48];
    field_name_lower(ref, name, sizeof name);
    char a[48];
    char b[48];
    if (row.kind == ValueKind::hex) {
        // A message is read character by character: the one at this byte.
        const int character = index - field_offset(row, ref.index);
        // Two hex digits stand for one byte, so byte 3 of a title starts at digit 6 and is named
        // "character 4". index is an image offset here, because hex fields have no place in the
        // arrays.
        std::snprintf(a, sizeof a, "%.2s", row.read_text(was, ref.index) + 2 * character);
        std::snprintf(b, sizeof b, "%.2s", row.read_text(now, ref.index) + 2 * character);
        const size_t used = std::strlen(name);
        std::snprintf(name + used, sizeof name - used, " character %d", character + 1);
    } else {
        field_value_text(was, ref, a, sizeof a);
        field_value_text(now, ref, b, sizeof b);
    }
    // Different bits can still decode to the same text. A message with two equal values would
    // explain nothing, so the caller gets false instead.
    if (std::strcmp(a, b) == 0) return false;
    if (size > 0) std::snprintf(out, size, "%s: written %s, read %s (%s)", name, a, b, place);
    return true;
}

}  // namespace tvx
