// The image encoder: checks the four addresses, then fills the pager image
// and the decoder arrays from the configuration record.
#include "model/encoder.h"

#include "model/image.h"
#include "model/record.h"

namespace tvx {

namespace {

// The pager takes an address as active whenever its off bit is 0, and the
// off bit is 0 for any pnenable but 0; the checks use the same reading so
// that no address the pager listens on escapes them.
bool is_active(const Structaddr& a) { return a.pnenable != 0; }

// An array element as the decoder chip sees it: a single bit.
uint8_t as_bit(uint8_t element) { return element != 0 ? 1 : 0; }

bool same_frame(const uint8_t* a, const uint8_t* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void copy_frame(uint8_t* to, const uint8_t* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// Checks one pair's frame numbers after both addresses were converted into
// `frame`, which now holds the second address's. A first address that is
// active keeps its own frame for the pair, unless the second is active too
// and wants another: then the pair cannot be programmed.
bool settle_pair_frame(uint8_t* frame, const uint8_t* first_frame, const Structaddr& first,
                       const Structaddr& second)
{
    if (!same_frame(first_frame, frame) && is_active(first)) {
        if (is_active(second)) return false;
        copy_frame(frame, first_frame);
    }
    return true;
}

// Equal address bits in two active addresses.
bool clash(const uint8_t* bits1, const Structaddr& a1, const uint8_t* bits2, const Structaddr& a2)
{
    return compadr(bits1, bits2) != 0 && is_active(a1) && is_active(a2);
}

// The result code of the address checks; warray1-3 hold the address bits
// and pair frames of every address converted before a failure.
uint8_t check_addresses()
{
    uint8_t kept[3];
    if (!dpda_pn(record.address[0].pn, buffers.warray1.data() + 1, buffers.warray3.data() + 0)) return 0;
    copy_frame(kept, buffers.warray3.data() + 0);
    if (!dpda_pn(record.address[1].pn, buffers.warray1.data() + 20, buffers.warray3.data() + 0)) return 1;
    if (!settle_pair_frame(buffers.warray3.data() + 0, kept, record.address[0], record.address[1])) return 7;

    if (!dpda_pn(record.address[2].pn, buffers.warray2.data() + 1, buffers.warray3.data() + 3)) return 2;
    copy_frame(kept, buffers.warray3.data() + 3);
    if (!dpda_pn(record.address[3].pn, buffers.warray2.data() + 20, buffers.warray3.data() + 3)) return 3;
    if (!settle_pair_frame(buffers.warray3.data() + 3, kept, record.address[2], record.address[3])) return 8;

    if (clash(buffers.warray1.data() + 1, record.address[0], buffers.warray1.data() + 20, record.address[1])) return 4;
    // Addresses in different frames never meet on the air, whatever their bits.
    if (same_frame(buffers.warray3.data() + 0, buffers.warray3.data() + 3)) {
        if (clash(buffers.warray1.data() + 1, record.address[0], buffers.warray2.data() + 1, record.address[2])) return 4;
        if (clash(buffers.warray1.data() + 1, record.address[0], buffers.warray2.data() + 20, record.address[3])) return 4;
        if (clash(buffers.warray1.data() + 20, record.address[1], buffers.warray2.data() + 1, record.address[2])) return 5;
        if (clash(buffers.warray1.data() + 20, record.address[1], buffers.warray2.data() + 20, record.address[3])) return 5;
    }
    if (clash(buffers.warray2.data() + 1, record.address[2], buffers.warray2.data() + 20, record.address[3])) return 6;
    return 9;
}

void fill_hex(int offset, const char* text, int bytes)
{
    for (int i = 0; i < bytes; ++i) buffers.databufout[offset + i] = c2_to_b8(text + 2 * i);
}

void fill_image()
{
    fill_hex(0, record.hellomsg1, 20);
    fill_hex(20, record.hellomsg2, 13);
    fill_hex(40, record.progena, 12);
    fill_hex(52, record.progdis, 12);

    buffers.databufout[64] = 0;
    buffers.databufout[65] = 0;
    buffers.databufout[66] = record.dispformat;
    buffers.databufout[67] = record.wri_format;
    buffers.databufout[68] = record.range;
    buffers.databufout[69] = static_cast<uint8_t>(dpda_subadr(record.subadr, 3));
    buffers.databufout[70] = record.repeatalt;
    buffers.databufout[71] = record.alerttime;
    buffers.databufout[72] = record.contrast;
    buffers.databufout[73] = record.dateformat;
    buffers.databufout[74] = 0;
    buffers.databufout[75] = 0;
    buffers.databufout[76] = record.subact;

    uint8_t msgtypes = 0;
    uint8_t actives = 0;
    for (int i = 0; i < 4; ++i) {
        if (record.address[i].msgtype == 1) msgtypes = static_cast<uint8_t>(msgtypes | 1u << i);
        if (is_active(record.address[i])) actives = static_cast<uint8_t>(actives | 1u << i);
    }
    buffers.databufout[77] = msgtypes;
    buffers.databufout[78] = actives;

    // Start numbers count on from 65 in 8 bits, as the pager's own counter does.
    uint8_t scallno = 65;
    for (int j = 0; j < 12; ++j) {
        const uint8_t len = static_cast<uint8_t>(dpda_subadr(record.pubbox[j].length, 2));
        if (record.pubbox[j].active == 1) {
            buffers.databufout[IMG_DIRECTORY + 2 * j] = static_cast<uint8_t>(len | 0x80);
            buffers.databufout[IMG_DIRECTORY + 2 * j + 1] = scallno;
            scallno = static_cast<uint8_t>(scallno + len);
        } else {
            buffers.databufout[IMG_DIRECTORY + 2 * j] = len;
            buffers.databufout[IMG_DIRECTORY + 2 * j + 1] = 0;
        }
    }

    // The ninth byte of each title slot is the pager's and stays untouched.
    for (int j = 0; j < 12; ++j) fill_hex(IMG_TITLES + 9 * j, record.pubbox[j].title, 8);

    int posi = IMG_ACTIVE_LIST;
    uint8_t drop_endno = 0;
    for (int j = 0; j < 12; ++j) {
        if (record.pubbox[j].active == 1) {
            buffers.databufout[posi++] = static_cast<uint8_t>(j);
            ++drop_endno;
        }
    }
    for (; posi <= IMG_ACTIVE_COUNT; ++posi) buffers.databufout[posi] = 0;
    if (drop_endno == 0) buffers.databufout[IMG_ACTIVE_LIST] = 0xFF;
    buffers.databufout[IMG_ACTIVE_COUNT] = drop_endno;

    for (int i = 0; i < 4; ++i) {
        buffers.databufout[224 + 4 * i] = record.disptype[i].dispcalla;
        buffers.databufout[225 + 4 * i] = record.disptype[i].dispcallb;
        buffers.databufout[226 + 4 * i] = record.disptype[i].dispcallc;
        buffers.databufout[227 + 4 * i] = record.disptype[i].dispcalld;
    }

    buffers.databufout[IMG_MARKER] = 0xAA;
    buffers.databufout[241] = record.numchar;
    buffers.databufout[242] = record.testaddract;
    buffers.databufout[243] = static_cast<uint8_t>((record.recalltime + 1) * 30);
    buffers.databufout[244] = record.recallact;
}

void fill_arrays()
{
    buffers.warray1[0] = is_active(record.address[0]) ? 0 : 1;
    buffers.warray1[19] = is_active(record.address[1]) ? 0 : 1;
    buffers.warray2[0] = is_active(record.address[2]) ? 0 : 1;
    buffers.warray2[19] = is_active(record.address[3]) ? 0 : 1;

    // An array element goes out as one bit: a baud rate byte other than 0 or
    // 1 (only a foreign file gives one) is sent as the 1200 bps it selects
    // below, so the read-back can match.
    buffers.warray3[17] = 0;
    buffers.warray3[20] = 0;
    buffers.warray3[7] = as_bit(record.baudrate);
    const uint8_t recestime = record.baudrate == 0 ? 2 : 3;
    buffers.warray3[9] = (recestime >> 1) & 1;
    buffers.warray3[10] = recestime & 1;

    // The pager's own settings in array 3 go back as they were last read;
    // only bits are copied, so the read-back after the write can match.
    buffers.warray3[23] = as_bit(buffers.rarray3[23]);
    for (int k = 25; k <= 35; ++k) buffers.warray3[k] = as_bit(buffers.rarray3[k]);
}

}  // namespace

uint8_t conv_databufout()
{
    const uint8_t code = check_addresses();
    if (code != 9) return code;
    fill_image();
    fill_arrays();
    return 9;
}

void deflt5001warray3()
{
    buffers.warray3[6] = 1;
    buffers.warray3[8] = 1;
    buffers.warray3[37] = 1;
    for (int k = 11; k <= 19; ++k) buffers.warray3[k] = 0;
    for (int k = 21; k <= 36; ++k) buffers.warray3[k] = 0;
}

uint8_t dpda_pn(const char* disppn, uint8_t* datapn, uint8_t* frame)
{
    uint32_t v = 0;
    for (int i = 0; i < 7; ++i) v = v * 10 + (static_cast<unsigned char>(disppn[i]) & 0x0Fu);

    // Below 8, the idle and synchronisation codewords' address bits, and all
    // ones are no pager addresses.
    const bool valid = (v >= 8 && v <= 2007663) || (v >= 2007672 && v <= 2045055) ||
                       (v >= 2045064 && v <= 2097143);
    if (!valid) return 0;

    for (int k = 0; k < 3; ++k) frame[k] = (v >> k) & 1u;
    for (int k = 0; k < 18; ++k) datapn[k] = (v >> (20 - k)) & 1u;
    return 1;
}

int16_t dpda_subadr(const char* data3char, uint8_t digitno)
{
    // Counting by the low four bits lets a decoded mail length of 100-127,
    // whose tens are ':' ';' '<', come back as the same value.
    int32_t value = 0;
    for (int i = 0; i < digitno; ++i) value = value * 10 + (static_cast<unsigned char>(data3char[i]) & 0x0F);
    return static_cast<int16_t>(value);
}

namespace {

// One hex character's nibble. Up to '9' a character counts by its low four
// bits, above it as a letter from 'A' (so 'a'-'f' count as 'A'-'F'); every
// other character gives some nibble by the same rules, never more.
uint8_t hex_nibble(char c)
{
    const unsigned u = static_cast<unsigned char>(c);
    return static_cast<uint8_t>((u <= '9' ? u : u + 9) & 0x0Fu);
}

}  // namespace

uint8_t c2_to_b8(const char* c)
{
    return static_cast<uint8_t>(hex_nibble(c[0]) << 4 | hex_nibble(c[1]));
}

uint8_t compadr(const uint8_t* adr1, const uint8_t* adr2)
{
    for (int k = 0; k < 18; ++k)
        if (adr1[k] != adr2[k]) return 0;
    return 1;
}

}  // namespace tvx
