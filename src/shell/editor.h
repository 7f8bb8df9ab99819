// The editor and its key loop.
#pragma once

#include <cstdint>

namespace tvx {

// The editor: start-up, the key loop until editor.commode is COM_END, shut-down.
// With editor.record_preloaded set it keeps the record instead of the defaults.
void g28eedi();

}  // namespace tvx
