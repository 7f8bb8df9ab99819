#include "platform/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <vector>

#include "platform/file_read.h"
#include "platform/output_folder.h"
#include "platform/record_file.h"

namespace tvx::platform {

namespace {

int g_hold_wait_ms = 3000;   // the test seam of set_hold_wait_ms

// The holder's note: "HOST PID START SINCE" (START as record_file.h's process_start gives it).
constexpr char HOLDER_NOTE[] = "user.torvexa-prog.holder";
constexpr size_t HOLDER_NOTE_MAX = 320;

struct Note {
    std::string host;
    int32_t pid = 0;
    uint64_t start = 0;
    int64_t since = 0;
};

bool read_note(int fd, Note& note)
{
    char text[HOLDER_NOTE_MAX + 1] = {};
    const ssize_t n = ::fgetxattr(fd, HOLDER_NOTE, text, HOLDER_NOTE_MAX);
    if (n <= 0) return false;
    text[n] = '\0';
    std::istringstream words(text);
    long long pid = 0;
    unsigned long long start = 0;
    long long since = 0;
    std::string rest;
    if (!(words >> note.host >> pid >> start >> since) || (words >> rest)) return false;
    if (pid <= 0 || pid > INT32_MAX || since <= 0) return false;
    note.pid = static_cast<int32_t>(pid);
    note.start = start;
    note.since = since;
    return true;
}

// The processes the kernel's lock table names as holding an flock on the file `fd` is open on.
std::vector<int32_t> kernel_holders(int fd)
{
    std::vector<int32_t> pids;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return pids;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream words(line);
        std::string number, kind, mode, access, file;
        long long pid = 0;
        if (!(words >> number >> kind) || kind == "->") continue;
        if (!(words >> mode >> access >> pid >> file)) continue;
        if (kind == "FLOCK" && file == id && pid > 0 && pid <= INT32_MAX) pids.push_back(static_cast<int32_t>(pid));
    }
    return pids;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int64_t monotonic_ms()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

HeldFile::~HeldFile() { release(); }

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::move(other.fd_)), noted_(std::exchange(other.noted_, false)), holder_(std::move(other.holder_)),
      created_dir_(std::move(other.created_dir_)), created_name_(std::exchange(other.created_name_, {}))
{
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        noted_ = std::exchange(other.noted_, false);
        holder_ = std::move(other.holder_);
        created_dir_ = std::move(other.created_dir_);
        created_name_ = std::exchange(other.created_name_, {});
    }
    return *this;
}

LockHolder lock_holder(int fd)
{
    LockHolder holder;
    const std::vector<int32_t> pids = kernel_holders(fd);
    const std::string here = host_name();
    Note note;
    if (read_note(fd, note)) {
        const bool named = pids.empty() || std::find(pids.begin(), pids.end(), note.pid) != pids.end();
        const bool believed = note.host == here ? named && process_alive(note.pid, note.start) : pids.empty();
        if (believed) {
            holder.host = note.host;
            holder.pid = note.pid;
            holder.since = note.since;
            holder.on_this_host = note.host == here;
            return holder;
        }
    }
    // No note to believe: the lock table alone (an exclusive lock has one holder).
    if (pids.size() == 1) {
        holder.host = here;
        holder.pid = pids[0];
        holder.on_this_host = true;
    }
    return holder;
}

void HeldFile::leave_note()
{
    const int32_t pid = static_cast<int32_t>(::getpid());
    const std::string note = host_name() + " " + std::to_string(pid) + " " + std::to_string(process_start(pid)) + " " +
                             std::to_string(static_cast<long long>(std::time(nullptr)));
    // A file system without extended attributes, or a file this user may
    // not change, keeps no note: who holds it is then told from the lock table alone.
    noted_ = note.size() <= HOLDER_NOTE_MAX && ::fsetxattr(fd_.get(), HOLDER_NOTE, note.data(), note.size(), 0) == 0;
}

