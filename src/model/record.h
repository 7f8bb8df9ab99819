// The configuration record: every pager setting the operator sees and
// changes, its value texts and its defaults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

// One pager address.
struct Structaddr {
    char pn[8];          // 7 decimal digits and NUL: the address (RIC)
    uint8_t msgtype;     // 0 private call, 1 public (carries mail drops)
    uint8_t pnenable;    // 0 inactive, 1 active
};

// The display types of one address, for function codes A-D (0 NUM, 1 ALPHA).
struct structdisp {
    uint8_t dispcalla;
    uint8_t dispcallb;
    uint8_t dispcallc;
    uint8_t dispcalld;
};

// One mail drop (public folder).
struct Structpbox {
    char title[19];      // 16 hex digits and NUL: 8 pager characters
    char length[3];      // 2 decimal digits and NUL: the mail length
    uint8_t active;      // 0 inactive, 1 active
};

// The whole configuration record. A default-constructed record holds the
// settings of a pager at program start, so `record = Record{}` is the reset.
// With these defaults the four addresses are all in frame 0, address 1 is
// private and 2-4 public, and twelve active drops of 8 total 96: the
// defaults pass every check of the encoder and of the mail drop rules.
struct Record {
    Structaddr address[4] = {        // addresses 1-4
        {"2004000", 0, 1},
        {"2004008", 1, 1},
        {"2004016", 1, 1},
        {"2004024", 1, 1},
    };
    structdisp disptype[4] = {       // display types of addresses 1-4
        {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
    };
    // Mail drops 1-12: a fixed prefix, the codes of the drop's two-digit
    // number, the end mark 04.
    Structpbox pubbox[12] = {
        {"4B4148416A303104", "08", 1}, {"4B4148416A303204", "08", 1}, {"4B4148416A303304", "08", 1},
        {"4B4148416A303404", "08", 1}, {"4B4148416A303504", "08", 1}, {"4B4148416A303604", "08", 1},
        {"4B4148416A303704", "08", 1}, {"4B4148416A303804", "08", 1}, {"4B4148416A303904", "08", 1},
        {"4B4148416A313004", "08", 1}, {"4B4148416A313104", "08", 1}, {"4B4148416A313204", "08", 1},
    };
    char hellomsg1[41] = "544F5256452056473C2F4D452020202020202020";  // hello line 1: 40 hex digits
    char hellomsg2[41] = "4573484A3D2020202020202004";                // hello line 2: 26 hex digits
    char progena[25] = "2B2B2B2B2B2BFF2020202020";  // radio programming enable message: 24 hex digits
    char progdis[25] = "2D2D2D2D2D2DFF2020202020";  // radio programming disable message: 24 hex digits
    char subadr[4] = "000";                         // sub-address: 3 decimal digits "000"-"255"

    uint8_t repeatalt = 0;     // 0 ENABLE, 1 DISABLE
    uint8_t dispformat = 0;    // 0 NORMAL, 1 WRAP
    uint8_t wri_format = 0;    // 0 NORMAL, 1 INCRE1, 2 INCRE2
    uint8_t subact = 0;        // 0 INACTIVE, 1 ACTIVE
    uint8_t recallact = 1;     // 0 INACTIVE, 1 ACTIVE
    uint8_t recalltime = 1;    // 0-5: (value + 1) x 30 seconds
    uint8_t alerttime = 0;     // 0 8 times, 1 12 times, 2 16 times
    uint8_t contrast = 7;      // 0-15
    uint8_t dateformat = 0;    // 0 DD/MM/YY, 1 MM/DD/YY
    uint8_t baudrate = 1;      // 0 512 bps, 1 1200 bps
    uint8_t range = 0;         // 0 IN RANGE, 1 OUT RANGE
    uint8_t numchar = 1;       // 0 "0-9ABCDE", 1 "0-9*U-]["
    uint8_t testaddract = 1;   // 0 INACTIVE, 1 ACTIVE
};

// The program's one record.
extern Record record;

// Value texts, one row per value, every row of a table the same width.
extern const char text_msgtype[2][8];
extern const char text_pnenable[2][9];
extern const char text_disptype[2][6];
extern const char text_boxactive[2][9];
extern const char text_repeatalt[2][8];
extern const char text_dispformat[2][8];
extern const char text_wri_format[3][8];
extern const char text_subact[2][9];
extern const char text_recallact[2][9];
extern const char text_recalltime[6][4];
extern const char text_alerttime[3][8];
extern const char text_contrast[16][3];
extern const char text_dateformat[2][9];
extern const char text_baudrate[2][9];
extern const char text_range[2][10];
extern const char text_numchar[2][9];
extern const char text_testaddract[2][9];

// The text of `value` in a value table; a value with no row (only a damaged
// image or file can give one) reads as the table's width of '?'. Every
// reader of a value text goes through here.
template <size_t Rows, size_t Width>
const char* value_text(const char (&table)[Rows][Width], uint8_t value)
{
    if (value < Rows) return table[value];
    // As wide as the table's texts, so it covers a text painted before. A tail
    // of one constant string: tables of one shape but different text widths
    // (text_baudrate beside text_pnenable) never see each other's answer.
    static constexpr char unknown[] = "????????????????";
    static_assert(Width <= sizeof unknown, "value table wider than the unknown text");
    size_t width = 0;
    while (width + 1 < Width && table[0][width] != '\0') ++width;
    return unknown + (sizeof unknown - 1 - width);
}

// The value of n decimal characters of the record, each counted by its low
// four bits (so ':' counts 10 and a length decoded past 99 comes back as the
// same value). Every reader of a decimal text goes through here.
uint32_t decimal_value(const char* text, int n);
// Writes the low n decimal digits of v to text[0..n-1], no terminator.
void write_decimal(uint32_t v, char* text, int n);

// Sets every field of the record to its default (record = Record{}).
void initram();

}  // namespace tvx
