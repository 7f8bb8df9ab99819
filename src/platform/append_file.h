// A file that only grows by whole lines: the production log. Every line goes
// out in one write() on a descriptor opened with O_APPEND and is flushed to
// disk before the caller goes on, so a crash never loses a line that was
// reported, and two programs appending to one file never interleave within a
// line.
#pragma once

#include <cstddef>
#include <string>

namespace tvx::platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating with mode 0666 less the umask) a regular file for
    // appending. On failure returns false and sets `error` to the reason
    // ("No such file or directory", "not a regular file", ...).
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return fd_ >= 0; }
    // True when the file held nothing when it was opened or at the last append.
    bool empty() const;
    // Appends `size` bytes whole, then flushes them to disk; false and
    // `error` set on failure ("disk full" when the disk or a file-size limit
    // cut it short).
    bool append(const char* data, size_t size, std::string& error);
    void close();

private:
    int fd_ = -1;
};

}  // namespace tvx::platform
