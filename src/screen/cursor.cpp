// The field cursor: the editor position put on the screen.
#include "screen/cursor.h"

#include "platform/console.h"
#include "screen/editor_state.h"
#include "screen/fields.h"

namespace tvx {

void locate()
{
    // Activity fields are list fields: the cursor always sits on their first character.
    if (editor.mode == FIELD_DROP_ACTIVE) editor.digit = 0;
    const ScreenPos at = field_position(editor.mode, editor.submode, editor.digit);
    if (at.valid) con_goto(at.col, at.row);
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
