// The image decoder: the record from a pager image and its decoder arrays,
// taken as they stand. Option bytes out of range are left for the value
// text accessor to show; nothing here indexes a table with them.
#include "model/decoder.h"

#include "model/image.h"
#include "model/record.h"
#include "model/record_fields.h"

namespace tvx {

namespace {

// An array element as the decoder chip would send it: a single bit. Only a
// foreign file can hold anything else.
uint32_t as_bit(uint8_t element) { return element != 0 ? 1u : 0u; }

void decode_hex(const Image& image, char* text, int offset, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        text[2 * i] = b4_to_c1(image.data() + offset + i, 'H');
        text[2 * i + 1] = b4_to_c1(image.data() + offset + i, 'L');
    }
}

// Two digits of a drop length; from 100 the tens go on past '9' (':' ';'
// '<'), which the encoder reads back as the same value.
void length_digits(uint8_t v, char* text)
{
    text[0] = static_cast<char>('0' + v / 10);
    text[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void decode(const Image& image, const DecoderArray& a1, const DecoderArray& a2, const DecoderArray& a3, Record& r)
{
    // Only the characters the image carries; the rest of each field and its
    // terminator stay as they are.
    for (const FieldRef ref : every_field()) {
        const FieldRow& row = field_row(ref.id);
        const uint8_t i = ref.index;
        const int s = ref.index;
        const int at = field_offset(row, i);
        switch (row.codec) {
        case Codec::hex_text: decode_hex(image, row.text(r, i), at, row.bytes); break;
        case Codec::option_byte: *row.byte(r, i) = image[at]; break;
        case Codec::decimal_byte: write_decimal(image[at], row.text(r, i), row.digits); break;
        // Below 30 seconds this gives 255, as the pager's own arithmetic would.
        case Codec::recall_seconds: *row.byte(r, i) = static_cast<uint8_t>(image[at] / 30 - 1); break;
        case Codec::image_bits: {
            const uint8_t bits = static_cast<uint8_t>(image[at] & (row.mask << (row.mask_shift * s)));
            if (row.kind == ValueKind::decimal) {
                length_digits(bits, row.text(r, i));
            } else {
                *row.byte(r, i) = bits != 0 ? 1 : 0;
            }
            break;
        }
        // Both addresses of a pair come back in the pair's one frame.
        case Codec::address_bits:
            dadp_pn(address_pair_array(a1, a2, s).data() + address_element(s, row.element),
                    a3.data() + address_frame_element(s), row.text(r, i));
            break;
        case Codec::off_bit:
            *row.byte(r, i) = address_pair_array(a1, a2, s)[address_element(s, row.element)] == 0 ? 1 : 0;
            break;
        // Taken as it stands; the encoder sends it as one bit.
        case Codec::array_bit: *row.byte(r, i) = a3[row.element]; break;
        }
    }
}

void conv_databufin() { decode(buffers.databufin, buffers.rarray1, buffers.rarray2, buffers.rarray3, record); }

char b4_to_c1(const uint8_t* data4bit, char horl)
{
    const uint8_t nibble = horl == 'H' ? *data4bit >> 4 : *data4bit & 0x0F;
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

void dadp_pn(const uint8_t* datapn, const uint8_t* frame, char* disppn)
{
    uint32_t v = as_bit(frame[0]) | as_bit(frame[1]) << 1 | as_bit(frame[2]) << 2;
    for (int k = 0; k < 18; ++k) v |= as_bit(datapn[k]) << (20 - k);
    write_decimal(v, disppn, 7);
}

void dadp_subadr(const uint8_t* datanum) { write_decimal(*datanum, record.subadr, 3); }

void dadp_pboxlength(const uint8_t* datanum, uint8_t submode_no)
{
    // Lengths of 100 or more keep their tens past '9' (':' ';' '<'), which
    // the encoder reads back as the same value. Any other caller's index out
    // of the twelve drops has no drop to write.
    if (submode_no >= 12) return;
    length_digits(*datanum, record.pubbox[submode_no].length);
}

}  // namespace tvx
