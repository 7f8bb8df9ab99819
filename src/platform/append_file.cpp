#include "platform/append_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvx::platform {

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string& error)
{
    close();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    // O_NONBLOCK: a FIFO must not hang the program before it can refuse it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        // A FIFO without a reader answers ENXIO to a non-blocking open.
        const bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        error = special ? "not a regular file" : std::strerror(err);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

bool AppendFile::empty() const
{
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_size == 0;
}

namespace {

std::string append_error(int err)
{
    if (err == ENOSPC || err == EFBIG || err == EDQUOT) return "disk full";
    return std::strerror(err);
}

}  // namespace

bool AppendFile::append(const char* data, size_t size, std::string& error)
{
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd_, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            error = append_error(errno);
            return false;
        }
        if (written == 0) {
            error = append_error(ENOSPC);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    if (fdatasync(fd_) != 0) {
        error = append_error(errno);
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
