// The program's numbered messages: the pager tool's own words, misspellings
// included, and where each stands on the message line. The editor paints
// them (screen/message); the command line and the production layer word the
// same refusals with them.
#pragma once

#include <cstdint>

namespace tvx {

// The message line's columns inside the frame (2-78).
inline constexpr int MESSAGE_WIDTH = 77;

// Message numbers.
inline constexpr uint8_t MSG_MENU = 1;               // the menu line
inline constexpr uint8_t MSG_EXIT_ASK = 2;
inline constexpr uint8_t MSG_READING = 3;
inline constexpr uint8_t MSG_WRITING = 4;
inline constexpr uint8_t MSG_VERIFYING = 5;
inline constexpr uint8_t MSG_SAVE_NAME = 7;
inline constexpr uint8_t MSG_SAVING = 8;
inline constexpr uint8_t MSG_FILE_EXISTS = 9;
inline constexpr uint8_t MSG_LOAD_NAME = 10;
inline constexpr uint8_t MSG_LOADING = 11;
inline constexpr uint8_t MSG_ADDRESS_RANGE = 12;     // an address outside the valid ranges
inline constexpr uint8_t MSG_SAME_ADDRESS = 13;
inline constexpr uint8_t MSG_NO_POWER = 14;
inline constexpr uint8_t MSG_FRAME_PAIRS = 15;       // the frames of a pair of addresses differ
inline constexpr uint8_t MSG_CORRECT_WRITE = 16;     // bad drops: correct and write?
inline constexpr uint8_t MSG_CORRECT_SAVE = 17;      // bad drops: correct and save?
inline constexpr uint8_t MSG_NOT_EDITABLE = 19;      // the drop's address is private or inactive
inline constexpr uint8_t MSG_PRIVATE_ONLY = 20;      // address 1 stays a private call
inline constexpr uint8_t MSG_LENGTH_CORRECTED = 21;  // the drops would pass 100, the length was cut
inline constexpr uint8_t MSG_ZERO_LENGTH = 23;       // a drop of length 00 cannot be active
inline constexpr uint8_t MSG_DROPS_FULL = 24;        // the other drops leave no room
inline constexpr uint8_t MSG_NO_CABLE = 25;          // F1 or F2 with no cable behind the ports

// Message commsg as the line shows it from column 2, the spaces that place
// it included; nullptr when it has none (1, the menu line, included).
const char* message_text(uint8_t commsg);
// What message commsg says, without its placing and without what it asks
// ("File exist!"); "" when it has none. For the command line, which words
// the same refusal as the screen.
const char* message_words(uint8_t commsg);
// What message commsg asks the operator ("Overwrite? (Y/N)"); "" when it asks nothing.
const char* message_question(uint8_t commsg);

}  // namespace tvx
