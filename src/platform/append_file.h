// A file that only grows by whole lines: the production log. Every line goes
// out in one write() on a descriptor opened with O_APPEND, under an exclusive
// lock, and is flushed to disk before the caller goes on, so a crash never
// loses a line that was reported, two programs appending to one file never
// interleave within a line nor both write the header of a new file, and an
// append the disk cuts short is taken back: the file holds whole lines only.
// The file is never reached through a symbolic link, nor its folder through
// a link another user planted in a shared folder (output_folder.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvx::platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // Moving hands the descriptor on; assigning over an open file closes it.
    AppendFile(AppendFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    AppendFile& operator=(AppendFile&& other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    // Opens (creating with mode 0666 less the umask) a regular file for
    // appending, never through a link. On failure returns false and sets
    // `why` to the reason ("is a symbolic link", "not a regular file", "is a
    // pipe; ..." for a pipe given as /dev/fd/N, "DIR/LINK: a link in a
    // world-writable folder that another user owns; not followed", ...).
    bool open(const std::string& path, std::string& why);
    bool is_open() const { return fd_ >= 0; }
    // Appends `size` bytes whole, with `header` before them when the file is
    // empty (seen under the lock), then flushes them to disk. False and
    // `why` set on failure ("disk full" when the disk or a file-size limit
    // cut it short); the file is then as it was before.
    bool append(const char* data, size_t size, std::string& why, std::string_view header = {});
    void close();

private:
    int fd_ = -1;
};

}  // namespace tvx::platform
