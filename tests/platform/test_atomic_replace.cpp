// A replacement is whole or not at all, cannot be led through a link planted
// in the folder, keeps mode and owner, and hands a held file's lock on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files_fixture.h"
#include "platform/atomic_replace.h"
#include "platform/file_lock.h"

namespace tvx::test {
namespace {

using platform::Replacement;
using platform::ReplaceOptions;

bool replace(const std::string& path, const Bytes& bytes, std::string& why, platform::HeldFile* hold = nullptr)
{
    return Replacement::write_whole(path, bytes, why, {}, hold);
}

ReplaceOptions create_only()
{
    ReplaceOptions options;
    options.create_only = true;
    return options;
}

// Both ways of making the new file: unnamed (O_TMPFILE) and named (exclusive, no links followed).
class Replace : public Files, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        Files::SetUp();
        platform::set_unnamed_temporaries(GetParam());
    }
};

TEST_P(Replace, ReplacesWholeAndKeepsTheMode)
{
    const std::string target = at("A.CFG");
    put(target, Bytes(370, 0x11));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const Bytes fresh(370, 0x22);
    std::string why;
    ASSERT_TRUE(replace(target, fresh, why)) << why;
    EXPECT_EQ(bytes_of(target), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});

    // A new file gets the mode new files get.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(replace(at("NEW"), fresh, why)) << why;
    ::umask(mask);
    ASSERT_EQ(::stat(at("NEW").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(Replace, PartsGoThroughOneReplacementThatAppearsOnlyAtCommit)
{
    const std::string target = at("A.CFG");
    put(target, Bytes(3, 0x11));
    std::string why;
    Replacement r;
    EXPECT_FALSE(r.under_way());
    ASSERT_TRUE(r.begin(target, why)) << why;
    EXPECT_TRUE(r.under_way());
    EXPECT_EQ(r.path(), target);
    EXPECT_GE(r.descriptor(), 0);
    const Bytes a = {1, 2};
    const Bytes b = {3};
    ASSERT_TRUE(r.append(a, why)) << why;
    ASSERT_TRUE(r.append(b, why)) << why;
    EXPECT_EQ(bytes_of(target), Bytes(3, 0x11)) << "the old file until the commit";
    // An unnamed file has no name to leave behind if the program dies here.
    if (GetParam()) {
        EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});
    }
    ASSERT_TRUE(r.commit(why)) << why;
    EXPECT_FALSE(r.under_way()) << "a commit ends it";
    EXPECT_EQ(bytes_of(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});

    // Dropped half way: the old file stays and nothing else is left.
    ASSERT_TRUE(r.begin(target, why));
    ASSERT_TRUE(r.append(b, why));
    r.abandon();
    EXPECT_EQ(bytes_of(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});
    EXPECT_FALSE(r.append(b, why)) << "nothing under way";
    EXPECT_EQ(why, "no save under way");
    EXPECT_FALSE(r.commit(why));
    EXPECT_EQ(why, "no save under way");

    // Gone with its object, the same; and a replacement moves with its owner.
    {
        Replacement first;
        ASSERT_TRUE(first.begin(target, why));
        ASSERT_TRUE(first.append(b, why));
        Replacement second(std::move(first));
        EXPECT_FALSE(first.under_way());
        EXPECT_EQ(second.path(), target);
    }
    EXPECT_EQ(bytes_of(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});
}

TEST_P(Replace, ReplacingTheHeldFileHandsTheLockToTheNewFile)
{
    const std::string target = at("C.CFG");
    put(target, Bytes(370, 0x11));
    std::array<uint8_t, 370> out{};
    size_t have = 0;
    bool longer = false;
    std::string why;
    platform::HeldFile held;
    ASSERT_EQ(held.wait_and_read(target, out, have, longer, why), platform::HoldResult::held) << why;
    ASSERT_TRUE(replace(target, Bytes(370, 0x22), why, &held)) << why;
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x22));
    EXPECT_FALSE(lockable(target)) << "the name never stands for an unlocked file while held";
    // Read again while held: the new contents, through the held descriptor.
    platform::HeldFile again;
    ASSERT_EQ(again.wait_and_read(target, out, have, longer, why, {}, &held), platform::HoldResult::held) << why;
    EXPECT_EQ(out[0], 0x22);
    held.release();
    EXPECT_TRUE(lockable(target));

    // Another file replaced takes nothing of the hold.
    ASSERT_EQ(held.wait_and_read(target, out, have, longer, why), platform::HoldResult::held);
    ASSERT_TRUE(replace(at("OTHER"), Bytes(3, 1), why, &held)) << why;
    EXPECT_TRUE(lockable(at("OTHER")));
    EXPECT_FALSE(lockable(target));
    // Nor does a replacement of the held file that is not told of the hold.
    ASSERT_TRUE(replace(target, Bytes(370, 0x33), why)) << why;
    EXPECT_TRUE(lockable(target));
}

