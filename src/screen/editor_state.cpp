// The editor's state.
#include "screen/editor_state.h"

namespace tvx {

EditorState editor;



}  // namespace tvx
