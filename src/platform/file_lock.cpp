#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/file_read.h"
#include "platform/output_folder.h"

namespace tvx::platform {

namespace {

int g_hold_wait_ms = 3000;   // the test seam of set_hold_wait_ms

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
    : fd_(std::move(other.fd_)), created_dir_(std::move(other.created_dir_)),
      created_name_(std::exchange(other.created_name_, {}))
{
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        created_dir_ = std::move(other.created_dir_);
        created_name_ = std::exchange(other.created_name_, {});
    }
    return *this;
}

void HeldFile::release()
{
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
}

HoldResult HeldFile::wait_and_read(const std::string& path, std::span<uint8_t> out, size_t& have, bool& longer,
                                   std::string& why, const std::function<void()>& before_waiting,
                                   const HeldFile* already)
{
    bool told = false;
    release();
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
        return HoldResult::held;
    }
}

HoldResult HeldFile::take(const std::string& path, std::span<uint8_t> out, size_t& have, bool& created,
                          std::string& why)
{
    release();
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
