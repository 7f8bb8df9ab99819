// The editor and its key loop.
#pragma once

#include <cstdint>

namespace tvx {

// 1 when the record was loaded from a file before the editor started: it keeps it instead of the defaults.
extern uint8_t record_preloaded;

// The editor: start-up, the key loop until commode is COM_END, shut-down.
void g28eedi();

}  // namespace tvx
