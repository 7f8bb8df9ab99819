// The cable side of the pager commands, in the order the write and the read
// use them; the command flow paints its messages between these steps.
#pragma once

#include <cstdint>

namespace tvx {

// Decoder reset, the bus prepared, the 256-byte EEPROM write and the three array writes.
void wr_pager();
// The 256-byte EEPROM read into databufin and the three array reads into rarray1-3.
void rd_pager();
// 1 if everything read back equals everything written (EEPROM first, then
// arrays 1, 2, 3, stopping at the first difference), else 0.
uint8_t verify_pager();

}  // namespace tvx
