// The field table of both editor pages and the map from a position to its cell.
#include "screen/fields.h"

#include "model/record.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr FieldGroup NO_FIELD{};

// Indexed by mode. Up and Down of NO_GROUP are worked out by navigation from
// the place (between the address rows and the drop rows, and from the hello
// message into the column last visited).
constexpr FieldGroup FIELD_TABLE[FIELD_GROUPS] = {
    // Page 1: one row per address field, four addresses 16 columns apart.
    /* FIELD_PN */ {.page = 1, .place = Place::address, .col = 17, .row = 5, .down = FIELD_MSGTYPE, .field = FieldId::pn},
    /* FIELD_MSGTYPE */ {.page = 1, .place = Place::address, .col = 17, .row = 6, .up = FIELD_PN, .down = FIELD_PNENABLE,
        .field = FieldId::msgtype},
    /* FIELD_PNENABLE */ {.page = 1, .place = Place::address, .col = 17, .row = 7, .up = FIELD_MSGTYPE,
        .down = FIELD_DISPTYPE_A, .field = FieldId::pnenable},
    /* FIELD_DISPTYPE_A */ {.page = 1, .place = Place::address, .col = 17, .row = 8, .up = FIELD_PNENABLE,
        .down = FIELD_DISPTYPE_B, .field = FieldId::dispcalla},
    /* FIELD_DISPTYPE_B */ {.page = 1, .place = Place::address, .col = 17, .row = 9, .up = FIELD_DISPTYPE_A,
        .down = FIELD_DISPTYPE_C, .field = FieldId::dispcallb},
    /* FIELD_DISPTYPE_C */ {.page = 1, .place = Place::address, .col = 17, .row = 10, .up = FIELD_DISPTYPE_B,
        .down = FIELD_DISPTYPE_D, .field = FieldId::dispcallc},
    /* FIELD_DISPTYPE_D */ {.page = 1, .place = Place::address, .col = 17, .row = 11, .up = FIELD_DISPTYPE_C,
        .field = FieldId::dispcalld},
    /* 7 */ NO_FIELD,
    // Page 1: the mail drops, three to a row.
    /* FIELD_DROP_LENGTH */ {.page = 1, .place = Place::drop, .col = 17, .row = 13, .down = FIELD_DROP_ACTIVE,
        .field = FieldId::drop_length},
    /* FIELD_DROP_ACTIVE */ {.page = 1, .place = Place::drop, .col = 17, .row = 14, .up = FIELD_DROP_LENGTH,
        .field = FieldId::drop_active},
    // Page 2: the messages.
    /* FIELD_HELLO1 */ {.page = 2, .place = Place::single, .col = 23, .row = 4, .up = FIELD_RECALLTIME,
        .field = FieldId::hellomsg1},
    /* FIELD_HELLO2 */ {.page = 2, .place = Place::single, .col = 23, .row = 5, .up = FIELD_HELLO1,
        .down = FIELD_PROGENA, .field = FieldId::hellomsg2},
    /* FIELD_PROGENA */ {.page = 2, .place = Place::single, .col = 23, .row = 7, .up = FIELD_HELLO2,
        .down = FIELD_PROGDIS, .field = FieldId::progena},
    /* FIELD_PROGDIS */ {.page = 2, .place = Place::single, .col = 23, .row = 8, .up = FIELD_PROGENA,
        .down = FIELD_REPEATALT, .field = FieldId::progdis},
    /* 14 */ NO_FIELD,
    // Page 2: the left-hand column of options, each beside one of the right-hand column.
    /* FIELD_REPEATALT */ {.page = 2, .place = Place::single, .col = 23, .row = 11, .up = FIELD_PROGDIS,
        .down = FIELD_DISPFORMAT, .side = FIELD_CONTRAST, .field = FieldId::repeatalt},
    /* FIELD_DISPFORMAT */ {.page = 2, .place = Place::single, .col = 23, .row = 12, .up = FIELD_REPEATALT,
        .down = FIELD_WRI_FORMAT, .side = FIELD_DATEFORMAT, .field = FieldId::dispformat},
    /* FIELD_WRI_FORMAT */ {.page = 2, .place = Place::single, .col = 23, .row = 13, .up = FIELD_DISPFORMAT,
        .down = FIELD_SUBACT, .side = FIELD_BAUDRATE, .field = FieldId::wri_format},
    /* FIELD_SUBACT */ {.page = 2, .place = Place::single, .col = 23, .row = 14, .up = FIELD_WRI_FORMAT,
        .down = FIELD_SUBADR, .side = FIELD_RANGE, .field = FieldId::subact},
    /* FIELD_SUBADR */ {.page = 2, .place = Place::single, .col = 23, .row = 15, .up = FIELD_SUBACT,
        .down = FIELD_RECALLACT, .side = FIELD_NUMCHAR, .field = FieldId::subadr},
    /* FIELD_RECALLACT */ {.page = 2, .place = Place::single, .col = 23, .row = 16, .up = FIELD_SUBADR,
        .down = FIELD_RECALLTIME, .side = FIELD_TESTADDRACT, .field = FieldId::recallact},
    /* FIELD_RECALLTIME */ {.page = 2, .place = Place::single, .col = 23, .row = 17, .up = FIELD_RECALLACT,
        .down = FIELD_HELLO1, .side = FIELD_TESTADDRACT, .field = FieldId::recalltime},
    // Page 2: the right-hand column.
    /* FIELD_ALERTTIME */ {.page = 2, .place = Place::single, .col = 60, .row = 10, .up = FIELD_PROGDIS,
        .down = FIELD_CONTRAST, .side = FIELD_REPEATALT, .field = FieldId::alerttime},
    /* FIELD_CONTRAST */ {.page = 2, .place = Place::single, .col = 60, .row = 11, .up = FIELD_ALERTTIME,
        .down = FIELD_DATEFORMAT, .side = FIELD_REPEATALT, .field = FieldId::contrast},
    /* FIELD_DATEFORMAT */ {.page = 2, .place = Place::single, .col = 60, .row = 12, .up = FIELD_CONTRAST,
        .down = FIELD_BAUDRATE, .side = FIELD_DISPFORMAT, .field = FieldId::dateformat},
    /* FIELD_BAUDRATE */ {.page = 2, .place = Place::single, .col = 60, .row = 13, .up = FIELD_DATEFORMAT,
        .down = FIELD_RANGE, .side = FIELD_WRI_FORMAT, .field = FieldId::baudrate},
    /* FIELD_RANGE */ {.page = 2, .place = Place::single, .col = 60, .row = 14, .up = FIELD_BAUDRATE,
        .down = FIELD_NUMCHAR, .side = FIELD_SUBACT, .field = FieldId::range},
    /* FIELD_NUMCHAR */ {.page = 2, .place = Place::single, .col = 60, .row = 15, .up = FIELD_RANGE,
        .down = FIELD_TESTADDRACT, .side = FIELD_SUBADR, .field = FieldId::numchar},
    /* FIELD_TESTADDRACT */ {.page = 2, .place = Place::single, .col = 60, .row = 16, .up = FIELD_NUMCHAR,
        .down = FIELD_HELLO1, .side = FIELD_RECALLACT, .field = FieldId::testaddract},
    /* FIELD_LOCKED */ NO_FIELD,
};

