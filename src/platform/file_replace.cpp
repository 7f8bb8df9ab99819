// A replacement is written through one descriptor and never by name: the
// bytes go to an unnamed file in the target's folder (O_TMPFILE), which gets
// a name only when it is complete and flushed, and that name is renamed over
// the target at once. Where the file system has no unnamed files, a fresh
// name is created exclusively and without following links instead. Nothing
// is ever opened a second time by path, so another user who can write the
// folder cannot slip a link in between, and a process killed half way leaves
// the old file and, with O_TMPFILE, nothing else.
#include "platform/file_replace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tvx::platform {

namespace {

std::string g_error;
bool g_unnamed_allowed = true;
int g_hold_wait_ms = 3000;
std::function<uint64_t()> g_name_source;
std::function<void(const std::string&)> g_before_rename;

bool fail(const std::string& reason)
{
    g_error = reason;
    return false;
}
bool fail_errno(const std::string& what, int err) { return fail(what + ": " + std::strerror(err)); }

// Closes a descriptor on every way out unless closed on purpose.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports the result, which can carry a delayed write error.
    int close_checked() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

// The held configuration and a new hold not yet kept.
Fd g_held;
Fd g_candidate;
bool g_candidate_is_held = false;

// Every HeldFile there is, so that a replacement can hand its lock on.
std::vector<HeldFile*>& held_files()
{
    static std::vector<HeldFile*> list;
    return list;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool descriptor_is(int fd, const struct stat& st)
{
    struct stat held {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && same_file(held, st);
}

// True when `st` is the configuration held now.
bool is_held(const struct stat& st) { return descriptor_is(g_held.get(), st); }

// The HeldFile that holds `st`, if any.
HeldFile* holder_of(const struct stat& st)
{
    for (HeldFile* h : held_files()) {
        if (descriptor_is(h->descriptor(), st)) return h;
    }
    return nullptr;
}

uint64_t random_value()
{
    if (g_name_source) return g_name_source();
    uint64_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
        v = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::time(nullptr));
    }
    return v;
}

mode_t default_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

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

// Opens `path` for reading only if it is a regular file; a FIFO or a
// terminal is neither waited for nor made our controlling terminal.
// `missing` tells a name that is not there from every other failure.
Fd open_regular(const char* path, bool* missing = nullptr)
{
    Fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (missing) *missing = errno == ENOENT;
        fail(std::strerror(errno));
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail(std::strerror(errno));
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        fail("not a regular file");
        return Fd();
    }
    return fd;
}

