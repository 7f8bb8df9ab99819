// The configuration record, its value texts and its defaults.
#include "model/record.h"

namespace tvx {

Record record;

// Every text of a table is padded to the same width, so painting one value
// over another leaves nothing of the old one.
const char text_msgtype[2][8] = {"PRIVATE", "PUBLIC "};
const char text_pnenable[2][9] = {"INACTIVE", "ACTIVE  "};
const char text_disptype[2][6] = {"NUM  ", "ALPHA"};
const char text_boxactive[2][9] = {"INACTIVE", "ACTIVE  "};
const char text_repeatalt[2][8] = {"ENABLE ", "DISABLE"};
const char text_dispformat[2][8] = {"NORMAL ", "WRAP   "};
const char text_wri_format[3][8] = {"NORMAL", "INCRE1", "INCRE2"};
const char text_subact[2][9] = {"INACTIVE", "ACTIVE  "};
const char text_recallact[2][9] = {"INACTIVE", "ACTIVE  "};
const char text_recalltime[6][4] = {"30 ", "60 ", "90 ", "120", "150", "180"};
const char text_alerttime[3][8] = {"8 times", "12times", "16times"};
const char text_contrast[16][3] = {"00", "01", "02", "03", "04", "05", "06", "07",
                                   "08", "09", "10", "11", "12", "13", "14", "15"};
const char text_dateformat[2][9] = {"DD/MM/YY", "MM/DD/YY"};
const char text_baudrate[2][9] = {"512 bps", "1200bps"};
const char text_range[2][10] = {"IN RANGE ", "OUT RANGE"};
const char text_numchar[2][9] = {"0-9ABCDE", "0-9*U-]["};
const char text_testaddract[2][9] = {"INACTIVE", "ACTIVE  "};

uint32_t decimal_value(const char* text, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (static_cast<unsigned char>(text[i]) & 0x0Fu);
    return v;
}

void write_decimal(uint32_t v, char* text, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

void initram() { record = Record{}; }

}  // namespace tvx