// Each group edits the record field of the same name, and the groups stand
// in the record table's page order.
constexpr bool groups_in_field_order()
{
    int last = -1;
    for (const FieldGroup& g : FIELD_TABLE) {
        if (g.place == Place::none) continue;
        if (static_cast<int>(g.field) <= last) return false;
        last = static_cast<int>(g.field);
    }
    return true;
}
static_assert(groups_in_field_order(), "the editor's groups follow the record's field table");

}  // namespace

Kind group_kind(const FieldGroup& g)
{
    if (g.place == Place::none) return Kind::none;
    switch (field_row(g.field).kind) {
    case ValueKind::list: return Kind::list;
    case ValueKind::decimal: return Kind::decimal;
    case ValueKind::hex: return Kind::hex;
    }
    return Kind::none;
}

uint8_t group_count(const FieldGroup& g)
{
    return g.place == Place::none ? 0 : static_cast<uint8_t>(field_instances(g.field));
}

uint8_t group_last(const FieldGroup& g)
{
    if (g.place == Place::none) return 0;
    const FieldRow& row = field_row(g.field);
    if (row.kind == ValueKind::list) return static_cast<uint8_t>(row.steps_to != 0 ? row.steps_to : row.max);
    return static_cast<uint8_t>((row.typed != 0 ? row.typed : row.digits) - 1);
}

uint8_t group_width(const FieldGroup& g)
{
    return g.place == Place::none || field_row(g.field).kind == ValueKind::list ? 0 : field_row(g.field).digits;
}

uint8_t group_colour(const FieldGroup& g)
{
    switch (group_kind(g)) {
    case Kind::none: return 0;
    case Kind::list: return COLOUR_LIST;
    case Kind::decimal:
    case Kind::hex: return COLOUR_TYPED;
    }
    return 0;
}

uint8_t& group_value(const FieldGroup& g, uint8_t s) { return *field_row(g.field).byte(record, s); }

const char* group_value_text(const FieldGroup& g, uint8_t v) { return field_row(g.field).list_text(v); }

char* group_text(const FieldGroup& g, uint8_t s) { return field_row(g.field).text(record, s); }

uint8_t field_group_of(FieldId id)
{
    for (uint8_t m = 0; m < FIELD_GROUPS; ++m) {
        if (FIELD_TABLE[m].place != Place::none && FIELD_TABLE[m].field == id) return m;
    }
    return NO_GROUP;
}

const FieldGroup* field_group(uint8_t m)
{
    return m < FIELD_GROUPS ? &FIELD_TABLE[m] : nullptr;
}

ScreenPos field_position(uint8_t m, uint8_t s, uint8_t d)
{
    const FieldGroup* g = field_group(m);
    // A page-2 field is one of its kind; submode does not select it.
    if (g == nullptr || (g->place != Place::single && s >= group_count(*g))) return {false, 0, 0};
    const int typed = group_kind(*g) == Kind::list ? 0 : d;
    switch (g->place) {
    case Place::address: return {true, g->col + 16 * s + typed, g->row};
    case Place::drop: return {true, g->col + 19 * (s % 3) + typed, g->row + 2 * (s / 3)};
    case Place::single: return {true, g->col + typed, g->row};
    case Place::none: break;
    }
    return {false, 0, 0};
}

}  // namespace tvx
