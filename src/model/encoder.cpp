// The image encoder: checks the four addresses, then fills the pager image
// and the decoder arrays from the configuration record.
#include "model/encoder.h"

#include "model/image.h"
#include "model/record.h"
#include "model/record_fields.h"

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

// Where the encoder puts address s: its address bits and its pair's frame.
struct AddressPlace {
    uint8_t* bits;
    uint8_t* frame;
};

// The result code of the address checks; the arrays hold the address bits
// and pair frames of every address converted before a failure.
uint8_t check_addresses(const Record& r, DecoderArray& a1, DecoderArray& a2, DecoderArray& a3)
{
    AddressPlace at[4];
    for (int s = 0; s < 4; ++s) {
        at[s] = {address_pair_array(a1, a2, s).data() + address_element(s, ARR_ADDRESS_BITS),
                 a3.data() + address_frame_element(s)};
    }
    const Structaddr* address = r.address;

    uint8_t kept[3];
    if (!dpda_pn(address[0].pn, at[0].bits, at[0].frame)) return 0;
    copy_frame(kept, at[0].frame);
    if (!dpda_pn(address[1].pn, at[1].bits, at[1].frame)) return 1;
    if (!settle_pair_frame(at[1].frame, kept, address[0], address[1])) return 7;

    if (!dpda_pn(address[2].pn, at[2].bits, at[2].frame)) return 2;
    copy_frame(kept, at[2].frame);
    if (!dpda_pn(address[3].pn, at[3].bits, at[3].frame)) return 3;
    if (!settle_pair_frame(at[3].frame, kept, address[2], address[3])) return 8;

    if (clash(at[0].bits, address[0], at[1].bits, address[1])) return 4;
    // Addresses in different frames never meet on the air, whatever their bits.
    if (same_frame(at[0].frame, at[2].frame)) {
        if (clash(at[0].bits, address[0], at[2].bits, address[2])) return 4;
        if (clash(at[0].bits, address[0], at[3].bits, address[3])) return 4;
        if (clash(at[1].bits, address[1], at[2].bits, address[2])) return 5;
        if (clash(at[1].bits, address[1], at[3].bits, address[3])) return 5;
    }
    if (clash(at[2].bits, address[2], at[3].bits, address[3])) return 6;
    return 9;
}

void fill_hex(Image& image, int offset, const char* text, int bytes)
{
    for (int i = 0; i < bytes; ++i) image[offset + i] = c2_to_b8(text + 2 * i);
}

// The fields whose place the table gives as bytes of their own.
void fill_table_bytes(const Record& r, Image& image)
{
    for (const FieldRef ref : every_field()) {
        const FieldRow& row = field_row(ref.id);
        const uint8_t i = ref.index;
        const int at = field_offset(row, i);
        switch (row.codec) {
        case Codec::hex_text: fill_hex(image, at, row.text(r, i), row.bytes); break;
        case Codec::option_byte: image[at] = *row.byte(r, i); break;
        case Codec::decimal_byte: image[at] = static_cast<uint8_t>(dpda_subadr(row.text(r, i), row.digits)); break;
        case Codec::recall_seconds: image[at] = static_cast<uint8_t>((*row.byte(r, i) + 1) * 30); break;
        // Bit fields share their bytes with others and are laid out below.
        case Codec::image_bits:
        case Codec::address_bits:
        case Codec::off_bit:
        case Codec::array_bit: break;
        }
    }
}

