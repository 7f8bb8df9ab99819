// The virtual pager's memory on disk: 370 bytes in the configuration file
// layout (the EEPROM, then decoder arrays 1, 2, 3 one element per byte),
// replaced atomically so that it is never half written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_lock.h"
#include "sim/decoder_model.h"
#include "sim/eeprom_model.h"

namespace tvx::sim {

inline constexpr size_t STATE_FILE_SIZE = EEPROM_SIZE + 3 * DECODER_ARRAY_BITS;  // 370

struct PagerMemory {
    std::array<uint8_t, EEPROM_SIZE> eeprom{};
    std::array<DecoderArray, 3> arrays{};
};

// A pager fresh from the factory: EEPROM all 0xFF, arrays all 0.
PagerMemory blank_pager_memory();

// Reads `path` into `memory`. A missing file is a blank pager (true). A file
// of another size, with an array element other than 0 or 1, that is not a
// regular file or that cannot be read gives false and one line naming the
// file and the reason.
bool read_state_file(const std::string& path, PagerMemory& memory, std::string& error);

// Holds `path` in `hold` for as long as the program works on it (a second
// program is refused: "the virtual pager PATH is in use by another program")
// and reads it as read_state_file does. A missing file is made now, empty,
// so that there is a file to hold; an empty file (what a program stopped
// before its first save leaves) is a blank pager.
bool hold_state_file(const std::string& path, platform::HeldFile& hold, PagerMemory& memory, std::string& error);

// Replaces `path` by `memory` whole or not at all; false with one line naming the file and the reason.
// When `hold` holds the file, it holds the new one from the moment that takes the name.
bool write_state_file(const std::string& path, const PagerMemory& memory, std::string& error,
                      platform::HeldFile* hold = nullptr);

}  // namespace tvx::sim
