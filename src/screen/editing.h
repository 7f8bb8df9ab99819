// Field editing: the key handler while work is 1.
#pragma once

#include <cstdint>

namespace tvx {

extern uint8_t m;               // loop index over the twelve mail drops
extern uint8_t mode_temp;       // mode saved while other fields are repainted
extern uint8_t submode_temp;    // submode saved while other fields are repainted
extern char temp_length[3];     // a drop's length text before the current key
extern uint8_t curr_oldlen;     // length value of the drop being activated
extern uint8_t curr_newlen;     // length value just typed
extern uint16_t else_len;       // the other active drops' total (damaged lengths can pass 255)
extern char entry_length[3];    // a drop's length text before the tens digit of this entry

// Changes the field under the cursor for the key in keycode.
void setconfig();
// Steps *data to the next value, from maxdata back to 0.
void toggledata(uint8_t* data, uint8_t maxdata);
// Stores keycode's character at *data, echoes it and steps *dig up to maxdigit with wrap.
void inputdigit(char* data, uint8_t* dig, int16_t maxdigit);

}  // namespace tvx
