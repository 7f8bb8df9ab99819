#include "platform/path_lookup.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace tvx::platform {

namespace {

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

std::string directory_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

PathLookup find_path_ignoring_case(const std::string& typed, std::string& path, std::string& why)
{
    PathLookup result = look_up(typed, path);
    if ((result == PathLookup::found || result == PathLookup::new_name) && path.size() >= PATH_MAX) {
        path = typed;
        result = PathLookup::too_long;
    }
    switch (result) {
    case PathLookup::missing:
        why = "a folder of the name does not exist";
        break;
    case PathLookup::ambiguous:
        why = "several names match it ignoring case";
        break;
    case PathLookup::empty:
        why = "no file name";
        break;
    case PathLookup::too_long:
        why = "the name is too long";
        break;
    case PathLookup::found:
    case PathLookup::new_name:
        break;
    }
    return result;
}

}  // namespace tvx::platform
