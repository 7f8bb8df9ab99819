// The editor: start-up, the key loop and shut-down.
#include "shell/editor.h"

#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "model/record.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/paint.h"
#include "shell/key_bindings.h"

namespace tvx {

namespace {

// 'a'-'z' become 'A'-'Z' with the scan code kept, so "y" answers as "Y".
uint16_t fold_lower_case(uint16_t key)
{
    const uint8_t ch = key & 0xFF;
    return (ch >= 'a' && ch <= 'z') ? static_cast<uint16_t>(key - 0x20) : key;
}

}  // namespace

void g28eedi()
{
    // Linux file calls fail with an error code and never prompt, so no
    // critical-error handler is needed for the file operations.
    reset_5001();
    release_pin();
    if (!editor.record_preloaded) initram();
    dispmenu();
    dispconfig();
    locate();

    // The one place that reads a key; what it does is the key binding
    // table's. A held message is a state of its own there, so the key that
    // acknowledges it does nothing else.
    while (editor.commode != COM_END) handle_key(fold_lower_case(bios_key()));

    reset_5001();
    color(COLOUR_FRAME);
}

}  // namespace tvx
