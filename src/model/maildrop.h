// The mail drop length rules: ownership, edit permission, the limit of 100,
// the check before a write or save and its automatic correction.
#pragma once

#include <cstdint>

#include "model/record.h"

namespace tvx {

inline constexpr uint8_t PBOX_COUNT = 12;        // mail drops
inline constexpr uint16_t PBOX_LIMIT = 100;      // most the active drops may hold together
inline constexpr uint8_t PBOX_LENGTH_MAX = 99;   // most one drop's two length digits hold

// Each rule works on the record it is given; the forms without one work on
// the program's record.

// 1 if drop d may be edited (its owner is PUBLIC and ACTIVE), else 0.
uint8_t det_pubadr(const Record& r, uint8_t d);
// 1 if the drops pass the check before a write or a save, else 0: drop
// `current` (the editor's) and every active drop must not be 00, and the
// active drops may hold PBOX_LIMIT between them.
uint8_t chk_pboxlength(const Record& r, uint8_t current);
// The automatic correction after "Y" to a correction offer: drop `current`
// and every active drop at 00 get a length of 01, then the active drops, in
// index order, are cut to 100 (a single drop to PBOX_LENGTH_MAX).
void correct_pboxlength(Record& r, uint8_t current);
// Makes drops wheremode to 11 inactive (12 changes nothing).
void inact_hafterpbox(Record& r, uint8_t wheremode);
// The length value of drop d, tens then units, each digit by its low four bits (0 for no drop).
uint8_t pboxlength_value(const Record& r, uint8_t d);
// The sum of the length values of every active drop except d.
uint16_t other_pboxlength(const Record& r, uint8_t d);
// Writes value as drop d's two length digits; a value above PBOX_LENGTH_MAX
// is stored as PBOX_LENGTH_MAX.
void set_pboxlength(Record& r, uint8_t d, uint16_t value);

uint8_t det_pubadr(uint8_t d);
uint8_t chk_pboxlength(uint8_t current);
void correct_pboxlength(uint8_t current);
void inact_hafterpbox(uint8_t wheremode);
uint8_t pboxlength_value(uint8_t d);
uint16_t other_pboxlength(uint8_t d);
void set_pboxlength(uint8_t d, uint16_t value);

}  // namespace tvx
