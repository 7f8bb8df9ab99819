// The editor's file name entry on the message line, and the screens of its
// save and load (F3 and F4); the files themselves are production/config_file's.
#include "shell/file_entry.h"

#include <cstring>

#include "model/decoder.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "production/config_file.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/message.h"
#include "screen/paint.h"

namespace tvx {

namespace {

constexpr int NAME_COLUMN = 36;   // the name stands right after the 34-character prompt
constexpr int NAME_ROW = 24;

void start_name_entry(uint8_t prompt)
{
    dispcommsg(prompt);
    std::memset(editor.filename, 0, sizeof editor.filename);
    editor.filedigit = 0;
}

}  // namespace

// The name is typed in its own colour; the editor's colour is current again
// after each key.
void type_name_character()
{
    color(COLOUR_NAME);
    const uint8_t ch = editor.keycode & 0xFF;
    editor.filename[editor.filedigit] = static_cast<char>(ch);
    con_putc(ch);
    ror_smoddig(&editor.filedigit, FILENAME_LAST, 'R');
    if (editor.filedigit == 0) con_goto(NAME_COLUMN, NAME_ROW);
    color(COLOUR_TYPED);
}

void move_name_cursor_left()
{
    ror_smoddig(&editor.filedigit, FILENAME_LAST, 'L');
    con_goto(NAME_COLUMN + editor.filedigit, NAME_ROW);
}

void move_name_cursor_right()
{
    ror_smoddig(&editor.filedigit, FILENAME_LAST, 'R');
    con_goto(NAME_COLUMN + editor.filedigit, NAME_ROW);
}

void cancel_name_entry()
{
    dispcommsg(MSG_MENU);
    editor.work = WORK_NAVIGATION;
    locate();
}

namespace {

// The editor freezes while a save waits for another run's lock, as a load does.
void say_save_waits()
{
    con_printf("waiting for another run to let go of it...");
    // The screen reaches the terminal at each look at the keyboard.
    bios_key_ready();
}

}  // namespace

uint8_t comsave()
{
    dispcommsg(MSG_SAVING);
    color(COLOUR_FRAME);
    // A configuration another run numbers from is left to it: the record and the page stay as they are.
    const uint8_t ok = save_config_file(editor.filename, 0, say_save_waits);
    // The result takes the place of any word of waiting.
    dispcommsg(MSG_SAVING);
    color(COLOUR_FRAME);
    con_printf("%s", ok ? "ok!" : "write file error!");
    if (!ok && config_load.busy) {
        const int pid = static_cast<int>(config_load.busy_holder.pid);
        char brief[48] = "in use by another run";
        if (pid != 0) std::snprintf(brief, sizeof brief, "in use by another run (process %d)", pid);
        dispmsgtail_fitting(busy_save_reason(), brief);
    } else if (!ok) {
        dispmsgtail(file_failure_reason(editor.filename));
    }
    editor.commode = COM_RESULT;
    color(COLOUR_TYPED);
    return ok;
}

void comchkcs()
{
    conv_databufin();
    dispconfig();
    dispcommsg(MSG_MENU);
    editor.work = WORK_NAVIGATION;
}

// The first steps of the save and load commands, used by the command flow.
void begin_save_name() { start_name_entry(MSG_SAVE_NAME); }
void begin_load_name() { start_name_entry(MSG_LOAD_NAME); }

}  // namespace tvx
