// The command flow behind Esc and F1-F4.
#pragma once

#include <cstdint>

namespace tvx {

// One step of the command state machine for the key in editor.keycode.
void setcom();
// After a save of an incrementing configuration: its batch's numbering
// references written beside FILE in FILE.refs, as --write keeps them, a
// failure noted on the message line. (A load takes them back as --write
// does, through the batch journal.)
void keep_batch_refs(const char* file);

}  // namespace tvx
