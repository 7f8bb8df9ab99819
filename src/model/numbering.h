// Address numbering for batch writing: the following addresses keep step
// with address 1 in the incrementing write formats.
#pragma once

#include <cstdint>

namespace tvx {

extern uint16_t frame0;            // frame number of address 1 when the references were taken
extern uint16_t jump_frame1;       // frame number of address 2 then
extern uint16_t jump_frame2;       // frame number of address 3 then
extern uint16_t jump_frame3;       // frame number of address 4 then
extern char fix_pub_addr1[8];      // reference number of address 2
extern char fix_pub_addr2[8];      // reference number of address 3
extern char fix_pub_addr3[8];      // reference number of address 4
extern int16_t current_frame;      // frames address 1 has moved since then, -7 to 0
extern uint32_t temp_addr_valu;    // working value
extern uint8_t temp_frame;         // working value

// 1 when wri_format is INCRE1 or INCRE2: only those lock the arrows and
// drive numbering; any other value (a damaged image gives 0xFF) is NORMAL here.
uint8_t incrementing_format();
// The value of 7 decimal characters.
uint32_t asc_to_int(const char* want_to_int);
// Writes the low 7 decimal digits of a value to change_asc[0..6] (no terminator).
void int_to_asc(uint32_t want_to_asc, char* change_asc);
// Takes the references from the current addresses.
void get_init_frame();
// Makes the following addresses follow address 1; returns how many follow (1 or 3), addresses 2 onwards.
uint8_t update_pub_addr();
// Advances the addresses after a verified write; returns how many follow address 1 (1 or 3).
uint8_t update_all_addr();
// Puts every variable above back to its value at program start.
void reset_numbering();

}  // namespace tvx
