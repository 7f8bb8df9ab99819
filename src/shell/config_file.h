// Configuration files: 370 bytes, the pager image then decoder arrays 1-3.
#pragma once

#include <cstdint>

namespace tvx {

inline constexpr int CONFIG_FILE_SIZE = 370;

extern char filename[43];     // the name being typed; position 42 always NUL
extern uint8_t filedigit;     // position the next typed character fills, 0-41

// Forgets the name being typed, as at program start.
void reset_config_file();

// Handles one key of the file name entry.
void inputfilename();
// 1 if the name (looked up ignoring case) is a regular file that can be opened for reading, else 0.
uint8_t fileexist(const char* fnamestartadr);
// Writes howmany bytes (0 for 256) from startadr: mode "wb" starts replacing the file, "ab" appends
// to the replacement started; 1 on success. The file changes only at finish_savefile().
uint8_t savefile(const char* fnamestartadr, const uint8_t* startadr, const char* mode, uint8_t howmany);
// Puts what savefile wrote in place of the file, all at once; 1 on success, 0 with the old file kept.
uint8_t finish_savefile();
// Reads howmany bytes (0 for 256) from offset of the regular file into startadr; 1 on success.
uint8_t loadfile(const char* fnamestartadr, uint8_t* startadr, int32_t offset, uint8_t howmany);
// Why the last fileexist, savefile, finish_savefile or loadfile failed, one line.
const char* file_error();
// Why `name` could not be loaded or saved just now: the lookup's answer when
// no file could be meant (a missing folder, an ambiguous name), else file_error().
const char* file_failure_reason(const char* name);
// Loads a configuration file into databufin and rarray1-3 as F4 does (a short file refused); 1 on success.
uint8_t load_config_file(const char* name);
// Saves the record to a configuration file as F3 does (encoded, then the fixed bits of array 3,
// so the carried bits are 0), replacing it all at once; 1 on success, else 0 with the old file kept.
uint8_t save_config_file(const char* name);
// The save sequence.
void comsave();
// Shows the save prompt (message 7) and starts an empty name.
void begin_save_name();
// Shows the load prompt (message 10) and starts an empty name.
void begin_load_name();
// Decodes what was loaded or read, repaints the page, menu line, work 0.
void comchkcs();

}  // namespace tvx
