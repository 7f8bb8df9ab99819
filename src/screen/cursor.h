// The editor position and the field map: which field each position means and
// where on the screen it stands.
#pragma once

#include <cstdint>

namespace tvx {

extern uint8_t mode;      // field group 0-29; below 10 is page 1
extern uint8_t submode;   // address 0-3 or mail drop 0-11; 0 on page 2
extern uint8_t digit;     // character position inside a typed-in field
extern uint8_t modelr;    // page-2 column marker, 'L' or 'R'

// Moves the cursor to the field map position of mode, submode and digit.
void locate();
// Steps *smoddig right ('R') or left ('L') through 0..maxlength with wrap.
void ror_smoddig(uint8_t* smoddig, uint8_t maxlength, char leftright);

}  // namespace tvx
