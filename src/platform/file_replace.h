// Files the program keeps (configuration files, the virtual pager's state):
// regular files only, found by typed names ignoring case, and replaced whole
// or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tvx::platform {

// What a typed path stands for once every component is looked up ignoring case.
enum class PathLookup {
    found,       // an entry of that name exists (the exact name or its one case-insensitive match)
    new_name,    // every folder exists, the last component does not: a save creates it as typed
    missing,     // a folder on the way does not exist
    ambiguous,   // several entries of one folder match ignoring case and none exactly
    empty,       // nothing was typed
    too_long,    // the result does not fit the buffer given
};

// The folder part of a path: "." for a bare name, "/" for an entry of the root.
std::string directory_of(const std::string& path);

// Looks `typed` up one component at a time, each by its exact name or else
// by the one entry of its folder that matches it ignoring case.
PathLookup find_path_ignoring_case(const std::string& typed, std::string& path);
// The same into a caller's buffer (NUL-terminated); `out` holds the typed text when nothing was found.
PathLookup find_path_ignoring_case(const char* typed, char* out, size_t out_size);

// True when `path` is a regular file that can be opened for reading (a FIFO or device is never opened blocking).
bool regular_file_exists(const char* path);
// Reads exactly `count` bytes at `offset` of the regular file `path` into `out`; false (out untouched) otherwise.
bool read_file_part(const char* path, int64_t offset, uint8_t* out, size_t count);
// Reads up to out.size() bytes from the start of the regular file `path`; `have` is how many there were.
// False with `missing` set when there is no such file, false with `missing` clear on any other failure.
bool read_file_start(const std::string& path, std::span<uint8_t> out, size_t& have, bool& missing);

// Replaces `path` by a regular file holding `bytes`, keeping the old file's
// mode (and owner and group where allowed); false with the old file untouched on any failure.
bool replace_file(const std::string& path, std::span<const uint8_t> bytes);

// Starts replacing `path` (the one replacement under way; any earlier one is dropped).
bool replace_begin(const char* path);
// True when the replacement under way is that of `path`.
bool replace_pending(const char* path);
// Appends to the replacement under way; false on the first failed write.
bool replace_append(const uint8_t* bytes, size_t count);
// Puts the replacement under way in place of its file; false (old file untouched) on any failure.
bool replace_commit();
// Drops the replacement under way, if any; the old file stays as it was.
void replace_abandon();

// Why the last of the functions above failed, one line ("not a regular file", an errno text).
const char* file_error();

// Whether replacements may use unnamed temporary files (tests turn it off to exercise named ones).
void set_unnamed_temporaries(bool allowed);
// Where the random part of temporary names comes from (tests make it predictable); empty restores the default.
void set_temporary_name_source(std::function<uint64_t()> source);
// The temporary name a replacement of `base` tries with random value `value`.
std::string temporary_name(const std::string& base, uint64_t value);

}  // namespace tvx::platform