TEST_P(Replace, CreatingNeverReplacesAndOfTwoRacingCreatesOneFails)
{
    const std::string target = at("OUT.CFG");
    put(target, Bytes(370, 0x11));
    std::string why;
    EXPECT_FALSE(Replacement::write_whole(target, Bytes(370, 0x22), why, create_only()));
    EXPECT_EQ(why, "exists");
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x11));
    // The name taken after the start and before the end: the check is at the moment the file takes it.
    fs::remove(target);
    Replacement r;
    ASSERT_TRUE(r.begin(target, why, create_only())) << why;
    ASSERT_TRUE(r.append(Bytes{1, 2, 3}, why));
    put(target, Bytes(370, 0x33));
    EXPECT_FALSE(r.commit(why));
    EXPECT_EQ(why, "exists");
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x33)) << "the other program's file stays";
    EXPECT_EQ(names(), std::vector<std::string>{"OUT.CFG"}) << "no temporary left";
    fs::remove(target);
    ASSERT_TRUE(Replacement::write_whole(target, Bytes(370, 0x44), why, create_only())) << why;
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x44));
}

TEST_P(Replace, LeftoverTemporariesOfTheTargetGoBeforeASaveOthersStay)
{
    const std::string target = at("A.CFG");
    put(target, Bytes(370, 0x11));
    // What a save killed between naming its file and the rename leaves, and names like it that are not such.
    const std::string leftover = platform::temporary_name("A.CFG", 0x1234abcd);
    const std::string in_use = platform::temporary_name("A.CFG", 0x0badcafe);
    const std::string other_target = platform::temporary_name("B.CFG", 0x1234abcd);
    const std::string not_the_pattern = ".A.CFG.tmp-notahex!";
    for (const std::string& name : {leftover, in_use, other_target, not_the_pattern}) put(at(name), Bytes(3, 7));
    std::ifstream held_by_a_save_under_way(at(in_use));
    std::string foreign;
    if (::geteuid() == 0) {
        // Another user's file of that name is not ours to remove.
        foreign = platform::temporary_name("A.CFG", 0x00000042);
        put(at(foreign), Bytes(3, 7));
        ASSERT_EQ(::chown(at(foreign).c_str(), 4321, 4321), 0);
    }
    std::string why;
    ASSERT_TRUE(replace(target, Bytes(370, 0x22), why)) << why;
    std::vector<std::string> expected = {"A.CFG", in_use, other_target, not_the_pattern};
    if (!foreign.empty()) expected.push_back(foreign);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

TEST_P(Replace, FailuresLeaveTheOldFileAndNoTemporaryName)
{
    fs::create_directory(at("FOLDER"));
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    put(at("REAL"), Bytes(370, 0x44));
    ASSERT_EQ(::symlink(at("REAL").c_str(), at("LINK").c_str()), 0);
    struct Case {
        std::string name;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"FOLDER", "not a regular file"},
        {"PIPE", "not a regular file"},
        {"LINK", "a symbolic link, not a regular file"},
        {"FOLDER/", "is a folder"},
        {"GONE/A.CFG", "cannot open its folder: No such file or directory"},
        {"REAL/A.CFG", "cannot open its folder: Not a directory"},
    };
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(replace(at(c.name), Bytes(370, 0x55), why)) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
        EXPECT_EQ(names(), before) << c.name;
    }
    std::string why;
    EXPECT_FALSE(replace("", Bytes(1, 0), why));
    EXPECT_EQ(why, "no file name");
    EXPECT_EQ(bytes_of(at("REAL")), Bytes(370, 0x44)) << "a link is not followed";
    EXPECT_TRUE(fs::is_empty(at("FOLDER")));

    // A write failing half way (file size limit; its signal ignored).
    put(at("A.CFG"), Bytes(370, 0x66));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = replace(at("A.CFG"), Bytes(370, 0x77), why);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_NE(why.find("write error"), std::string::npos) << why;
    EXPECT_EQ(bytes_of(at("A.CFG")), Bytes(370, 0x66));
    std::vector<std::string> expected = before;
    expected.push_back("A.CFG");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

