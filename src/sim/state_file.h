// The virtual pager's memory on disk: 370 bytes in the configuration file
// layout (the EEPROM, then decoder arrays 1, 2, 3 one element per byte),
// replaced atomically so that it is never half written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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
// of another size, with an array element other than 0 or 1, or that cannot
// be read gives false and one line naming the file and the reason.
bool read_state_file(const std::string& path, PagerMemory& memory, std::string& error);

// Writes `bytes` to `path` through a temporary file in the same directory:
// every write checked, flushed to disk, closed, then renamed over `path`.
// On failure the temporary file is removed, `path` is untouched, and
// `error` names the file and the reason.
bool replace_file_atomically(const std::string& path, const uint8_t* bytes, size_t size, std::string& error);

// Writes `memory` to `path` with replace_file_atomically.
bool write_state_file(const std::string& path, const PagerMemory& memory, std::string& error);

}  // namespace tvx::sim
