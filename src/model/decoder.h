// The image decoder: turns a pager image and its decoder arrays back into a
// configuration record. It validates nothing.
#pragma once

#include <cstdint>

#include "cable/buffers.h"
#include "model/record.h"

namespace tvx {

// Decodes an image and its decoder arrays 1-3 into record r. Every field
// the table places in them is replaced; the characters of a text field past
// those the image carries, and its terminator, stay as they were.
void decode(const Image& image, const DecoderArray& a1, const DecoderArray& a2, const DecoderArray& a3, Record& r);
// Decodes databufin and rarray1-rarray3 into the program's record.
void conv_databufin();
// The hex character of the high ('H') or low (any other) nibble of *data4bit.
char b4_to_c1(const uint8_t* data4bit, char horl);
// Writes the address of 18 address-bit elements and 3 frame elements as 7 digits at disppn[0..6].
void dadp_pn(const uint8_t* datapn, const uint8_t* frame, char* disppn);
// Writes subadr[0..2] as the three decimal digits of *datanum.
void dadp_subadr(const uint8_t* datanum);
// Writes pubbox[submode_no].length[0..1] from the value *datanum (tens may pass '9'); no drop 12 or above.
void dadp_pboxlength(const uint8_t* datanum, uint8_t submode_no);

}  // namespace tvx