TEST_P(Replace, LinksPlantedAtTheTemporaryNamesAreNeverFollowed)
{
    // The random part is made predictable, and a link to a file elsewhere is
    // planted at the first names a replacement tries.
    const std::string victim = at("VICTIM");
    put(victim, Bytes(4, 0x99));
    const std::string target = at("A.CFG");
    put(target, Bytes(370, 0x11));
    const std::vector<uint64_t> values = {7, 7, 8, 9};
    size_t next = 0;
    platform::set_temporary_name_source([&] { return values[std::min(next++, values.size() - 1)]; });
    for (uint64_t v : {7, 8}) {
        ASSERT_EQ(::symlink(victim.c_str(), at(platform::temporary_name("A.CFG", v)).c_str()), 0);
    }
    std::string why;
    ASSERT_TRUE(replace(target, Bytes(370, 0x22), why)) << why;
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x22));
    EXPECT_EQ(bytes_of(victim), Bytes(4, 0x99));
    for (uint64_t v : {7, 8}) {
        const std::string planted = at(platform::temporary_name("A.CFG", v));
        EXPECT_TRUE(fs::is_symlink(planted)) << planted << " stays what it was";
    }
    EXPECT_EQ(names().size(), 4u) << "the target, the victim and the two links; nothing of ours";
}

// As root, in a folder that belongs to another user (a uid with no account
// is enough): that user plants links at the temporary names, and the file
// replaced stays that user's, with its mode.
TEST_F(Files, RootSavingInAnotherUsersFolder)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chown(dir_.c_str(), OTHER_UID, OTHER_GID), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string target = at("A.CFG");
    const std::string victim = "/tmp/tvx-victim-" + std::to_string(::getpid());
    put(victim, Bytes(4, 0x99));

    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        platform::set_unnamed_temporaries(unnamed);
        const uint64_t first = unnamed ? 100 : 200;
        uint64_t next = first;
        platform::set_temporary_name_source([&] { return next++; });
        // The other user's own file and links, made as that user.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(OTHER_GID) != 0 || ::setuid(OTHER_UID) != 0) ::_exit(2);
            ::umask(022);
            put(target, Bytes(370, 0x11));
            if (::chmod(target.c_str(), 0604) != 0) ::_exit(3);
            for (uint64_t v = first; v < first + 3; ++v) {
                if (::symlink(victim.c_str(), at(platform::temporary_name("A.CFG", v)).c_str()) != 0) ::_exit(4);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        std::string why;
        ASSERT_TRUE(replace(target, Bytes(370, 0x22), why)) << why;
        EXPECT_EQ(bytes_of(target), Bytes(370, 0x22));
        EXPECT_EQ(bytes_of(victim), Bytes(4, 0x99));
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, OTHER_UID);
        EXPECT_EQ(st.st_gid, OTHER_GID);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        for (uint64_t v = first; v < first + 3; ++v) {
            EXPECT_TRUE(fs::is_symlink(at(platform::temporary_name("A.CFG", v))));
        }
        ::unlink(target.c_str());
    }
    ::unlink(victim.c_str());
}

