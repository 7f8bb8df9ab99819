// The editor and its key loop.
#include "shell/editor.h"

namespace tvx {

uint16_t keycode = 0;
uint8_t work = 0;
uint8_t commode = 0;

void g28eedi() {}

int run_program(int, char**) { return 0; }

}  // namespace tvx
