// The message line: row 24 inside the frame, holding either the menu line
// or one numbered message.
#include "screen/message.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr int MESSAGE_COL = 2;
constexpr int MESSAGE_ROW = 24;
constexpr int MESSAGE_WIDTH = 77;   // columns 2-78, the frame stays untouched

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

// Indexed by message number; the leading spaces place the words on the line,
// and the wording is the pager tool's own, misspellings included.
constexpr const char* MESSAGES[26] = {
    nullptr,
    nullptr,   // 1 is the menu line
    " Exit? (Y/N)",
    " Read from pager...",
    " Write to pager...",
    " Verifying...",
    nullptr,
    " Save config. to file.  Filename: ",
    " Saving to file... ",
    " File exist! Overwrite? (Y/N)",
    " Load file to config.   Filename: ",
    " Loading file... ",
    " Adr. input err! (Range: 0000008-2007663, 2007672-2045055, 2045064-2097143)",
    " Same address error!  Please re-enter the address.",
    " No power supply error!",
    " Frames of Adr 1 & 2 must be same!  Frames of Adr 3 & 4 must be same!",
    " Pub. folder data is input incorrectly! Autocorrect & write to pager? (Y/N)",
    " Pub. folder data is input incorrectly! Autocorrect & save to file? (Y/N)",
    nullptr,
    "         The responding addr. used as pri. call or be inactived!",
    "                This address can be used as private call only!",
    "        All actived mail drop length is than 100, Auto correct!",
    nullptr,
    "       The drop lenght can not be 00 when this drop will be active !",
    " All ctived mail drop length  is than 100,this drop can't be actived",
    // Not the no-power message: with no cable there is no battery to check.
    " No cable: no parallel port found (use --port DEVICE, or --sim FILE to try)",
};

}  // namespace

void dispmsgtail(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    // The cells left on the line after one space; the frame stays untouched.
    const int room = MESSAGE_COL + MESSAGE_WIDTH - 1 - con_wherex();
    if (room <= 0) return;
    con_printf(" %.*s", room, text);
}

const char* message_text(uint8_t commsg)
{
    return commsg < sizeof MESSAGES / sizeof MESSAGES[0] ? MESSAGES[commsg] : nullptr;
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
