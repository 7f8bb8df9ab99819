// Field navigation: the handlers of the keys that move the editor position
// between fields and pages. Each places the cursor on the new position.
#pragma once

namespace tvx {

// The arrows. In the incrementing formats they do nothing (only address 1
// may be typed into).
void move_to_field_above();
void move_to_field_below();
void move_to_field_left();    // on a typed page-2 field: the character position
void move_to_field_right();
// PgUp: page 1 painted anew, on address 1.
void show_first_page();
// PgDn: page 2 painted anew, on the first hello line; in an incrementing
// format on no field at all.
void show_second_page();

}  // namespace tvx
