// Configuration files: 370 bytes, the pager image then decoder arrays 1-3.
#pragma once

#include <cstdint>

namespace tvx {

inline constexpr int CONFIG_FILE_SIZE = 370;

extern char filename[43];     // the name being typed; position 42 always NUL
extern uint8_t filedigit;     // position the next typed character fills, 0-41

// Handles one key of the file name entry.
void inputfilename();
// 1 if a file of that name can be opened for reading, else 0.
uint8_t fileexist(const char* fnamestartadr);
// Writes howmany bytes (0 for 256) from startadr to the file opened with mode; 1 on success.
uint8_t savefile(const char* fnamestartadr, const uint8_t* startadr, const char* mode, uint8_t howmany);
// Reads howmany bytes (0 for 256) from offset into startadr; 1 on success.
uint8_t loadfile(const char* fnamestartadr, uint8_t* startadr, int32_t offset, uint8_t howmany);
// The save sequence.
void comsave();
// Shows the save prompt (message 7) and starts an empty name.
void begin_save_name();
// Shows the load prompt (message 10) and starts an empty name.
void begin_load_name();
// Decodes what was loaded or read, repaints the page, menu line, work 0.
void comchkcs();

}  // namespace tvx
