// The journal of a batch is the one file several runs rewrite step by
// step: in place, so its lock and its blocks stay the same, and flushed at
// each step, so a step that returned is a step on the disk.
#include "platform/record_file.h"

#include "platform/output_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tvx::platform {

namespace {

std::function<int(const std::string&)> g_before_record_rewrite;

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The file from its start holds `bytes` on the disk (fdatasync), or `why`
// says what failed, in the words `what` for the write itself.
bool write_whole(int fd, std::span<const uint8_t> bytes, const char* what, std::string& why)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = errno_text(what, errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fdatasync(fd) != 0) {
        why = errno_text("cannot be flushed", errno);
        return false;
    }
    return true;
}

}  // namespace

void set_before_record_rewrite_hook(std::function<int(const std::string& path)> hook)
{
    g_before_record_rewrite = std::move(hook);
}

bool RecordFile::open_locked(const std::string& path, uint32_t other_owner, const std::string& owner_like,
                             bool create, bool& missing, bool& refused, std::string& why)
{
    refused = false;
    missing = false;
    fd_ = UniqueFd{};
    path_ = path;
    // The folder as every output reaches it: no planted link steers the file elsewhere.
    OutputFolder folder;
    if (!folder.open(path, why, false)) {
        // A planted link on the way is no file of anyone's to remove: the write fails.
        missing = !create && !folder.link_refused();
        return false;
    }
    // O_NONBLOCK: a FIFO planted in its place must not hang the run.
    UniqueFd fd(::openat(folder.descriptor(), folder.name().c_str(),
                         O_RDWR | (create ? O_CREAT : 0) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!fd.valid()) {
        missing = errno == ENOENT && !create;
        if (missing) return false;
        refused = errno == ELOOP || errno == ENXIO || errno == EISDIR;
        why = errno == ELOOP    ? std::string("is a symbolic link")
              : errno == EISDIR ? std::string("not a regular file")
                                : std::string(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = errno_text("cannot be looked at", errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        refused = true;
        why = "not a regular file";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != other_owner) {
        refused = true;
        why = "owned by user " + std::to_string(st.st_uid) + ", neither this user nor the owner of the file beside it";
        return false;
    }
    // Made by root beside someone else's file, it is that someone's, as the file is.
    struct stat like {};
    if (::geteuid() == 0 && st.st_size == 0 && !owner_like.empty() && ::stat(owner_like.c_str(), &like) == 0 &&
        (like.st_uid != st.st_uid || like.st_gid != st.st_gid)) {
        if (::fchown(fd.get(), like.st_uid, like.st_gid) != 0) {
            why = errno_text("cannot be given its owner", errno);
            return false;
        }
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            why = errno_text("cannot be locked", errno);
            return false;
        }
    }
    fd_ = std::move(fd);
    return true;
}

bool RecordFile::read(std::span<uint8_t> out, size_t& have, std::string& why)
{
    have = 0;
    while (have < out.size()) {
        const ssize_t n = ::pread(fd_.get(), out.data() + have, out.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = errno_text("cannot be read", errno);
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return true;
}

bool RecordFile::allocate(size_t size, std::string& why)
{
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
        why = errno_text("cannot be looked at", errno);
        return false;
    }
    // Blocks allocated to the whole size already: nothing to do.
    if (static_cast<size_t>(st.st_size) >= size && static_cast<size_t>(st.st_blocks) * 512 >= size) return true;
    const int error = ::posix_fallocate(fd_.get(), 0, static_cast<off_t>(size));
    if (error == 0) return true;
    if (error != EOPNOTSUPP && error != EINVAL) {
        why = errno_text("no room for the journal", error);
        return false;
    }
    // A file system without fallocate: the blocks are taken by writing them.
    std::vector<uint8_t> bytes(size, ' ');
    size_t have = 0;
    if (!read(bytes, have, why)) return false;
    return write_whole(fd_.get(), bytes, "no room for the journal", why);
}

bool RecordFile::rewrite(std::span<const uint8_t> bytes, std::string& why)
{
    if (g_before_record_rewrite) {
        if (const int error = g_before_record_rewrite(path_); error != 0) {
            why = errno_text("cannot be written", error);
            return false;
        }
    }
    return write_whole(fd_.get(), bytes, "cannot be written", why);
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    for (char* c = name; *c != '\0'; ++c) {
        if (*c <= ' ' || *c == '\t') *c = '_';
    }
    return name;
}

uint64_t process_start(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The command name in parentheses may hold spaces: the fields count from its end.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 22 (starttime) is the 20th after the name.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    return field.empty() ? 0 : std::strtoull(field.c_str(), nullptr, 10);
}

namespace {

// A process that has ended but is not yet reaped by its parent (state Z, or
// X on its way out) still answers kill(pid, 0): it runs nothing.
bool process_ended(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace

bool process_alive(int pid, uint64_t start)
{
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    if (process_ended(pid)) return false;
    // The id may have been given to another process since.
    const uint64_t now = process_start(pid);
    return start == 0 || now == 0 || now == start;
}

}  // namespace tvx::platform
