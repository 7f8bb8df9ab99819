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
    // Lets the file go; a program waiting for it may take it. A file take()
    // created that never got any contents goes with it.
    void release();

    // The descriptor (for the replacement that hands the lock on).
    int descriptor() const { return fd_.get(); }
    // Takes `fd` (locked already: the file that replaced the one held) in place of the file held.
    void adopt(UniqueFd fd);

private:
    UniqueFd fd_;
    UniqueFd created_dir_;       // the folder of the empty file take() made, until it is replaced
    std::string created_name_;   // that file's name in it
};

// How long wait_and_read waits for another program's lock: a test seam,
// tests shorten it (3000 ms otherwise).
void set_hold_wait_ms(int ms);

}  // namespace tvx::platform
