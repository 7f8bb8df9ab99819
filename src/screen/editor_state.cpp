// The editor's shared state.
#include "screen/editor_state.h"

namespace tvx {

uint16_t keycode = 0;
uint8_t work = WORK_NAVIGATION;
uint8_t commode = COM_EXIT_ASK;
uint8_t mode = 0;
uint8_t submode = 0;
uint8_t digit = 0;
uint8_t modelr = 'L';

void reset_editor_state()
{
    keycode = 0;
    work = WORK_NAVIGATION;
    commode = COM_EXIT_ASK;
    mode = 0;
    submode = 0;
    digit = 0;
    modelr = 'L';
}

}  // namespace tvx
