// Field editing: the select key steps list fields, digits are typed into the
// decimal and hexadecimal fields, and the rules that tie fields together are
// kept on every key. Which keys these are is the key binding table's
// business; each handler here does one thing to the field under the cursor.
#include "screen/editing.h"

#include <cstring>

#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "model/record_fields.h"
#include "platform/console.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/message.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr uint8_t ADDRESS_COUNT = 4;

// The last digit position of a typed field group.
uint8_t last_digit(uint8_t field_mode)
{
    return group_last(*field_group(field_mode));
}

// A position left beyond its field (only a stray value can do that) starts
// the field again, so a digit is never stored past it.
void keep_digit_within(uint8_t last)
{
    if (editor.digit > last) {
        editor.digit = 0;
        locate();
    }
}

// Steps the list field under the cursor and paints its new text.
void step_and_paint()
{
    const FieldGroup& g = *field_group(editor.mode);
    toggledata(&group_value(g, editor.submode), group_last(g));
    paint_field(editor.mode, editor.submode);
}

// A PUBLIC or ACTIVE address about to change gives up its four drops.
void release_drops_of(uint8_t s)
{
    const Structaddr& owner = record.address[s];
    if (owner.msgtype == 0 && owner.pnenable == 0) return;
    for (uint8_t d = static_cast<uint8_t>(4 * s - 4); d < 4 * s; ++d) {
        record.pubbox[d].active = 0;
        paint_field(FIELD_DROP_ACTIVE, d);
    }
    locate();
}

void paint_length()
{
    editor.digit = 0;
    paint_field(FIELD_DROP_LENGTH, editor.submode);
}

uint8_t length_text_value(const char* text) { return static_cast<uint8_t>(decimal_value(text, 2)); }

void step_message_type()
{
    // Address 1 carries the private calls; it has no drops to serve. The
    // field table says so, and a PUBLIC one from a file steps back to PRIVATE.
    uint8_t next = record.address[editor.submode].msgtype;
    toggledata(&next, group_last(*field_group(editor.mode)));
    if (!field_value_allowed(FieldRef{FieldId::msgtype, editor.submode}, next)) {
        show_held_message(MSG_PRIVATE_ONLY);
        return;
    }
    if (editor.submode != 0) release_drops_of(editor.submode);
    step_and_paint();
}

void step_address_activity()
{
    if (editor.submode != 0) release_drops_of(editor.submode);
    step_and_paint();
}

void activate_drop()
{
    Structpbox& drop = record.pubbox[editor.submode];
    const uint8_t curr_oldlen = pboxlength_value(editor.submode);
    // The other active drops' total (damaged lengths can pass 255).
    const uint16_t else_len = other_pboxlength(editor.submode);
    if (curr_oldlen == 0) {
        show_held_message(MSG_ZERO_LENGTH);
        return;
    }
    if (else_len >= PBOX_LIMIT) {
        show_held_message(MSG_DROPS_FULL);
        return;
    }
    toggledata(&drop.active, 1);
    if (curr_oldlen + else_len <= PBOX_LIMIT) {
        paint_field(FIELD_DROP_ACTIVE, editor.submode);
        return;
    }
    // The drop gets what room is left, and the operator is told so.
    set_pboxlength(editor.submode, static_cast<uint16_t>(PBOX_LIMIT - else_len));
    dispcommsg(MSG_LENGTH_CORRECTED);
    color(COLOUR_TYPED);
    paint_field(FIELD_DROP_LENGTH, editor.submode);
    color(COLOUR_LIST);
    paint_field(FIELD_DROP_ACTIVE, editor.submode);
    con_bell();
    hold_message(MSG_LENGTH_CORRECTED);
}

void step_drop_activity()
{
    if (editor.submode >= PBOX_COUNT) return;
    if (!det_pubadr(editor.submode)) {
        alarm();
        return;
    }
    if (record.pubbox[editor.submode].active) {
        record.pubbox[editor.submode].active = 0;
        paint_field(FIELD_DROP_ACTIVE, editor.submode);
    } else {
        activate_drop();
    }
}

void step_list_field()
{
    const FieldGroup* g = field_group(editor.mode);
    if (g == nullptr || group_kind(*g) != Kind::list) return;   // typed-in fields and positions without a field
    if (g->place == Place::address && editor.submode >= ADDRESS_COUNT) return;
    switch (editor.mode) {
    case FIELD_MSGTYPE: step_message_type(); break;
    case FIELD_PNENABLE: step_address_activity(); break;
    case FIELD_DROP_ACTIVE: step_drop_activity(); break;
    case FIELD_WRI_FORMAT: {
        const uint8_t before = record.wri_format;
        step_and_paint();
        // Following starts from the addresses on the screen, not from
        // references never taken.
        if (before == 0 && record.wri_format == 1) get_init_frame();
        break;
    }
    default: step_and_paint(); break;
    }
}

void type_address_digit()
{
    if (editor.submode >= ADDRESS_COUNT) return;
    keep_digit_within(last_digit(FIELD_PN));
    inputdigit(&record.address[editor.submode].pn[editor.digit], &editor.digit, last_digit(FIELD_PN));
    if (incrementing_format()) follow_address_one();
    if (editor.digit == 0) {
        if (incrementing_format()) {
            editor.submode = 0;
        } else {
            ror_smoddig(&editor.submode, ADDRESS_COUNT - 1, 'R');
        }
    }
}

// temp_length: the drop's length text before the key.
void refuse_full_drop(const char* temp_length)
{
    std::memcpy(record.pubbox[editor.submode].length, temp_length, 2);
    paint_length();
    show_held_message(MSG_DROPS_FULL);
}

