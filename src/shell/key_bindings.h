// The editor's keys: one table of what each key does in each state of the
// editor, and the one function the key loop hands every key to.
#pragma once

#include <cstdint>
#include <span>

namespace tvx {

// What the editor waits for when a key comes, worked out from the editor
// state (a held message, editor.work, editor.commode).
enum class KeyState : uint8_t {
    navigation,               // on a field: moving, editing, starting a command
    held_message,             // a message waits for its key, which does nothing else
    exit_answer,              // "Exit? (Y/N)"
    result,                   // a result or refusal is shown; any key brings the menu back
    save_name,                // the save file's name is being typed
    overwrite_answer,         // the save file exists: overwrite it?
    load_name,                // the load file's name is being typed
    write_correction_answer,  // F1 with drops that do not fit: correct them and write?
    save_correction_answer,   // F3 with drops that do not fit: correct them and save?
};
inline constexpr int KEY_STATES = 9;

// Which keys a row takes. The character is the key code's low byte.
enum class KeyClass : uint8_t {
    key,          // exactly the row's code
    white_space,  // Space, Tab, Enter and the other characters 0x09-0x0D
    digit,        // '0'-'9'
    hex_letter,   // 'A'-'F'
    printable,    // 0x20-0x7E
    any,          // every key
};

struct KeyBinding {
    KeyState state;
    KeyClass keys;
    uint16_t code;          // for KeyClass::key: the BIOS code; else 0
    void (*handler)();      // sees the key in editor.keycode
    const char* name;       // what the row does, for people reading the table or a test's failure
};

// The rows of the table.
std::span<const KeyBinding> key_bindings();
// The state the next key finds the editor in.
KeyState key_state();
// True when the row's key class takes `key` (whatever the state).
bool binding_takes(const KeyBinding& row, uint16_t key);
// How specific a row's key class is: 0 for one key, 1 for a class of keys, 2 for any key.
int binding_rank(const KeyBinding& row);
// The row that takes `key` in `state`: the most specific one; nullptr when
// no row does (the key then does nothing at all).
const KeyBinding* find_key_binding(KeyState state, uint16_t key);
// One key for the editor: looked up for the current state, put in
// editor.keycode and given to its row's handler.
void handle_key(uint16_t key);

}  // namespace tvx
