// The folder of an output is reached without following a link that another
// user planted in a shared sticky folder, and through every other link.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files_fixture.h"
#include "platform/output_folder.h"

namespace tvx::test {
namespace {

// True when `folder` is open on the folder `path` names.
bool is_folder(const platform::OutputFolder& folder, const std::string& path)
{
    struct stat opened {};
    struct stat named {};
    return folder.is_open() && ::fstat(folder.descriptor(), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

TEST_F(Files, AFolderIsReachedThroughOrdinaryLinksAndItsNameKept)
{
    fs::create_directories(at("REAL/SUB"));
    put(at("FILE"), {1});
    ASSERT_EQ(::symlink("REAL", at("REL").c_str()), 0);
    ASSERT_EQ(::symlink(at("REAL").c_str(), at("ABS").c_str()), 0);
    ASSERT_EQ(::symlink("REL/SUB", at("CHAIN").c_str()), 0);
    ASSERT_EQ(::symlink("LOOP", at("LOOP").c_str()), 0);
    ASSERT_EQ(::symlink("NOWHERE", at("DANGLING").c_str()), 0);
    struct Case {
        std::string path;
        std::string folder;   // the folder it stands for, when it opens
        std::string name;
        std::string reason;   // else why not
    };
    const std::vector<Case> cases = {
        {at("REL/A.CFG"), at("REAL"), "A.CFG", ""},
        {at("ABS/A.CFG"), at("REAL"), "A.CFG", ""},
        {at("CHAIN/A.CFG"), at("REAL/SUB"), "A.CFG", ""},
        {at("REAL/SUB/../A.CFG"), at("REAL"), "A.CFG", ""},
        {at("REAL//./SUB/"), at("REAL/SUB"), ".", ""},
        {at("LINK_AS_NAME"), dir_, "LINK_AS_NAME", ""},
        {at("NONE/A.CFG"), "", "", "No such file or directory"},
        {at("DANGLING/A.CFG"), "", "", "No such file or directory"},
        {at("FILE/A.CFG"), "", "", "Not a directory"},
        {at("LOOP/A.CFG"), "", "", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        platform::OutputFolder folder;
        std::string why;
        const bool ok = folder.open(c.path, why);
        EXPECT_EQ(ok, c.reason.empty()) << c.path << ": " << why;
        if (ok) {
            EXPECT_TRUE(is_folder(folder, c.folder)) << c.path;
            EXPECT_EQ(folder.name(), c.name) << c.path;
        } else {
            EXPECT_EQ(why, c.reason) << c.path;
            EXPECT_FALSE(folder.link_refused()) << c.path;
        }
    }

    // A relative path, from the current folder.
    const std::string old = fs::current_path().string();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    platform::OutputFolder relative;
    platform::OutputFolder bare;
    std::string why;
    const bool relative_ok = relative.open("REL/A.CFG", why);
    const bool bare_ok = bare.open("A.CFG", why);
    ASSERT_EQ(::chdir(old.c_str()), 0);
    EXPECT_TRUE(relative_ok && is_folder(relative, at("REAL")));
    EXPECT_TRUE(bare_ok && is_folder(bare, dir_));
}

TEST_F(Files, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    fs::create_directory(at("REAL"));
    const std::string shared = at("SHARED");
    if (!plant_link(shared, "THEIRS", at("REAL"))) GTEST_SKIP() << "needs root to make a link another user owns";
    ASSERT_TRUE(plant_link(shared, "MINE", at("REAL"), ::geteuid()));
    // A sticky folder everyone may write that belongs to the other user: its owner's links are followed.
    const std::string their_shared = at("THEIR_SHARED");
    ASSERT_TRUE(plant_link(their_shared, "OWNERS", at("REAL")));
    ASSERT_EQ(::chown(their_shared.c_str(), OTHER_UID, OTHER_GID), 0);
    ASSERT_TRUE(plant_link(their_shared, "THIRDS", at("REAL"), OTHER_UID + 1));
    // Not sticky, or not world-writable: the rule is not for these.
    ASSERT_TRUE(plant_link(at("OPEN"), "THEIRS", at("REAL")));
    ASSERT_EQ(::chmod(at("OPEN").c_str(), 0777), 0);
    ASSERT_TRUE(plant_link(at("GROUP"), "THEIRS", at("REAL")));
    ASSERT_EQ(::chmod(at("GROUP").c_str(), 01770), 0);
    // A link of ours that leads to the planted one.
    ASSERT_EQ(::symlink("SHARED/THEIRS", at("HOP").c_str()), 0);
    struct Case {
        std::string path;
        std::string reason;   // empty when it is followed
    };
    const std::vector<Case> cases = {
        {shared + "/THEIRS/A.CFG", planted_reason(shared, "THEIRS")},
        {shared + "/THEIRS/SUB/A.CFG", planted_reason(shared, "THEIRS")},
        {shared + "/MINE/A.CFG", ""},
        {their_shared + "/OWNERS/A.CFG", ""},
        {their_shared + "/THIRDS/A.CFG", planted_reason(their_shared, "THIRDS")},
        {at("OPEN/THEIRS/A.CFG"), ""},
        {at("GROUP/THEIRS/A.CFG"), ""},
        {at("HOP/A.CFG"), planted_reason(shared, "THEIRS")},
        {shared + "/THEIRS", ""},   // the link is the name: the file's own open refuses it
    };
    for (const Case& c : cases) {
        platform::OutputFolder folder;
        std::string why;
        const bool ok = folder.open(c.path, why);
        EXPECT_EQ(ok, c.reason.empty()) << c.path << ": " << why;
        EXPECT_EQ(folder.link_refused(), !c.reason.empty()) << c.path;
        if (!ok) {
            EXPECT_EQ(why, c.reason) << c.path;
        }
    }

    // The link's owner follows it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string path = shared + "/THEIRS/A.CFG";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(OTHER_GID) != 0 || ::setuid(OTHER_UID) != 0) ::_exit(2);
        platform::OutputFolder folder;
        std::string why;
        ::_exit(folder.open(path, why) ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its owner's own link";
}

}  // namespace
}  // namespace tvx::test