void refuse_zero_length(const char* temp_length)
{
    dispcommsg(MSG_ZERO_LENGTH);
    con_bell();
    // Putting back a copy that is itself 00 would leave the drop active at 00.
    const char* back = temp_length;
    if (length_text_value(back) == 0) back = length_text_value(editor.entry_length) != 0 ? editor.entry_length : "01";
    std::memcpy(record.pubbox[editor.submode].length, back, 2);
    paint_length();
    hold_message(MSG_ZERO_LENGTH);
}

void type_length_digit()
{
    if (editor.submode >= PBOX_COUNT) return;
    if (!det_pubadr(editor.submode)) {
        alarm();
        return;
    }
    const uint8_t last = last_digit(FIELD_DROP_LENGTH);
    keep_digit_within(last);
    Structpbox& drop = record.pubbox[editor.submode];
    if (editor.digit == 0) std::memcpy(editor.entry_length, drop.length, sizeof editor.entry_length);
    if (!drop.active) {
        inputdigit(&drop.length[editor.digit], &editor.digit, last);
        return;
    }

    const uint16_t else_len = other_pboxlength(editor.submode);
    char temp_length[3];
    std::memcpy(temp_length, drop.length, sizeof temp_length);
    inputdigit(&drop.length[editor.digit], &editor.digit, last);
    const uint8_t curr_newlen = pboxlength_value(editor.submode);

    if (else_len >= PBOX_LIMIT) {
        // No length fits beside the others; the digit does not stay.
        refuse_full_drop(temp_length);
    } else if (editor.digit == 0 && curr_newlen == 0) {
        refuse_zero_length(temp_length);
    } else if (curr_newlen + else_len > PBOX_LIMIT) {
        set_pboxlength(editor.submode, static_cast<uint16_t>(PBOX_LIMIT - else_len));
        paint_length();
        show_held_message(MSG_LENGTH_CORRECTED);
    }
}

unsigned subadr_value() { return decimal_value(record.subadr, 3); }

void reset_subadr()
{
    std::memcpy(record.subadr, "000", 4);
    editor.digit = 0;
    paint_field(FIELD_SUBADR, 0);
    locate();
}

void type_subadr_digit()
{
    const uint8_t last = last_digit(FIELD_SUBADR);
    keep_digit_within(last);
    // Each entry starts from "000", so a short entry never keeps old digits.
    if (editor.digit == 0) reset_subadr();
    inputdigit(&record.subadr[editor.digit], &editor.digit, last);
    // The range is the record table's, which the check before a write holds it to.
    if (subadr_value() > field_row(FieldId::subadr).max) reset_subadr();
}

void type_decimal_digit()
{
    switch (editor.mode) {
    case FIELD_PN: type_address_digit(); break;
    case FIELD_DROP_LENGTH: type_length_digit(); break;
    case FIELD_SUBADR: type_subadr_digit(); break;
    default: break;
    }
}

void type_hex_digit()
{
    const FieldGroup* g = field_group(editor.mode);
    if (g == nullptr || group_kind(*g) != Kind::hex) return;
    keep_digit_within(group_last(*g));
    inputdigit(&group_text(*g, editor.submode)[editor.digit], &editor.digit, group_last(*g));
}

}  // namespace

void toggledata(uint8_t* data, uint8_t maxdata)
{
    // A value at or past the top (a decoded INCRE2, a damaged byte) starts over at 0.
    *data = *data >= maxdata ? 0 : static_cast<uint8_t>(*data + 1);
}

void inputdigit(char* data, uint8_t* dig, int16_t maxdigit)
{
    const char ch = static_cast<char>(editor.keycode & 0xFF);
    *data = ch;
    con_printf("%c", ch);
    ror_smoddig(dig, static_cast<uint8_t>(maxdigit & 0xFF), 'R');
}

namespace {

// The key's character is echoed where the cursor stands, so the cursor goes
// to the field first.
void start_field_key() { locate(); }

// A message left up keeps the cursor where it was shown until its key.
void end_field_key()
{
    if (editor.held_message == 0) locate();
}

}  // namespace

void step_list_value()
{
    start_field_key();
    color(COLOUR_LIST);
    step_list_field();
    color(COLOUR_TYPED);
    end_field_key();
}

void type_digit_into_field()
{
    start_field_key();
    const FieldGroup* g = field_group(editor.mode);
    // A hexadecimal field takes the decimal digits as well.
    if (g != nullptr && group_kind(*g) == Kind::decimal) {
        type_decimal_digit();
    } else {
        type_hex_digit();
    }
    end_field_key();
}

void type_hex_letter_into_field()
{
    start_field_key();
    type_hex_digit();
    end_field_key();
}

void follow_address_one()
{
    paint_addresses(1, update_pub_addr());
    // Typing goes on at address 1.
    editor.submode = 0;
    locate();
}

void show_advanced_addresses(uint8_t following)
{
    // With page 2 on the screen (a write started there) the addresses are not
    // shown: painting them at their page-1 places would write over the hello
    // message, and the cursor would land on a field that is not displayed.
    if (editor.mode >= FIELD_HELLO1) return;
    editor.mode = FIELD_PN;
    editor.submode = 0;
    editor.digit = 0;
    color(COLOUR_TYPED);
    paint_addresses(0, following);
    locate();
}

void show_corrected_drops()
{
    paint_page_values();
    editor.digit = 0;
}

}  // namespace tvx
