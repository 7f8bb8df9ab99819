// A record file: a file of fixed size rewritten in place, under an
// exclusive flock, each rewrite flushed with fdatasync before it counts.
// Its blocks are allocated once, when it is first sized, so a rewrite needs
// no new room on the disk: a full disk cannot stop it. Its inode never
// changes, so a lock taken on it stays the lock of the file every other run
// opens. It is opened without following a link and taken only when it is a
// regular file of this user or of the owner given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace tvx::platform {

class RecordFile {
public:
    // Opens `path` (with `create`, made when missing, owned like
    // `owner_like` when root makes it), takes its lock, waiting for another
    // run's step to end. False with `why`; `missing` set when it does not
    // exist (and is not to be made), `refused` when it is not one to take (a
    // link, not a regular file, another user's).
    bool open_locked(const std::string& path, uint32_t other_owner, const std::string& owner_like, bool create,
                     bool& missing, bool& refused, std::string& why);
    // Its first bytes, up to out.size(); how many in `have`.
    bool read(std::span<uint8_t> out, size_t& have, std::string& why);
    // Gives the file `size` bytes of allocated blocks (posix_fallocate, else
    // written full-size), keeping what it holds.
    bool allocate(size_t size, std::string& why);
    // Writes `bytes` over the start of the file and flushes it; true once it is on disk.
    bool rewrite(std::span<const uint8_t> bytes, std::string& why);
    // The lock goes with the descriptor.
    void close() { fd_ = UniqueFd{}; }
    bool is_open() const { return fd_.valid(); }

private:
    UniqueFd fd_;
    std::string path_;
};

// Called before every rewrite with the file's path; a non-zero result is
// taken as the errno the rewrite failed with (tests make a full disk or an
// I/O error there, or stop the program as a kill would). Empty removes it.
void set_before_record_rewrite_hook(std::function<int(const std::string& path)> hook);

// This process as a run is named in a record: its host, its id and when it
// started (clock ticks since boot, from /proc; 0 when unknown).
std::string host_name();
uint64_t process_start(int pid);
// Whether the run of that process id and start is still alive on this host.
bool process_alive(int pid, uint64_t start);

}  // namespace tvx::platform