// A file made beside another on its behalf is that file's owner's; a file
// replaced keeps its own owner, and without the option root's new file is root's.
TEST_P(Replace, ANewFileBesideAnotherGetsItsOwnerAndGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const std::string config = at("A.CFG");
    put(config, Bytes(370, 0x11));
    ASSERT_EQ(::chown(config.c_str(), OTHER_UID, OTHER_GID), 0);
    ReplaceOptions beside;
    beside.owner_like = config;
    const std::string journal = at("A.CFG.refs");
    std::string why;
    ASSERT_TRUE(Replacement::write_whole(journal, Bytes(10, 0x22), why, beside)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OTHER_UID);
    EXPECT_EQ(st.st_gid, OTHER_GID);
    EXPECT_EQ(bytes_of(journal), Bytes(10, 0x22));

    // An existing file keeps its own owner, whatever it goes beside.
    ASSERT_EQ(::chown(journal.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(Replacement::write_whole(journal, Bytes(10, 0x33), why, beside)) << why;
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);

    ASSERT_TRUE(replace(at("PLAIN"), Bytes(1, 0), why)) << why;
    ASSERT_EQ(::stat(at("PLAIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // The file to take the owner from is gone: nothing is made.
    beside.owner_like = at("GONE.CFG");
    EXPECT_FALSE(Replacement::write_whole(at("GONE.CFG.refs"), Bytes(1, 0), why, beside));
    EXPECT_EQ(why, "cannot look at " + at("GONE.CFG") + ": No such file or directory");
    EXPECT_FALSE(fs::exists(at("GONE.CFG.refs")));
}

// Runs `body` in a child process as another user, its exit status the answer.
template <typename Body>
int as_user(uid_t uid, gid_t gid, Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(Files, WhetherAFileCouldBeReplacedIsToldBeforeAnythingIsWritten)
{
    fs::create_directory(at("FOLDER"));
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    put(at("REAL"), Bytes(3, 1));
    ASSERT_EQ(::symlink(at("REAL").c_str(), at("LINK").c_str()), 0);
    struct Case {
        std::string name;
        bool ok;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"REAL", true, ""},
        {"NEW", true, ""},
        {"FOLDER", false, "not a regular file"},
        {"PIPE", false, "not a regular file"},
        {"LINK", false, "a symbolic link, not a regular file"},
        {"FOLDER/", false, "is a folder"},
        {"GONE/A.CFG", false, "cannot open its folder: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(platform::can_replace(at(c.name), why), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(why, c.reason) << c.name;
        }
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"FOLDER", "LINK", "PIPE", "REAL"})) << "nothing written";

    if (::geteuid() != 0) GTEST_SKIP() << "the folder and sticky cases need root to act as other users";
    // A folder only root may write, and a sticky folder everyone may write,
    // holding a file of the other user's and one of root's.
    fs::create_directory(at("ROOTS"));
    ASSERT_EQ(::chmod(at("ROOTS").c_str(), 0755), 0);
    fs::create_directory(at("STICKY"));
    ASSERT_EQ(::chmod(at("STICKY").c_str(), 01777), 0);
    put(at("STICKY/THEIRS"), Bytes(3, 1));
    ASSERT_EQ(::chown(at("STICKY/THEIRS").c_str(), OTHER_UID, OTHER_GID), 0);
    put(at("STICKY/ROOTS"), Bytes(3, 1));
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    struct UserCase {
        std::string name;
        uid_t uid;
        bool ok;
        std::string reason;
    };
    const std::vector<UserCase> user_cases = {
        {"ROOTS/NEW", OTHER_UID, false, "cannot write its folder: Permission denied"},
        {"STICKY/NEW", OTHER_UID, true, ""},
        {"STICKY/THEIRS", OTHER_UID, true, ""},
        {"STICKY/ROOTS", OTHER_UID, false, "another user's file in a sticky folder; only that user may replace it"},
        {"STICKY/THEIRS", 0, true, ""},   // root may rename over anything in a folder it can write
        {"ROOTS/NEW", 0, true, ""},
    };
    for (const UserCase& c : user_cases) {
        const std::string path = at(c.name);
        const std::string reason = c.reason;
        const int answer = as_user(c.uid, c.uid == 0 ? 0 : OTHER_GID, [&] {
            std::string why;
            const bool ok = platform::can_replace(path, why);
            return ok ? 0 : why == reason ? 1 : 2;
        });
        EXPECT_EQ(answer, c.ok ? 0 : 1) << c.name << " as " << c.uid;
    }
}

// Through a link another user planted in a shared folder nothing is
// written, nor said to be writable: the file it leads to stays as it was.
TEST_P(Replace, NeverThroughALinkAnotherUserPlantedInASharedFolder)
{
    fs::create_directory(at("REAL"));
    put(at("REAL/A.CFG"), Bytes(370, 0x11));
    const std::string shared = at("SHARED");
    if (!plant_link(shared, "THEIRS", at("REAL"))) GTEST_SKIP() << "needs root to make a link another user owns";
    const std::string path = shared + "/THEIRS/A.CFG";
    std::string why;
    Replacement r;
    EXPECT_FALSE(r.begin(path, why));
    EXPECT_EQ(why, planted_reason(shared, "THEIRS"));
    EXPECT_FALSE(r.under_way());
    EXPECT_FALSE(Replacement::write_whole(shared + "/THEIRS/NEW.CFG", Bytes(3, 1), why, create_only()));
    EXPECT_EQ(why, planted_reason(shared, "THEIRS"));
    EXPECT_FALSE(platform::can_replace(path, why));
    EXPECT_EQ(why, planted_reason(shared, "THEIRS"));
    EXPECT_EQ(bytes_of(at("REAL/A.CFG")), Bytes(370, 0x11));
    EXPECT_EQ(fs::directory_iterator(at("REAL"))->path().filename(), "A.CFG");
    EXPECT_FALSE(fs::exists(at("REAL/NEW.CFG")));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, Replace, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "unnamed" : "named"; });

}  // namespace
}  // namespace tvx::test
