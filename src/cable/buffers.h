// The buffers a transfer moves: the pager image (the EEPROM's 256 bytes) and
// the three 38-bit decoder arrays, one bit per byte, element 0 first on the
// wire. The encoder fills the ones to write and the decoder reads the ones
// read back; the cable layer owns them because it is the one that moves them.
#pragma once

#include <cstdint>

namespace tvx {

inline constexpr int IMAGE_SIZE = 256;
inline constexpr int ARRAY_SIZE = 38;

extern uint8_t databufout[IMAGE_SIZE];   // image to write
extern uint8_t databufin[IMAGE_SIZE];    // image read back or loaded
extern uint8_t warray1[ARRAY_SIZE];      // decoder array 1 to write
extern uint8_t warray2[ARRAY_SIZE];      // decoder array 2 to write
extern uint8_t warray3[ARRAY_SIZE];      // decoder array 3 to write
extern uint8_t rarray1[ARRAY_SIZE];      // decoder array 1 read back or loaded
extern uint8_t rarray2[ARRAY_SIZE];      // decoder array 2 read back or loaded
extern uint8_t rarray3[ARRAY_SIZE];      // decoder array 3 read back or loaded

// Clears every buffer, as at program start.
void reset_buffers();

}  // namespace tvx
