// The command flow behind Esc and F1-F4.
#pragma once

namespace tvx {

// One step of the command state machine for the key in editor.keycode.
void setcom();

}  // namespace tvx
