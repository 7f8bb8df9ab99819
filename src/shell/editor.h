// The editor and its key loop.
#pragma once

#include <cstdint>

namespace tvx {

extern uint16_t keycode;   // the key just read, lower-case letters folded
extern uint8_t work;       // handler of the next key: 0 navigation, 1 editing, 2 command flow
extern uint8_t commode;    // state of the command flow; 255 ends the program

// The editor: start-up, the key loop until commode is 255, shut-down.
void g28eedi();

}  // namespace tvx
