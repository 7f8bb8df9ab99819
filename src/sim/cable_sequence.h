// The cable side of the two pager commands, without the screen: what a
// write with verification and a read do on the cable, for the tests and the
// benchmark.
#pragma once

namespace tvx::sim {

// Decoder reset, EEPROM write, the three array writes, the EEPROM read and
// the three array reads, then the comparison of everything read with
// everything written, and the bus released. True when all of it matched.
bool write_and_verify_pager();
// Decoder reset, then the EEPROM read and the three array reads into
// databufin and rarray1-3, and the bus released.
void read_pager();

}  // namespace tvx::sim
