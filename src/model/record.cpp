// The configuration record, its value texts and its defaults.
#include "model/record.h"

#include <cstring>

namespace tvx {

Structaddr address[4];
structdisp disptype[4];
Structpbox pubbox[12];
char hellomsg1[41];
char hellomsg2[41];
char progena[25];
char progdis[25];
char subadr[4];

uint8_t repeatalt;
uint8_t dispformat;
uint8_t wri_format;
uint8_t subact;
uint8_t recallact;
uint8_t recalltime;
uint8_t alerttime;
uint8_t contrast;
uint8_t dateformat;
uint8_t baudrate;
uint8_t range;
uint8_t numchar;
uint8_t testaddract;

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

namespace {

// Copies a default text with its NUL into a field that is exactly large
// enough or larger; the sizes are checked when this is compiled.
template <size_t N, size_t M>
void copy_default(char (&field)[N], const char (&text)[M])
{
    static_assert(M <= N, "default text longer than its field");
    std::memcpy(field, text, M);
}

}  // namespace

void initram()
{
    copy_default(address[0].pn, "2004000");
    copy_default(address[1].pn, "2004008");
    copy_default(address[2].pn, "2004016");
    copy_default(address[3].pn, "2004024");
    for (int s = 0; s < 4; ++s) {
        // Address 1 is the private call address; the others carry the drops.
        address[s].msgtype = s == 0 ? 0 : 1;
        address[s].pnenable = 1;
        disptype[s] = structdisp{1, 1, 1, 1};
    }

    for (int d = 0; d < 12; ++d) {
        // A fixed prefix, the codes of the drop's two-digit number, the end mark 04.
        const int n = d + 1;
        copy_default(pubbox[d].title, "4B4148416A3030" "04");
        pubbox[d].title[11] = static_cast<char>('0' + n / 10);
        pubbox[d].title[13] = static_cast<char>('0' + n % 10);
        copy_default(pubbox[d].length, "08");
        pubbox[d].active = 1;
    }

    copy_default(hellomsg1, "544F5256452056473C2F4D452020202020202020");
    copy_default(hellomsg2, "4573484A3D2020202020202004");
    copy_default(progena, "2B2B2B2B2B2BFF2020202020");
    copy_default(progdis, "2D2D2D2D2D2DFF2020202020");
    copy_default(subadr, "000");

    repeatalt = 0;
    dispformat = 0;
    wri_format = 0;
    subact = 0;
    recallact = 1;
    recalltime = 1;
    alerttime = 0;
    contrast = 7;
    dateformat = 0;
    baudrate = 1;
    range = 0;
    numchar = 1;
    testaddract = 1;
}

}  // namespace tvx
