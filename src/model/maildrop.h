// The mail drop length rules: ownership, edit permission, the limit of 100,
// the check before a write or save and its automatic correction.
#pragma once

#include <cstdint>

namespace tvx {

// 1 if drop `submode` may be edited (its owner is PUBLIC and ACTIVE), else 0.
uint8_t det_pubadr();
// 1 if the drops pass the check before a write or a save, else 0.
uint8_t chk_pboxlength();
// The automatic correction after "Y" to message 16 or 17.
void correct_pboxlength();
// Makes drops wheremode to 11 inactive (12 changes nothing).
void inact_hafterpbox(uint8_t wheremode);

}  // namespace tvx
