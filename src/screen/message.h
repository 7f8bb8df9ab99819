// The message line: the menu line and the numbered messages on row 24.
#pragma once

#include <cstdint>

#include "model/messages.h"

namespace tvx {

// Paints message commsg (1 is the menu line) and empties the keyboard buffer.
void dispcommsg(uint8_t commsg);
// After what the message line shows: one space and `text`, in the current
// colour. A text longer than the room left ends after its last word that
// fits and fills the line (a single word too long is cut at the line's last
// column); nothing ever wraps into the frame.
void dispmsgtail(const char* text);
// As dispmsgtail, with `full` where all of it fits on the line and `brief`
// (a short form of it, if not empty) where it does not.
void dispmsgtail_fitting(const char* full, const char* brief);
// Drops every key waiting in the keyboard buffer, without waiting.
void clr_con();
// A message the operator must see before going on stays up until the next
// key, and that key does nothing else. The handler shows it and leaves it
// held in the editor state; the key loop gives the next key to
// acknowledge_message instead of a handler.

// Leaves message commsg, already painted with its bell rung, held for the next key.
void hold_message(uint8_t commsg);
// Message commsg, the bell, and the message held for the next key.
void show_held_message(uint8_t commsg);
// Message MSG_NOT_EDITABLE, held for the next key.
void alarm();
// The held message's key came: the menu line again (the keyboard emptied
// with it) and the cursor back on the editor position.
void acknowledge_message();
}  // namespace tvx
