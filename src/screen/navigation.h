// Field navigation: the key handler while editor.work is WORK_NAVIGATION.
#pragma once

namespace tvx {

// Moves between fields and pages, hands command keys to the command flow
// and every other key to field editing.
void setmode();

}  // namespace tvx
