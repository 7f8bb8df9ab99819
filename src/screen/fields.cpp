// The field table of both editor pages and the map from a position to its cell.
#include "screen/fields.h"

#include "model/record.h"
#include "screen/paint.h"

namespace tvx {

namespace {

template <const auto& Table>
const char* text_of(uint8_t v)
{
    return value_text(Table, v);
}

constexpr uint8_t N = NO_GROUP;

constexpr FieldGroup none_group()
{
    return {0, 0, Place::none, 0, 0, Kind::none, 0, 0, 0, N, N, N, nullptr, nullptr, nullptr};
}

constexpr FieldGroup address_list(uint8_t row, uint8_t up, uint8_t down, uint8_t& (*value)(uint8_t),
                                  const char* (*texts)(uint8_t))
{
    return {1, 4, Place::address, 17, row, Kind::list, 1, 0, COLOUR_LIST, up, down, N, value, texts, nullptr};
}

constexpr FieldGroup page2_typed(uint8_t row, Kind kind, uint8_t last, uint8_t width, uint8_t up, uint8_t down,
                                 char* (*text)(uint8_t))
{
    return {2, 1, Place::single, 23, row, kind, last, width, COLOUR_TYPED, up, down, N, nullptr, nullptr, text};
}

constexpr FieldGroup page2_list(uint8_t col, uint8_t row, uint8_t last, uint8_t up, uint8_t down, uint8_t side,
                                uint8_t& (*value)(uint8_t), const char* (*texts)(uint8_t))
{
    return {2, 1, Place::single, col, row, Kind::list, last, 0, COLOUR_LIST, up, down, side, value, texts, nullptr};
}

// Indexed by mode. Up and Down of NO_GROUP are worked out by navigation from
// the place (between the address rows and the drop rows, and from the hello
// message into the column last visited).
constexpr FieldGroup FIELD_TABLE[FIELD_GROUPS] = {
    /* 0 */ {1, 4, Place::address, 17, 5, Kind::decimal, 6, 7, COLOUR_TYPED, N, FIELD_MSGTYPE, N, nullptr, nullptr,
             [](uint8_t s) -> char* { return record.address[s].pn; }},
    /* 1 */ address_list(6, FIELD_PN, FIELD_PNENABLE, [](uint8_t s) -> uint8_t& { return record.address[s].msgtype; },
                         text_of<text_msgtype>),
    /* 2 */ address_list(7, FIELD_MSGTYPE, FIELD_DISPTYPE_A,
                         [](uint8_t s) -> uint8_t& { return record.address[s].pnenable; }, text_of<text_pnenable>),
    /* 3 */ address_list(8, FIELD_PNENABLE, FIELD_DISPTYPE_B,
                         [](uint8_t s) -> uint8_t& { return record.disptype[s].dispcalla; }, text_of<text_disptype>),
    /* 4 */ address_list(9, FIELD_DISPTYPE_A, FIELD_DISPTYPE_C,
                         [](uint8_t s) -> uint8_t& { return record.disptype[s].dispcallb; }, text_of<text_disptype>),
    /* 5 */ address_list(10, FIELD_DISPTYPE_B, FIELD_DISPTYPE_D,
                         [](uint8_t s) -> uint8_t& { return record.disptype[s].dispcallc; }, text_of<text_disptype>),
    /* 6 */ address_list(11, FIELD_DISPTYPE_C, N, [](uint8_t s) -> uint8_t& { return record.disptype[s].dispcalld; },
                         text_of<text_disptype>),
    /* 7 */ none_group(),
    /* 8 */ {1, 12, Place::drop, 17, 13, Kind::decimal, 1, 2, COLOUR_TYPED, N, FIELD_DROP_ACTIVE, N, nullptr, nullptr,
             [](uint8_t s) -> char* { return record.pubbox[s].length; }},
    /* 9 */ {1, 12, Place::drop, 17, 14, Kind::list, 1, 0, COLOUR_LIST, FIELD_DROP_LENGTH, N, N,
             [](uint8_t s) -> uint8_t& { return record.pubbox[s].active; }, text_of<text_boxactive>, nullptr},
    /* 10 */ page2_typed(4, Kind::hex, 39, 40, FIELD_RECALLTIME, N, [](uint8_t) -> char* { return record.hellomsg1; }),
    // The last pager character of the second line (its last two digits) stays as it is.
    /* 11 */ page2_typed(5, Kind::hex, 23, 26, FIELD_HELLO1, FIELD_PROGENA, [](uint8_t) -> char* { return record.hellomsg2; }),
    /* 12 */ page2_typed(7, Kind::hex, 23, 24, FIELD_HELLO2, FIELD_PROGDIS, [](uint8_t) -> char* { return record.progena; }),
    /* 13 */ page2_typed(8, Kind::hex, 23, 24, FIELD_PROGENA, FIELD_REPEATALT, [](uint8_t) -> char* { return record.progdis; }),
    /* 14 */ none_group(),
    /* 15 */ page2_list(23, 11, 1, FIELD_PROGDIS, 16, 23, [](uint8_t) -> uint8_t& { return record.repeatalt; },
                        text_of<text_repeatalt>),
    /* 16 */ page2_list(23, 12, 1, 15, 17, 24, [](uint8_t) -> uint8_t& { return record.dispformat; },
                        text_of<text_dispformat>),
    /* 17 */ page2_list(23, 13, 1, 16, 18, 25, [](uint8_t) -> uint8_t& { return record.wri_format; },
                        text_of<text_wri_format>),
    /* 18 */ page2_list(23, 14, 1, 17, 19, 26, [](uint8_t) -> uint8_t& { return record.subact; }, text_of<text_subact>),
    /* 19 */ {2, 1, Place::single, 23, 15, Kind::decimal, 2, 3, COLOUR_TYPED, 18, 20, 27, nullptr, nullptr,
              [](uint8_t) -> char* { return record.subadr; }},
    /* 20 */ page2_list(23, 16, 1, 19, 21, 28, [](uint8_t) -> uint8_t& { return record.recallact; },
                        text_of<text_recallact>),
    /* 21 */ page2_list(23, 17, 5, 20, FIELD_HELLO1, 28, [](uint8_t) -> uint8_t& { return record.recalltime; },
                        text_of<text_recalltime>),
    /* 22 */ page2_list(60, 10, 2, FIELD_PROGDIS, 23, 15, [](uint8_t) -> uint8_t& { return record.alerttime; },
                        text_of<text_alerttime>),
    /* 23 */ page2_list(60, 11, 15, 22, 24, 15, [](uint8_t) -> uint8_t& { return record.contrast; },
                        text_of<text_contrast>),
    /* 24 */ page2_list(60, 12, 1, 23, 25, 16, [](uint8_t) -> uint8_t& { return record.dateformat; },
                        text_of<text_dateformat>),
    /* 25 */ page2_list(60, 13, 1, 24, 26, 17, [](uint8_t) -> uint8_t& { return record.baudrate; },
                        text_of<text_baudrate>),
    /* 26 */ page2_list(60, 14, 1, 25, 27, 18, [](uint8_t) -> uint8_t& { return record.range; }, text_of<text_range>),
    /* 27 */ page2_list(60, 15, 1, 26, 28, 19, [](uint8_t) -> uint8_t& { return record.numchar; }, text_of<text_numchar>),
    /* 28 */ page2_list(60, 16, 1, 27, FIELD_HELLO1, 20, [](uint8_t) -> uint8_t& { return record.testaddract; },
                        text_of<text_testaddract>),
    /* 29 */ none_group(),
};

// Indexed by mode, the labels of the pages' rows and columns. The hello
// message has one label for its two lines; here each line has its own.
constexpr const char* FIELD_LABELS[FIELD_GROUPS] = {
    "PN", "MESSAGE TYPE", "ACTIVE", "Disp type A", "Disp type B", "Disp type C", "Disp type D", nullptr,
    "MAIL LENGTH", "ACTIVE", "Hello message 1", "Hello message 2", "Radio prog enable", "Radio prog disable",
    nullptr, "Repeat alert", "Display format", "Write format", "Sub active", "Sub address", "Recall active",
    "Recall time", "Alert time", "Lcd contrast", "Date format", "Baud rate", "Range indicator", "Num char",
    "Testaddr active", nullptr,
};

}  // namespace

const char* field_label(uint8_t m) { return m < FIELD_GROUPS ? FIELD_LABELS[m] : nullptr; }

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
