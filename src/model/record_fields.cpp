// The table of the record's fields and what is read from it: names, value
// texts, setting from a text, the value check and which field owns a byte.
#include "model/record_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/decoder.h"
#include "model/maildrop.h"

namespace tvx {

namespace {

// Turns a value table into a plain function of one value, so tables of different widths can all be
// named in the same list_text column. A value past the table's last row comes back as value_text's
// run of '?', never as a read outside the table.
template <const auto& Table>
const char* text_of(uint8_t v)
{
    return value_text(Table, v);
}

// The largest value of a list, taken from the table itself, so a row added to a table raises the
// field's max with it. text_wri_format has 3 rows of 8 bytes: 24 / 8 - 1 = 2, which is INCRE2.
template <const auto& Table>
constexpr uint32_t last_of()
{
    return sizeof Table / sizeof Table[0] - 1;
}

// In page order, indexed by FieldId.
constexpr FieldRow FIELD_ROWS[FIELD_COUNT] = {
    // Page 1: the addresses.
    {.id = FieldId::pn, .label = "PN", .repeat = Repeat::address, .kind = ValueKind::decimal,
     .codec = Codec::address_bits, .array = 1, .element = ARR_ADDRESS_BITS, .digits = 7, .max = 2097151,
     .valid = ADDRESS_RANGES, .text = text_member([](auto& r, uint8_t s) { return r.address[s].pn; })},
    {.id = FieldId::msgtype, .label = "message type", .repeat = Repeat::address, .kind = ValueKind::list,
     .codec = Codec::image_bits, .offset = IMG_MSGTYPES, .mask = 0x01, .mask_shift = 1,
     .max = last_of<text_msgtype>(), .first_only = 0, .list_text = text_of<text_msgtype>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.address[s].msgtype; })},
    {.id = FieldId::pnenable, .label = "active", .repeat = Repeat::address, .kind = ValueKind::list,
     .codec = Codec::off_bit, .array = 1, .element = ARR_OFF_BIT, .max = last_of<text_pnenable>(),
     .list_text = text_of<text_pnenable>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.address[s].pnenable; })},
    {.id = FieldId::dispcalla, .label = "disp type A", .repeat = Repeat::address, .kind = ValueKind::list,
     .codec = Codec::option_byte, .offset = IMG_DISPTYPES + 0, .stride = DISPTYPE_BYTES,
     .max = last_of<text_disptype>(), .list_text = text_of<text_disptype>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.disptype[s].dispcalla; })},
    {.id = FieldId::dispcallb, .label = "disp type B", .repeat = Repeat::address, .kind = ValueKind::list,
     .codec = Codec::option_byte, .offset = IMG_DISPTYPES + 1, .stride = DISPTYPE_BYTES,
     .max = last_of<text_disptype>(), .list_text = text_of<text_disptype>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.disptype[s].dispcallb; })},
    {.id = FieldId::dispcallc, .label = "disp type C", .repeat = Repeat::address, .kind = ValueKind::list,
     .codec = Codec::option_byte, .offset = IMG_DISPTYPES + 2, .stride = DISPTYPE_BYTES,
     .max = last_of<text_disptype>(), .list_text = text_of<text_disptype>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.disptype[s].dispcallc; })},
    {.id = FieldId::dispcalld, .label = "disp type D", .repeat = Repeat::address, .kind = ValueKind::list,
     .codec = Codec::option_byte, .offset = IMG_DISPTYPES + 3, .stride = DISPTYPE_BYTES,
     .max = last_of<text_disptype>(), .list_text = text_of<text_disptype>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.disptype[s].dispcalld; })},
    // Page 1: the mail drops, and their titles, which no page shows.
    {.id = FieldId::drop_length, .label = "length", .repeat = Repeat::drop, .kind = ValueKind::decimal,
     .codec = Codec::image_bits, .offset = IMG_DIRECTORY, .stride = DIRECTORY_ENTRY, .mask = DROP_LENGTH_BITS,
     .digits = 2, .max = PBOX_LENGTH_MAX, .text = text_member([](auto& r, uint8_t s) { return r.pubbox[s].length; })},
    {.id = FieldId::drop_active, .label = "active", .repeat = Repeat::drop, .kind = ValueKind::list,
     .codec = Codec::image_bits, .offset = IMG_DIRECTORY, .stride = DIRECTORY_ENTRY, .mask = DROP_ACTIVE_BIT,
     .max = last_of<text_boxactive>(), .list_text = text_of<text_boxactive>,
     .byte = byte_member([](auto& r, uint8_t s) { return &r.pubbox[s].active; })},
    {.id = FieldId::drop_title, .label = "title", .repeat = Repeat::drop, .kind = ValueKind::hex,
     .codec = Codec::hex_text, .offset = IMG_TITLES, .bytes = TITLE_BYTES, .stride = TITLE_SLOT, .digits = 16,
     .text = text_member([](auto& r, uint8_t s) { return r.pubbox[s].title; })},
    // Page 2: the messages.
    {.id = FieldId::hellomsg1, .label = "Hello line 1", .kind = ValueKind::hex, .codec = Codec::hex_text,
     .offset = IMG_HELLO1, .bytes = 20, .digits = 40, .text = text_member([](auto& r, uint8_t) { return r.hellomsg1; })},
    // The last pager character of the second line (its last two digits) is
    // the pager's end mark: the editor leaves it as it is.
    {.id = FieldId::hellomsg2, .label = "Hello line 2", .kind = ValueKind::hex, .codec = Codec::hex_text,
     .offset = IMG_HELLO2, .bytes = 13, .digits = 26, .typed = 24,
     .text = text_member([](auto& r, uint8_t) { return r.hellomsg2; })},
    {.id = FieldId::progena, .label = "Radio prog enable", .kind = ValueKind::hex, .codec = Codec::hex_text,
     .offset = IMG_PROGENA, .bytes = 12, .digits = 24, .text = text_member([](auto& r, uint8_t) { return r.progena; })},
    {.id = FieldId::progdis, .label = "Radio prog disable", .kind = ValueKind::hex, .codec = Codec::hex_text,
     .offset = IMG_PROGDIS, .bytes = 12, .digits = 24, .text = text_member([](auto& r, uint8_t) { return r.progdis; })},
    // Page 2: the options, the left-hand column.
    {.id = FieldId::repeatalt, .label = "Repeat alert", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_REPEATALT, .max = last_of<text_repeatalt>(), .list_text = text_of<text_repeatalt>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.repeatalt; })},
    {.id = FieldId::dispformat, .label = "Display format", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_DISPFORMAT, .max = last_of<text_dispformat>(), .list_text = text_of<text_dispformat>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.dispformat; })},
    // The select key steps between NORMAL and INCRE1; INCRE2 comes only
    // from a file or a pager.
    {.id = FieldId::wri_format, .label = "Write format", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_WRI_FORMAT, .max = last_of<text_wri_format>(), .steps_to = 1,
     .list_text = text_of<text_wri_format>, .byte = byte_member([](auto& r, uint8_t) { return &r.wri_format; })},
    {.id = FieldId::subact, .label = "Sub active", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_SUBACT, .max = last_of<text_subact>(), .list_text = text_of<text_subact>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.subact; })},
    {.id = FieldId::subadr, .label = "Sub address", .kind = ValueKind::decimal, .codec = Codec::decimal_byte,
     .offset = IMG_SUBADR, .digits = 3, .max = 255, .text = text_member([](auto& r, uint8_t) { return r.subadr; })},
    {.id = FieldId::recallact, .label = "Recall active", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_RECALLACT, .max = last_of<text_recallact>(), .list_text = text_of<text_recallact>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.recallact; })},
    {.id = FieldId::recalltime, .label = "Recall time", .kind = ValueKind::list, .codec = Codec::recall_seconds,
     .offset = IMG_RECALL_SECONDS, .max = last_of<text_recalltime>(), .list_text = text_of<text_recalltime>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.recalltime; })},
    // Page 2: the options, the right-hand column.
    {.id = FieldId::alerttime, .label = "Alert time", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_ALERTTIME, .max = last_of<text_alerttime>(), .list_text = text_of<text_alerttime>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.alerttime; })},
    {.id = FieldId::contrast, .label = "Lcd contrast", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_CONTRAST, .max = last_of<text_contrast>(), .list_text = text_of<text_contrast>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.contrast; })},
    {.id = FieldId::dateformat, .label = "Date format", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_DATEFORMAT, .max = last_of<text_dateformat>(), .list_text = text_of<text_dateformat>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.dateformat; })},
    {.id = FieldId::baudrate, .label = "Baud rate", .kind = ValueKind::list, .codec = Codec::array_bit, .array = 3,
     .element = ARR3_BAUDRATE, .max = last_of<text_baudrate>(), .list_text = text_of<text_baudrate>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.baudrate; })},
    {.id = FieldId::range, .label = "Range indicator", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_RANGE, .max = last_of<text_range>(), .list_text = text_of<text_range>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.range; })},
    {.id = FieldId::numchar, .label = "Num char", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_NUMCHAR, .max = last_of<text_numchar>(), .list_text = text_of<text_numchar>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.numchar; })},
    {.id = FieldId::testaddract, .label = "Testaddr active", .kind = ValueKind::list, .codec = Codec::option_byte,
     .offset = IMG_TESTADDRACT, .max = last_of<text_testaddract>(), .list_text = text_of<text_testaddract>,
     .byte = byte_member([](auto& r, uint8_t) { return &r.testaddract; })},
};

