// The command flow behind Esc and F1-F4: the handlers of the command keys
// and of the answers the commands wait for.
#pragma once

#include <cstdint>

namespace tvx {

// Esc: asks whether to exit.
void ask_exit();
// Y to the exit question: the screen cleared and the key loop ends.
void exit_program();
// F1: writes and verifies the pager; with drops that do not fit, offers
// their correction first.
void start_write();
// F2: reads the pager into the editor.
void start_read();
// F3: checks the addresses and asks for the file name; with drops that do
// not fit, offers their correction first.
void start_save();
// F4: asks for the name of the file to load.
void start_load();
// Any key after a result, a refusal or a question answered other than Y:
// the menu line and navigation again, the edits kept.
void return_to_menu();
// Y to the correction offered by F1 or F3: the drops corrected, then the
// write, or the address check and the name, as the command goes on.
void correct_drops_and_write();
void correct_drops_and_save();
// Enter after the save file's name: saves it, or asks first whether to
// replace a file of that name.
void finish_save_name();
// Y to the overwrite question.
void overwrite_file();
// Enter after the load file's name: loads it.
void finish_load_name();
// After a save of an incrementing configuration: its batch's numbering
// references written beside FILE in FILE.refs, as --write keeps them, a
// failure noted on the message line. (A load takes them back as --write
// does, through the batch journal.)
void keep_batch_refs(const char* file);

}  // namespace tvx
