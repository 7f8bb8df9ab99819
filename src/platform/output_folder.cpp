// The walk keeps a descriptor of the folder reached so far and takes one
// component at a time: a folder is opened O_PATH | O_NOFOLLOW (search
// permission is all a folder on the way needs), and a link is read with
// readlinkat and its target walked in its place, after the check that the
// kernel's protected_symlinks makes. O_PATH descriptors cannot be listed nor
// flushed, so where the caller needs that the last folder is opened for
// reading through its own.
#include "platform/output_folder.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/path_lookup.h"

namespace tvx::platform {

namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int MAX_LINKS = 40;

// Pushes the components of `path` so that the first comes off the back first.
void push_components(const std::string& path, std::vector<std::string>& todo)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The rule of fs.protected_symlinks: a link in a sticky folder others may
// write is followed only by its owner or when the folder's owner made it.
bool planted(const struct stat& folder, const struct stat& link)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

bool OutputFolder::open(const std::string& path, std::string& why, bool readable)
{
    dir_ = UniqueFd();
    link_refused_ = false;
    const auto slash = path.find_last_of('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name_.empty()) name_ = ".";

    const std::string folder = directory_of(path);
    UniqueFd at(::open(folder[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) {
        why = errno_text(errno);
        return false;
    }
    std::string shown = folder[0] == '/' ? "/" : "";   // the way so far, for the message
    std::vector<std::string> todo;
    push_components(folder, todo);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.back();
        todo.pop_back();
        if (part == ".") continue;
        struct stat st {};
        if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            why = errno_text(errno);
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MAX_LINKS) {
                why = errno_text(ELOOP);
                return false;
            }
            struct stat here {};
            if (::fstat(at.get(), &here) != 0) {
                why = errno_text(errno);
                return false;
            }
            if (planted(here, st)) {
                why = shown + part + ": a link in a world-writable folder that another user owns; not followed";
                link_refused_ = true;
                return false;
            }
            std::array<char, PATH_MAX> target{};
            const ssize_t n = ::readlinkat(at.get(), part.c_str(), target.data(), target.size());
            if (n < 0) {
                why = errno_text(errno);
                return false;
            }
            if (n == 0 || static_cast<size_t>(n) >= target.size()) {
                // An empty link leads nowhere, as the kernel has it; one longer than any path, nowhere either.
                why = errno_text(n == 0 ? ENOENT : ENAMETOOLONG);
                return false;
            }
            const std::string to(target.data(), static_cast<size_t>(n));
            if (to[0] == '/') {
                at = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!at.valid()) {
                    why = errno_text(errno);
                    return false;
                }
                shown = "/";
            }
            push_components(to, todo);
            continue;
        }
        UniqueFd next(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // A link put there since the look (O_PATH | O_NOFOLLOW then opens
            // the link, which is no folder): looked at again, as a link.
            const int err = errno;
            struct stat now {};
            if ((err == ENOTDIR || err == ELOOP) && ::fstatat(at.get(), part.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(now.st_mode) && ++links <= MAX_LINKS) {
                todo.push_back(part);
                continue;
            }
            why = errno_text(err);
            return false;
        }
        at = std::move(next);
        shown += part + "/";
    }
    if (!readable) {
        dir_ = std::move(at);
        return true;
    }
    dir_ = UniqueFd(::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_.valid()) {
        why = errno_text(errno);
        return false;
    }
    return true;
}

int inherited_pipe(const std::string& path)
{
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string lead = prefix;
        if (path.compare(0, lead.size(), lead) != 0) continue;
        const std::string number = path.substr(lead.size());
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        const int fd = std::stoi(number);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
        // Open for writing, or it is no output of ours.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
        return fd;
    }
    return -1;
}

}  // namespace tvx::platform
