// The editor's shared state: the key being handled, which handler takes it,
// the command flow's state and the editor position.
#pragma once

#include <cstdint>

namespace tvx {

extern uint16_t keycode;   // the key just read, lower-case letters folded
extern uint8_t work;       // handler of the next key: WORK_NAVIGATION, WORK_EDITING or WORK_COMMAND
extern uint8_t commode;    // state of the command flow (COM_*); COM_END ends the program
extern uint8_t mode;       // field group (FIELD_*); below FIELD_HELLO1 is page 1
extern uint8_t submode;    // address 0-3 or mail drop 0-11; 0 on page 2
extern uint8_t digit;      // character position inside a typed-in field
extern uint8_t modelr;     // page-2 column marker, 'L' or 'R'

// Handlers of the next key.
inline constexpr uint8_t WORK_NAVIGATION = 0;
inline constexpr uint8_t WORK_EDITING = 1;
inline constexpr uint8_t WORK_COMMAND = 2;

// States of the command flow. The *_ASK states act in the pass of the key
// that entered them, the *_ANSWER states on the next key.
inline constexpr uint8_t COM_EXIT_ASK = 0;             // Esc: ask whether to exit
inline constexpr uint8_t COM_EXIT_ANSWER = 1;          // Y exits
inline constexpr uint8_t COM_READ = 2;                 // F2: read the pager
inline constexpr uint8_t COM_WRITE = 3;                // F1 with good drops: write and verify
inline constexpr uint8_t COM_RESULT = 4;               // a result is shown; any key brings the menu back
inline constexpr uint8_t COM_SAVE_CHECK = 6;           // F3 with good drops: check the addresses
inline constexpr uint8_t COM_SAVE_NAME = 7;            // a key of the save file name
inline constexpr uint8_t COM_OVERWRITE_ANSWER = 8;     // Y overwrites the existing file
inline constexpr uint8_t COM_LOAD_ASK = 9;             // F4: ask for the load file name
inline constexpr uint8_t COM_LOAD_NAME = 10;           // a key of the load file name
inline constexpr uint8_t COM_NO_POWER = 11;            // no power: any key brings the menu back, edits kept
inline constexpr uint8_t COM_WRITE_CORRECT_ASK = 12;   // F1 with bad drops: offer the correction
inline constexpr uint8_t COM_WRITE_CORRECT_ANSWER = 13;
inline constexpr uint8_t COM_SAVE_CORRECT_ASK = 14;    // F3 with bad drops: offer the correction
inline constexpr uint8_t COM_SAVE_CORRECT_ANSWER = 15;
inline constexpr uint8_t COM_END = 255;                // the key loop ends

// Puts every variable above back to its value at program start.
void reset_editor_state();

}  // namespace tvx
