// The layout of an editor session input, shared by the session target and
// the seed writer so that the seeds always match what the target reads.
//
//   byte 0      bits 0-2: the virtual pager's fault (0-6; 7 is none too),
//               bits 3-4: the configuration file: 0 the full 370 bytes,
//               1 short (byte 1 mod 370 bytes), 2 long (370 + byte 1 bytes),
//               3 no file at all
//   byte 1      the length parameter of bits 3-4
//   then        the configuration file's bytes
//   then        370 bytes of pager memory (EEPROM, arrays 1-3 one bit a byte)
//   then        the keys, one token each (see the session target)
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::fuzz {

inline constexpr size_t PAGER_BYTES = 370;
inline constexpr size_t CONFIG_BYTES = 370;

// Config file modes of header bits 3-4.
inline constexpr uint8_t CONFIG_FULL = 0;
inline constexpr uint8_t CONFIG_SHORT = 1;
inline constexpr uint8_t CONFIG_LONG = 2;
inline constexpr uint8_t CONFIG_NONE = 3;

// The name the configuration file is written under; the F4 macro token
// types it in upper case, so the case-insensitive lookup finds it.
inline constexpr const char* CONFIG_NAME = "c";

// Key tokens below TOKEN_NAMED_END index the table of named keys.
inline constexpr uint8_t TOKEN_NAMED_END = 0xE0;
inline constexpr uint8_t TOKEN_LOAD_MACRO = 0xE0;   // 0xE0-0xEF: F4, "C", Enter
inline constexpr uint8_t TOKEN_RAW = 0xF0;          // 0xF0-0xFD: the next two bytes are a raw 16-bit code
inline constexpr uint8_t TOKEN_TYPEAHEAD = 0xFE;    // the next key is already in the keyboard buffer
inline constexpr uint8_t TOKEN_SAVE_MACRO = 0xFF;   // F3, "S", Enter, Y

// Named-key indices the seed writer uses (positions in the target's table).
inline constexpr uint8_t KEY_F1 = 0;
inline constexpr uint8_t KEY_F2 = 1;
inline constexpr uint8_t KEY_F3 = 2;
inline constexpr uint8_t KEY_F4 = 3;
inline constexpr uint8_t KEY_ESC = 4;
inline constexpr uint8_t KEY_Y = 5;
inline constexpr uint8_t KEY_ENTER = 8;
inline constexpr uint8_t KEY_DOWN = 10;
inline constexpr uint8_t KEY_PGDN = 14;
inline constexpr uint8_t KEY_SPACE = 19;
inline constexpr uint8_t KEY_DIGIT0 = 22;   // '0'-'9' follow

}  // namespace tvx::fuzz
