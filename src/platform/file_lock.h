// Files this program keeps open and locked (an exclusive flock) while it
// works on them: the configuration a batch numbers from, so that no other
// run can read it between this run's load and its save-back, and the virtual
// pager's state file, as the real port is held. A HeldFile is one such lock,
// kept by whoever needs it; it goes when the object does. A replacement of a
// held file (atomic_replace.h) hands the lock on to the new file before it
// takes the name, so the name never stands for an unlocked file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace tvx::platform {

// Who holds a file another program keeps locked, as far as it can be
// known. The kernel's lock table names the process of this machine that
// holds the lock; a holder leaves a note on the file (an extended attribute:
// its host, process id, start and since when), which is believed only where
// it agrees with what can be checked: on this host, a live process of that
// id and start that the lock table names (or that the table says nothing
// against); from another host, only while no process here holds the lock.
struct LockHolder {
    std::string host;         // "" when nothing is known
    int32_t pid = 0;          // 0 when not known
    int64_t since = 0;        // when it took the lock, seconds since the epoch; 0 when not known
    bool on_this_host = false;    // the process was found here: `kill pid` reaches it
};

enum class HoldResult {
    held,     // read, and the lock is this program's
    busy,     // another program kept it locked (for the whole wait, where there is one)
    failed,   // not read; the reason says why
};

class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // The hold moves with its owner (a virtual pager replaced by another).
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;

    // Lets go of any earlier hold, opens `path`, locks it (waiting up to the
    // hold wait), makes sure the name still stands for the file locked, and
    // reads it as read_file_once does. When `already` holds that very file,
    // it is read through that one's descriptor instead and this object holds
    // nothing (a second lock would wait for ourselves). When another program
    // holds it, `before_waiting` (if any) is called once before the wait, so
    // whoever waits can be told why nothing happens. Busy: "in use by another run".
    HoldResult wait_and_read(const std::string& path, std::span<uint8_t> out, size_t& have, bool& longer,
                             std::string& why, const std::function<void()>& before_waiting = {},
                             const HeldFile* already = nullptr);

    // Holds `path` and reads its start into `out`, without waiting for
    // another program's lock (busy: "in use by another program"). A missing
    // file is created empty (never over a file that appeared meanwhile: then
    // that one is taken) and held, `created` set: creating an empty file
    // needs no room on a full disk. The folder is reached as every output's
    // is (output_folder.h).
    HoldResult take(const std::string& path, std::span<uint8_t> out, size_t& have, bool& created, std::string& why);

    bool held() const { return fd_.valid(); }
    // Who held the file when the last wait_and_read or take found it busy.
    const LockHolder& holder() const { return holder_; }
    // Lets the file go; a program waiting for it may take it. A file take()
    // created that never got any contents goes with it.
    void release();

    // The descriptor (for the replacement that hands the lock on).
    int descriptor() const { return fd_.get(); }
    // Takes `fd` (locked already: the file that replaced the one held) in place of the file held.
    void adopt(UniqueFd fd);

private:
    // The note on the file held, that whoever finds it busy reads.
    void leave_note();

    UniqueFd fd_;
    bool noted_ = false;         // the note of this hold is on the file
    LockHolder holder_;
    UniqueFd created_dir_;       // the folder of the empty file take() made, until it is replaced
    std::string created_name_;   // that file's name in it
};

// Who holds the lock of the open file `fd` (another program's, as a busy hold found it).
LockHolder lock_holder(int fd);

// How long wait_and_read waits for another program's lock: a test seam,
// tests shorten it (3000 ms otherwise).
void set_hold_wait_ms(int ms);

}  // namespace tvx::platform
