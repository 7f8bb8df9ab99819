// The whole state of the pager system in one reset.
#pragma once

namespace tvx {

// Puts every module's state back as at program start: the record, the
// buffers, the numbering references, the editor, the cable's records of the
// last transfer, the results the last write or read left, the last
// configuration load (a held configuration let go) and the --set changes. Each is a
// default-constructed value, so a member added to a state struct is reset
// with it.
void reset_program_state();

}  // namespace tvx
