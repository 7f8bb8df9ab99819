// Reading the files the program keeps: regular files only (a FIFO or a
// device is never opened blocking nor made our terminal), each read through
// one descriptor so that a save by another run at the same time can never
// give a mix of two versions. Every function that can fail says why in
// `why`, one line ("not a regular file", an errno text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace tvx::platform {

// Opens `path` for reading only if it is a regular file (links followed).
// Not valid on failure, with `missing` (if given) telling a name that is not
// there from every other failure.
UniqueFd open_regular_file(const std::string& path, std::string& why, bool* missing = nullptr);
// The same for `name` in the folder open as `dir` (AT_FDCWD: the current folder).
UniqueFd open_regular_file_at(int dir, const std::string& name, std::string& why, bool* missing = nullptr);

// Reads the start of `fd` into `out`, `have` how many bytes there were, and
// one byte more to tell whether the file goes on past them (`longer`).
bool read_start(int fd, std::span<uint8_t> out, size_t& have, bool& longer, std::string& why);

// True when `path` is a regular file that can be opened for reading.
bool regular_file_exists(const std::string& path, std::string& why);

// Reads exactly out.size() bytes at `offset` of the regular file `path`; false (out untouched) otherwise.
bool read_file_part(const std::string& path, int64_t offset, std::span<uint8_t> out, std::string& why);

// Reads up to out.size() bytes from the start of the regular file `path`; `have` is how many there were.
// False with `missing` set when there is no such file, false with `missing` clear on any other failure.
bool read_file_start(const std::string& path, std::span<uint8_t> out, size_t& have, bool& missing, std::string& why);

// Reads the start of the regular file `path` through one descriptor, opened
// once, as read_start does.
bool read_file_once(const std::string& path, std::span<uint8_t> out, size_t& have, bool& longer, std::string& why);

// Reads a file beside another that only this user or `other_owner` may have
// made (the batch journal beside its configuration): never through a link,
// never waiting on a FIFO, a regular file owned by the effective user or by
// `other_owner`. Reads as read_file_once; false with `missing` set when there
// is no such file, false with `missing` clear on any other failure.
bool read_owned_file_once(const std::string& path, uint32_t other_owner, std::span<uint8_t> out, size_t& have,
                          bool& longer, bool& missing, std::string& why);

// The owner of the file `path` names (links followed).
bool file_owner(const std::string& path, uint32_t& owner, std::string& why);

}  // namespace tvx::platform
