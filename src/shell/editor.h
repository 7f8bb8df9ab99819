// The editor and its key loop.
#pragma once

namespace tvx {

// The editor: start-up, the key loop until commode is COM_END, shut-down.
void g28eedi();

}  // namespace tvx
