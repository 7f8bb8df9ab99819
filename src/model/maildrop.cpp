// The mail drop rules: the twelve drops share the pager's mail memory, and
// the active ones may hold at most 100 between them.
#include "model/maildrop.h"

#include "model/record.h"

namespace tvx {

uint8_t pboxlength_value(const Record& r, uint8_t d)
{
    if (d >= PBOX_COUNT) return 0;
    return static_cast<uint8_t>(decimal_value(r.pubbox[d].length, 2));
}

uint16_t other_pboxlength(const Record& r, uint8_t d)
{
    // Wide enough for twelve damaged lengths of up to 165 each.
    uint16_t total = 0;
    for (uint8_t i = 0; i < PBOX_COUNT; ++i) {
        if (i != d && r.pubbox[i].active) total = static_cast<uint16_t>(total + pboxlength_value(r, i));
    }
    return total;
}

void set_pboxlength(Record& r, uint8_t d, uint16_t value)
{
    if (d >= PBOX_COUNT) return;
    // Only a damaged length of 100 or more, cut to the whole limit, asks for
    // more than two digits. Stored past '9' (":0") it would be refused by the
    // value check before every write, and the text form could not take it
    // back: the operator would be stuck with a value the program made. One
    // unit of mail memory is worth less than that.
    const uint8_t stored = value > PBOX_LENGTH_MAX ? PBOX_LENGTH_MAX : static_cast<uint8_t>(value);
    write_decimal(stored, r.pubbox[d].length, 2);
}

uint8_t det_pubadr(const Record& r, uint8_t d)
{
    if (d >= PBOX_COUNT) return 0;
    const Structaddr& owner = r.address[d / 4 + 1];
    return owner.msgtype == 1 && owner.pnenable == 1 ? 1 : 0;
}

uint8_t chk_pboxlength(const Record& r, uint8_t current)
{
    // Off the drop fields the editor's submode still names a drop (0-3 on
    // addresses, 0 on page 2), and that drop is the one checked; past 11
    // there is none.
    if (current < PBOX_COUNT && pboxlength_value(r, current) == 0) return 0;
    // Every active drop counts, wherever it stands: the encoder lays each one
    // out in the pager's mail memory, so an inactive drop in between does
    // not make room.
    // The editor never lets a drop be active at 00; only a file or a text
    // setting brings one, wherever it stands, and the pager gets it as the
    // editor would never give it.
    uint16_t total = 0;
    for (uint8_t d = 0; d < PBOX_COUNT; ++d) {
        if (!r.pubbox[d].active) continue;
        const uint8_t length = pboxlength_value(r, d);
        if (length == 0) return 0;
        total = static_cast<uint16_t>(total + length);
        if (total > PBOX_LIMIT) return 0;
    }
    return 1;
}

void correct_pboxlength(Record& r, uint8_t current)
{
    if (current < PBOX_COUNT && pboxlength_value(r, current) == 0) set_pboxlength(r, current, 1);
    for (uint8_t d = 0; d < PBOX_COUNT; ++d) {
        if (r.pubbox[d].active && pboxlength_value(r, d) == 0) set_pboxlength(r, d, 1);
    }

    uint16_t total = 0;
    for (uint8_t d = 0; d < PBOX_COUNT; ++d) {
        if (!r.pubbox[d].active) continue;
        const uint8_t length = pboxlength_value(r, d);
        if (total + length > PBOX_LIMIT) {
            const uint16_t room = static_cast<uint16_t>(PBOX_LIMIT - total);
            if (room != 0) {
                set_pboxlength(r, d, room);
                inact_hafterpbox(r, static_cast<uint8_t>(d + 1));
            } else {
                inact_hafterpbox(r, d);
            }
            break;
        }
        total = static_cast<uint16_t>(total + length);
    }
}

void inact_hafterpbox(Record& r, uint8_t wheremode)
{
    for (uint8_t d = wheremode; d < PBOX_COUNT; ++d) r.pubbox[d].active = 0;
}

uint8_t det_pubadr(uint8_t d) { return det_pubadr(record, d); }
uint8_t chk_pboxlength(uint8_t current) { return chk_pboxlength(record, current); }
void correct_pboxlength(uint8_t current) { correct_pboxlength(record, current); }
void inact_hafterpbox(uint8_t wheremode) { inact_hafterpbox(record, wheremode); }
uint8_t pboxlength_value(uint8_t d) { return pboxlength_value(record, d); }
uint16_t other_pboxlength(uint8_t d) { return other_pboxlength(record, d); }
void set_pboxlength(uint8_t d, uint16_t value) { set_pboxlength(record, d, value); }

}  // namespace tvx
