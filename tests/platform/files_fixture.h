// What the tests of the file modules share: a fresh folder per test, files
// put and read back whole, and whether another descriptor could lock a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/file_lock.h"

namespace tvx::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True when a lock on `path` through a descriptor of its own can be had now.
inline bool lockable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// A uid and gid with no account: another user, as far as any check can tell.
inline constexpr uid_t OTHER_UID = 54321;
inline constexpr gid_t OTHER_GID = 54322;

// Makes `shared` a world-writable sticky folder (as /tmp is) holding `link`,
// a link to `target` that `owner` owns. False when the link cannot be given
// away (only root can): the caller skips.
inline bool plant_link(const std::string& shared, const std::string& link, const std::string& target,
                       uid_t owner = OTHER_UID)
{
    std::error_code ec;
    fs::create_directory(shared, ec);
    if (::chmod(shared.c_str(), 01777) != 0) return false;
    if (::symlink(target.c_str(), (shared + "/" + link).c_str()) != 0) return false;
    return ::lchown((shared + "/" + link).c_str(), owner, OTHER_GID) == 0;
}

// The reason every output gives for a link plant_link() made.
inline std::string planted_reason(const std::string& shared, const std::string& link)
{
    return shared + "/" + link + ": a link in a world-writable folder that another user owns; not followed";
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tvx-files-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        platform::set_unnamed_temporaries(true);
        platform::set_temporary_name_source({});
        platform::set_hold_wait_ms(3000);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    // Every name in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string dir_;
};

}  // namespace tvx::test
