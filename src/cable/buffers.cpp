// The pager image and decoder array buffers.
#include "cable/buffers.h"

namespace tvx {

Buffers buffers;

void reset_buffers() { buffers = Buffers{}; }

}  // namespace tvx