void HeldFile::release()
{
    // Taken away before the lock goes: the next holder's note is never removed.
    if (fd_.valid() && noted_) ::fremovexattr(fd_.get(), HOLDER_NOTE);
    noted_ = false;
    if (fd_.valid() && created_dir_.valid()) {
        // Made for the hold and never saved to (a full disk, say): no empty file is left for a state.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd_.get(), &held) == 0 && held.st_size == 0 &&
            ::fstatat(created_dir_.get(), created_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(held, named)) {
            ::unlinkat(created_dir_.get(), created_name_.c_str(), 0);
        }
    }
    created_dir_ = UniqueFd();
    created_name_.clear();
    fd_ = UniqueFd();
}

void HeldFile::adopt(UniqueFd fd)
{
    // Replaced by a file with contents: nothing of ours to remove any more.
    created_dir_ = UniqueFd();
    created_name_.clear();
    release();
    fd_ = std::move(fd);
    // The new file takes the name: the note goes onto it.
    leave_note();
}

HoldResult HeldFile::wait_and_read(const std::string& path, std::span<uint8_t> out, size_t& have, bool& longer,
                                   std::string& why, const std::function<void()>& before_waiting,
                                   const HeldFile* already)
{
    bool told = false;
    release();
    holder_ = LockHolder{};
    have = 0;
    longer = false;
    const int64_t deadline = monotonic_ms() + g_hold_wait_ms;
    for (;;) {
        UniqueFd fd = open_regular_file(path, why);
        if (!fd.valid()) return HoldResult::failed;
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0) {
            why = std::strerror(errno);
            return HoldResult::failed;
        }
        struct stat held {};
        if (already != nullptr && already->held() && ::fstat(already->descriptor(), &held) == 0 &&
            same_file(held, opened)) {
            // Ours already: a second lock on a new descriptor would wait for ourselves.
            return read_start(already->descriptor(), out, have, longer, why) ? HoldResult::held : HoldResult::failed;
        }
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                why = std::string("cannot lock it: ") + std::strerror(errno);
                return HoldResult::failed;
            }
            if (monotonic_ms() >= deadline) {
                why = "in use by another run";
                holder_ = lock_holder(fd.get());
                return HoldResult::busy;
            }
            if (!told && before_waiting) before_waiting();
            told = true;
            ::usleep(20'000);
        }
        // The run before may have replaced the file while we waited: the
        // lock is worth something only on the file the name stands for now.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0 || !same_file(named, opened)) {
            if (monotonic_ms() >= deadline) {
                why = "in use by another run";
                return HoldResult::busy;
            }
            continue;
        }
        if (!read_start(fd.get(), out, have, longer, why)) return HoldResult::failed;
        fd_ = std::move(fd);
        leave_note();
        return HoldResult::held;
    }
}

HoldResult HeldFile::take(const std::string& path, std::span<uint8_t> out, size_t& have, bool& created,
                          std::string& why)
{
    release();
    holder_ = LockHolder{};
    have = 0;
    created = false;
    OutputFolder folder;
    if (!folder.open(path, why, false)) return HoldResult::failed;
    const int dir = folder.descriptor();
    const char* name = folder.name().c_str();
    // Bounded: each round another program created or replaced the file under us.
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool missing = false;
        UniqueFd fd = open_regular_file_at(dir, folder.name(), why, &missing);
        if (!fd.valid() && missing) {
            fd = UniqueFd(::openat(dir, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
            if (!fd.valid()) {
                if (errno == EEXIST) continue;   // another program made it first: take that one
                why = std::strerror(errno);
                return HoldResult::failed;
            }
            created = true;
        }
        if (!fd.valid()) return HoldResult::failed;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                why = "in use by another program";
                holder_ = lock_holder(fd.get());
                return HoldResult::busy;
            }
            why = std::string("cannot lock it: ") + std::strerror(errno);
            return HoldResult::failed;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || ::fstatat(dir, name, &named, 0) != 0 || !same_file(opened, named)) {
            created = false;
            continue;
        }
        bool longer = false;
        if (!read_start(fd.get(), out, have, longer, why)) return HoldResult::failed;
        fd_ = std::move(fd);
        leave_note();
        if (created) {
            created_dir_ = UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
            created_name_ = folder.name();
        }
        return HoldResult::held;
    }
    why = "it keeps changing under us";
    return HoldResult::failed;
}

void set_hold_wait_ms(int ms) { g_hold_wait_ms = ms; }

}  // namespace tvx::platform
