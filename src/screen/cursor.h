// The field cursor: the screen cursor follows the editor position.
#pragma once

#include <cstdint>

namespace tvx {

// Moves the cursor to the cell of the editor position (mode, submode, digit);
// where the position has no field the cursor stays. On a drop activity field
// digit becomes 0.
void locate();
// Steps *smoddig right ('R') or left ('L') through 0..maxlength with wrap.
void ror_smoddig(uint8_t* smoddig, uint8_t maxlength, char leftright);

}  // namespace tvx
