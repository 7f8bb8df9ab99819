// Address numbering for batch writing: the following addresses keep step
// with address 1 in the incrementing write formats.
#pragma once

#include <cstdint>

#include "model/record.h"

namespace tvx {

// The references the following addresses keep step with, taken from the
// addresses when numbering starts; a default-constructed value is the state
// at program start.
struct Numbering {
    uint16_t frame0 = 0;            // frame number of address 1 when the references were taken
    uint16_t jump_frame1 = 0;       // frame number of address 2 then
    uint16_t jump_frame2 = 0;       // frame number of address 3 then
    uint16_t jump_frame3 = 0;       // frame number of address 4 then
    char fix_pub_addr1[8] = {};     // reference number of address 2
    char fix_pub_addr2[8] = {};     // reference number of address 3
    char fix_pub_addr3[8] = {};     // reference number of address 4
    int16_t current_frame = 0;      // frames address 1 had moved at the last update, -7 to 0
};

// The program's one numbering state.
extern Numbering numbering;

// 1 when the record's wri_format is INCRE1 or INCRE2: only those lock the
// arrows and drive numbering; any other value (a damaged image gives 0xFF)
// is NORMAL here.
uint8_t incrementing_format(const Record& r);
// The value of 7 decimal characters.
uint32_t asc_to_int(const char* want_to_int);
// Writes the low 7 decimal digits of a value to change_asc[0..6] (no terminator).
void int_to_asc(uint32_t want_to_asc, char* change_asc);
// Takes the references n from the record's addresses.
void get_init_frame(const Record& r, Numbering& n);
// Makes the record's following addresses follow address 1 from the
// references (current_frame is set in n); returns how many follow (1 or 3),
// addresses 2 onwards.
uint8_t update_pub_addr(Record& r, Numbering& n);
// Advances the record's addresses after a verified write; returns how many
// follow address 1 (1 or 3).
uint8_t update_all_addr(Record& r, const Numbering& n);

// The same for the program's record and numbering state.
uint8_t incrementing_format();
void get_init_frame();
uint8_t update_pub_addr();
uint8_t update_all_addr();

// Puts the numbering state back to its value at program start (numbering = Numbering{}).
void reset_numbering();

}  // namespace tvx
