// Colours and page painting: the frame, the fixed parts of both pages and
// the values of every field.
#pragma once

#include <cstdint>

namespace tvx {

// The five colour codes.
inline constexpr uint8_t COLOUR_LIST = 0;    // list values
inline constexpr uint8_t COLOUR_TYPED = 1;   // typed values
inline constexpr uint8_t COLOUR_FRAME = 2;   // frame, labels and results
inline constexpr uint8_t COLOUR_NAME = 3;    // file name entry
inline constexpr uint8_t COLOUR_KEYS = 4;    // keys, banner, messages

// Attributes of the five colour codes 0-4.
inline constexpr uint8_t ATTR_GREEN = 0x02;       // colour 0: list values
inline constexpr uint8_t ATTR_CYAN = 0x03;        // colour 1: typed values
inline constexpr uint8_t ATTR_LIGHTGREY = 0x07;   // colour 2: frame and labels
inline constexpr uint8_t ATTR_YELLOW = 0x0E;      // colour 3: file name entry
inline constexpr uint8_t ATTR_LIGHTRED = 0x0C;    // colour 4: keys, banner, messages

// Sets the text attribute of colour code 0-4; any other code changes nothing.
void color(uint8_t colnum);
// Draws a double-line frame from (x1, y1) to (x2, y2); nothing if the corners are not ordered.
void dispborder(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Clears the screen and paints the fixed parts of the page selected by mode, and the menu line.
void dispmenu();
// Paints the value of field s of group field_mode at its cell in the current colour.
void paint_field(uint8_t field_mode, uint8_t s);
// Paints the numbers of addresses first..last (0-3) in the current colour.
void paint_addresses(uint8_t first, uint8_t last);
// Paints every field value of the page selected by mode, each in its colour; colour 1 is left current.
void paint_page_values();
// Paints every field value of the page selected by mode and puts the editor
// position on the page's first field (mode 0 or 10, submode and digit 0).
void dispconfig();

}  // namespace tvx
