// The state file is read and replaced through the platform's file calls:
// regular files only, and a replacement that appears all at once or not at all.
#include "sim/state_file.h"

#include <cstring>
#include <span>

#include "platform/atomic_replace.h"
#include "platform/file_read.h"

namespace tvx::sim {

// Turns a pager's memory into a flat byte image and back, and moves that image through the
// platform's file calls. Both readers pass file content to parse_state, which checks size and bit
// values; state_bytes is its inverse for saving. On failure a function returns false with the
// reason in `error`, and the readers leave `memory` as it was. To work on a file over time, call
// hold_state_file first and pass the same hold to write_state_file.
PagerMemory blank_pager_memory()
{
    PagerMemory memory;
    memory.eeprom.fill(0xFF);
    for (auto& a : memory.arrays) a.fill(0);
    return memory;
}

namespace {

// The 370 bytes of a state file as a pager's memory; false with `error` set otherwise.
bool parse_state(const std::string& path, std::span<const uint8_t> bytes, PagerMemory& memory, std::string& error)
{
    // The readers' buffers stop at 371 bytes, so a longer file's true size is unknown here and the
    // message can only say "more than 370".
    if (bytes.size() != STATE_FILE_SIZE) {
        const std::string size = bytes.size() > STATE_FILE_SIZE ? "more than " + std::to_string(STATE_FILE_SIZE)
                                                                : std::to_string(bytes.size());
        error = path + ": not a virtual pager state file (" + size + " bytes, expected " +
                std::to_string(STATE_FILE_SIZE) + ")";
        return false;
    }

    // Filled apart from `memory`, so a bad byte found halfway through the arrays leaves the
    // caller's copy untouched.
    PagerMemory loaded;
    std::memcpy(loaded.eeprom.data(), bytes.data(), EEPROM_SIZE);
    for (size_t n = 0; n < loaded.arrays.size(); ++n) {
        for (size_t i = 0; i < DECODER_ARRAY_BITS; ++i) {
            // Array 2 (n = 1) starts at 256 + 38 = 294; the last bit of array 3 is at 256 + 76 +
            // 37 = 369.
            const size_t offset = EEPROM_SIZE + n * DECODER_ARRAY_BITS + i;
            if (bytes[offset] > 1) {
                error = path + ": not a virtual pager state file (byte " + std::to_string(offset) +
                        " is a decoder array bit but holds " + std::to_string(bytes[offset]) + ")";
                return false;
            }
            loaded.arrays[n][i] = bytes[offset];
        }
    }
    memory = loaded;
    return true;
}

std::array<uint8_t, STATE_FILE_SIZE> state_bytes(const PagerMemory& memory)
{
    std::array<uint8_t, STATE_FILE_SIZE> bytes{};
    std::memcpy(bytes.data(), memory.eeprom.data(), EEPROM_SIZE);
    for (size_t n = 0; n < memory.arrays.size(); ++n) {
        std::memcpy(bytes.data() + EEPROM_SIZE + n * DECODER_ARRAY_BITS, memory.arrays[n].data(), DECODER_ARRAY_BITS);
    }
    return bytes;
}

}  // namespace

bool read_state_file(const std::string& path, PagerMemory& memory, std::string& error)
{
    // One byte more than needed, to tell a longer file from a right one.
    std::array<uint8_t, STATE_FILE_SIZE + 1> bytes{};
    size_t have = 0;
    bool missing = false;
    std::string why;
    if (!platform::read_file_start(path, bytes, have, missing, why)) {
        // Creates no file, unlike hold_state_file.
        if (missing) {
            memory = blank_pager_memory();
            return true;
        }
        error = path + ": cannot read the virtual pager's state: " + why;
        return false;
    }
    return parse_state(path, std::span<const uint8_t>(bytes.data(), have), memory, error);
}

bool hold_state_file(const std::string& path, platform::HeldFile& hold, PagerMemory& memory, std::string& error)
{
    std::array<uint8_t, STATE_FILE_SIZE + 1> bytes{};
    size_t have = 0;
    bool created = false;
    std::string why;
    switch (hold.take(path, bytes, have, created, why)) {
    case platform::HoldResult::held: break;
    case platform::HoldResult::busy:
        error = "the virtual pager " + path + " is in use by another program";
        return false;
    case platform::HoldResult::failed:
        error = path + ": cannot read the virtual pager's state: " + why;
        return false;
    }
    // Covers a file just created as well as one found empty; parse_state would refuse 0 bytes.
    if (have == 0) {
        memory = blank_pager_memory();
        return true;
    }
    if (!parse_state(path, std::span<const uint8_t>(bytes.data(), have), memory, error)) {
        // The file was already taken above, so a refusal must let it go or it would stay held
        // after the failure.
        hold.release();
        return false;
    }
    return true;
}

bool write_state_file(const std::string& path, const PagerMemory& memory, std::string& error, platform::HeldFile* hold)
{
    std::string why;
    // The whole image is built in memory before the replacement starts.
    if (platform::Replacement::write_whole(path, state_bytes(memory), why, {}, hold)) return true;
    error = "cannot save " + path + ": " + why;
    return false;
}

}  // namespace tvx::sim
