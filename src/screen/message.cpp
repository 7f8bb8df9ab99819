// The message line: row 24 inside the frame, holding either the menu line
// or one numbered message.
#include "screen/message.h"

#include <cstddef>
#include <cstring>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr int MESSAGE_COL = 2;
constexpr int MESSAGE_ROW = 24;

// One piece of the menu line: key names in the keys' colour, their meanings in the frame's.
struct MenuPiece {
    uint8_t colnum;
    const char* text;
};

constexpr MenuPiece MENU_LINE[12] = {
    {COLOUR_KEYS, " [SP]"},   {COLOUR_FRAME, " SELECT"},   {COLOUR_KEYS, "  [F1]"},  {COLOUR_FRAME, " WR PAGER"},
    {COLOUR_KEYS, "  [F2]"},  {COLOUR_FRAME, " RD PAGER"}, {COLOUR_KEYS, "  [F3]"},  {COLOUR_FRAME, " SAVE"},
    {COLOUR_KEYS, "  [F4]"},  {COLOUR_FRAME, " LOAD"},     {COLOUR_KEYS, "  [ESC]"}, {COLOUR_FRAME, " EXIT"},
};

}  // namespace

void dispmsgtail(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    // The cells left on the line after one space; the frame stays untouched.
    const int room = MESSAGE_COL + MESSAGE_WIDTH - 1 - con_wherex();
    if (room <= 0) return;
    const size_t length = std::strlen(text);
    if (length <= static_cast<size_t>(room)) {
        con_printf(" %s", text);
        return;
    }
    // Too long: it ends after its last word that fits (one word longer than
    // the room is cut at the frame), and the rest of the line stays blank, so
    // that no later tail reads as the continuation of a cut reason.
    int cut = room;
    while (cut > 0 && text[cut] != ' ') --cut;
    while (cut > 0 && text[cut - 1] == ' ') --cut;
    if (cut == 0) cut = room;
    con_printf(" %.*s%*s", cut, text, room - cut, "");
}

void dispmsgtail_fitting(const char* full, const char* brief)
{
    if (full == nullptr || full[0] == '\0') return;
    const int room = MESSAGE_COL + MESSAGE_WIDTH - 1 - con_wherex();
    const bool fits = room > 0 && std::strlen(full) <= static_cast<size_t>(room);
    dispmsgtail(fits || brief == nullptr || brief[0] == '\0' ? full : brief);
}

void clr_con()
{
    while (bios_key_ready()) bios_key();
}

void dispcommsg(uint8_t commsg)
{
    con_goto(MESSAGE_COL, MESSAGE_ROW);
    color(COLOUR_FRAME);
    con_printf("%*s", MESSAGE_WIDTH, "");
    con_goto(MESSAGE_COL, MESSAGE_ROW);
    color(COLOUR_KEYS);
    if (commsg == MSG_MENU) {
        for (const MenuPiece& piece : MENU_LINE) {
            color(piece.colnum);
            con_printf("%s", piece.text);
        }
    } else if (const char* text = message_text(commsg)) {
        con_printf("%s", text);
    }
    color(COLOUR_TYPED);
    // Keys pressed while a write or read ran must not answer what is shown now.
    clr_con();
}

void hold_message(uint8_t commsg) { editor.held_message = commsg; }

void show_held_message(uint8_t commsg)
{
    dispcommsg(commsg);
    con_bell();
    hold_message(commsg);
}

void alarm() { show_held_message(MSG_NOT_EDITABLE); }

void acknowledge_message()
{
    editor.held_message = 0;
    dispcommsg(MSG_MENU);
    locate();
}

}  // namespace tvx
