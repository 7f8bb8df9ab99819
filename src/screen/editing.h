// Field editing: the handlers of the keys that change the field under the
// cursor, and the repaints the command flow asks of the fields.
#pragma once

#include <cstdint>

namespace tvx {

// The select key (Space and the other white space keys): steps a list field
// to its next value and keeps the rules that tie fields together; a typed
// field or a position without a field is left alone.
void step_list_value();
// A decimal digit in editor.keycode: typed into a decimal or hexadecimal
// field at the cursor; a list field is left alone.
void type_digit_into_field();
// A letter A-F in editor.keycode: typed into a hexadecimal field at the
// cursor; other fields are left alone.
void type_hex_letter_into_field();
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