void fill_image(const Record& r, Image& image)
{
    fill_table_bytes(r, image);
    for (const ConstantRow& c : image_constants()) {
        for (int k = 0; k < c.bytes; ++k) image[c.offset + k] = c.value;
    }

    uint8_t msgtypes = 0;
    uint8_t actives = 0;
    for (int i = 0; i < 4; ++i) {
        if (r.address[i].msgtype == 1) msgtypes = static_cast<uint8_t>(msgtypes | 1u << i);
        if (is_active(r.address[i])) actives = static_cast<uint8_t>(actives | 1u << i);
    }
    image[IMG_MSGTYPES] = msgtypes;
    image[IMG_ACTIVITY] = actives;

    // Start numbers count on from 65 in 8 bits, as the pager's own counter does.
    uint8_t scallno = FIRST_START_NUMBER;
    for (int j = 0; j < 12; ++j) {
        const int entry = IMG_DIRECTORY + DIRECTORY_ENTRY * j;
        const uint8_t len = static_cast<uint8_t>(dpda_subadr(r.pubbox[j].length, 2));
        if (r.pubbox[j].active == 1) {
            image[entry] = static_cast<uint8_t>(len | DROP_ACTIVE_BIT);
            image[entry + 1] = scallno;
            scallno = static_cast<uint8_t>(scallno + len);
        } else {
            image[entry] = len;
            image[entry + 1] = 0;
        }
    }
    // The ninth byte of each title slot is the pager's and stays untouched.

    int posi = IMG_ACTIVE_LIST;
    uint8_t drop_endno = 0;
    for (int j = 0; j < 12; ++j) {
        if (r.pubbox[j].active == 1) {
            image[posi++] = static_cast<uint8_t>(j);
            ++drop_endno;
        }
    }
    for (; posi <= IMG_ACTIVE_COUNT; ++posi) image[posi] = 0;
    if (drop_endno == 0) image[IMG_ACTIVE_LIST] = NO_ACTIVE_DROP;
    image[IMG_ACTIVE_COUNT] = drop_endno;
}

void fill_arrays(const Record& r, const DecoderArray& carried, DecoderArray& a1, DecoderArray& a2, DecoderArray& a3)
{
    for (int s = 0; s < 4; ++s) {
        address_pair_array(a1, a2, s)[address_element(s, ARR_OFF_BIT)] = is_active(r.address[s]) ? 0 : 1;
    }

    // An array element goes out as one bit: a baud rate byte other than 0 or
    // 1 (only a foreign file gives one) is sent as the 1200 bps it selects
    // below, so the read-back can match.
    a3[ARR3_ZERO_17] = 0;
    a3[ARR3_ZERO_20] = 0;
    a3[ARR3_BAUDRATE] = as_bit(r.baudrate);
    const uint8_t recestime = r.baudrate == 0 ? 2 : 3;
    a3[ARR3_RECESTIME_HIGH] = (recestime >> 1) & 1;
    a3[ARR3_RECESTIME_LOW] = recestime & 1;

    // The pager's own settings in array 3 go back as they were last read;
    // only bits are copied, so the read-back after the write can match.
    a3[ARR3_CARRIED_23] = as_bit(carried[ARR3_CARRIED_23]);
    for (int k = ARR3_CARRIED_FIRST; k <= ARR3_CARRIED_LAST; ++k) a3[k] = as_bit(carried[k]);
}

}  // namespace

uint8_t encode(const Record& r, const DecoderArray& carried, Image& image, DecoderArray& a1, DecoderArray& a2,
               DecoderArray& a3)
{
    const uint8_t code = check_addresses(r, a1, a2, a3);
    if (code != ENC_OK) return code;
    fill_image(r, image);
    fill_arrays(r, carried, a1, a2, a3);
    return ENC_OK;
}

uint8_t conv_databufout()
{
    return encode(record, buffers.rarray3, buffers.databufout, buffers.warray1, buffers.warray2, buffers.warray3);
}

void set_fixed_array3(DecoderArray& a3)
{
    a3[ARR3_FIXED_6] = 1;
    a3[ARR3_FIXED_8] = 1;
    a3[ARR3_FIXED_37] = 1;
    for (int k = ARR3_FIXED_ZERO_FIRST; k <= ARR3_FIXED_ZERO_LAST; ++k) {
        if (k != ARR3_ZERO_20) a3[k] = 0;
    }
}

void deflt5001warray3() { set_fixed_array3(buffers.warray3); }

uint8_t dpda_pn(const char* disppn, uint8_t* datapn, uint8_t* frame)
{
    const FieldRow& row = field_row(FieldId::pn);
    const uint32_t v = decimal_value(disppn, row.digits);
    if (!value_encodes(row, v)) return 0;

    for (int k = 0; k < 3; ++k) frame[k] = (v >> k) & 1u;
    for (int k = 0; k < 18; ++k) datapn[k] = (v >> (20 - k)) & 1u;
    return 1;
}

int16_t dpda_subadr(const char* data3char, uint8_t digitno)
{
    return static_cast<int16_t>(decimal_value(data3char, digitno));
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
