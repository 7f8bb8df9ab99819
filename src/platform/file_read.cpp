/*
 * Opens files read-only, checks what was opened on the descriptor itself, and copies bytes out
 * with positioned reads. The readers that take a path get their descriptor from open_regular_file,
 * except read_owned_file_once, which opens for itself because it must refuse links; all contents
 * then pass through read_at. Nothing is kept between calls, and pread leaves the descriptor's own
 * offset alone, so read_start can be repeated on a descriptor a caller keeps open. `why` is
 * written only on failure and means nothing after a success.
 */
#include "platform/file_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tvx::platform {

namespace {

bool fail(std::string& why, const std::string& reason)
{
    why = reason;
    return false;
}

// Reads up to `count` bytes at `offset`; the number read, or -1.
ssize_t read_at(int fd, uint8_t* out, size_t count, off_t offset, std::string& why)
{
    size_t have = 0;
    // One pread may return less than asked, so only a 0 counts as the end: asking 10 bytes of a
    // 6-byte file reads 6, then 0 at offset 6, and returns 6.
    while (have < count) {
        const ssize_t n = ::pread(fd, out + have, count - have, offset + static_cast<off_t>(have));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            why = std::strerror(errno);
            return -1;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

}  // namespace

UniqueFd open_regular_file(const std::string& path, std::string& why, bool* missing)
{
    return open_regular_file_at(AT_FDCWD, path, why, missing);
}

UniqueFd open_regular_file_at(int dir, const std::string& name, std::string& why, bool* missing)
{
    // Non-blocking: a FIFO is neither waited for nor, like a terminal, made ours.
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // Written only when the open itself fails; a caller must clear it beforehand, as
        // read_file_start does.
        if (missing) *missing = errno == ENOENT;
        why = std::strerror(errno);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return UniqueFd();
    }
    return fd;
}

bool read_start(int fd, std::span<uint8_t> out, size_t& have, bool& longer, std::string& why)
{
    have = 0;
    longer = false;
    const ssize_t n = read_at(fd, out.data(), out.size(), 0, why);
    if (n < 0) return false;
    have = static_cast<size_t>(n);
    uint8_t more = 0;
    // Probes just past what was read: with room for 100 bytes, a 100-byte file gives 0 here and a
    // 101-byte file gives 1, so `longer` is set only for the second.
    const ssize_t next = read_at(fd, &more, 1, static_cast<off_t>(have), why);
    if (next < 0) return false;
    longer = next > 0;
    return true;
}

bool regular_file_exists(const std::string& path, std::string& why) { return open_regular_file(path, why).valid(); }

bool read_file_part(const std::string& path, int64_t offset, std::span<uint8_t> out, std::string& why)
{
    const UniqueFd fd = open_regular_file(path, why);
    if (!fd.valid()) return false;
    if (offset < 0) return fail(why, "negative offset");
    // Read aside first, so that an error or an early end leaves the caller's buffer as it was.
    std::vector<uint8_t> part(out.size());
    const ssize_t have = read_at(fd.get(), part.data(), part.size(), static_cast<off_t>(offset), why);
    if (have < 0) return false;
    if (static_cast<size_t>(have) != out.size()) return fail(why, "the file ends early");
    std::memcpy(out.data(), part.data(), part.size());
    return true;
}

bool read_file_start(const std::string& path, std::span<uint8_t> out, size_t& have, bool& missing, std::string& why)
{
    have = 0;
    missing = false;
    const UniqueFd fd = open_regular_file(path, why, &missing);
    if (!fd.valid()) return false;
    // No byte is probed past the end here, so `have` equal to out.size() does not tell whether the
    // file goes on.
    const ssize_t n = read_at(fd.get(), out.data(), out.size(), 0, why);
    if (n < 0) return false;
    have = static_cast<size_t>(n);
    return true;
}

bool read_file_once(const std::string& path, std::span<uint8_t> out, size_t& have, bool& longer, std::string& why)
{
    have = 0;
    longer = false;
    const UniqueFd fd = open_regular_file(path, why);
    return fd.valid() && read_start(fd.get(), out, have, longer, why);
}

bool read_owned_file_once(const std::string& path, uint32_t other_owner, std::span<uint8_t> out, size_t& have,
                          bool& longer, bool& missing, std::string& why)
{
    have = 0;
    longer = false;
    missing = false;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved at once, since later calls may change errno; ELOOP is how O_NOFOLLOW reports a
        // link as the last part of the path.
        const int err = errno;
        missing = err == ENOENT;
        if (err == ELOOP) return fail(why, "is a symbolic link");
        return fail(why, std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(why, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(why, "not a regular file");
    // The owner comes from the open descriptor, so it belongs to the very file read below, even if
    // the name is replaced meanwhile.
    if (st.st_uid != ::geteuid() && st.st_uid != other_owner) {
        return fail(why, "owned by user " + std::to_string(st.st_uid) +
                             ", neither this user nor the owner of the file beside it");
    }
    return read_start(fd.get(), out, have, longer, why);
}

bool file_owner(const std::string& path, uint32_t& owner, std::string& why)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(why, std::strerror(errno));
    owner = st.st_uid;
    return true;
}

}  // namespace tvx::platform
