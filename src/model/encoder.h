// The image encoder: validates the addresses and builds the pager image and
// the decoder arrays from the configuration record.
#pragma once

#include <cstdint>

#include "cable/buffers.h"
#include "model/record.h"

namespace tvx {

// Result codes of encode and conv_databufout.
inline constexpr uint8_t ENC_BAD_ADDRESS = 0;   // 0-3: address 1-4 is outside the valid ranges
inline constexpr uint8_t ENC_SAME_ADDRESS = 4;  // 4-6: address 1, 2 or 3 clashes with a later one
inline constexpr uint8_t ENC_FRAME_PAIR = 7;    // 7, 8: the frames of addresses 1 & 2, 3 & 4 differ
inline constexpr uint8_t ENC_OK = 9;            // encoded

// Encodes record r into the image and decoder arrays 1-3; array 3's
// carried bits come from `carried` (array 3 as last read). Returns the
// result code (ENC_*) of the first problem found, or ENC_OK. The addresses
// are checked first: on a failure the image is untouched and the arrays hold
// the address bits and frames converted before it.
uint8_t encode(const Record& r, const DecoderArray& carried, Image& image, DecoderArray& a1, DecoderArray& a2,
               DecoderArray& a3);
// The program's record into databufout and warray1-warray3, carrying rarray3.
uint8_t conv_databufout();
// Sets the fixed elements of an array 3 (6, 8, 37 to 1; 11-19 and 21-36 to 0).
void set_fixed_array3(DecoderArray& a3);
// The same for warray3.
void deflt5001warray3();
// Address bits and frame number of a 7-digit address text; 1 if valid, else 0 (nothing written).
uint8_t dpda_pn(const char* disppn, uint8_t* datapn, uint8_t* frame);
// Value of the first `digitno` (2 or 3) characters of a decimal text, each by its low four bits.
int16_t dpda_subadr(const char* data3char, uint8_t digitno);
// The byte of two hex text characters, high nibble first; up to '9' a character counts by its low four bits, above it as a letter from 'A'.
uint8_t c2_to_b8(const char* c);
// 1 when the 18 elements at adr1 equal those at adr2, else 0.
uint8_t compadr(const uint8_t* adr1, const uint8_t* adr2);

}  // namespace tvx
