// The record's fields described once: for each field (or repeated field) its
// member of the record, its place in the pager image or the decoder arrays
// and how it is coded there, its value list or range, and the name the
// operator knows it by. The encoder, the decoder, the value check, failure
// reasons, --show and the text form all read this table; the screen's field
// table refers to its rows by FieldId and keeps only where they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "model/image.h"
#include "model/record.h"

namespace tvx {

// Every field of the record, in page order (page 1 row by row, the titles
// the page does not show, then page 2).
enum class FieldId : uint8_t {
    pn,
    msgtype,
    pnenable,
    dispcalla,
    dispcallb,
    dispcallc,
    dispcalld,
    drop_length,
    drop_active,
    drop_title,
    hellomsg1,
    hellomsg2,
    progena,
    progdis,
    repeatalt,
    dispformat,
    wri_format,
    subact,
    subadr,
    recallact,
    recalltime,
    alerttime,
    contrast,
    dateformat,
    baudrate,
    range,
    numchar,
    testaddract,
};
inline constexpr int FIELD_COUNT = 28;

// How many instances a field has.
enum class Repeat : uint8_t {
    once,      // one field
    address,   // one per address, index 0-3
    drop,      // one per mail drop, index 0-11
};

// The most instances a field has: a mail drop field's.
inline constexpr int MOST_INSTANCES = 12;

// What the value is, as the operator reads and writes it.
enum class ValueKind : uint8_t {
    list,      // a byte whose value picks one of the field's value texts
    decimal,   // decimal digits
    hex,       // hexadecimal digits, two per pager character
};

// How the field is stored in the image or the arrays.
enum class Codec : uint8_t {
    hex_text,        // `bytes` image bytes from `offset`, each from two hex characters, high nibble first
    option_byte,     // the image byte at `offset` holds the value
    decimal_byte,    // the image byte at `offset` holds the value of the digits
    recall_seconds,  // the image byte at `offset` holds (value + 1) x 30
    image_bits,      // the bits `mask` of the image byte at `offset` hold the value
    address_bits,    // the address: its address bits in array 1 or 2 from `element`, its frame in array 3
    off_bit,         // the array element `element` of array 1 or 2 is 1 when the value is 0
    array_bit,       // the element `element` of array `array` holds the value
};

// The member of a record a row edits, in a form to change it and one to
// read it, both from one generic lambda (see byte_member and text_member).
template <class T>
struct MemberAccess {
    T* (*change)(Record& r, uint8_t s) = nullptr;
    const T* (*read)(const Record& r, uint8_t s) = nullptr;
    T* operator()(Record& r, uint8_t s) const { return change(r, s); }
    const T* operator()(const Record& r, uint8_t s) const { return read(r, s); }
};

// A list field's byte, a decimal or hex field's characters, of instance s.
template <class Access>
constexpr MemberAccess<uint8_t> byte_member(Access)
{
    return {Access{}, Access{}};
}
template <class Access>
constexpr MemberAccess<char> text_member(Access)
{
    return {Access{}, Access{}};
}

// The values from low to high, both included.
struct ValueRange {
    uint32_t low;
    uint32_t high;
};

// The numbers a pager answers to: below 8, the idle and synchronisation
// codewords' address bits, and all ones are no pager addresses. The address
// row holds them; the encoder's check and the editor's message read them.
inline constexpr ValueRange ADDRESS_RANGES[] = {{8, 2007663}, {2007672, 2045055}, {2045064, 2097143}};

// One row of the table. A row names only what its field needs; every other
// member keeps its default.
struct FieldRow {
    FieldId id;
    const char* label;     // the operator's name, after "Address N " or "Mail drop N "
    Repeat repeat = Repeat::once;
    ValueKind kind;
    Codec codec;
    int16_t offset = -1;   // image byte of instance 0, or -1 (the arrays)
    uint8_t bytes = 1;     // image codecs: the image bytes of one instance
    uint8_t stride = 0;    // image bytes from one instance to the next
    uint8_t mask = 0;      // image_bits: the bits of instance 0
    uint8_t mask_shift = 0;   // image_bits: how far the next instance's bits lie to the left
    uint8_t array = 0;     // array codecs: the array (1-3) of instance 0
    uint8_t element = 0;   // array codecs: the element of instance 0 in its address slot
    uint8_t digits = 0;    // decimal, hex: the characters of the value in the record
    uint8_t typed = 0;     // decimal, hex: the characters the editor lets the operator type, 0 all
    uint32_t max = 0;      // list: the last value of the list; decimal: the largest value
    uint8_t steps_to = 0;  // list: the last value the editor's select key steps to, 0 the list's last
    int8_t first_only = -1;   // list: the one value instance 0 may hold, -1 for any
    const char* (*list_text)(uint8_t v) = nullptr;   // list: the text of value v, padded as painted
    std::span<const ValueRange> valid = {};          // decimal: the values that encode, empty for 0..max
    // The member of instance s in a record: list fields have the byte,
    // decimal and hex fields the text.
    MemberAccess<uint8_t> byte = {};
    MemberAccess<char> text = {};
};

// Image bytes that hold no setting but that the encoder writes all the
// same: reserved bytes kept at a value, and fixed ones such as the marker
// by which a read or a file is known for a configuration. No field owns them.
enum class ConstantKind : uint8_t {
    reserved,
    fixed,
};

struct ConstantRow {
    ConstantKind kind;
    int16_t offset;
    uint8_t bytes;
    uint8_t value;
};

// One instance of a field: its row and the address (0-3) or drop (0-11) it
// belongs to; 0 for a field of its own.
struct FieldRef {
    FieldId id;
    uint8_t index;
    bool operator==(const FieldRef&) const = default;
};

// The row of a field.
const FieldRow& field_row(FieldId id);
// The instances of a field: 4, 12 or 1.
int field_instances(FieldId id);
// Every instance of every field, in table order: the order the encoder,
// the decoder, the value check and the name search go through them.
std::span<const FieldRef> every_field();
// The reserved and fixed bytes of the image, in image order.
std::span<const ConstantRow> image_constants();
// The constant row an image byte belongs to, or nullptr.
const ConstantRow* image_constant_at(int offset);
// Whether v is one of the values a decimal row encodes (its valid ranges,
// or 0..max when it has none).
bool value_encodes(const FieldRow& row, uint32_t v);
// The first image byte of an instance whose row places it in the image.
inline int field_offset(const FieldRow& row, uint8_t index) { return row.offset + index * row.stride; }
// Whether ref names an instance the record has.
bool field_exists(FieldRef ref);

// The operator's name of an instance ("Address 2 PN", "Mail drop 7 length",
// "Write format") in out; a reason starts it in lower case ("write format").
// Returns out.
const char* field_name(FieldRef ref, char* out, size_t size);
const char* field_name_lower(FieldRef ref, char* out, size_t size);
// The instance whose name is `label`, letters in either case, spaces as the
// name has them; false if no field has that name.
bool find_field(const char* label, FieldRef& out);

// The value of an instance as text, as the editor shows it: a list value's
// text without its padding ("NORMAL", "12times", "60"), or the record's
// characters of a decimal or hexadecimal field. A list value with no text
// (only a damaged image or file gives one) reads as the editor's '?'s.
// Returns out.
const char* field_value_text(const Record& r, FieldRef ref, char* out, size_t size);
// The list value of an instance (the byte), or for a decimal field the value
// of its characters, each by its low four bits as the encoder reads them.
uint32_t field_number(const Record& r, FieldRef ref);

// Sets an instance from a text written as field_value_text writes it, or
// as a person types it. Blanks around the text do not count. A list text
// is taken with or without its spaces, letters in either case ("12 times",
// "12TIMES"), a number of a numbered list with leading zeros ("007", "060").
// A decimal field takes its number of digits, more only as leading zeros. A
// hexadecimal field takes exactly its digits, letters in either case,
// blanks between them allowed, or, in double quotes, the characters they
// code: printable ASCII, \" \\ and \xNN for a code of its own; a shorter
// text is padded with spaces as far as the editor types the field, and the
// rest (hello line 2's end mark) stays. On a refusal the record is
// unchanged and `why` says why: for a text of the wrong form what the form
// is ("\"9\" is not 2 decimal digits"), for a well-formed value the values
// it may take ("\"INCRE3\" is not one of NORMAL, INCRE1, INCRE2", "2400000 is
// above 2097151", "address 1 is always PRIVATE").
bool set_field_from_text(Record& r, FieldRef ref, const char* text, char* why, size_t why_size);

// Whether list value v is one that instance ref may hold: within its list,
// and where its row allows the first instance only one value, that one.
bool field_value_allowed(FieldRef ref, uint32_t v);
// The text of the one value an instance may hold ("PRIVATE" for address
// 1's message type) into `out`; false (and `out` empty) when it may hold any of its list.
bool field_held_value(FieldRef ref, char* out, size_t size);

// The one wording of the rule that holds an instance to one value of its
// list, "address 1 is always PRIVATE", into `out` (returned); "" when it may
// hold any. A text's line, a --set and a file's byte are refused by it alike.
const char* held_value_rule(FieldRef ref, char* out, size_t size);
// The first instance of `r` that holds a value of its list it may not hold
// (address 1 PUBLIC, as only a foreign or damaged file has it): true, `bad`
// naming it and `why` as a text's line is refused, "Address 1 message type:
// address 1 is always PRIVATE"; false when there is none.
bool held_value_refusal(const Record& r, FieldRef& bad, char* why, size_t size);

// Checks every field against its value list or range, in table order. On
// the first field that fails: false, `bad` names it and `why` reads for
// example "write format: 9 is not one of NORMAL, INCRE1, INCRE2".
bool check_record_values(const Record& r, FieldRef& bad, char* why, size_t why_size);

// The field an image byte belongs to, for the bits in `bits` (the first
// instance in table order whose bits meet them); false for a byte that no
// field owns (reserved bytes, the marker, the start numbers, the active
// list and its count, which the encoder works out from the fields).
bool image_byte_field(int offset, uint8_t bits, FieldRef& out);
// The bits of an image byte that fields own (0x00 for a byte no field owns).
uint8_t image_byte_owned_bits(int offset);
// The field a decoder array element (array 1-3) belongs to; false for the
// fixed and carried elements. A pair's frame belongs to the pair's first address.
bool array_element_field(int array, int element, FieldRef& out);

// A pager's whole content: its image and its three decoder arrays.
struct PagerContent {
    Image image{};
    DecoderArray a1{};
    DecoderArray a2{};
    DecoderArray a3{};
};

// Why `written` and `read` differ at one place, naming the field it belongs
// to and both values as the operator reads them: `array` 0 for the image
// byte `index`, else element `index` of array 1-3. For example
// "write format: written NORMAL, read INCRE1 (EEPROM byte 0x43)", or for a
// message or title its character there, "hello line 1 character 6: written
// 20, read 21 (EEPROM byte 0x05)". False, and out untouched, where no field
// owns the place or both values read the same.
bool difference_reason(const PagerContent& written, const PagerContent& read, int array, int index, char* out,
                       size_t size);

}  // namespace tvx
