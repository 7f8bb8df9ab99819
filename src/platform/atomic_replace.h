// Files the program writes whole (configuration files, the batch journal,
// the virtual pager's state, the cable trace): a Replacement is written
// beside its target and takes the target's name only when it is complete and
// on disk, so a file is replaced whole or not at all. Its folder is reached
// as every output's is (output_folder.h), a link at the name is refused,
// never followed, and the old file's mode (and owner and group where
// allowed) is kept. Every call that can fail says why in `why`, one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tvx::platform {

class HeldFile;

struct ReplaceOptions {
    // The commit fails ("exists") when the name is taken by then, at the
    // moment the file takes it and not by an earlier look: of two programs
    // creating one name, one fails.
    bool create_only = false;
    // A file made where there was none, by root on someone's behalf (the
    // journal beside a configuration), gets the owner and group of this
    // file; empty for none. Other users cannot give files away.
    std::string owner_like;
};

class Replacement {
public:
    Replacement();
    // Dropped without commit(), the old file stays and nothing is left behind.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    Replacement(Replacement&& other) noexcept;
    Replacement& operator=(Replacement&& other) noexcept;

    // Starts replacing `path`, dropping any replacement this object had under way.
    bool begin(const std::string& path, std::string& why, const ReplaceOptions& options = {});
    bool under_way() const { return impl_ != nullptr; }
    // The path begin() was given; empty when nothing is under way.
    std::string_view path() const;
    // Where the new contents go, for a writer of its own (the trace); -1 when nothing is under way.
    int descriptor() const;
    // Appends to the new contents; false on the first failed write (and every append after it).
    bool append(std::span<const uint8_t> bytes, std::string& why);
    // Puts the new contents in place of the file; false with the old file
    // untouched on any failure. Either way nothing is under way after it.
    // When `hold` holds the file replaced, the new file is locked before it
    // takes the name and `hold` holds it from then on.
    bool commit(std::string& why, HeldFile* hold = nullptr);
    // Drops what is under way, if anything; the old file stays as it was.
    void abandon();

    // begin(), append() and commit() of `bytes` in one.
    static bool write_whole(const std::string& path, std::span<const uint8_t> bytes, std::string& why,
                            const ReplaceOptions& options = {}, HeldFile* hold = nullptr);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether the file at `path` could be replaced (or, missing, created) by this
// process, told before anything is written: the folder reached as every
// output's is, the name no link and no other kind of file, the folder
// writable by us, and in a sticky folder the file ours or the folder ours.
// Root is held back by a sticky folder only for opening another user's file
// for writing, never for a rename over it, so for root writability is all.
bool can_replace(const std::string& path, std::string& why);

// Test seams.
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
