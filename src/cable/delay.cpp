// The timed wait of every cable transaction.
#include "cable/delay.h"

#include "cable/link.h"

namespace tvx {

void delayusingrtc(uint8_t cntregh, uint8_t cntregl)
{
    // On Linux there is no interrupt vector 8 to borrow and no timer channel
    // to reprogram, so the wait is the link's clock's own and irqdelay, intdelay and
    // timeofdayadr have no place here.
    link_wait(static_cast<uint32_t>(cntregh) * 256u + cntregl);
}

void delay_count(uint16_t ticks) { delayusingrtc(static_cast<uint8_t>(ticks >> 8), static_cast<uint8_t>(ticks & 0xFF)); }

}  // namespace tvx
