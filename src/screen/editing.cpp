// Field editing: the select key steps list fields, digits are typed into the
// decimal and hexadecimal fields, and the rules that tie fields together are
// kept on every key.
#include "screen/editing.h"

#include <cstring>

#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/paint.h"
#include "shell/editor.h"
#include "shell/message.h"

namespace tvx {

uint8_t m = 0;
uint8_t mode_temp = 0;
uint8_t submode_temp = 0;
char temp_length[3] = {};
uint8_t curr_oldlen = 0;
uint8_t curr_newlen = 0;
uint16_t else_len = 0;
char entry_length[3] = {};

namespace {

constexpr uint8_t ADDRESS_COUNT = 4;
constexpr uint8_t PN_LAST = 6;
constexpr uint8_t LENGTH_LAST = 1;
constexpr uint8_t SUBADR_LAST = 2;
constexpr unsigned SUBADR_MAX = 255;

bool is_white_space(uint8_t ch)
{
    return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
}

bool is_decimal_digit(uint8_t ch)
{
    return ch >= '0' && ch <= '9';
}

bool is_hex_digit(uint8_t ch)
{
    return is_decimal_digit(ch) || (ch >= 'A' && ch <= 'F');
}

// A position left beyond its field (only a stray value can do that) starts
// the field again, so a digit is never stored past it.
void keep_digit_within(uint8_t last)
{
    if (digit > last) {
        digit = 0;
        locate();
    }
}

template <size_t Rows, size_t Width>
void step_and_paint(uint8_t& value, uint8_t maxdata, const char (&table)[Rows][Width])
{
    toggledata(&value, maxdata);
    locate();
    con_printf("%s", value_text(table, value));
}

// A PUBLIC or ACTIVE address about to change gives up its four drops.
void release_drops_of(uint8_t s)
{
    const Structaddr& owner = address[s];
    if (owner.msgtype == 0 && owner.pnenable == 0) return;
    mode_temp = mode;
    submode_temp = submode;
    mode = 9;
    for (m = static_cast<uint8_t>(4 * s - 4); m < 4 * s; ++m) {
        pubbox[m].active = 0;
        submode = m;
        locate();
        con_printf("%s", value_text(text_boxactive, 0));
    }
    mode = mode_temp;
    submode = submode_temp;
    locate();
}

void paint_length()
{
    digit = 0;
    locate();
    con_printf("%.2s", pubbox[submode].length);
}

uint8_t length_text_value(const char* text)
{
    return static_cast<uint8_t>((text[0] & 0x0F) * 10 + (text[1] & 0x0F));
}

void step_message_type()
{
    if (submode == 0) {
        // Address 1 carries the private calls; it has no drops to serve.
        ack_message(20);
        return;
    }
    release_drops_of(submode);
    step_and_paint(address[submode].msgtype, 1, text_msgtype);
}

void step_address_activity()
{
    if (submode != 0) release_drops_of(submode);
    step_and_paint(address[submode].pnenable, 1, text_pnenable);
}

void activate_drop()
{
    Structpbox& drop = pubbox[submode];
    curr_oldlen = pboxlength_value(submode);
    else_len = other_pboxlength(submode);
    if (curr_oldlen == 0) {
        ack_message(23);
        return;
    }
    if (else_len >= PBOX_LIMIT) {
        ack_message(24);
        return;
    }
    toggledata(&drop.active, 1);
    if (curr_oldlen + else_len <= PBOX_LIMIT) {
        locate();
        con_printf("%s", value_text(text_boxactive, drop.active));
        return;
    }
    // The drop gets what room is left, and the operator is told so.
    set_pboxlength(submode, static_cast<uint16_t>(PBOX_LIMIT - else_len));
    curr_oldlen = pboxlength_value(submode);
    dispcommsg(21);
    temp_digit = digit;
    mode = 8;
    digit = 0;
    locate();
    color(1);
    con_printf("%.2s", drop.length);
    mode = 9;
    digit = temp_digit;
    locate();
    color(0);
    con_printf("%s", value_text(text_boxactive, drop.active));
    con_bell();
    bios_key();
    dispcommsg(1);
}

void step_drop_activity()
{
    if (submode >= PBOX_COUNT) return;
    if (!det_pubadr()) {
        alarm();
        return;
    }
    if (pubbox[submode].active) {
        pubbox[submode].active = 0;
        locate();
        con_printf("%s", value_text(text_boxactive, 0));
    } else {
        activate_drop();
    }
}

void step_list_field()
{
    const bool on_address = submode < ADDRESS_COUNT;
    switch (mode) {
    case 1: if (on_address) step_message_type(); break;
    case 2: if (on_address) step_address_activity(); break;
    case 3: if (on_address) step_and_paint(disptype[submode].dispcalla, 1, text_disptype); break;
    case 4: if (on_address) step_and_paint(disptype[submode].dispcallb, 1, text_disptype); break;
    case 5: if (on_address) step_and_paint(disptype[submode].dispcallc, 1, text_disptype); break;
    case 6: if (on_address) step_and_paint(disptype[submode].dispcalld, 1, text_disptype); break;
    case 9: step_drop_activity(); break;
    case 15: step_and_paint(repeatalt, 1, text_repeatalt); break;
    case 16: step_and_paint(dispformat, 1, text_dispformat); break;
    case 17: {
        const uint8_t before = wri_format;
        step_and_paint(wri_format, 1, text_wri_format);
        // Following starts from the addresses on the screen, not from
        // references never taken.
        if (before == 0 && wri_format == 1) get_init_frame();
        break;
    }
    case 18: step_and_paint(subact, 1, text_subact); break;
    case 20: step_and_paint(recallact, 1, text_recallact); break;
    case 21: step_and_paint(recalltime, 5, text_recalltime); break;
    case 22: step_and_paint(alerttime, 2, text_alerttime); break;
    case 23: step_and_paint(contrast, 15, text_contrast); break;
    case 24: step_and_paint(dateformat, 1, text_dateformat); break;
    case 25: step_and_paint(baudrate, 1, text_baudrate); break;
    case 26: step_and_paint(range, 1, text_range); break;
    case 27: step_and_paint(numchar, 1, text_numchar); break;
    case 28: step_and_paint(testaddract, 1, text_testaddract); break;
    default: break;   // typed-in fields and positions without a field
    }
}

void type_address_digit()
{
    if (submode >= ADDRESS_COUNT) return;
    keep_digit_within(PN_LAST);
    inputdigit(&address[submode].pn[digit], &digit, PN_LAST);
    if (wri_format != 0) update_pub_addr();
    if (digit == 0) {
        if (wri_format != 0) {
            submode = 0;
        } else {
            ror_smoddig(&submode, ADDRESS_COUNT - 1, 'R');
        }
    }
}

void refuse_full_drop()
{
    std::memcpy(pubbox[submode].length, temp_length, 2);
    paint_length();
    ack_message(24);
}

void refuse_zero_length()
{
    dispcommsg(23);
    con_bell();
    // Putting back a copy that is itself 00 would leave the drop active at 00.
    const char* back = temp_length;
    if (length_text_value(back) == 0) back = length_text_value(entry_length) != 0 ? entry_length : "01";
    std::memcpy(pubbox[submode].length, back, 2);
    paint_length();
    bios_key();
    dispcommsg(1);
}

void type_length_digit()
{
    if (submode >= PBOX_COUNT) return;
    if (!det_pubadr()) {
        alarm();
        return;
    }
    keep_digit_within(LENGTH_LAST);
    Structpbox& drop = pubbox[submode];
    if (digit == 0) std::memcpy(entry_length, drop.length, sizeof entry_length);
    if (!drop.active) {
        inputdigit(&drop.length[digit], &digit, LENGTH_LAST);
        return;
    }

    else_len = other_pboxlength(submode);
    std::memcpy(temp_length, drop.length, sizeof temp_length);
    inputdigit(&drop.length[digit], &digit, LENGTH_LAST);
    curr_newlen = pboxlength_value(submode);

    if (else_len >= PBOX_LIMIT) {
        // No length fits beside the others; the digit does not stay.
        refuse_full_drop();
    } else if (digit == 0 && curr_newlen == 0) {
        refuse_zero_length();
    } else if (curr_newlen + else_len > PBOX_LIMIT) {
        set_pboxlength(submode, static_cast<uint16_t>(PBOX_LIMIT - else_len));
        curr_newlen = pboxlength_value(submode);
        paint_length();
        ack_message(21);
    }
}

unsigned subadr_value()
{
    return (subadr[0] & 0x0Fu) * 100 + (subadr[1] & 0x0Fu) * 10 + (subadr[2] & 0x0Fu);
}

void reset_subadr()
{
    std::memcpy(subadr, "000", 4);
    digit = 0;
    locate();
    con_printf("%s", subadr);
    locate();
}

void type_subadr_digit()
{
    keep_digit_within(SUBADR_LAST);
    // Each entry starts from "000", so a short entry never keeps old digits.
    if (digit == 0) reset_subadr();
    inputdigit(&subadr[digit], &digit, SUBADR_LAST);
    if (subadr_value() > SUBADR_MAX) reset_subadr();
}

void type_decimal_digit()
{
    switch (mode) {
    case 0: type_address_digit(); break;
    case 8: type_length_digit(); break;
    case 19: type_subadr_digit(); break;
    default: break;
    }
}

void type_hex_digit()
{
    switch (mode) {
    case 10: keep_digit_within(39); inputdigit(&hellomsg1[digit], &digit, 39); break;
    // The last pager character of the second line (its last two digits) stays as it is.
    case 11: keep_digit_within(23); inputdigit(&hellomsg2[digit], &digit, 23); break;
    case 12: keep_digit_within(23); inputdigit(&progena[digit], &digit, 23); break;
    case 13: keep_digit_within(23); inputdigit(&progdis[digit], &digit, 23); break;
    default: break;
    }
}

}  // namespace

void toggledata(uint8_t* data, uint8_t maxdata)
{
    // A value at or past the top (a decoded INCRE2, a damaged byte) starts over at 0.
    *data = *data >= maxdata ? 0 : static_cast<uint8_t>(*data + 1);
}

void inputdigit(char* data, uint8_t* dig, int16_t maxdigit)
{
    const char ch = static_cast<char>(keycode & 0xFF);
    *data = ch;
    con_printf("%c", ch);
    ror_smoddig(dig, static_cast<uint8_t>(maxdigit & 0xFF), 'R');
}

void setconfig()
{
    const uint8_t ch = keycode & 0xFF;
    if (is_white_space(ch)) {
        color(0);
        step_list_field();
        color(1);
    } else if (is_decimal_digit(ch) && (mode == 0 || mode == 8 || mode == 19)) {
        type_decimal_digit();
    } else if (is_hex_digit(ch)) {
        type_hex_digit();
    }
    locate();
    work = 0;
}

}  // namespace tvx
