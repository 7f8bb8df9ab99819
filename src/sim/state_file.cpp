// The state file is written by POSIX calls rather than streams: every write,
// the flush to disk and the close must be checked, and the rename is what
// makes the new contents appear all at once.
#include "sim/state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tvx::sim {

namespace {

std::string reason(int err) { return std::strerror(err); }

// Closes a descriptor on every way out unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result, which can carry a delayed write error.
    int close_checked()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

bool write_all(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The rename itself is only durable once the directory is on disk too. It
// has already happened by now, so a failure here cannot be undone and is not
// reported.
void sync_directory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A name beside the target that nothing else uses; O_EXCL makes sure.
int create_temporary(const std::string& path, std::string& temp_path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

PagerMemory blank_pager_memory()
{
    PagerMemory memory;
    memory.eeprom.fill(0xFF);
    for (auto& a : memory.arrays) a.fill(0);
    return memory;
}

bool read_state_file(const std::string& path, PagerMemory& memory, std::string& error)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            memory = blank_pager_memory();
            return true;
        }
        error = path + ": cannot open the virtual pager's state: " + reason(errno);
        return false;
    }

    // One byte more than needed, to tell a longer file from a right one.
    std::array<uint8_t, STATE_FILE_SIZE + 1> bytes{};
    size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = path + ": cannot read the virtual pager's state: " + reason(errno);
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    if (have != STATE_FILE_SIZE) {
        const std::string size = have > STATE_FILE_SIZE ? "more than " + std::to_string(STATE_FILE_SIZE)
                                                         : std::to_string(have);
        error = path + ": not a virtual pager state file (" + size + " bytes, expected " +
                std::to_string(STATE_FILE_SIZE) + ")";
        return false;
    }

    PagerMemory loaded;
    std::memcpy(loaded.eeprom.data(), bytes.data(), EEPROM_SIZE);
    for (size_t n = 0; n < loaded.arrays.size(); ++n) {
        for (size_t i = 0; i < DECODER_ARRAY_BITS; ++i) {
            const size_t offset = EEPROM_SIZE + n * DECODER_ARRAY_BITS + i;
            if (bytes[offset] > 1) {
                error = path + ": not a virtual pager state file (byte " + std::to_string(offset) +
                        " is a decoder array bit but holds " + std::to_string(bytes[offset]) + ")";
                return false;
            }
            loaded.arrays[n][i] = bytes[offset];
        }
    }
    memory = loaded;
    return true;
}

bool replace_file_atomically(const std::string& path, const uint8_t* bytes, size_t size, std::string& error)
{
    const auto fail = [&](std::string_view what, int err) {
        error = "cannot save " + path + ": " + std::string(what) + ": " + reason(err);
        return false;
    };

    std::string temp_path;
    Fd fd(create_temporary(path, temp_path));
    if (fd.get() < 0) return fail("cannot create a temporary file beside it", errno);

    // From here on every failure removes the temporary file.
    const auto fail_removing = [&](std::string_view what, int err) {
        ::unlink(temp_path.c_str());
        return fail(what, err);
    };

    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail_removing("cannot set its permissions", errno);
    }
    if (!write_all(fd.get(), bytes, size)) return fail_removing("write error", errno);
    if (::fsync(fd.get()) != 0) return fail_removing("cannot flush it to disk", errno);
    if (fd.close_checked() != 0) return fail_removing("write error on close", errno);
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail_removing("cannot put it in place", errno);
    sync_directory(directory_of(path));
    return true;
}

bool write_state_file(const std::string& path, const PagerMemory& memory, std::string& error)
{
    std::array<uint8_t, STATE_FILE_SIZE> bytes{};
    std::memcpy(bytes.data(), memory.eeprom.data(), EEPROM_SIZE);
    for (size_t n = 0; n < memory.arrays.size(); ++n) {
        std::memcpy(bytes.data() + EEPROM_SIZE + n * DECODER_ARRAY_BITS, memory.arrays[n].data(), DECODER_ARRAY_BITS);
    }
    return replace_file_atomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace tvx::sim
