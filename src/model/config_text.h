// Configurations as text: the 370 bytes of a configuration file as
// "Label: value" lines, one per field of the record's field table, in page
// order, and back. The text holds the whole file: bytes that the fields
// above do not give (a pager's own bytes in the title slots, anything a
// foreign or damaged file holds) are listed on one "Other bytes" line, so
// file to text to file gives the same 370 bytes and file to text to file to
// text the same text. A text may list only some fields; the others take the
// defaults, and the file is then what F3 saves of that record.
//
// A line's value is read as a person types it (set_field_from_text): list
// texts in any case and spacing, numbers with leading zeros, and messages
// and titles also as quoted text ("WELCOME"). The text form writes each
// value one way only: messages and titles in hexadecimal, their quoted text
// after them as a comment, which reads back as the same digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cable/buffers.h"
#include "model/config_image.h"
#include "model/record.h"

namespace tvx {

// Room for any text the program writes; a longer text is refused, not cut.
inline constexpr size_t CONFIG_TEXT_MAX = 32768;

// The label of the line that holds the bytes the fields do not give.
inline constexpr const char* OTHER_BYTES_LABEL = "Other bytes";

// Why a text or a --set was refused: the line (1-based; 0 for a --set) and the reason.
struct TextRefusal {
    int line = 0;
    char reason[200] = "";
};

// True when `bytes` are a configuration text rather than a binary file: no
// control character but tab, line feed and carriage return (a binary
// configuration always has some: its arrays hold 0 and 1 bytes), and the
// first line that is not blank a comment or a "Label:" line, so that other
// text (a log, a list) is not mistaken for one.
bool is_config_text(const uint8_t* bytes, size_t count);
// True when `bytes` hold no control character but tab, line feed and
// carriage return: text of some kind, a configuration text or not.
bool has_only_text_characters(const uint8_t* bytes, size_t count);

// For bytes that would be a configuration text but for a byte no text holds
// (a NUL, a DEL, another control character): true with `refusal` naming the
// first such byte, its line and its column ("a NUL byte (0x00) at column 7:
// a configuration text holds printable characters only"). False for bytes
// that are no configuration text otherwise (a binary file, another text).
bool stray_control_byte(const uint8_t* bytes, size_t count, TextRefusal& refusal);

// The text form of `file` into `out`, NUL-terminated; its length, or 0
// when `size` is too small for it.
size_t config_to_text(const ConfigBytes& file, char* out, size_t size);

// The file `text` stands for: the defaults, then every field given, then the
// other bytes given. False with `refusal` set, and `file` untouched, on an
// unknown label, a value its field refuses, a field or the other bytes
// given twice, or other bytes that would change a field given.
bool config_from_text(const char* text, size_t length, ConfigBytes& file, TextRefusal& refusal);

// `text` (a configuration text) brought up to `file`, for saving a text
// back: every setting line takes the value the file holds, and everything
// else of the text stays (comments, order, settings left out); settings it
// leaves out that now differ from their defaults are added at its end, and
// the other bytes follow the file. Into `out`; its length, or 0 when no such
// text stands for `file` (a value with no text): then the whole text form.
size_t update_config_text(const char* text, size_t length, const ConfigBytes& file, char* out, size_t size);

// Applies one "LABEL=VALUE" to `file` with the checks of a text line: the
// bytes the encoder then writes differently take its new values, every
// other byte stays as the file has it. False with `refusal` set, `file`
// untouched, when the label or the value is refused.
bool set_config_field(const char* assignment, ConfigBytes& file, TextRefusal& refusal);

// The differences between two files in the words of the text form: one line
// "Label: A -> B" per field that differs, in page order, then one
// "Other bytes: ..." line when the bytes the fields do not give differ.
// Written into `out` (NUL-terminated, cut at `size`); the number of lines.
int config_differences(const ConfigBytes& a, const ConfigBytes& b, char* out, size_t size);

// The record a file decodes to, as F4 would leave it (over the defaults).
void decode_config(const ConfigBytes& file, Record& out);
// The file F3 would save of `r`: encoded, then the fixed bits of array 3, so
// the carried bits are 0; bytes the encoder does not write are 0.
void encode_config(const Record& r, ConfigBytes& out);

}  // namespace tvx
