// Field editing: the key handler while editor.work is WORK_EDITING.
#pragma once

#include <cstdint>

namespace tvx {

// Changes the field under the cursor for the key in keycode.
void setconfig();
// Steps *data to the next value, from maxdata back to 0.
void toggledata(uint8_t* data, uint8_t maxdata);
// Stores keycode's character at *data, echoes it and steps *dig up to maxdigit with wrap.
void inputdigit(char* data, uint8_t* dig, int16_t maxdigit);
// In an incrementing format: the following addresses follow address 1 and are
// painted, and the editor position goes on at address 1.
void follow_address_one();
// After a verified write advanced the addresses: with page 1 shown, paints
// addresses 1 to following + 1 and puts the editor position on address 1.
void show_advanced_addresses(uint8_t following);
// After the drops were corrected: paints the page's values; the position keeps its field, digit becomes 0.
void show_corrected_drops();

}  // namespace tvx
