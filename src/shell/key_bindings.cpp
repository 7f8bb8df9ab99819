// The editor's keys, in one table. The handlers are small functions of the
// screen (moving, editing, messages) and of the shell (commands, file names);
// the table is the only place that decides which one a key reaches.
#include "shell/key_bindings.h"

#include <iterator>

#include "platform/keyboard.h"
#include "screen/editing.h"
#include "screen/editor_state.h"
#include "screen/message.h"
#include "screen/navigation.h"
#include "shell/command.h"
#include "production/config_file.h"
#include "shell/file_entry.h"

namespace tvx {

namespace {

using namespace platform;

constexpr uint16_t BIOS_YES = 0x1559;   // "Y" (lower case arrives folded)

using S = KeyState;
using C = KeyClass;

// To add a key: write its handler (a function of no arguments that does one
// thing, reading the key from editor.keycode if it needs it; in screen/ if it
// only changes fields and pages, in shell/ if it runs a command), declare it
// in its module's header, and add one row here: the state it acts in, the key
// (KeyClass::key and its BIOS code, or a class of keys), the handler and what
// it does. Rows may stand in any order: a key goes to the row of its state
// that names it exactly, else to the row whose class takes it, else to the
// state's "any" row; with none of these it does nothing. Two rows of one
// state that could take the same key at the same rank are a mistake, and so
// is a row no key can reach: the table test finds both. A new state of the
// editor is a new KeyState, mapped from the editor state in key_state().
constexpr KeyBinding KEY_BINDINGS[] = {
    // On a field.
    {S::navigation, C::key, BIOS_UP, move_to_field_above, "move to the field above"},
    {S::navigation, C::key, BIOS_DOWN, move_to_field_below, "move to the field below"},
    {S::navigation, C::key, BIOS_LEFT, move_to_field_left, "move to the field or character on the left"},
    {S::navigation, C::key, BIOS_RIGHT, move_to_field_right, "move to the field or character on the right"},
    {S::navigation, C::key, BIOS_PGUP, show_first_page, "show page 1"},
    {S::navigation, C::key, BIOS_PGDN, show_second_page, "show page 2"},
    {S::navigation, C::white_space, 0, step_list_value, "step the list field to its next value"},
    {S::navigation, C::digit, 0, type_digit_into_field, "type a digit into the field"},
    {S::navigation, C::hex_letter, 0, type_hex_letter_into_field, "type a hexadecimal letter into the field"},
    {S::navigation, C::key, BIOS_ESC, ask_exit, "ask whether to exit"},
    {S::navigation, C::key, BIOS_F1, start_write, "write and verify the pager"},
    {S::navigation, C::key, BIOS_F2, start_read, "read the pager"},
    {S::navigation, C::key, BIOS_F3, start_save, "save to a file"},
    {S::navigation, C::key, BIOS_F4, start_load, "load a file"},

    // A message the operator must see: its key only acknowledges it.
    {S::held_message, C::any, 0, acknowledge_message, "acknowledge the message"},

    // Questions and results of the commands.
    {S::exit_answer, C::key, BIOS_YES, exit_program, "exit"},
    {S::exit_answer, C::any, 0, return_to_menu, "stay in the editor"},
    {S::result, C::any, 0, return_to_menu, "back to the menu"},
    {S::overwrite_answer, C::key, BIOS_YES, overwrite_file, "overwrite the file"},
    {S::overwrite_answer, C::any, 0, return_to_menu, "keep the file, save nothing"},
    {S::write_correction_answer, C::key, BIOS_YES, correct_drops_and_write, "correct the drops and write"},
    {S::write_correction_answer, C::any, 0, return_to_menu, "write nothing"},
    {S::save_correction_answer, C::key, BIOS_YES, correct_drops_and_save, "correct the drops and save"},
    {S::save_correction_answer, C::any, 0, return_to_menu, "save nothing"},

    // Typing a file name.
    {S::save_name, C::printable, 0, type_name_character, "type a character of the name"},
    {S::save_name, C::key, BIOS_LEFT, move_name_cursor_left, "move back in the name"},
    {S::save_name, C::key, BIOS_BACKSPACE, move_name_cursor_left, "move back in the name"},
    {S::save_name, C::key, BIOS_RIGHT, move_name_cursor_right, "move on in the name"},
    {S::save_name, C::key, BIOS_ENTER, finish_save_name, "save under the name"},
    {S::save_name, C::key, BIOS_ESC, cancel_name_entry, "save nothing"},
    {S::load_name, C::printable, 0, type_name_character, "type a character of the name"},
    {S::load_name, C::key, BIOS_LEFT, move_name_cursor_left, "move back in the name"},
    {S::load_name, C::key, BIOS_BACKSPACE, move_name_cursor_left, "move back in the name"},
    {S::load_name, C::key, BIOS_RIGHT, move_name_cursor_right, "move on in the name"},
    {S::load_name, C::key, BIOS_ENTER, finish_load_name, "load the named file"},
    {S::load_name, C::key, BIOS_ESC, cancel_name_entry, "load nothing"},
};

}  // namespace

std::span<const KeyBinding> key_bindings() { return KEY_BINDINGS; }

KeyState key_state()
{
    if (editor.held_message != 0) return S::held_message;
    if (editor.work != WORK_COMMAND) return S::navigation;
    switch (editor.commode) {
    case COM_EXIT_ANSWER: return S::exit_answer;
    case COM_SAVE_NAME: return S::save_name;
    case COM_OVERWRITE_ANSWER: return S::overwrite_answer;
    case COM_LOAD_NAME: return S::load_name;
    case COM_WRITE_CORRECT_ANSWER: return S::write_correction_answer;
    case COM_SAVE_CORRECT_ANSWER: return S::save_correction_answer;
    default:
        // A result, the no-power message (the pager can be powered and the
        // command given again, the edits kept), and any state no command
        // leaves waiting: the next key brings the menu back.
        return S::result;
    }
}

bool binding_takes(const KeyBinding& row, uint16_t key)
{
    const uint8_t ch = key & 0xFF;
    switch (row.keys) {
    case C::key: return key == row.code;
    case C::white_space: return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
    case C::digit: return ch >= '0' && ch <= '9';
    case C::hex_letter: return ch >= 'A' && ch <= 'F';
    case C::printable: return ch >= 0x20 && ch <= 0x7E;
    case C::any: return true;
    }
    return false;
}

int binding_rank(const KeyBinding& row)
{
    switch (row.keys) {
    case C::key: return 0;
    case C::any: return 2;
    case C::white_space:
    case C::digit:
    case C::hex_letter:
    case C::printable: break;
    }
    return 1;
}

const KeyBinding* find_key_binding(KeyState state, uint16_t key)
{
    const KeyBinding* found = nullptr;
    for (const KeyBinding& row : KEY_BINDINGS) {
        if (row.state != state || !binding_takes(row, key)) continue;
        if (found == nullptr || binding_rank(row) < binding_rank(*found)) found = &row;
    }
    return found;
}

void handle_key(uint16_t key)
{
    const KeyBinding* row = find_key_binding(key_state(), key);
    editor.keycode = key;
    if (row != nullptr) row->handler();
}

}  // namespace tvx
