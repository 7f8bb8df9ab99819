// The field table of both editor pages and the map from a position to its cell.
#include "screen/fields.h"

#include "model/record.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr uint8_t N = NO_GROUP;

constexpr FieldGroup none_group()
{
    return {0, 0, Place::none, 0, 0, Kind::none, 0, 0, 0, N, N, N, FieldId::pn};
}

constexpr FieldGroup address_list(uint8_t row, uint8_t up, uint8_t down, FieldId field)
{
    return {1, 4, Place::address, 17, row, Kind::list, 1, 0, COLOUR_LIST, up, down, N, field};
}

constexpr FieldGroup page2_typed(uint8_t row, Kind kind, uint8_t last, uint8_t width, uint8_t up, uint8_t down,
                                 FieldId field)
{
    return {2, 1, Place::single, 23, row, kind, last, width, COLOUR_TYPED, up, down, N, field};
}

constexpr FieldGroup page2_list(uint8_t col, uint8_t row, uint8_t last, uint8_t up, uint8_t down, uint8_t side,
                                FieldId field)
{
    return {2, 1, Place::single, col, row, Kind::list, last, 0, COLOUR_LIST, up, down, side, field};
}

// Indexed by mode. Up and Down of NO_GROUP are worked out by navigation from
// the place (between the address rows and the drop rows, and from the hello
// message into the column last visited).
constexpr FieldGroup FIELD_TABLE[FIELD_GROUPS] = {
    /* 0 */ {1, 4, Place::address, 17, 5, Kind::decimal, 6, 7, COLOUR_TYPED, N, FIELD_MSGTYPE, N, FieldId::pn},
    /* 1 */ address_list(6, FIELD_PN, FIELD_PNENABLE, FieldId::msgtype),
    /* 2 */ address_list(7, FIELD_MSGTYPE, FIELD_DISPTYPE_A, FieldId::pnenable),
    /* 3 */ address_list(8, FIELD_PNENABLE, FIELD_DISPTYPE_B, FieldId::dispcalla),
    /* 4 */ address_list(9, FIELD_DISPTYPE_A, FIELD_DISPTYPE_C, FieldId::dispcallb),
    /* 5 */ address_list(10, FIELD_DISPTYPE_B, FIELD_DISPTYPE_D, FieldId::dispcallc),
    /* 6 */ address_list(11, FIELD_DISPTYPE_C, N, FieldId::dispcalld),
    /* 7 */ none_group(),
    /* 8 */ {1, 12, Place::drop, 17, 13, Kind::decimal, 1, 2, COLOUR_TYPED, N, FIELD_DROP_ACTIVE, N, FieldId::drop_length},
    /* 9 */ {1, 12, Place::drop, 17, 14, Kind::list, 1, 0, COLOUR_LIST, FIELD_DROP_LENGTH, N, N, FieldId::drop_active},
    /* 10 */ page2_typed(4, Kind::hex, 39, 40, FIELD_RECALLTIME, N, FieldId::hellomsg1),
    // The last pager character of the second line (its last two digits) stays as it is.
    /* 11 */ page2_typed(5, Kind::hex, 23, 26, FIELD_HELLO1, FIELD_PROGENA, FieldId::hellomsg2),
    /* 12 */ page2_typed(7, Kind::hex, 23, 24, FIELD_HELLO2, FIELD_PROGDIS, FieldId::progena),
    /* 13 */ page2_typed(8, Kind::hex, 23, 24, FIELD_PROGENA, FIELD_REPEATALT, FieldId::progdis),
    /* 14 */ none_group(),
    /* 15 */ page2_list(23, 11, 1, FIELD_PROGDIS, 16, 23, FieldId::repeatalt),
    /* 16 */ page2_list(23, 12, 1, 15, 17, 24, FieldId::dispformat),
    /* 17 */ page2_list(23, 13, 1, 16, 18, 25, FieldId::wri_format),
    /* 18 */ page2_list(23, 14, 1, 17, 19, 26, FieldId::subact),
    /* 19 */ {2, 1, Place::single, 23, 15, Kind::decimal, 2, 3, COLOUR_TYPED, 18, 20, 27, FieldId::subadr},
    /* 20 */ page2_list(23, 16, 1, 19, 21, 28, FieldId::recallact),
    /* 21 */ page2_list(23, 17, 5, 20, FIELD_HELLO1, 28, FieldId::recalltime),
    /* 22 */ page2_list(60, 10, 2, FIELD_PROGDIS, 23, 15, FieldId::alerttime),
    /* 23 */ page2_list(60, 11, 15, 22, 24, 15, FieldId::contrast),
    /* 24 */ page2_list(60, 12, 1, 23, 25, 16, FieldId::dateformat),
    /* 25 */ page2_list(60, 13, 1, 24, 26, 17, FieldId::baudrate),
    /* 26 */ page2_list(60, 14, 1, 25, 27, 18, FieldId::range),
    /* 27 */ page2_list(60, 15, 1, 26, 28, 19, FieldId::numchar),
    /* 28 */ page2_list(60, 16, 1, 27, FIELD_HELLO1, 20, FieldId::testaddract),
    /* 29 */ none_group(),
};

// Each group edits the record field of the same name, and the groups stand
// in the record table's page order.
constexpr bool groups_in_field_order()
{
    int last = -1;
    for (const FieldGroup& g : FIELD_TABLE) {
        if (g.kind == Kind::none) continue;
        if (static_cast<int>(g.field) <= last) return false;
        last = static_cast<int>(g.field);
    }
    return true;
}
static_assert(groups_in_field_order(), "the editor's groups follow the record's field table");

}  // namespace

uint8_t& group_value(const FieldGroup& g, uint8_t s) { return *field_row(g.field).byte(record, s); }

const char* group_value_text(const FieldGroup& g, uint8_t v) { return field_row(g.field).list_text(v); }

char* group_text(const FieldGroup& g, uint8_t s) { return field_row(g.field).text(record, s); }

const FieldGroup* field_group(uint8_t m)
{
    return m < FIELD_GROUPS ? &FIELD_TABLE[m] : nullptr;
}

ScreenPos field_position(uint8_t m, uint8_t s, uint8_t d)
{
    const FieldGroup* g = field_group(m);
    // A page-2 field is one of its kind; submode does not select it.
    if (g == nullptr || (g->place != Place::single && s >= g->count)) return {false, 0, 0};
    const int typed = g->kind == Kind::list ? 0 : d;
    switch (g->place) {
    case Place::address: return {true, g->col + 16 * s + typed, g->row};
    case Place::drop: return {true, g->col + 19 * (s % 3) + typed, g->row + 2 * (s / 3)};
    case Place::single: return {true, g->col + typed, g->row};
    case Place::none: break;
    }
    return {false, 0, 0};
}

}  // namespace tvx
