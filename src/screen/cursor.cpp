// The field map: every editor position and the screen cell it stands on.
#include "screen/cursor.h"

#include "platform/console.h"

namespace tvx {

uint8_t mode = 0;
uint8_t submode = 0;
uint8_t digit = 0;
uint8_t modelr = 'L';

namespace {

constexpr uint8_t ADDRESS_COUNT = 4;
constexpr uint8_t DROP_COUNT = 12;

// Page 1: addresses 16 columns apart, drops three to a row, 19 apart.
constexpr int address_col(uint8_t s) { return 17 + 16 * s; }
constexpr int drop_col(uint8_t s) { return 17 + 19 * (s % 3); }
constexpr int drop_row(uint8_t s) { return 13 + 2 * (s / 3); }

}  // namespace

void locate()
{
    // Activity fields are list fields: the cursor always sits on their first character.
    if (mode == 9) digit = 0;

    if (mode <= 6) {
        // An address index past address 4 has no column; leave the cursor alone.
        if (submode >= ADDRESS_COUNT) return;
        const int col = address_col(submode) + (mode == 0 ? digit : 0);
        con_goto(col, 5 + mode);
        return;
    }
    if (mode == 8 || mode == 9) {
        if (submode >= DROP_COUNT) return;
        if (mode == 8) {
            con_goto(drop_col(submode) + digit, drop_row(submode));
        } else {
            con_goto(drop_col(submode), drop_row(submode) + 1);
        }
        return;
    }
    switch (mode) {
    case 10: con_goto(23 + digit, 4); break;
    case 11: con_goto(23 + digit, 5); break;
    case 12: con_goto(23 + digit, 7); break;
    case 13: con_goto(23 + digit, 8); break;
    case 19: con_goto(23 + digit, 15); break;
    default:
        // Left-hand list column 15-21 on rows 11-17, right-hand 22-28 on rows 10-16.
        if (mode >= 15 && mode <= 21) {
            con_goto(23, mode - 4);
        } else if (mode >= 22 && mode <= 28) {
            con_goto(60, mode - 12);
        }
        // 7, 14, 29 and anything above have no position.
        break;
    }
}

void ror_smoddig(uint8_t* smoddig, uint8_t maxlength, char leftright)
{
    // A counter found beyond maxlength is brought back to the nearest end, so
    // a stray position never walks further out of its field.
    if (leftright == 'R') {
        *smoddig = *smoddig >= maxlength ? 0 : static_cast<uint8_t>(*smoddig + 1);
    } else if (leftright == 'L') {
        *smoddig = (*smoddig == 0 || *smoddig > maxlength) ? maxlength : static_cast<uint8_t>(*smoddig - 1);
    }
}

}  // namespace tvx
