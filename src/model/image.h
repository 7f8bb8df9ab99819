// The layout of the pager image (the EEPROM's 256 bytes) and the three
// 38-bit decoder arrays; the buffers themselves belong to the cable layer
// that moves them.
#pragma once

#include <cstdint>

#include "cable/buffers.h"

namespace tvx {

// Image offsets used by more than one module.
inline constexpr int IMG_DIRECTORY = 79;     // mail drop directory, 12 x 2 bytes
inline constexpr int IMG_TITLES = 103;       // mail drop titles, 12 x 9 bytes
inline constexpr int IMG_ACTIVE_LIST = 211;  // active drop list, 12 bytes
inline constexpr int IMG_ACTIVE_COUNT = 223; // number of active drops
inline constexpr int IMG_MARKER = 240;       // image marker, 0xAA
inline constexpr uint8_t IMG_MARKER_VALUE = 0xAA;   // what every image the encoder builds holds at IMG_MARKER

}  // namespace tvx
