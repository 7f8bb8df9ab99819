// The layout of the pager image (the EEPROM's 256 bytes) and the three
// 38-bit decoder arrays; the buffers themselves belong to the cable layer
// that moves them. Every place the encoder, the decoder or the field table
// uses is named here, once.
#pragma once

#include <cstdint>

#include "cable/buffers.h"

namespace tvx {

// Image offsets.
inline constexpr int IMG_HELLO1 = 0;           // hello line 1, 20 bytes
inline constexpr int IMG_HELLO2 = 20;          // hello line 2, 13 bytes
inline constexpr int IMG_PROGENA = 40;         // radio programming enable message, 12 bytes
inline constexpr int IMG_PROGDIS = 52;         // radio programming disable message, 12 bytes
inline constexpr int IMG_RESERVED_64 = 64;     // reserved, 2 bytes of 0x00
inline constexpr int IMG_DISPFORMAT = 66;
inline constexpr int IMG_WRI_FORMAT = 67;
inline constexpr int IMG_RANGE = 68;
inline constexpr int IMG_SUBADR = 69;          // the sub-address's value
inline constexpr int IMG_REPEATALT = 70;
inline constexpr int IMG_ALERTTIME = 71;
inline constexpr int IMG_CONTRAST = 72;
inline constexpr int IMG_DATEFORMAT = 73;
inline constexpr int IMG_RESERVED_74 = 74;     // reserved, 2 bytes of 0x00
inline constexpr int IMG_SUBACT = 76;
inline constexpr int IMG_MSGTYPES = 77;        // bit i: address i+1 is public
inline constexpr int IMG_ACTIVITY = 78;        // bit i: address i+1 is active
inline constexpr int IMG_DIRECTORY = 79;       // mail drop directory, 12 x 2 bytes
inline constexpr int IMG_TITLES = 103;         // mail drop titles, 12 x 9 bytes
inline constexpr int IMG_ACTIVE_LIST = 211;    // active drop list, 12 bytes
inline constexpr int IMG_ACTIVE_COUNT = 223;   // number of active drops
inline constexpr int IMG_DISPTYPES = 224;      // display types, 4 x 4 bytes (A, B, C, D)
inline constexpr int IMG_MARKER = 240;         // image marker, 0xAA
inline constexpr int IMG_NUMCHAR = 241;
inline constexpr int IMG_TESTADDRACT = 242;
inline constexpr int IMG_RECALL_SECONDS = 243; // recall time in seconds
inline constexpr int IMG_RECALLACT = 244;

inline constexpr uint8_t IMG_MARKER_VALUE = 0xAA;   // what every image the encoder builds holds at IMG_MARKER

// The steps of the repeated places.
inline constexpr int DIRECTORY_ENTRY = 2;      // bytes per directory entry: length byte, start number
inline constexpr int TITLE_SLOT = 9;           // bytes per title slot; the ninth is the pager's
inline constexpr int TITLE_BYTES = 8;          // bytes of a title in its slot
inline constexpr int DISPTYPE_BYTES = 4;       // display type bytes per address
inline constexpr uint8_t DROP_ACTIVE_BIT = 0x80;  // in a directory entry's length byte
inline constexpr uint8_t DROP_LENGTH_BITS = 0x7F;
inline constexpr uint8_t FIRST_START_NUMBER = 65;  // start number of the first active drop
inline constexpr uint8_t NO_ACTIVE_DROP = 0xFF;    // the active list's first byte without any

// Decoder arrays 1 and 2 each carry two addresses, an off bit then 18
// address bits each; the second address of a pair starts 19 elements on.
inline constexpr int ARR_OFF_BIT = 0;          // 1 when the address is inactive
inline constexpr int ARR_ADDRESS_BITS = 1;     // 18 address bits, most significant first
inline constexpr int ARR_ADDRESS_SLOT = 19;    // elements per address
inline constexpr int ADDRESS_BITS = 18;

// Decoder array 3.
inline constexpr int ARR3_FRAME_12 = 0;        // frame of addresses 1 and 2, 3 bits, bit 0 first
inline constexpr int ARR3_FRAME_34 = 3;        // frame of addresses 3 and 4
inline constexpr int FRAME_BITS = 3;
inline constexpr int ARR3_FIXED_6 = 6;         // fixed 1
inline constexpr int ARR3_BAUDRATE = 7;
inline constexpr int ARR3_FIXED_8 = 8;         // fixed 1
inline constexpr int ARR3_RECESTIME_HIGH = 9;
inline constexpr int ARR3_RECESTIME_LOW = 10;
inline constexpr int ARR3_FIXED_ZERO_FIRST = 11;  // 11-22, 24 and 36 fixed 0
inline constexpr int ARR3_FIXED_ZERO_LAST = 36;   // (and the carried bits, in a file)
inline constexpr int ARR3_ZERO_17 = 17;           // cleared again before every write
inline constexpr int ARR3_ZERO_20 = 20;           // cleared only before a write
inline constexpr int ARR3_CARRIED_23 = 23;     // carried from the last read
inline constexpr int ARR3_CARRIED_FIRST = 25;  // 25-35 carried from the last read
inline constexpr int ARR3_CARRIED_LAST = 35;
inline constexpr int ARR3_FIXED_37 = 37;       // fixed 1

// The first array element of address s (0-3) at `element` of its slot, and its array (1 or 2).
constexpr int address_array(int s) { return 1 + s / 2; }
constexpr int address_element(int s, int element) { return element + ARR_ADDRESS_SLOT * (s % 2); }
// Of a pair of arrays 1 and 2 (to write or as read), the one that carries address s.
template <class Array>
constexpr Array& address_pair_array(Array& a1, Array& a2, int s) { return address_array(s) == 1 ? a1 : a2; }
// The first array 3 element of the frame of address s's pair.
constexpr int address_frame_element(int s) { return s < 2 ? ARR3_FRAME_12 : ARR3_FRAME_34; }

}  // namespace tvx
