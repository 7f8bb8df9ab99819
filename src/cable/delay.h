// The timed wait that paces every cable transaction, in ticks of 1,193,182 Hz.
#pragma once

#include <cstdint>

namespace tvx {

// Waits cntregh x 256 + cntregl ticks.
void delayusingrtc(uint8_t cntregh, uint8_t cntregl);
// Waits one of the named counts of platform/cable_lines.h, handed to
// delayusingrtc as its two bytes.
void delay_count(uint16_t ticks);

}  // namespace tvx
