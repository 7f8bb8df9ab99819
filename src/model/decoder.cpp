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
        text[2 * i] = b4_to_c1(buffers.databufin.data() + offset + i, 'H');
        text[2 * i + 1] = b4_to_c1(buffers.databufin.data() + offset + i, 'L');
    }
}

}  // namespace

void conv_databufin()
{
    // Only the characters the image carries; the rest of each field and its
    // terminator stay as they are.
    decode_hex(record.hellomsg1, 0, 20);
    decode_hex(record.hellomsg2, 20, 13);
    decode_hex(record.progena, 40, 12);
    decode_hex(record.progdis, 52, 12);

    record.dispformat = buffers.databufin[66];
    record.wri_format = buffers.databufin[67];
    record.range = buffers.databufin[68];
    record.repeatalt = buffers.databufin[70];
    record.alerttime = buffers.databufin[71];
    record.contrast = buffers.databufin[72];
    record.dateformat = buffers.databufin[73];
    record.subact = buffers.databufin[76];
    record.numchar = buffers.databufin[241];
    record.testaddract = buffers.databufin[242];
    record.recallact = buffers.databufin[244];

    dadp_subadr(buffers.databufin.data() + 69);
    // Below 30 seconds this gives 255, as the pager's own arithmetic would.
    record.recalltime = static_cast<uint8_t>(buffers.databufin[243] / 30 - 1);

    for (int i = 0; i < 4; ++i) {
        record.disptype[i].dispcalla = buffers.databufin[224 + 4 * i];
        record.disptype[i].dispcallb = buffers.databufin[225 + 4 * i];
        record.disptype[i].dispcallc = buffers.databufin[226 + 4 * i];
        record.disptype[i].dispcalld = buffers.databufin[227 + 4 * i];
        record.address[i].msgtype = (buffers.databufin[77] >> i) & 1;
    }

    for (int j = 0; j < 12; ++j) {
        const uint8_t entry = buffers.databufin[IMG_DIRECTORY + 2 * j];
        const uint8_t len = entry & 0x7F;
        dadp_pboxlength(&len, static_cast<uint8_t>(j));
        record.pubbox[j].active = (entry & 0x80) != 0 ? 1 : 0;
        decode_hex(record.pubbox[j].title, IMG_TITLES + 9 * j, 8);
    }

    // Both addresses of a pair come back in the pair's one frame.
    dadp_pn(buffers.rarray1.data() + 1, buffers.rarray3.data() + 0, record.address[0].pn);
    dadp_pn(buffers.rarray1.data() + 20, buffers.rarray3.data() + 0, record.address[1].pn);
    dadp_pn(buffers.rarray2.data() + 1, buffers.rarray3.data() + 3, record.address[2].pn);
    dadp_pn(buffers.rarray2.data() + 20, buffers.rarray3.data() + 3, record.address[3].pn);

    record.address[0].pnenable = buffers.rarray1[0] == 0 ? 1 : 0;
    record.address[1].pnenable = buffers.rarray1[19] == 0 ? 1 : 0;
    record.address[2].pnenable = buffers.rarray2[0] == 0 ? 1 : 0;
    record.address[3].pnenable = buffers.rarray2[19] == 0 ? 1 : 0;

    record.baudrate = buffers.rarray3[7];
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
    record.subadr[0] = static_cast<char>('0' + v / 100);
    record.subadr[1] = static_cast<char>('0' + v / 10 % 10);
    record.subadr[2] = static_cast<char>('0' + v % 10);
}

void dadp_pboxlength(const uint8_t* datanum, uint8_t submode_no)
{
    // Lengths of 100 or more keep their tens past '9' (':' ';' '<'), which
    // the encoder reads back as the same value. Any other caller's index out
    // of the twelve drops has no drop to write.
    if (submode_no >= 12) return;
    const uint8_t v = *datanum;
    record.pubbox[submode_no].length[0] = static_cast<char>('0' + v / 10);
    record.pubbox[submode_no].length[1] = static_cast<char>('0' + v % 10);
}

}  // namespace tvx
