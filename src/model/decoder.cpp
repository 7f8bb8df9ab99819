// The image decoder: the record from a pager image and its decoder arrays,
// taken as they stand. Option bytes out of range are left for the value
// text accessor to show; nothing here indexes a table with them.
#include "model/decoder.h"

#include "model/image.h"
#include "model/record.h"

namespace tvx {

namespace {

// An array element as the decoder chip would send it: a single bit. Only a
// foreign file can hold anything else.
uint32_t as_bit(uint8_t element) { return element != 0 ? 1u : 0u; }

void decode_hex(char* text, int offset, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        text[2 * i] = b4_to_c1(databufin + offset + i, 'H');
        text[2 * i + 1] = b4_to_c1(databufin + offset + i, 'L');
    }
}

}  // namespace

void conv_databufin()
{
    // Only the characters the image carries; the rest of each field and its
    // terminator stay as they are.
    decode_hex(hellomsg1, 0, 20);
    decode_hex(hellomsg2, 20, 13);
    decode_hex(progena, 40, 12);
    decode_hex(progdis, 52, 12);

    dispformat = databufin[66];
    wri_format = databufin[67];
    range = databufin[68];
    repeatalt = databufin[70];
    alerttime = databufin[71];
    contrast = databufin[72];
    dateformat = databufin[73];
    subact = databufin[76];
    numchar = databufin[241];
    testaddract = databufin[242];
    recallact = databufin[244];

    dadp_subadr(databufin + 69);
    // Below 30 seconds this gives 255, as the pager's own arithmetic would.
    recalltime = static_cast<uint8_t>(databufin[243] / 30 - 1);

    for (int i = 0; i < 4; ++i) {
        disptype[i].dispcalla = databufin[224 + 4 * i];
        disptype[i].dispcallb = databufin[225 + 4 * i];
        disptype[i].dispcallc = databufin[226 + 4 * i];
        disptype[i].dispcalld = databufin[227 + 4 * i];
        address[i].msgtype = (databufin[77] >> i) & 1;
    }

    for (int j = 0; j < 12; ++j) {
        const uint8_t entry = databufin[IMG_DIRECTORY + 2 * j];
        const uint8_t len = entry & 0x7F;
        dadp_pboxlength(&len, static_cast<uint8_t>(j));
        pubbox[j].active = (entry & 0x80) != 0 ? 1 : 0;
        decode_hex(pubbox[j].title, IMG_TITLES + 9 * j, 8);
    }

    // Both addresses of a pair come back in the pair's one frame.
    dadp_pn(rarray1 + 1, rarray3 + 0, address[0].pn);
    dadp_pn(rarray1 + 20, rarray3 + 0, address[1].pn);
    dadp_pn(rarray2 + 1, rarray3 + 3, address[2].pn);
    dadp_pn(rarray2 + 20, rarray3 + 3, address[3].pn);

    address[0].pnenable = rarray1[0] == 0 ? 1 : 0;
    address[1].pnenable = rarray1[19] == 0 ? 1 : 0;
    address[2].pnenable = rarray2[0] == 0 ? 1 : 0;
    address[3].pnenable = rarray2[19] == 0 ? 1 : 0;

    baudrate = rarray3[7];
}

char b4_to_c1(const uint8_t* data4bit, char horl)
{
    const uint8_t nibble = horl == 'H' ? *data4bit >> 4 : *data4bit & 0x0F;
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

void dadp_pn(const uint8_t* datapn, const uint8_t* frame, char* disppn)
{
    uint32_t v = as_bit(frame[0]) | as_bit(frame[1]) << 1 | as_bit(frame[2]) << 2;
    for (int k = 0; k < 18; ++k) v |= as_bit(datapn[k]) << (20 - k);
    for (int i = 6; i >= 0; --i) {
        disppn[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

void dadp_subadr(const uint8_t* datanum)
{
    const uint8_t v = *datanum;
    subadr[0] = static_cast<char>('0' + v / 100);
    subadr[1] = static_cast<char>('0' + v / 10 % 10);
    subadr[2] = static_cast<char>('0' + v % 10);
}

void dadp_pboxlength(const uint8_t* datanum, uint8_t submode_no)
{
    // Lengths of 100 or more keep their tens past '9' (':' ';' '<'), which
    // the encoder reads back as the same value. Any other caller's index out
    // of the twelve drops has no drop to write.
    if (submode_no >= 12) return;
    const uint8_t v = *datanum;
    pubbox[submode_no].length[0] = static_cast<char>('0' + v / 10);
    pubbox[submode_no].length[1] = static_cast<char>('0' + v % 10);
}

}  // namespace tvx
