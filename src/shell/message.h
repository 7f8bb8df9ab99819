// The message line: the menu line and the numbered messages on row 24.
#pragma once

#include <cstdint>

namespace tvx {

// Paints message commsg (1 is the menu line) and empties the keyboard buffer.
void dispcommsg(uint8_t commsg);
// Drops every key waiting in the keyboard buffer, without waiting.
void clr_con();
// Message 19, the bell, one key consumed, the menu line.
void alarm();
// The beep-and-wait pattern for message commsg: message, bell, one key, menu line.
void ack_message(uint8_t commsg);
// The text of message commsg, or nullptr when it has none (1, the menu line, included).
const char* message_text(uint8_t commsg);

}  // namespace tvx
