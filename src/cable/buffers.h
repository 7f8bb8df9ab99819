// The buffers a transfer moves: the pager image (the EEPROM's 256 bytes) and
// the three 38-bit decoder arrays, one bit per byte, element 0 first on the
// wire. The encoder fills the ones to write and the decoder reads the ones
// read back; the cable layer owns them because it is the one that moves them.
#pragma once

#include <array>
#include <cstdint>

namespace tvx {

inline constexpr int IMAGE_SIZE = 256;
inline constexpr int ARRAY_SIZE = 38;

using Image = std::array<uint8_t, IMAGE_SIZE>;          // a pager image
using DecoderArray = std::array<uint8_t, ARRAY_SIZE>;   // one decoder array, a bit per element

// Everything a transfer moves. A default-constructed value is all zero, as
// at program start: the bytes the encoder never writes go out as 0x00.
struct Buffers {
    Image databufout{};       // image to write
    Image databufin{};        // image read back or loaded
    DecoderArray warray1{};   // decoder array 1 to write
    DecoderArray warray2{};   // decoder array 2 to write
    DecoderArray warray3{};   // decoder array 3 to write
    DecoderArray rarray1{};   // decoder array 1 read back or loaded
    DecoderArray rarray2{};   // decoder array 2 read back or loaded
    DecoderArray rarray3{};   // decoder array 3 read back or loaded
};

// The decoder arrays by number, for code that goes through all three:
// element n - 1 is array n (buffers.*WARRAYS[n - 1]).
inline constexpr int DECODER_ARRAYS = 3;
inline constexpr DecoderArray Buffers::*WARRAYS[DECODER_ARRAYS] = {&Buffers::warray1, &Buffers::warray2,
                                                                   &Buffers::warray3};
inline constexpr DecoderArray Buffers::*RARRAYS[DECODER_ARRAYS] = {&Buffers::rarray1, &Buffers::rarray2,
                                                                   &Buffers::rarray3};

// The program's one set of buffers.
extern Buffers buffers;

// Clears every buffer, as at program start (buffers = Buffers{}).
void reset_buffers();

}  // namespace tvx
