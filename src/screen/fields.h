// The editor's fields as data: every field group (the editor's mode), where
// its fields stand, what kind of value they hold, their neighbours, and the
// pure map from an editor position to a screen cell.
#pragma once

#include <cstdint>

#include "model/record_fields.h"

namespace tvx {

// Field groups, the values of mode. Page 1 is below FIELD_HELLO1.
inline constexpr uint8_t FIELD_PN = 0;            // the four address numbers
inline constexpr uint8_t FIELD_MSGTYPE = 1;
inline constexpr uint8_t FIELD_PNENABLE = 2;
inline constexpr uint8_t FIELD_DISPTYPE_A = 3;
inline constexpr uint8_t FIELD_DISPTYPE_B = 4;
inline constexpr uint8_t FIELD_DISPTYPE_C = 5;
inline constexpr uint8_t FIELD_DISPTYPE_D = 6;
inline constexpr uint8_t FIELD_DROP_LENGTH = 8;   // the twelve mail drop lengths
inline constexpr uint8_t FIELD_DROP_ACTIVE = 9;
inline constexpr uint8_t FIELD_HELLO1 = 10;       // first group of page 2
inline constexpr uint8_t FIELD_HELLO2 = 11;
inline constexpr uint8_t FIELD_PROGENA = 12;
inline constexpr uint8_t FIELD_PROGDIS = 13;
inline constexpr uint8_t FIELD_REPEATALT = 15;    // top of the left-hand list column
inline constexpr uint8_t FIELD_DISPFORMAT = 16;
inline constexpr uint8_t FIELD_WRI_FORMAT = 17;
inline constexpr uint8_t FIELD_SUBACT = 18;
inline constexpr uint8_t FIELD_SUBADR = 19;
inline constexpr uint8_t FIELD_RECALLACT = 20;
inline constexpr uint8_t FIELD_RECALLTIME = 21;   // bottom of the left-hand column
inline constexpr uint8_t FIELD_ALERTTIME = 22;    // top of the right-hand list column
inline constexpr uint8_t FIELD_CONTRAST = 23;
inline constexpr uint8_t FIELD_DATEFORMAT = 24;
inline constexpr uint8_t FIELD_BAUDRATE = 25;
inline constexpr uint8_t FIELD_RANGE = 26;
inline constexpr uint8_t FIELD_NUMCHAR = 27;
inline constexpr uint8_t FIELD_TESTADDRACT = 28;  // bottom of the right-hand column
inline constexpr uint8_t FIELD_LOCKED = 29;       // page 2 in an incrementing format: no field
inline constexpr uint8_t FIELD_GROUPS = 30;       // groups 7, 14 and 29 have no field

inline constexpr uint8_t NO_GROUP = 0xFF;         // a move the group's place rule works out

// How the fields of a group are placed on the screen.
enum class Place : uint8_t {
    none,          // no field
    address,       // one per address, 16 columns apart on `row`
    drop,          // one per mail drop, three to a row 19 columns apart, rows two apart from `row`
    single,        // one field at `col`, `row`
};

// What a field holds and how keys change it.
enum class Kind : uint8_t {
    none,
    list,          // a value stepped by the select key, 0..last
    decimal,       // typed decimal digits at positions 0..last
    hex,           // typed hexadecimal digits at positions 0..last
};

// One field group: where its fields stand and where the arrows lead from
// them. What its fields hold, how many there are and how wide they are is
// the record field's row; the functions below read it.
struct FieldGroup {
    uint8_t page = 0;                      // 1 or 2; 0 for a group with no field
    Place place = Place::none;
    uint8_t col = 0, row = 0;              // the cell of the first field's digit 0
    uint8_t up = NO_GROUP, down = NO_GROUP;   // the group Up and Down lead to, or NO_GROUP
    uint8_t side = NO_GROUP;               // page-2 lists: the group beside it, else NO_GROUP
    FieldId field = FieldId::pn;           // the record field the group edits (none for Place::none)
};

// What the fields of a group hold; Kind::none for a group with no field.
Kind group_kind(const FieldGroup& g);
// The fields in the group: 4 addresses, 12 drops or 1; 0 for none.
uint8_t group_count(const FieldGroup& g);
// A list group's last value the select key steps to; a typed group's last digit position.
uint8_t group_last(const FieldGroup& g);
// The characters painted of a typed group's text.
uint8_t group_width(const FieldGroup& g);
// The colour code a group's values are painted in.
uint8_t group_colour(const FieldGroup& g);
// The record's value of field s of a list group.
uint8_t& group_value(const FieldGroup& g, uint8_t s);
// The text of value v of a list group, padded as it is painted.
const char* group_value_text(const FieldGroup& g, uint8_t v);
// The record's characters of field s of a typed group.
char* group_text(const FieldGroup& g, uint8_t s);

// The group that edits a record field, or NO_GROUP for a field no page
// shows (the mail drop titles).
uint8_t field_group_of(FieldId id);

// The group of mode m, or nullptr past the last group.
const FieldGroup* field_group(uint8_t m);

// A screen cell; valid is false where a position has no field.
struct ScreenPos {
    bool valid;
    int col, row;
};

// Where the editor position (m, s, d) stands on the screen. List fields
// ignore d, page-2 fields ignore s; an address or drop index past the
// group's count has no cell.
ScreenPos field_position(uint8_t m, uint8_t s, uint8_t d);

}  // namespace tvx