// The image bytes no setting gives that the encoder writes all the same.
constexpr ConstantRow IMAGE_CONSTANTS[] = {
    {.kind = ConstantKind::reserved, .offset = IMG_RESERVED_64, .bytes = 2, .value = 0x00},
    {.kind = ConstantKind::reserved, .offset = IMG_RESERVED_74, .bytes = 2, .value = 0x00},
    {.kind = ConstantKind::fixed, .offset = IMG_MARKER, .bytes = 1, .value = IMG_MARKER_VALUE},
};

// field_row indexes the table by FieldId without a search, so a row out of place would silently
// hand one field's codec and member to another. Here that stops the build.
constexpr bool rows_in_id_order()
{
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (static_cast<int>(FIELD_ROWS[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_in_id_order(), "every row stands at its FieldId");

// How many instances a row stands for: 4 addresses, 12 mail drops, or 1. All loops over s and the
// size of EVERY_FIELD come from here, so a new kind of Repeat must be given its count in this
// expression.
constexpr int repeat_count(Repeat repeat)
{
    return repeat == Repeat::address ? 4 : repeat == Repeat::drop ? 12 : 1;
}
static_assert(repeat_count(Repeat::drop) == MOST_INSTANCES && repeat_count(Repeat::address) < MOST_INSTANCES);

// The encoder and the decoder index the image and the arrays by these rows
// without a check of their own: every instance must lie inside them, and a
// hexadecimal text must be two characters a byte.
constexpr bool rows_inside_their_buffers()
{
    for (const FieldRow& row : FIELD_ROWS) {
        // Index of the last instance, the one that reaches furthest into the image: 3 for an
        // address row, 11 for a drop row, 0 for a row that stands once.
        const int last = repeat_count(row.repeat) - 1;
        if (row.offset >= 0 && row.offset + last * row.stride + row.bytes > IMAGE_SIZE) return false;
        // A negative offset means the field has no image byte. It must then name one of the
        // decoder arrays 1 to 3.
        if (row.offset < 0 && (row.array < 1 || row.array > 3)) return false;
        // An address row may start one address slot further into its array, so that slot is added
        // before the bits are counted: ADDRESS_BITS for an address number, a single element for
        // the rest.
        if (row.offset < 0 && row.element + (row.repeat == Repeat::address ? ARR_ADDRESS_SLOT : 0) +
                                      (row.codec == Codec::address_bits ? ADDRESS_BITS : 1) > ARRAY_SIZE) {
            return false;
        }
        if (row.codec == Codec::hex_text && row.digits != 2 * row.bytes) return false;
        // Each instance's mask moves up by mask_shift and must still lie in one byte. For the
        // message type the mask 0x01 moves by 1 per address, so address 4 has 0x01 << 3 = 0x08.
        if (row.codec == Codec::image_bits && (row.mask << (row.mask_shift * last)) > 0xFF) return false;
        if (row.typed > row.digits || (row.kind == ValueKind::list && row.steps_to > row.max)) return false;
        // first_only is the one value the first instance may hold, and a negative one means there
        // is no such rule. It is read as a list value later, so it needs a list row and a value
        // inside that list.
        if (row.first_only >= 0 && (row.kind != ValueKind::list || static_cast<uint32_t>(row.first_only) > row.max)) {
            return false;
        }
    }
    return true;
}
static_assert(rows_inside_their_buffers(), "every field lies inside the image or its decoder array");

// A constant byte is no field's: the encoder writes it after the fields.
constexpr bool constants_beside_the_fields()
{
    for (const ConstantRow& c : IMAGE_CONSTANTS) {
        if (c.offset < 0 || c.offset + c.bytes > IMAGE_SIZE) return false;
        for (const FieldRow& row : FIELD_ROWS) {
            if (row.offset < 0) continue;
            // Each instance is tried on its own, because a stride wider than the field leaves gaps
            // between instances and a constant may lie in one.
            for (int s = 0; s < repeat_count(row.repeat); ++s) {
                const int first = row.offset + s * row.stride;
                // Two byte ranges overlap when each starts before the other ends. A field on bytes
                // 4-5 and a constant on 6-7: 4 < 8 holds but 6 < 6 does not, so they only touch
                // and both may stay.
                if (first < c.offset + c.bytes && c.offset < first + row.bytes) return false;
            }
        }
    }
    return true;
}
static_assert(constants_beside_the_fields(), "every constant byte lies in the image, on no field's byte");

// Adds up the instances at compile time to size the array below: 7 address rows x 4, 3 drop rows x
// 12 and 18 single rows give 28 + 36 + 18 = 82.
constexpr int instance_count()
{
    int n = 0;
    for (const FieldRow& row : FIELD_ROWS) n += repeat_count(row.repeat);
    return n;
}

// Lists the instances row by row, and within a row by index: PN of addresses 1 to 4, then the
// message type of addresses 1 to 4, and so on. The lookups and checks that walk this list stop at
// the first hit, so this order decides which field they name.
constexpr std::array<FieldRef, instance_count()> every_instance()
{
    std::array<FieldRef, instance_count()> all{};
    int k = 0;
    for (const FieldRow& row : FIELD_ROWS) {
        for (int s = 0; s < repeat_count(row.repeat); ++s) all[k++] = FieldRef{row.id, static_cast<uint8_t>(s)};
    }
    return all;
}

// Built at compile time and kept for the whole run, so the span every_field returns stays valid
// for any caller.
constexpr auto EVERY_FIELD = every_instance();

// The most digits of a hexadecimal field: hello line 1's.
constexpr size_t MOST_HEX_DIGITS = 40;

// set_field_from_text sizes its local buffers by MOST_HEX_DIGITS, so a longer hexadecimal field
// must raise that constant first or it would not fit them.
constexpr bool hex_fields_fit()
{
    for (const FieldRow& row : FIELD_ROWS) {
        if (row.kind == ValueKind::hex && row.digits > MOST_HEX_DIGITS) return false;
    }
    return true;
}
static_assert(hex_fields_fit(), "no hexadecimal field has more digits than MOST_HEX_DIGITS");

// The first an characters of a and bn of b the same but for the case of letters.
bool same_letters(const char* a, size_t an, const char* b, size_t bn)
{
    if (an != bn) return false;
    for (size_t i = 0; i < an; ++i) {
        // The casts are needed because tolower takes the value of an unsigned char: a plain char
        // above 0x7F may be negative, which it does not accept.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Length of a text without its trailing spaces.
size_t trimmed_length(const char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

// Copies a table text without its padding, cut to what out can hold and always terminated. With a
// size of 0 there is no room even for the terminator, so nothing is written.
void copy_trimmed(const char* text, char* out, size_t size)
{
    if (size == 0) return;
    std::snprintf(out, size, "%.*s", static_cast<int>(trimmed_length(text)), text);
}

// What a list value must be: "one of NORMAL, INCRE1, INCRE2", or for a
// long list "between 00 and 15"; in out.
void allowed_values(const FieldRow& row, char* out, size_t size)
{
    // The longest text of the value tables has 9 characters, so 16 bytes hold any of them with the
    // terminator.
    char first[16];
    char last[16];
    copy_trimmed(row.list_text(0), first, sizeof first);
    copy_trimmed(row.list_text(static_cast<uint8_t>(row.max)), last, sizeof last);
    // Lists of up to six values are spelled out, so the recall time (max 5) reads "one of 30, 60,
    // 90, 120, 150, 180". The contrast, with max 15, is given by its two ends.
    if (row.max > 5) {
        std::snprintf(out, size, "between %s and %s", first, last);
        return;
    }
    // snprintf returns the length it wanted, which may be more than was written. The loop
    // therefore tests used < size before it takes size - used, which would otherwise wrap round to
    // a huge unsigned number.
    size_t used = static_cast<size_t>(std::snprintf(out, size, "one of %s", first));
    for (uint32_t v = 1; v <= row.max && used < size; ++v) {
        char text[16];
        copy_trimmed(row.list_text(static_cast<uint8_t>(v)), text, sizeof text);
        const int n = std::snprintf(out + used, size - used, ", %s", text);
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
}

bool is_decimal(char c) { return c >= '0' && c <= '9'; }
// The record's own text is held to upper-case digits by this test. A text given from outside is
// tested with is_hex, which takes both cases, and is raised to upper case before it is stored.
bool is_upper_hex(char c) { return is_decimal(c) || (c >= 'A' && c <= 'F'); }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Why the n characters of text are no value of a decimal or hexadecimal
// field, or "" when they are one: exactly the field's number of characters,
// each one `is_digit` takes, and for a decimal field no more than its
// largest value. The record's own text and a text to set it from are held to
// the same rule, so a value that can be set is one the check lets through.
void digits_problem(const FieldRow& row, const char* text, size_t n, bool (*is_digit)(char), char* why, size_t size)
{
    // An empty why is the result "no problem": callers look at its first character, so it is
    // cleared before anything else. The buffer must have room for at least one character.
    why[0] = '\0';
    const bool decimal = row.kind == ValueKind::decimal;
    // The count is tested first, and a wrong count skips the loop. Too few, too many and a foreign
    // character all end in the same message.
    bool digits = n == row.digits;
    for (size_t i = 0; i < n && digits; ++i) digits = is_digit(text[i]);
    // A text given far too long is shown only as far as it tells.
    const int shown = static_cast<int>(n < 50 ? n : 50);
    if (!digits) {
        std::snprintf(why, size, "\"%.*s\" is not %u %s digits", shown, text, unsigned{row.digits},
                      decimal ? "decimal" : "hexadecimal");
        return;
    }
    // The value is computed only once the text is known to be digits. A sub-address of "256" gives
    // "256 is above 255". For an address number only the largest value is tested here; its valid
    // ranges are tested by value_encodes.
    if (decimal && decimal_value(text, row.digits) > row.max) {
        std::snprintf(why, size, "%.*s is above %u", shown, text, unsigned(row.max));
    }
}

// "address 1" or "mail drop 1": what the first instance of a repeated row is.
const char* first_instance_name(const FieldRow& row, char* out, size_t size)
{
    // The choice is between a drop and an address, so it suits a repeated row. The row that sets
    // first_only in the table, the message type, repeats by address.
    std::snprintf(out, size, "%s", row.repeat == Repeat::drop ? "mail drop 1" : "address 1");
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text from `begin` to `end` without blanks at either end.
void trim_blanks(const char*& begin, const char*& end)
{
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
}

// A text without any of its blanks, letters in lower case, in out; false
// when it does not fit (no value of a list is that long).
bool squeezed(const char* begin, const char* end, char* out, size_t size)
{
    // Blanks go and letters are lowered on both sides of a comparison, so "in range", "InRange"
    // and the padded table text "IN RANGE " all become "inrange".
    size_t n = 0;
    for (const char* c = begin; c < end; ++c) {
        if (is_blank(*c)) continue;
        // One place is kept for the terminator: a buffer of 32 takes 31 characters. On false the
        // buffer holds characters without a terminator, so the caller must not read it as a text.
        if (n + 1 >= size) return false;
        out[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    out[n] = '\0';
    return true;
}

bool all_decimal(const char* text)
{
    // An empty text is no number. Without this test the loop below would pass it as one.
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (!is_decimal(*text)) return false;
    }
    return true;
}

// A list whose every text is a number ("00" to "15", "30" to "180") is a
// numbered list; its width is that of its numbers when all have one (2 for
// the contrast), else 0.
bool numbered_list(const FieldRow& row, size_t& width)
{
    // The width is settled while the texts are walked, and SIZE_MAX stands for "the widths differ"
    // until the end.
    width = 0;
    for (uint32_t v = 0; v <= row.max; ++v) {
        char text[16];
        copy_trimmed(row.list_text(static_cast<uint8_t>(v)), text, sizeof text);
        if (!all_decimal(text)) return false;
        const size_t n = std::strlen(text);
        // Once two widths differ, SIZE_MAX stays, since no text is that long. The recall time goes
        // 2, 2, 2 for 30, 60, 90, then "120" has 3 and the mark stays to the end, so its width
        // becomes 0. The contrast keeps 2 throughout.
        width = v == 0 || n == width ? n : SIZE_MAX;
    }
    if (width == SIZE_MAX) width = 0;
    return true;
}

// The last digit is kept even when it is a zero, so "00" becomes "0" and not an empty text.
const char* without_leading_zeros(const char* digits)
{
    while (digits[0] == '0' && digits[1] != '\0') ++digits;
    return digits;
}

// The list value a text names, or -1; `form` is set when the text is not
// even of the list's form (a numbered list of fixed width given fewer
// digits or no number).
int list_value_of(const FieldRow& row, const char* begin, const char* end, bool& form_wrong, size_t& width)
{
    form_wrong = false;
    char given[32];
    // A text that did not fit has no terminator, so its first character is replaced by one no list
    // text contains. all_decimal and strcmp both stop at that character, and strlen is not reached
    // because number is false.
    if (!squeezed(begin, end, given, sizeof given)) given[0] = '\x01';   // matches nothing
    const bool numbered = numbered_list(row, width);
    const bool number = all_decimal(given);
    // For the contrast, width 2, "7" is refused here for its form, while "007" is long enough and
    // is compared as a number below, giving 7. The recall time has width 0 and skips this test, so
    // "45" is simply not found and the caller lists the values.
    if (numbered && width > 0 && (!number || std::strlen(given) < width)) {
        form_wrong = true;
        return -1;
    }
    for (uint32_t v = 0; v <= row.max; ++v) {
        const char* text = row.list_text(static_cast<uint8_t>(v));
        char candidate[32];
        squeezed(text, text + std::strlen(text), candidate, sizeof candidate);
        // Two numbers are compared without their leading zeros, so "030" names the recall time 30.
        // Other texts must be the same after squeezing, so "512bps" finds "512 bps".
        const bool same = numbered && number ? std::strcmp(without_leading_zeros(candidate), without_leading_zeros(given)) == 0
                                             : std::strcmp(candidate, given) == 0;
        if (same) return static_cast<int>(v);
    }
    return -1;
}

// The pager character codes of a quoted text ("WELCOME", \" \\ \xNN) into
// codes; their count, or -1 with `why` set.
int quoted_codes(const char* begin, const char* end, uint8_t* codes, int room, char* why, size_t size)
{
    // begin stands on the opening quote, which the caller has seen, so reading starts one past it.
    const char* c = begin + 1;
    int n = 0;
    // Characters without a code are collected instead of ending the walk at the first one, so one
    // message can name several of them.
    char unknown[80] = "";
    size_t unknown_used = 0;
    int unknown_count = 0;
    for (; c < end && *c != '"'; ++c) {
        int code = static_cast<unsigned char>(*c);
        const char* from = c;
        if (*c == '\\') {
            // Stepping onto the escaped character here means the loop's own step passes it, so an
            // escaped quote does not end the text.
            if (c + 1 < end && (c[1] == '"' || c[1] == '\\')) {
                code = static_cast<unsigned char>(*++c);
            } else if (c + 3 < end && c[1] == 'x' && is_hex(c[2]) && is_hex(c[3])) {
                const char pair[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(c[2]))),
                                      static_cast<char>(std::toupper(static_cast<unsigned char>(c[3])))};
                // The first digit counts sixteen times the second: \x4b is raised to "4B", which
                // gives 4 * 16 + 11 = 75. This is how a code outside the printable characters 0x20
                // to 0x7E can be given.
                code = (is_decimal(pair[0]) ? pair[0] - '0' : pair[0] - 'A' + 10) * 16 +
                       (is_decimal(pair[1]) ? pair[1] - '0' : pair[1] - 'A' + 10);
                // Leaves c on the second hex digit; the loop moves on from there.
                c += 3;
            } else {
                // Shows the backslash with the character after it, or alone when it is the last
                // character of the text.
                std::snprintf(why, size, "\"%.*s\" is no escape of a quoted text (\\\" \\\\ or \\xNN)",
                              static_cast<int>(c + 2 <= end ? 2 : 1), c);
                return -1;
            }
        } else if (code < 0x20 || code > 0x7E) {
            // A character of more than one byte (UTF-8) is named whole.
            const char* last = c;
            // In UTF-8 a first byte of a longer character is 0xC0 or above and the bytes that
            // follow have the form 10xxxxxx. The bytes C3 A9 are taken together, so the message
            // shows one character and not two broken halves.
            if (code >= 0xC0) {
                while (last + 1 < end && (static_cast<unsigned char>(last[1]) & 0xC0) == 0x80) ++last;
            }
            char name[16];
            // Control characters and 0x7F have no visible form, so they are named by number.
            if (code < 0x20 || code == 0x7F) {
                std::snprintf(name, sizeof name, "0x%02X", static_cast<unsigned>(code));
            } else {
                std::snprintf(name, sizeof name, "\"%.*s\"", static_cast<int>(last - from + 1), from);
            }
            // The 3 is room for ", " and the terminator. A name that no longer fits is left out of
            // the list but still counted below.
            if (unknown_used + std::strlen(name) + 3 < sizeof unknown) {
                unknown_used += static_cast<size_t>(std::snprintf(unknown + unknown_used, sizeof unknown - unknown_used,
                                                                  "%s%s", unknown_count > 0 ? ", " : "", name));
            }
            ++unknown_count;
            // Continues after the last byte of the character. No code is stored and n does not
            // move, which is of no matter, since a text with such a character is refused as a
            // whole.
            c = last;
            continue;
        }
        // Counting goes on past the room while storing stops, so the message can say how many
        // characters were given without a write beyond codes.
        if (n < room) codes[n] = static_cast<uint8_t>(code);
        ++n;
    }
    if (unknown_count > 0) {
        std::snprintf(why, size, "%s %s no pager character code (give a code as \\xNN)", unknown,
                      unknown_count == 1 ? "has" : "have");
        return -1;
    }
    // The loop ends either on the closing quote or at the end of the text. The end means that no
    // closing quote came.
    if (c >= end) {
        std::snprintf(why, size, "the quoted text has no closing quote");
        return -1;
    }
    // The closing quote must be the last character, as blanks after it were trimmed by the caller.
    // For "AB"CD the message shows CD, up to 40 characters of it.
    if (c + 1 != end) {
        std::snprintf(why, size, "\"%.*s\" follows the closing quote", static_cast<int>(std::min<ptrdiff_t>(end - c - 1, 40)),
                      c + 1);
        return -1;
    }
    if (n > room) {
        std::snprintf(why, size, "%d characters, more than the field's %d", n, room);
        return -1;
    }
    return n;
}

// Why an instance's value is outside its list or range, or "" when it is within.
void value_problem(const Record& r, FieldRef ref, char* why, size_t size)
{
    const FieldRow& row = field_row(ref.id);
    why[0] = '\0';
    switch (row.kind) {
    case ValueKind::list: {
        const uint8_t v = *row.byte(r, ref.index);
        // A value can be in the list and still not be allowed for this instance: message type 1 on
        // address 1 gives "PUBLIC, but address 1 is always PRIVATE". This is tested before the
        // plain range test, which would let it through.
        if (v <= row.max && !field_value_allowed(ref, v)) {
            char text[16];
            copy_trimmed(row.list_text(v), text, sizeof text);
            char rule[48];
            held_value_rule(ref, rule, sizeof rule);
            std::snprintf(why, size, "%s, but %s", text, rule);
            return;
        }
        if (v <= row.max) return;
        char values[80];
        allowed_values(row, values, sizeof values);
        // The number itself is shown because a value outside the list has no text of its own: 255
        // in an on/off field reads "255 is not one of INACTIVE, ACTIVE".
        std::snprintf(why, size, "%u is not %s", static_cast<unsigned>(v), values);
        return;
    }
    // The field's own digit count is passed as the length, so the text is not measured. A text
    // that is too short has its terminator among those characters, and a terminator is no digit,
    // so it is refused.
    case ValueKind::decimal: digits_problem(row, row.text(r, ref.index), row.digits, is_decimal, why, size); return;
    // The record holds the upper-case letters a text is set to.
    case ValueKind::hex: digits_problem(row, row.text(r, ref.index), row.digits, is_upper_hex, why, size); return;
    }
}

}  // namespace

// No range check here: id must be one of the table's. Callers that get a FieldRef from outside ask
// field_exists first.
const FieldRow& field_row(FieldId id) { return FIELD_ROWS[static_cast<int>(id)]; }

int field_instances(FieldId id) { return repeat_count(field_row(id).repeat); }

std::span<const FieldRef> every_field() { return EVERY_FIELD; }

bool field_exists(FieldRef ref)
{
    // The id is tested before the index, because field_instances already reads the table with that
    // id.
    return static_cast<int>(ref.id) < FIELD_COUNT && ref.index < field_instances(ref.id);
}

// The index counts from 0 and the name from 1, so index 2 of the PN row is "Address 3 PN". A
// reference that names no field gives "?", and with a size of 0 out is left as it was.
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

// For use inside a sentence. Only the first letter is lowered, so "Address 3 PN" becomes "address
// 3 PN". find_field ignores case and takes either form.
const char* field_name_lower(FieldRef ref, char* out, size_t size)
{
    field_name(ref, out, size);
    if (size > 0) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

// Builds the name of each instance with field_name and compares it, so whatever field_name gives
// for an existing field can be read back. The whole name must match, blanks included, and out is
// left untouched when nothing is found.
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

// The text shown for a value, without judging it: a list value without a row reads as '?'
// characters, and damaged digits are shown as they stand. An unknown field gives an empty text.
const char* field_value_text(const Record& r, FieldRef ref, char* out, size_t size)
{
    if (size == 0) return out;
    out[0] = '\0';
    if (!field_exists(ref)) return out;
    const FieldRow& row = field_row(ref.id);
    if (row.kind == ValueKind::list) {
        copy_trimmed(row.list_text(*row.byte(r, ref.index)), out, size);
    } else {
        std::snprintf(out, size, "%.*s", int{row.digits}, row.text(r, ref.index));
    }
    return out;
}

// A list gives its index and not the number in its text: recall time "60" is 1. Hexadecimal fields
// and unknown references give 0, so a 0 alone does not tell that the field exists.
uint32_t field_number(const Record& r, FieldRef ref)
{
    if (!field_exists(ref)) return 0;
    const FieldRow& row = field_row(ref.id);
    if (row.kind == ValueKind::list) return *row.byte(r, ref.index);
    if (row.kind == ValueKind::decimal) return decimal_value(row.text(r, ref.index), row.digits);
    return 0;
}

bool field_value_allowed(FieldRef ref, uint32_t v)
{
    if (!field_exists(ref)) return false;
    const FieldRow& row = field_row(ref.id);
    if (v > row.max) return false;
    // With first_only 0 on the message type, address 1 (index 0) may only be 0, while index 1 to 3
    // pass with either value. A negative first_only ends the test at its first part.
    return row.first_only < 0 || ref.index != 0 || v == static_cast<uint32_t>(row.first_only);
}

// True only for the first instance of a row with a first_only, with that value's text in out. In
// the other cases out is emptied, so an old text does not stay in it.
bool field_held_value(FieldRef ref, char* out, size_t size)
{
    if (size > 0) out[0] = '\0';
    if (!field_exists(ref)) return false;
    const FieldRow& row = field_row(ref.id);
    if (row.first_only < 0 || ref.index != 0) return false;
    copy_trimmed(row.list_text(static_cast<uint8_t>(row.first_only)), out, size);
    return true;
}

// Gives "address 1 is always PRIVATE" for the message type of address 1, and an empty text where
// nothing is held. It returns out so that the call can stand directly among the arguments of a
// snprintf.
const char* held_value_rule(FieldRef ref, char* out, size_t size)
{
    char held[16];
    if (!field_held_value(ref, held, sizeof held)) {
        if (size > 0) out[0] = '\0';
        return out;
    }
    char owner[16];
    std::snprintf(out, size, "%s is always %s", first_instance_name(field_row(ref.id), owner, sizeof owner), held);
    return out;
}

// True means a refusal, the opposite sense of check_record_values. bad and why are set only then,
// and the first such field in table order is the one named.
bool held_value_refusal(const Record& r, FieldRef& bad, char* why, size_t size)
{
    for (const FieldRef ref : every_field()) {
        const FieldRow& row = field_row(ref.id);
        if (row.kind != ValueKind::list || row.first_only < 0 || ref.index != 0) continue;
        const uint8_t v = *row.byte(r, ref.index);
        // A value outside the list is the value check's to name.
        if (v > row.max || field_value_allowed(ref, v)) continue;
        bad = ref;
        char name[48];
        char rule[48];
        std::snprintf(why, size, "%s: %s", field_name(ref, name, sizeof name), held_value_rule(ref, rule, sizeof rule));
        return true;
    }
    return false;
}

// Each test comes before the first write to the field, so a refused text leaves the record as it
// was. On success why is not touched; only the return value tells the two apart.
bool set_field_from_text(Record& r, FieldRef ref, const char* text, char* why, size_t why_size)
{
    // Returns false itself, so a branch can refuse in one statement. The reason is first built in
    // a local buffer because the caller may pass a why_size of 0.
    auto refuse = [&](const char* reason) {
        if (why_size > 0) std::snprintf(why, why_size, "%s", reason);
        return false;
    };
    char reason[160];
    if (!field_exists(ref)) return refuse("no such field");
    // A missing text is treated as an empty one, which no kind of field accepts: it matches no
    // list text and has no digits.
    if (text == nullptr) text = "";
    const FieldRow& row = field_row(ref.id);
    const char* begin = text;
    const char* end = text + std::strlen(text);
    trim_blanks(begin, end);
    const size_t length = static_cast<size_t>(end - begin);
    // A text given far too long is shown only as far as it tells.
    const int shown = static_cast<int>(length < 40 ? length : 40);
    switch (row.kind) {
    case ValueKind::list: {
        bool form_wrong = false;
        size_t width = 0;
        const int v = list_value_of(row, begin, end, form_wrong, width);
        if (form_wrong) {
            std::snprintf(reason, sizeof reason, "\"%.*s\" is not %zu decimal digits", shown, begin, width);
            return refuse(reason);
        }
        if (v < 0) {
            char values[80];
            allowed_values(row, values, sizeof values);
            std::snprintf(reason, sizeof reason, "\"%.*s\" is not %s", shown, begin, values);
            return refuse(reason);
        }
        // The list knows the value but this instance may not take it: setting address 1 to PUBLIC
        // stops here, with the rule as the reason.
        if (!field_value_allowed(ref, static_cast<uint32_t>(v))) return refuse(held_value_rule(ref, reason, sizeof reason));
        *row.byte(r, ref.index) = static_cast<uint8_t>(v);
        return true;
    }
    case ValueKind::decimal: {
        // Leading zeros beyond the field's digits are no part of the number.
        const char* number = begin;
        while (static_cast<size_t>(end - number) > row.digits && *number == '0') ++number;
        // A text of another form is shown as it was given.
        if (static_cast<size_t>(end - number) != row.digits) number = begin;
        // For the three-digit sub-address, "0012" loses one zero and is stored as "012". "12" is
        // too short and is refused as given, not filled up. "0300" becomes "300" and is refused as
        // above 255.
        digits_problem(row, number, static_cast<size_t>(end - number), is_decimal, reason, sizeof reason);
        if (reason[0] != '\0') return refuse(reason);
        // Writes the digits only; the terminator that already follows them in the record stays.
        std::memcpy(row.text(r, ref.index), number, row.digits);
        return true;
    }
    case ValueKind::hex: {
        char* field = row.text(r, ref.index);
        // A quote is no hexadecimal digit, so the first character alone decides whether characters
        // or digits were given.
        if (length > 0 && *begin == '"') {
            uint8_t codes[MOST_HEX_DIGITS / 2];
            const int room = row.digits / 2;
            const int n = quoted_codes(begin, end, codes, room, reason, sizeof reason);
            if (n < 0) return refuse(reason);
            // Padded with spaces as far as the editor types the field.
            const int padded = (row.typed != 0 ? row.typed : row.digits) / 2;
            static constexpr char HEX[] = "0123456789ABCDEF";
            for (int i = 0; i < room; ++i) {
                if (i >= n && i >= padded) break;
                const uint8_t code = i < n ? codes[i] : uint8_t{' '};
                // The high four bits come first: 'H', code 0x48, is stored as "48".
                field[2 * i] = HEX[code >> 4];
                field[2 * i + 1] = HEX[code & 0x0F];
            }
            return true;
        }
        // Letters in either case, blanks between the digits; the record keeps them in upper case.
        char digits[MOST_HEX_DIGITS + 1];
        size_t n = 0;
        // Stops after one digit more than the longest field has. That extra digit fits the
        // buffer's 41 places and is enough to tell that the text is too long.
        for (const char* c = begin; c < end && n <= MOST_HEX_DIGITS; ++c) {
            if (!is_blank(*c)) digits[n++] = *c;
        }
        // A text that is too long is passed as it was given, with its full length, so the count
        // test fails and the message shows the operator's own text. digits has no terminator,
        // which is why its length goes along.
        digits_problem(row, n <= MOST_HEX_DIGITS ? digits : begin, n <= MOST_HEX_DIGITS ? n : length, is_hex, reason,
                       sizeof reason);
        if (reason[0] != '\0') return refuse(reason);
        for (size_t i = 0; i < n; ++i) field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(digits[i])));
        return true;
    }
    }
    return refuse("no such field");
}

// Names the first field in table order whose value does not hold and stops there. bad and why are
// set only on false. A drop length of ":0" gives: mail drop 1 length: ":0" is not 2 decimal
// digits.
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
    if (row.offset < 0) return 0;
    const int first = field_offset(row, ref.index);
    if (offset < first || offset >= first + row.bytes) return 0;
    // Most fields own their bytes whole. The message types share one by bits: for address 3, index
    // 2, the mask 0x01 moves up two places to 0x04.
    return row.codec == Codec::image_bits ? static_cast<uint8_t>(row.mask << (row.mask_shift * s)) : 0xFF;
}

// Whether instance ref holds element `element` of decoder array `array`. A
// pair's frame is held by both its addresses; the first in table order is
// the pair's first.
bool instance_has_element(FieldRef ref, int array, int element)
{
    const FieldRow& row = field_row(ref.id);
    const int s = ref.index;
    // Half open: the element at first + count belongs to the next field.
    auto within = [&](int a, int first, int count) { return array == a && element >= first && element < first + count; };
    switch (row.codec) {
    case Codec::address_bits:
        // An address number is kept in two places, its own bits in the array of its address and
        // its frame bits in array 3, so a hit in either one counts.
        return within(address_array(s), address_element(s, row.element), ADDRESS_BITS) ||
               within(3, address_frame_element(s), FRAME_BITS);
    case Codec::off_bit: return within(address_array(s), address_element(s, row.element), 1);
    case Codec::array_bit: return within(row.array, row.element, 1);
    // These codecs keep their value in image bytes, where instance_bits finds them, so they hold
    // no array element.
    case Codec::hex_text:
    case Codec::option_byte:
    case Codec::decimal_byte:
    case Codec::recall_seconds:
    case Codec::image_bits: return false;
    }
    return false;
}

}  // namespace

std::span<const ConstantRow> image_constants() { return IMAGE_CONSTANTS; }

// A null result means that no constant covers this byte. As constants and fields share no byte, a
// byte found here is never one image_byte_field can name.
const ConstantRow* image_constant_at(int offset)
{
    for (const ConstantRow& c : IMAGE_CONSTANTS) {
        if (offset >= c.offset && offset < c.offset + c.bytes) return &c;
    }
    return nullptr;
}

bool value_encodes(const FieldRow& row, uint32_t v)
{
    // A row with ranges is tested against those alone, both ends included, and one without them
    // against its max. Unlike field_value_allowed, this knows nothing of the value held for a
    // first instance.
    if (row.valid.empty()) return v <= row.max;
    for (const ValueRange& range : row.valid) {
        if (v >= range.low && v <= range.high) return true;
    }
    return false;
}

uint8_t image_byte_owned_bits(int offset)
{
    // Collects the bits of all instances; those left at 0 belong to no setting. The four message
    // types alone add 0x01, 0x02, 0x04 and 0x08, together 0x0F.
    uint8_t owned = 0;
    for (const FieldRef ref : every_field()) owned = static_cast<uint8_t>(owned | instance_bits(ref, offset));
    return owned;
}

// One shared bit is enough for a match. When bits covers several fields, only the first in table
// order is given, and out stays as it was when there is none.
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
    for (const FieldRef ref : every_field()) {
        if (!instance_has_element(ref, array, element)) continue;
        out = ref;
        return true;
    }
    return false;
}

// Explains a difference in the operator's terms. array 0 means the image and index a byte of it; 1
// to 3 mean a decoder array and index an element. False means that no field can be named, or that
// the field reads the same on both sides; out is then not written.
bool difference_reason(const PagerContent& written, const PagerContent& read, int array, int index, char* out,
                       size_t size)
{
    FieldRef ref{};
    char place[32];
    if (array == 0) {
        if (index < 0 || index >= IMAGE_SIZE) return false;
        // Keeps just the bits that differ, so a shared byte leads to the right field: 0x0F written
        // and 0x0B read leave 0x04, the message type of address 3. Equal bytes leave 0, which
        // matches no field.
        const uint8_t bits = static_cast<uint8_t>(written.image[index] ^ read.image[index]);
        if (!image_byte_field(index, bits, ref)) return false;
        std::snprintf(place, sizeof place, "EEPROM byte 0x%02X", static_cast<unsigned>(index));
    } else {
        if (!array_element_field(array, index, ref)) return false;
        std::snprintf(place, sizeof place, "array %d element %d", array, index);
    }

    // Both sides are decoded in full, since one value may come from several places, as an address
    // number does from its own bits and its frame.
    Record was;
    Record now;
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
        std::snprintf(a, sizeof a, "%.2s", row.text(was, ref.index) + 2 * character);
        std::snprintf(b, sizeof b, "%.2s", row.text(now, ref.index) + 2 * character);
        const size_t used = std::strlen(name);
        std::snprintf(name + used, sizeof name - used, " character %d", character + 1);
    } else {
        field_value_text(was, ref, a, sizeof a);
        field_value_text(now, ref, b, sizeof b);
    }
    // Differing bits may still decode to the same text, and a message with twice the same value
    // would explain nothing.
    if (std::strcmp(a, b) == 0) return false;
    if (size > 0) std::snprintf(out, size, "%s: written %s, read %s (%s)", name, a, b, place);
    return true;
}

}  // namespace tvx
