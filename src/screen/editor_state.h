// The editor's state: the key being handled, which handler takes it, the
// command flow's state, the editor position, a message waiting for its key
// and the file name being typed.
#pragma once

#include <cstdint>

namespace tvx {

// Handlers of the next key. A field's keys are bound in navigation, so no
// state sets WORK_EDITING; the key table refuses to bind anything to it.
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

inline constexpr int FILENAME_LAST = 41;   // the last position of a typed file name

// A default-constructed value is the state at program start.
struct EditorState {
    uint16_t keycode = 0;              // the key just read, lower-case letters folded
    uint8_t work = WORK_NAVIGATION;    // handler of the next key: WORK_NAVIGATION or WORK_COMMAND
    uint8_t commode = COM_EXIT_ASK;    // state of the command flow (COM_*); COM_END ends the program
    uint8_t mode = 0;                  // field group (FIELD_*); below FIELD_HELLO1 is page 1
    uint8_t submode = 0;               // address 0-3 or mail drop 0-11; 0 on page 2
    uint8_t digit = 0;                 // character position inside a typed-in field
    uint8_t modelr = 'L';              // page-2 column marker, 'L' or 'R'
    uint8_t held_message = 0;          // a message left up for the next key to acknowledge (MSG_*); 0 when none
    char entry_length[3] = {};         // a drop's length text before the tens digit of the current entry
    char filename[FILENAME_LAST + 2] = {};   // the file name being typed; the last position always NUL
    uint8_t filedigit = 0;             // position the next typed character of the name fills, 0-41
    uint8_t record_preloaded = 0;      // 1 when the record was loaded before the editor started: it keeps it
};

// The program's one editor.
extern EditorState editor;

}  // namespace tvx
