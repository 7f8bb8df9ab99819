// The pager image and decoder array buffers. Static storage keeps them zero
// from program start: the bytes the encoder never writes go out as 0x00.
#include "cable/buffers.h"

#include <cstring>
#include <initializer_list>

namespace tvx {

uint8_t databufout[IMAGE_SIZE];
uint8_t databufin[IMAGE_SIZE];
uint8_t warray1[ARRAY_SIZE];
uint8_t warray2[ARRAY_SIZE];
uint8_t warray3[ARRAY_SIZE];
uint8_t rarray1[ARRAY_SIZE];
uint8_t rarray2[ARRAY_SIZE];
uint8_t rarray3[ARRAY_SIZE];

void reset_buffers()
{
    std::memset(databufout, 0, sizeof databufout);
    std::memset(databufin, 0, sizeof databufin);
    for (uint8_t* a : {warray1, warray2, warray3, rarray1, rarray2, rarray3}) std::memset(a, 0, ARRAY_SIZE);
}

}  // namespace tvx
