#include "platform/append_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/output_folder.h"

namespace tvx::platform {

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string& why)
{
    close();
    if (path.empty()) {
        why = "no file name";
        return false;
    }
    // A pipe the shell hands over (--log >(...)) would take the lines, but
    // none of them would be on disk when its result is shown, and no line
    // cut short could be taken back: said as what it is, not as the link
    // /dev/fd/N happens to be.
    if (inherited_pipe(path) >= 0) {
        why = "is a pipe; the production log must be a regular file (every line is on disk before its result is "
              "shown)";
        return false;
    }
    // The folder as every output's is reached: no other user's link planted
    // on the way is followed. O_NOFOLLOW: in a folder others can write, a
    // link planted at the name would have us append to whatever it points
    // at. O_NONBLOCK: a FIFO must not hang the program before it can refuse it.
    OutputFolder folder;
    if (!folder.open(path, why, false)) return false;
    const char* name = folder.name().c_str();
    const int fd = ::openat(folder.descriptor(), name,
                            O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        const bool found = ::fstatat(folder.descriptor(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (found && S_ISLNK(st.st_mode)) {
            why = "is a symbolic link";
        } else if (found && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            // A FIFO without a reader answers ENXIO to a non-blocking open.
            why = "not a regular file";
        } else {
            why = std::strerror(err);
        }
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

namespace {

std::string append_error(int err)
{
    if (err == ENOSPC || err == EFBIG || err == EDQUOT) return "disk full";
    return std::strerror(err);
}

// Holds the file's lock for one append; another program's append waits.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd)
    {
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
        locked_ = true;
    }
    ~AppendLock()
    {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool locked() const { return locked_; }
    int error() const { return error_; }

private:
    int fd_;
    bool locked_ = false;
    int error_ = 0;
};

}  // namespace

bool AppendFile::append(const char* data, size_t size, std::string& why, std::string_view header)
{
    if (fd_ < 0) {
        why = "not open";
        return false;
    }
    const AppendLock lock(fd_);
    if (!lock.locked()) {
        why = std::string("cannot lock it: ") + std::strerror(lock.error());
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Under the lock, so of two programs starting on a new log one writes the header.
    std::vector<char> text;
    if (st.st_size == 0) text.assign(header.begin(), header.end());
    text.insert(text.end(), data, data + size);

    size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failure = written < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (failure == 0 && fdatasync(fd_) != 0) failure = errno;
    if (failure != 0) {
        // Part of a line would have the next run's line glued onto it: the
        // file goes back to what it held, which always fits.
        if (done > 0 && ftruncate(fd_, st.st_size) == 0) fdatasync(fd_);
        why = append_error(failure);
        return false;
    }
    return true;
}

void AppendFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tvx::platform
