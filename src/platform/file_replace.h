// Files the program keeps (configuration files, the virtual pager's state):
// regular files only, found by typed names ignoring case, and replaced whole
// or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Reads the start of the regular file `path` through one descriptor, opened
// once: up to out.size() bytes into `out`, `have` how many, `longer` when the
// file goes on past them. False with file_error() set otherwise.
bool read_file_once(const char* path, std::span<uint8_t> out, size_t& have, bool& longer);

// Reads a file beside another that only this user or `other_owner` may have
// made (the batch journal beside its configuration): never through a link,
// never waiting on a FIFO, a regular file owned by the effective user or by
// `other_owner`. Reads as read_file_once; false with `missing` set when there
// is no such file, false with file_error() set (the reason) on any other failure.
bool read_owned_file_once(const char* path, uint32_t other_owner, std::span<uint8_t> out, size_t& have, bool& longer,
                          bool& missing);
// The owner of the file `path` names (links followed); false when it cannot be looked at.
bool file_owner(const char* path, uint32_t& owner);

// The one file the program holds locked: the configuration a batch numbers
// from. It is locked (an exclusive flock) on the descriptor it is read
// through, so no other run can read it between this run's load and its
// save-back; a replacement of the held file hands the lock on to the new
// file before it takes the name, so the name is never unlocked in between.
enum class HoldResult {
    held,     // read, and the lock is this program's
    busy,     // another program kept it locked for the whole wait
    failed,   // not read; file_error() says why
};
// Opens `path`, locks it (waiting up to the hold wait), makes sure the name
// still stands for the file locked, and reads it as read_file_once does. The
// new hold is a candidate until keep_candidate_hold() (which releases the
// hold before it, unless it was the same file) or drop_candidate_hold().
// The file held already is read again through the held descriptor. When
// another program holds it, `before_waiting` (if any) is called once before
// the wait, so whoever waits can be told why nothing happens.
HoldResult read_and_hold(const char* path, std::span<uint8_t> out, size_t& have, bool& longer,
                         const std::function<void()>& before_waiting = {});
void keep_candidate_hold();
void drop_candidate_hold();
// Lets the held file go; another run waiting for it goes on.
void release_hold();
// True while a file is held.
bool file_is_held();
// How long read_and_hold waits for another program's lock (tests shorten it).
void set_hold_wait_ms(int ms);

// A file this program keeps open and locked (an exclusive flock) while it
// works on it: the virtual pager's state file, as the real port is held. A
// replacement of a held file hands the lock on to the new file before it
// takes the name, so the name never stands for an unlocked file.
class HeldFile {
public:
    HeldFile();
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // The hold moves with its owner (a virtual pager replaced by another).
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;

    // Holds `path` and reads its start into `out` as read_file_once does,
    // without waiting for another program's lock (busy, file_error() "in use").
    // A missing file is created empty (never over a file that appeared
    // meanwhile: then that one is taken) and held, `created` set: creating
    // an empty file needs no room on a full disk.
    HoldResult take(const char* path, std::span<uint8_t> out, size_t& have, bool& created);
    bool held() const { return fd_ >= 0; }
    // Lets the file go; a program waiting for it may take it. A file take()
    // created that never got any contents goes with it.
    void release();

    // The descriptor (for the replacement that hands the lock on).
    int descriptor() const { return fd_; }
    // Takes `fd` (locked already) in place of the file held.
    void adopt(int fd);

private:
    int fd_ = -1;
    std::string created_path_;   // the empty file take() made, until it is replaced
};

// Creates `path` holding `bytes`, failing (file_error() "exists") when
// the name is taken, at the moment the file takes it and not by an earlier
// look: of two programs creating one name, one fails. The bytes are on disk
// before the name appears. With `hold`, the new file is held from the start.
bool create_file(const std::string& path, std::span<const uint8_t> bytes, HeldFile* hold = nullptr);

// Replaces `path` by a regular file holding `bytes`, keeping the old file's
// mode (and owner and group where allowed); false with the old file untouched on any failure.
bool replace_file(const std::string& path, std::span<const uint8_t> bytes);

// Starts replacing `path` (the one replacement under way; any earlier one is dropped). With
// `create_only` the commit fails ("exists") when the name is taken by then, as create_file does.
bool replace_begin(const char* path, bool create_only = false);
// True when the replacement under way is that of `path`.
bool replace_pending(const char* path);
// Appends to the replacement under way; false on the first failed write.
bool replace_append(const uint8_t* bytes, size_t count);
// Puts the replacement under way in place of its file; false (old file untouched) on any failure.
bool replace_commit();
// Drops the replacement under way, if any; the old file stays as it was.
void replace_abandon();

// A replacement written over a long time through its own descriptor (the
// cable trace), beside the one replacement of the functions above. Dropped
// without commit(), the old file stays and nothing is left behind.
class StreamedReplacement {
public:
    struct Impl;
    // Starts replacing `path`; nullptr with file_error() set on failure (a
    // link at the name is refused, never followed).
    static std::unique_ptr<StreamedReplacement> begin(const std::string& path);
    explicit StreamedReplacement(std::unique_ptr<Impl> impl);   // by begin()
    ~StreamedReplacement();
    StreamedReplacement(const StreamedReplacement&) = delete;
    StreamedReplacement& operator=(const StreamedReplacement&) = delete;
    // Where the new contents are written.
    int descriptor() const;
    // Puts what was written in place of the file; false with file_error() set, the old file kept.
    bool commit();

private:
    std::unique_ptr<Impl> impl_;
};

// Why the last of the functions above failed, one line ("not a regular file", an errno text).
const char* file_error();
// Sets what file_error() says, for a caller that refuses a file operation
// of its own accord (nothing of the file changed).
void set_file_error(const char* reason);

// Whether replacements may use unnamed temporary files (tests turn it off to exercise named ones).
void set_unnamed_temporaries(bool allowed);
// Where the random part of temporary names comes from (tests make it predictable); empty restores the default.
void set_temporary_name_source(std::function<uint64_t()> source);
// Called right before a replacement takes its target's name, with the target's path (tests stop
// the program there as a kill would); empty removes it.
void set_before_rename_hook(std::function<void(const std::string& path)> hook);
// The temporary name a replacement of `base` tries with random value `value`.
std::string temporary_name(const std::string& base, uint64_t value);

}  // namespace tvx::platform