// Reads up to `count` bytes at `offset`; the number read, or -1.
ssize_t read_at(int fd, uint8_t* out, size_t count, off_t offset)
{
    size_t have = 0;
    while (have < count) {
        const ssize_t n = ::pread(fd, out + have, count - have, offset + static_cast<off_t>(have));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            fail(std::strerror(errno));
            return -1;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

// The one entry of `folder` that matches `name` ignoring case; none, one, or ambiguous.
enum class Match { none, one, several };
Match match_ignoring_case(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return Match::none;
    int matches = 0;
    while (const dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && ++matches == 1) found = e->d_name;
    }
    ::closedir(d);
    return matches == 0 ? Match::none : matches == 1 ? Match::one : Match::several;
}

// True when some process has the file (dev, ino) open. Only the processes
// whose descriptors we may look at count, which are at least our user's.
bool open_by_anyone(dev_t dev, ino_t ino)
{
    DIR* procs = ::opendir("/proc");
    if (procs == nullptr) return true;   // cannot tell: assume it is
    bool open = false;
    while (!open) {
        const dirent* p = ::readdir(procs);
        if (p == nullptr) break;
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (fds == nullptr) continue;
        while (const dirent* f = ::readdir(fds)) {
            struct stat st {};
            if (f->d_name[0] == '.') continue;
            if (::stat((fd_dir + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
                open = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return open;
}

// True when `name` is one temporary_name() makes for `base`: the hidden
// prefix, ".tmp-" and eight hexadecimal digits.
bool is_temporary_of(const std::string& name, const std::string& base)
{
    const std::string pattern = temporary_name(base, 0);
    const size_t digits = 8;
    if (name.size() != pattern.size() || name.compare(0, pattern.size() - digits, pattern, 0, pattern.size() - digits) != 0) {
        return false;
    }
    return std::all_of(name.end() - digits, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// A save killed between naming its new file and the rename leaves it
// behind. Before the next save of the same target such leftovers go: ours
// by name, our user's, regular files, and open in no process (a save under
// way in another program keeps its own).
void remove_leftover_temporaries(int dir, const std::string& base)
{
    const int scan = ::dup(dir);
    if (scan < 0) return;
    DIR* d = ::fdopendir(scan);
    if (d == nullptr) {
        ::close(scan);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* e = ::readdir(d)) {
        if (is_temporary_of(e->d_name, base)) leftovers.push_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : leftovers) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (open_by_anyone(st.st_dev, st.st_ino)) continue;
        ::unlinkat(dir, name.c_str(), 0);
    }
}

// A file being written in place of another, in the other's folder.
class Replacement {
public:
    static std::optional<Replacement> begin(const std::string& path, bool create_only = false);
    bool append(const uint8_t* bytes, size_t count);
    bool commit(HeldFile* hold = nullptr);
    // The temporary name, if one was made, goes away with the replacement.
    ~Replacement()
    {
        if (!temp_name_.empty() && dir_.get() >= 0) ::unlinkat(dir_.get(), temp_name_.c_str(), 0);
    }
    Replacement(Replacement&&) = default;
    Replacement& operator=(Replacement&&) = delete;
    const std::string& path() const { return path_; }
    int descriptor() const { return file_.get(); }

private:
    Replacement() = default;
    bool open_unnamed();
    bool open_named();
    bool link_unnamed();
    bool rename_into_place();
    bool take_free_name();

    std::string path_;
    std::string base_;           // the target's name in its folder
    Fd dir_;
    Fd file_;
    bool unnamed_ = false;
    bool failed_ = false;
    std::string temp_name_;      // the name the new file has in the folder, while it has one
    struct stat old_ {};
    bool old_exists_ = false;
    bool create_only_ = false;   // the name must be free when the file takes it
};

std::optional<Replacement> Replacement::begin(const std::string& path, bool create_only)
{
    if (path.empty()) {
        fail("no file name");
        return std::nullopt;
    }
    Replacement r;
    r.path_ = path;
    r.create_only_ = create_only;
    const auto slash = path.find_last_of('/');
    r.base_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (r.base_.empty() || r.base_ == "." || r.base_ == "..") {
        fail("is a folder");
        return std::nullopt;
    }
    r.dir_ = Fd(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (r.dir_.get() < 0) {
        fail_errno("cannot open its folder", errno);
        return std::nullopt;
    }
    if (::fstatat(r.dir_.get(), r.base_.c_str(), &r.old_, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is not followed, nor is it silently turned into a file.
        if (S_ISLNK(r.old_.st_mode)) {
            fail("a symbolic link, not a regular file");
            return std::nullopt;
        }
        if (!S_ISREG(r.old_.st_mode)) {
            fail("not a regular file");
            return std::nullopt;
        }
        r.old_exists_ = true;
        if (create_only) {
            fail("exists");
            return std::nullopt;
        }
    } else if (errno != ENOENT) {
        fail_errno("cannot look at it", errno);
        return std::nullopt;
    }
    remove_leftover_temporaries(r.dir_.get(), r.base_);
    const bool opened = (g_unnamed_allowed && r.open_unnamed()) || r.open_named();
    if (!opened) return std::nullopt;

    // Root saving over a user's file leaves it that user's; others cannot
    // give files away and keep their own. The owner goes first, since a
    // change of owner clears the set-id bits that the mode then restores.
    const mode_t mode = r.old_exists_ ? (r.old_.st_mode & 07777) : default_mode();
    if (r.old_exists_ && ::fchown(r.file_.get(), r.old_.st_uid, r.old_.st_gid) != 0 && errno != EPERM) {
        fail_errno("cannot set its owner", errno);
        return std::nullopt;
    }
    if (::fchmod(r.file_.get(), mode) != 0) {
        fail_errno("cannot set its permissions", errno);
        return std::nullopt;
    }
    return r;
}

bool Replacement::open_unnamed()
{
    // Without /proc an unnamed file could only be named with a privilege.
    if (::access("/proc/self/fd", X_OK) != 0) return false;
    const int fd = ::openat(dir_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;   // the file system has none; a named file it is
    file_ = Fd(fd);
    unnamed_ = true;
    return true;
}

bool Replacement::open_named()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(base_, random_value());
        const int fd = ::openat(dir_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = Fd(fd);
            temp_name_ = name;
            return true;
        }
        if (errno != EEXIST) return fail_errno("cannot create a temporary file beside it", errno);
    }
    return fail_errno("cannot create a temporary file beside it", EEXIST);
}

bool Replacement::append(const uint8_t* bytes, size_t count)
{
    if (failed_) return fail("an earlier write failed");
    if (!write_all(file_.get(), bytes, count)) {
        failed_ = true;
        return fail_errno("write error", errno);
    }
    return true;
}

// Gives the unnamed file a fresh name; linkat never follows or replaces what is already there.
bool Replacement::link_unnamed()
{
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(base_, random_value());
        int rc = ::linkat(AT_FDCWD, proc.c_str(), dir_.get(), name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = ::linkat(file_.get(), "", dir_.get(), name.c_str(), AT_EMPTY_PATH);
        if (rc == 0) {
            temp_name_ = name;
            return true;
        }
        if (errno != EEXIST) return fail_errno("cannot give the new file a name", errno);
    }
    return fail_errno("cannot give the new file a name", EEXIST);
}

bool Replacement::commit(HeldFile* hold)
{
    if (failed_) return fail("an earlier write failed");
    if (::fsync(file_.get()) != 0) return fail_errno("cannot flush it to disk", errno);
    // A held file being replaced: the new one is locked before it takes the
    // name, so a program waiting for the lock never reads between the two.
    HeldFile* holder = hold;
    const bool config_held = !create_only_ && old_exists_ && is_held(old_);
    if (holder == nullptr && !create_only_ && old_exists_) holder = holder_of(old_);
    const bool hand_on = config_held || holder != nullptr;
    if (hand_on && ::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) return fail_errno("cannot lock the new file", errno);
    if (create_only_) {
        if (!take_free_name()) return false;
    } else if (unnamed_) {
        // The name linkat gives is new and ours, and it is renamed at once:
        // a kill can only leave it in the moment between the two calls. The
        // file is on disk already, so its close can come after.
        if (!link_unnamed()) return false;
        if (!rename_into_place()) return false;
    } else {
        // Whatever stands at the temporary name now is what the rename
        // moves; make sure it is still our file.
        struct stat ours {};
        struct stat named {};
        if (::fstat(file_.get(), &ours) != 0 ||
            ::fstatat(dir_.get(), temp_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            ours.st_ino != named.st_ino || ours.st_dev != named.st_dev) {
            return fail("the temporary file was replaced by someone else");
        }
        if (!hand_on && file_.close_checked() != 0) return fail_errno("write error on close", errno);
        if (!rename_into_place()) return false;
    }
    if (config_held) {
        g_held = std::move(file_);
    } else if (holder != nullptr) {
        holder->adopt(std::exchange(file_, Fd()).release());
    } else if (file_.get() >= 0 && file_.close_checked() != 0) {
        return fail_errno("saved, but the close reported an error", errno);
    }
    // The rename is durable only once the folder is on disk too. Some file
    // systems cannot flush a folder at all; that is no error of ours.
    if (::fsync(dir_.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return fail_errno("saved, but its folder could not be flushed to disk", errno);
    }
    return true;
}

// The new file takes the target's name only if no file has it: linkat of
// the unnamed file, or a rename that does not replace, fails when it is taken.
bool Replacement::take_free_name()
{
    if (g_before_rename) g_before_rename(path_);
    if (unnamed_) {
        const std::string proc = "/proc/self/fd/" + std::to_string(file_.get());
        int rc = ::linkat(AT_FDCWD, proc.c_str(), dir_.get(), base_.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = ::linkat(file_.get(), "", dir_.get(), base_.c_str(), AT_EMPTY_PATH);
        if (rc != 0) return errno == EEXIST ? fail("exists") : fail_errno("cannot give the new file its name", errno);
        return true;
    }
    if (::renameat2(dir_.get(), temp_name_.c_str(), dir_.get(), base_.c_str(), RENAME_NOREPLACE) == 0) {
        temp_name_.clear();
        return true;
    }
    if (errno == EEXIST) return fail("exists");
    if (errno != EINVAL && errno != ENOSYS) return fail_errno("cannot give the new file its name", errno);
    // A file system without the flag: a second hard link fails on a taken name just the same.
    if (::linkat(dir_.get(), temp_name_.c_str(), dir_.get(), base_.c_str(), 0) != 0) {
        return errno == EEXIST ? fail("exists") : fail_errno("cannot give the new file its name", errno);
    }
    ::unlinkat(dir_.get(), temp_name_.c_str(), 0);
    temp_name_.clear();
    return true;
}

bool Replacement::rename_into_place()
{
    if (g_before_rename) g_before_rename(path_);
    if (::renameat(dir_.get(), temp_name_.c_str(), dir_.get(), base_.c_str()) != 0) {
        return fail_errno("cannot put it in place", errno);
    }
    temp_name_.clear();
    return true;
}

std::optional<Replacement> g_pending;

}  // namespace

std::string directory_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

// The lookup itself; find_path_ignoring_case adds the reason of a failure.
PathLookup look_up(const std::string& typed, std::string& path)
{
    path = typed;
    if (typed.empty()) return PathLookup::empty;
    std::string resolved = typed[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start <= typed.size()) {
        size_t end = typed.find('/', start);
        if (end == std::string::npos) end = typed.size();
        const std::string part = typed.substr(start, end - start);
        const bool last = end == typed.size();
        start = end + 1;
        if (part.empty()) {
            if (last) break;
            continue;   // a doubled or leading slash
        }
        const std::string exact = resolved + part;
        struct stat st {};
        std::string found;
        if (::lstat(exact.c_str(), &st) == 0) {
            found = part;
        } else if (errno != ENOENT) {
            return PathLookup::missing;
        } else {
            switch (match_ignoring_case(resolved, part, found)) {
            case Match::several:
                return PathLookup::ambiguous;
            case Match::none:
                if (!last) return PathLookup::missing;
                // The folders are there: a save creates the name as typed.
                {
                    struct stat folder {};
                    const std::string dir = resolved.empty() ? "." : resolved;
                    if (::stat(dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return PathLookup::missing;
                }
                path = exact;
                return PathLookup::new_name;
            case Match::one:
                break;
            }
        }
        resolved += found;
        if (!last) resolved += '/';
    }
    path = resolved;
    return PathLookup::found;
}

}  // namespace

PathLookup find_path_ignoring_case(const std::string& typed, std::string& path)
{
    const PathLookup result = look_up(typed, path);
    switch (result) {
    case PathLookup::missing:
        fail("a folder of the name does not exist");
        break;
    case PathLookup::ambiguous:
        fail("several names match it ignoring case");
        break;
    case PathLookup::empty:
        fail("no file name");
        break;
    case PathLookup::found:
    case PathLookup::new_name:
    case PathLookup::too_long:
        break;
    }
    return result;
}

PathLookup find_path_ignoring_case(const char* typed, char* out, size_t out_size)
{
    std::string path;
    const PathLookup result = find_path_ignoring_case(std::string(typed), path);
    if (path.size() + 1 > out_size) {
        if (out_size > 0) out[0] = '\0';
        fail("the name is too long");
        return PathLookup::too_long;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return result;
}

bool regular_file_exists(const char* path) { return open_regular(path).get() >= 0; }

bool read_file_part(const char* path, int64_t offset, uint8_t* out, size_t count)
{
    Fd fd = open_regular(path);
    if (fd.get() < 0) return false;
    if (offset < 0) return fail("negative offset");
    std::vector<uint8_t> part(count);
    const ssize_t have = read_at(fd.get(), part.data(), count, static_cast<off_t>(offset));
    if (have < 0) return false;
    if (static_cast<size_t>(have) != count) return fail("the file ends early");
    std::memcpy(out, part.data(), count);
    return true;
}

bool read_file_start(const std::string& path, std::span<uint8_t> out, size_t& have, bool& missing)
{
    have = 0;
    missing = false;
    Fd fd = open_regular(path.c_str(), &missing);
    if (fd.get() < 0) return false;
    const ssize_t n = read_at(fd.get(), out.data(), out.size(), 0);
    if (n < 0) return false;
    have = static_cast<size_t>(n);
    return true;
}

namespace {

// Reads the start of `fd` into `out`; one byte more tells whether it goes on.
bool read_start(int fd, std::span<uint8_t> out, size_t& have, bool& longer)
{
    have = 0;
    longer = false;
    const ssize_t n = read_at(fd, out.data(), out.size(), 0);
    if (n < 0) return false;
    have = static_cast<size_t>(n);
    uint8_t more = 0;
    const ssize_t next = read_at(fd, &more, 1, static_cast<off_t>(have));
    if (next < 0) return false;
    longer = next > 0;
    return true;
}

int64_t monotonic_ms()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

bool read_file_once(const char* path, std::span<uint8_t> out, size_t& have, bool& longer)
{
    have = 0;
    longer = false;
    Fd fd = open_regular(path);
    return fd.get() >= 0 && read_start(fd.get(), out, have, longer);
}

bool read_owned_file_once(const char* path, uint32_t other_owner, std::span<uint8_t> out, size_t& have, bool& longer,
                          bool& missing)
{
    have = 0;
    longer = false;
    missing = false;
    Fd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        missing = err == ENOENT;
        if (err == ELOOP) return fail("is a symbolic link");
        return fail(std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_uid != ::geteuid() && st.st_uid != other_owner) {
        return fail("owned by user " + std::to_string(st.st_uid) + ", neither this user nor the owner of the file beside it");
    }
    return read_start(fd.get(), out, have, longer);
}

bool file_owner(const char* path, uint32_t& owner)
{
    struct stat st {};
    if (::stat(path, &st) != 0) return fail(std::strerror(errno));
    owner = st.st_uid;
    return true;
}

HoldResult read_and_hold(const char* path, std::span<uint8_t> out, size_t& have, bool& longer,
                         const std::function<void()>& before_waiting)
{
    bool told = false;
    drop_candidate_hold();
    have = 0;
    longer = false;
    const int64_t deadline = monotonic_ms() + g_hold_wait_ms;
    for (;;) {
        Fd fd = open_regular(path);
        if (fd.get() < 0) return HoldResult::failed;
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0) {
            fail(std::strerror(errno));
            return HoldResult::failed;
        }
        if (is_held(opened)) {
            // Ours already: a second lock on a new descriptor would wait for ourselves.
            if (!read_start(g_held.get(), out, have, longer)) return HoldResult::failed;
            g_candidate_is_held = true;
            return HoldResult::held;
        }
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                fail_errno("cannot lock it", errno);
                return HoldResult::failed;
            }
            if (monotonic_ms() >= deadline) {
                fail("in use by another run");
                return HoldResult::busy;
            }
            if (!told && before_waiting) before_waiting();
            told = true;
            ::usleep(20'000);
        }
        // The run before may have replaced the file while we waited: the
        // lock is worth something only on the file the name stands for now.
        struct stat named {};
        if (::stat(path, &named) != 0 || !same_file(named, opened)) {
            if (monotonic_ms() >= deadline) {
                fail("in use by another run");
                return HoldResult::busy;
            }
            continue;
        }
        if (!read_start(fd.get(), out, have, longer)) return HoldResult::failed;
        g_candidate = std::move(fd);
        return HoldResult::held;
    }
}

void keep_candidate_hold()
{
    if (g_candidate.get() >= 0) g_held = std::move(g_candidate);
    g_candidate_is_held = false;
}

void drop_candidate_hold()
{
    g_candidate = Fd();
    g_candidate_is_held = false;
}

void release_hold()
{
    drop_candidate_hold();
    g_held = Fd();
}

bool file_is_held() { return g_held.get() >= 0; }

void set_hold_wait_ms(int ms) { g_hold_wait_ms = ms; }

HeldFile::HeldFile() { held_files().push_back(this); }

HeldFile::~HeldFile()
{
    release();
    auto& list = held_files();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

HeldFile::HeldFile(HeldFile&& other) noexcept : HeldFile()
{
    fd_ = std::exchange(other.fd_, -1);
    created_path_ = std::move(other.created_path_);
    other.created_path_.clear();
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        created_path_ = std::move(other.created_path_);
        other.created_path_.clear();
    }
    return *this;
}

void HeldFile::release()
{
    if (fd_ >= 0 && !created_path_.empty()) {
        // Made for the hold and never saved to (a full disk, say): no empty file is left for a state.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd_, &held) == 0 && held.st_size == 0 && ::stat(created_path_.c_str(), &named) == 0 &&
            same_file(held, named)) {
            ::unlink(created_path_.c_str());
        }
    }
    created_path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void HeldFile::adopt(int fd)
{
    created_path_.clear();   // replaced by a file with contents
    release();
    fd_ = fd;
}

HoldResult HeldFile::take(const char* path, std::span<uint8_t> out, size_t& have, bool& created)
{
    release();
    have = 0;
    created = false;
    // Bounded: each round another program created or replaced the file under us.
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool missing = false;
        Fd fd = open_regular(path, &missing);
        if (fd.get() < 0 && missing) {
            fd = Fd(::open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
            if (fd.get() < 0) {
                if (errno == EEXIST) continue;   // another program made it first: take that one
                fail(std::strerror(errno));
                return HoldResult::failed;
            }
            created = true;
        }
        if (fd.get() < 0) return HoldResult::failed;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                fail("in use by another program");
                return HoldResult::busy;
            }
            fail_errno("cannot lock it", errno);
            return HoldResult::failed;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || ::stat(path, &named) != 0 || !same_file(opened, named)) {
            created = false;
            continue;
        }
        bool longer = false;
        if (!read_start(fd.get(), out, have, longer)) return HoldResult::failed;
        fd_ = fd.release();
        if (created) created_path_ = path;
        return HoldResult::held;
    }
    fail("it keeps changing under us");
    return HoldResult::failed;
}

bool create_file(const std::string& path, std::span<const uint8_t> bytes, HeldFile* hold)
{
    std::optional<Replacement> r = Replacement::begin(path, true);
    return r && r->append(bytes.data(), bytes.size()) && r->commit(hold);
}

bool replace_file(const std::string& path, std::span<const uint8_t> bytes)
{
    std::optional<Replacement> r = Replacement::begin(path);
    return r && r->append(bytes.data(), bytes.size()) && r->commit();
}

bool replace_begin(const char* path, bool create_only)
{
    g_pending.reset();
    std::optional<Replacement> r = Replacement::begin(path, create_only);
    if (!r) return false;
    g_pending.emplace(std::move(*r));
    return true;
}

bool replace_pending(const char* path) { return g_pending && g_pending->path() == path; }

bool replace_append(const uint8_t* bytes, size_t count)
{
    if (!g_pending) return fail("no save under way");
    return g_pending->append(bytes, count);
}

bool replace_commit()
{
    if (!g_pending) return fail("no save under way");
    const bool ok = g_pending->commit();
    g_pending.reset();
    return ok;
}

void replace_abandon() { g_pending.reset(); }

struct StreamedReplacement::Impl {
    Replacement replacement;
    bool done = false;
};

StreamedReplacement::StreamedReplacement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StreamedReplacement::~StreamedReplacement() = default;

std::unique_ptr<StreamedReplacement> StreamedReplacement::begin(const std::string& path)
{
    std::optional<Replacement> r = Replacement::begin(path);
    if (!r) return nullptr;
    return std::make_unique<StreamedReplacement>(std::make_unique<Impl>(Impl{std::move(*r), false}));
}

int StreamedReplacement::descriptor() const { return impl_->replacement.descriptor(); }

bool StreamedReplacement::commit()
{
    if (impl_->done) return fail("already put in place");
    impl_->done = true;
    return impl_->replacement.commit();
}

const char* file_error() { return g_error.c_str(); }

void set_file_error(const char* reason) { fail(reason); }

void set_unnamed_temporaries(bool allowed) { g_unnamed_allowed = allowed; }

void set_temporary_name_source(std::function<uint64_t()> source) { g_name_source = std::move(source); }

void set_before_rename_hook(std::function<void(const std::string& path)> hook) { g_before_rename = std::move(hook); }

std::string temporary_name(const std::string& base, uint64_t value)
{
    // Hidden, beside the target, and short enough for any name the folder takes.
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08llx", static_cast<unsigned long long>(value & 0xFFFFFFFFull));
    constexpr size_t NAME_MAX_LEN = 255;
    const size_t room = NAME_MAX_LEN - 1 - std::strlen(suffix);
    return "." + base.substr(0, room) + suffix;
}

}  // namespace tvx::platform
