// A replacement is written through one descriptor and never by name: the
// bytes go to an unnamed file in the target's folder (O_TMPFILE), which gets
// a name only when it is complete and flushed, and that name is renamed over
// the target at once. Where the file system has no unnamed files, a fresh
// name is created exclusively and without following links instead. Nothing
// is ever opened a second time by path, so another user who can write the
// folder cannot slip a link in between, and a process killed half way leaves
// the old file and, with O_TMPFILE, nothing else.
#include "platform/atomic_replace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/output_folder.h"
#include "platform/unique_fd.h"

namespace tvx::platform {

namespace {

// The test seams.
bool g_unnamed_allowed = true;
std::function<uint64_t()> g_name_source;
std::function<void(const std::string&)> g_before_rename;

bool fail(std::string& why, const std::string& reason)
{
    why = reason;
    return false;
}
bool fail_errno(std::string& why, const std::string& what, int err) { return fail(why, what + ": " + std::strerror(err)); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool descriptor_is(int fd, const struct stat& st)
{
    struct stat held {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && same_file(held, st);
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

// The name a path gives its file in its folder; false (with why) when it names a folder.
bool base_name_of(const std::string& path, std::string& base, std::string& why)
{
    if (path.empty()) return fail(why, "no file name");
    const auto slash = path.find_last_of('/');
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return fail(why, "is a folder");
    return true;
}

// The folder of `path`, reached as every output's is.
bool open_folder(OutputFolder& folder, const std::string& path, std::string& why)
{
    if (folder.open(path, why)) return true;
    if (!folder.link_refused()) why = "cannot open its folder: " + why;
    return false;
}

}  // namespace

// A file being written in place of another, in the other's folder.
struct Replacement::Impl {
    bool begin(const std::string& path, const ReplaceOptions& options, std::string& why);
    bool append(std::span<const uint8_t> bytes, std::string& why);
    bool commit(HeldFile* hold, std::string& why);
    // The temporary name, if one was made, goes away with the replacement.
    ~Impl()
    {
        if (!temp_name_.empty() && folder_.is_open()) ::unlinkat(dir(), temp_name_.c_str(), 0);
    }
    int dir() const { return folder_.descriptor(); }
    bool open_unnamed();
    bool open_named(std::string& why);
    bool link_unnamed(std::string& why);
    bool rename_into_place(std::string& why);
    bool take_free_name(std::string& why);

    std::string path_;
    std::string base_;           // the target's name in its folder
    OutputFolder folder_;
    UniqueFd file_;
    bool unnamed_ = false;
    bool failed_ = false;
    std::string temp_name_;      // the name the new file has in the folder, while it has one
    struct stat old_ {};
    bool old_exists_ = false;
    bool create_only_ = false;   // the name must be free when the file takes it
};

bool Replacement::Impl::begin(const std::string& path, const ReplaceOptions& options, std::string& why)
{
    path_ = path;
    create_only_ = options.create_only;
    if (!base_name_of(path, base_, why)) return false;
    if (!open_folder(folder_, path, why)) return false;
    if (::fstatat(dir(), base_.c_str(), &old_, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is not followed, nor is it silently turned into a file.
        if (S_ISLNK(old_.st_mode)) return fail(why, "a symbolic link, not a regular file");
        if (!S_ISREG(old_.st_mode)) return fail(why, "not a regular file");
        old_exists_ = true;
        if (create_only_) return fail(why, "exists");
    } else if (errno != ENOENT) {
        return fail_errno(why, "cannot look at it", errno);
    }
    remove_leftover_temporaries(dir(), base_);
    const bool opened = (g_unnamed_allowed && open_unnamed()) || open_named(why);
    if (!opened) return false;

    // Root saving over a user's file leaves it that user's; others cannot
    // give files away and keep their own. The owner goes first, since a
    // change of owner clears the set-id bits that the mode then restores.
    const mode_t mode = old_exists_ ? (old_.st_mode & 07777) : default_mode();
    if (old_exists_ && ::fchown(file_.get(), old_.st_uid, old_.st_gid) != 0 && errno != EPERM) {
        return fail_errno(why, "cannot set its owner", errno);
    }
    // A new file root makes on someone's behalf is theirs, as the file it goes with.
    if (!old_exists_ && !options.owner_like.empty() && ::geteuid() == 0) {
        struct stat model {};
        if (::stat(options.owner_like.c_str(), &model) != 0) {
            return fail_errno(why, "cannot look at " + options.owner_like, errno);
        }
        if (::fchown(file_.get(), model.st_uid, model.st_gid) != 0) return fail_errno(why, "cannot set its owner", errno);
    }
    if (::fchmod(file_.get(), mode) != 0) return fail_errno(why, "cannot set its permissions", errno);
    return true;
}

bool Replacement::Impl::open_unnamed()
{
    // Without /proc an unnamed file could only be named with a privilege.
    if (::access("/proc/self/fd", X_OK) != 0) return false;
    const int fd = ::openat(dir(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;   // the file system has none; a named file it is
    file_ = UniqueFd(fd);
    unnamed_ = true;
    return true;
}

bool Replacement::Impl::open_named(std::string& why)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(base_, random_value());
        const int fd = ::openat(dir(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = UniqueFd(fd);
            temp_name_ = name;
            return true;
        }
        if (errno != EEXIST) return fail_errno(why, "cannot create a temporary file beside it", errno);
    }
    return fail_errno(why, "cannot create a temporary file beside it", EEXIST);
}

bool Replacement::Impl::append(std::span<const uint8_t> bytes, std::string& why)
{
    if (failed_) return fail(why, "an earlier write failed");
    if (!write_all(file_.get(), bytes.data(), bytes.size())) {
        failed_ = true;
        return fail_errno(why, "write error", errno);
    }
    return true;
}

// Gives the unnamed file a fresh name; linkat never follows or replaces what is already there.
bool Replacement::Impl::link_unnamed(std::string& why)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(base_, random_value());
        int rc = ::linkat(AT_FDCWD, proc.c_str(), dir(), name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = ::linkat(file_.get(), "", dir(), name.c_str(), AT_EMPTY_PATH);
        if (rc == 0) {
            temp_name_ = name;
            return true;
        }
        if (errno != EEXIST) return fail_errno(why, "cannot give the new file a name", errno);
    }
    return fail_errno(why, "cannot give the new file a name", EEXIST);
}

bool Replacement::Impl::commit(HeldFile* hold, std::string& why)
{
    if (failed_) return fail(why, "an earlier write failed");
    if (::fsync(file_.get()) != 0) return fail_errno(why, "cannot flush it to disk", errno);
    // A held file being replaced: the new one is locked before it takes the
    // name, so a program waiting for the lock never reads between the two.
    const bool hand_on = hold != nullptr && !create_only_ && old_exists_ && descriptor_is(hold->descriptor(), old_);
    if (hand_on && ::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
        return fail_errno(why, "cannot lock the new file", errno);
    }
    if (create_only_) {
        if (!take_free_name(why)) return false;
    } else if (unnamed_) {
        // The name linkat gives is new and ours, and it is renamed at once:
        // a kill can only leave it in the moment between the two calls. The
        // file is on disk already, so its close can come after.
        if (!link_unnamed(why)) return false;
        if (!rename_into_place(why)) return false;
    } else {
        // Whatever stands at the temporary name now is what the rename
        // moves; make sure it is still our file.
        struct stat ours {};
        struct stat named {};
        if (::fstat(file_.get(), &ours) != 0 ||
            ::fstatat(dir(), temp_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(ours, named)) {
            return fail(why, "the temporary file was replaced by someone else");
        }
        if (!hand_on && file_.close_checked() != 0) return fail_errno(why, "write error on close", errno);
        if (!rename_into_place(why)) return false;
    }
    if (hand_on) {
        hold->adopt(std::move(file_));
    } else if (file_.valid() && file_.close_checked() != 0) {
        return fail_errno(why, "saved, but the close reported an error", errno);
    }
    // The rename is durable only once the folder is on disk too. Some file
    // systems cannot flush a folder at all; that is no error of ours.
    if (::fsync(dir()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return fail_errno(why, "saved, but its folder could not be flushed to disk", errno);
    }
    return true;
}

// The new file takes the target's name only if no file has it: linkat of
// the unnamed file, or a rename that does not replace, fails when it is taken.
bool Replacement::Impl::take_free_name(std::string& why)
{
    if (g_before_rename) g_before_rename(path_);
    if (unnamed_) {
        const std::string proc = "/proc/self/fd/" + std::to_string(file_.get());
        int rc = ::linkat(AT_FDCWD, proc.c_str(), dir(), base_.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = ::linkat(file_.get(), "", dir(), base_.c_str(), AT_EMPTY_PATH);
        if (rc != 0) {
            return errno == EEXIST ? fail(why, "exists") : fail_errno(why, "cannot give the new file its name", errno);
        }
        return true;
    }
    if (::renameat2(dir(), temp_name_.c_str(), dir(), base_.c_str(), RENAME_NOREPLACE) == 0) {
        temp_name_.clear();
        return true;
    }
    if (errno == EEXIST) return fail(why, "exists");
    if (errno != EINVAL && errno != ENOSYS) return fail_errno(why, "cannot give the new file its name", errno);
    // A file system without the flag: a second hard link fails on a taken name just the same.
    if (::linkat(dir(), temp_name_.c_str(), dir(), base_.c_str(), 0) != 0) {
        return errno == EEXIST ? fail(why, "exists") : fail_errno(why, "cannot give the new file its name", errno);
    }
    ::unlinkat(dir(), temp_name_.c_str(), 0);
    temp_name_.clear();
    return true;
}

bool Replacement::Impl::rename_into_place(std::string& why)
{
    if (g_before_rename) g_before_rename(path_);
    if (::renameat(dir(), temp_name_.c_str(), dir(), base_.c_str()) != 0) {
        return fail_errno(why, "cannot put it in place", errno);
    }
    temp_name_.clear();
    return true;
}

Replacement::Replacement() = default;
Replacement::~Replacement() = default;
Replacement::Replacement(Replacement&& other) noexcept = default;
Replacement& Replacement::operator=(Replacement&& other) noexcept = default;

bool Replacement::begin(const std::string& path, std::string& why, const ReplaceOptions& options)
{
    impl_.reset();
    auto impl = std::make_unique<Impl>();
    if (!impl->begin(path, options, why)) return false;
    impl_ = std::move(impl);
    return true;
}

std::string_view Replacement::path() const { return impl_ ? std::string_view(impl_->path_) : std::string_view(); }

int Replacement::descriptor() const { return impl_ ? impl_->file_.get() : -1; }

bool Replacement::append(std::span<const uint8_t> bytes, std::string& why)
{
    if (!impl_) return fail(why, "no save under way");
    return impl_->append(bytes, why);
}

bool Replacement::commit(std::string& why, HeldFile* hold)
{
    if (!impl_) return fail(why, "no save under way");
    const std::unique_ptr<Impl> impl = std::move(impl_);
    return impl->commit(hold, why);
}

void Replacement::abandon() { impl_.reset(); }

bool Replacement::write_whole(const std::string& path, std::span<const uint8_t> bytes, std::string& why,
                              const ReplaceOptions& options, HeldFile* hold)
{
    Replacement r;
    return r.begin(path, why, options) && r.append(bytes, why) && r.commit(why, hold);
}

bool can_replace(const std::string& path, std::string& why)
{
    std::string base;
    if (!base_name_of(path, base, why)) return false;
    OutputFolder folder;
    if (!open_folder(folder, path, why)) return false;
    struct stat st {};
    const bool exists = ::fstatat(folder.descriptor(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail_errno(why, "cannot look at it", errno);
    if (exists && S_ISLNK(st.st_mode)) return fail(why, "a symbolic link, not a regular file");
    if (exists && !S_ISREG(st.st_mode)) return fail(why, "not a regular file");
    // The new file is made in the folder and renamed there: both need the folder writable.
    if (::faccessat(folder.descriptor(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return fail_errno(why, "cannot write its folder", errno);
    }
    if (exists && ::geteuid() != 0) {
        struct stat here {};
        if (::fstat(folder.descriptor(), &here) != 0) return fail_errno(why, "cannot look at its folder", errno);
        if ((here.st_mode & S_ISVTX) != 0 && st.st_uid != ::geteuid() && here.st_uid != ::geteuid()) {
            return fail(why, "another user's file in a sticky folder; only that user may replace it");
        }
    }
    return true;
}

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
