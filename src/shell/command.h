// The command flow behind Esc and F1-F4.
#pragma once

#include <cstdint>

namespace tvx {

// One step of the command state machine for the key in editor.keycode.
void setcom();
// The editor's share of a batch's numbering references kept beside FILE in FILE.refs, as --write
// keeps them: after a load (`saved` 0) of an incrementing configuration they are taken back while
// FILE still holds the addresses they were kept with; after a save (`saved` 1) of one they are
// written, a failure noted on the message line.
void keep_batch_refs(const char* file, uint8_t saved);

}  // namespace tvx
