// The editor's file name entry and the screens of F3 and F4.
#pragma once

#include <cstdint>

namespace tvx {

// The keys of the file name entry (editor.filename, editor.filedigit).
// The printable character in editor.keycode is put at the name's position,
// which steps on (after the last one back to the first).
void type_name_character();
// The name's position one back or on, with wrap; nothing is erased.
void move_name_cursor_left();
void move_name_cursor_right();
// Esc: the name is dropped and the menu line is back.
void cancel_name_entry();
// The save sequence; 1 when the file was saved.
uint8_t comsave();
// Shows the save prompt (message 7) and starts an empty name.
void begin_save_name();
// Shows the load prompt (message 10) and starts an empty name.
void begin_load_name();
// Decodes what was loaded or read, repaints the page, menu line, work 0.
void comchkcs();

}  // namespace tvx
