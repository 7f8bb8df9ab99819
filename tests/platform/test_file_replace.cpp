// Files the program keeps: names found ignoring case in every component,
// regular files only, and a replacement that is whole or not at all, cannot
// be led through a link planted in the folder, and keeps mode and owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file_replace.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using platform::PathLookup;
using Bytes = std::vector<uint8_t>;

// Exercises path lookup, guarded reading, holding a file under a lock, and replacing a file as a
// whole, on real files in a temporary folder made for each test. The helpers here read and write
// directly, so they can judge the results and also play another program that interferes. The
// platform functions take no handle: the replacement under way, the hold, the last error text and
// the test settings are shared by the process, and the fixture resets them after each test. A
// replacement runs from begin through appends to commit or abandon, and a read with a hold is
// followed by keep or drop.
Bytes bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty and gives no error, so a comparison with
    // expected contents fails instead.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes straight to the path, creating or truncating the file, and closes it on return. Links are
// followed and a reader could see it half written, which is what the replacement functions under
// test avoid.
void put(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it chose over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tvx-files-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    // Runs even when an assertion ended the test early, so a replacement or lock left open does
    // not reach the next test. The settings go back to the values the other tests rely on.
    void TearDown() override
    {
        platform::set_unnamed_temporaries(true);
        // The sources set by tests capture their locals by reference, so none may stay installed
        // after the test body has returned.
        platform::set_temporary_name_source({});
        platform::replace_abandon();
        platform::release_hold();
        platform::set_hold_wait_ms(3000);
        fs::remove_all(dir_);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    // Every name in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        // Names that begin with a dot are listed too, so a leftover temporary such as
        // .A.CFG.tmp-... shows up in a comparison. Sorting is needed because a folder is read in
        // no fixed order.
        for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string dir_;
};

TEST(DirectoryOf, TakesTheFolderPart)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A.CFG", "."}, {"/A.CFG", "/"}, {"SUB/A.CFG", "SUB"}, {"/srv/pagers/a.cfg", "/srv/pagers"}, {"./A", "."},
    };
    // A bare name gives "." and a file in the root gives "/", never an empty string, so the result
    // can always be used as a folder.
    for (const auto& [path, folder] : cases) EXPECT_EQ(platform::directory_of(path), folder) << path;
}

// Matches each component by its exact name first and then ignoring case, and tells apart a missing
// last name, which can still be created, from a missing folder on the way.
TEST_F(Files, LookupIgnoresCaseInEveryComponent)
{
    fs::create_directories(at("srv/pagers"));
    fs::create_directories(at("dup/x"));
    // Two folders that differ only in case make DUP ambiguous although both hold an x. This needs
    // a file system that tells upper from lower case.
    fs::create_directories(at("Dup/x"));
    put(at("srv/pagers/a.cfg"), {1});
    put(at("srv/pagers/B.cfg"), {1});
    // Neither B.cfg nor b.cfg is spelled exactly B.CFG, so that lookup is ambiguous. C.CFG also
    // has a twin but exists exactly as typed, and so it is found.
    put(at("srv/pagers/b.cfg"), {1});
    put(at("srv/pagers/c.cfg"), {1});
    put(at("srv/pagers/C.CFG"), {1});
    put(at("file"), {1});
    // The temporary folder's own path is put in upper case as well, so the folders above the
    // test's files have to be matched too.
    std::string upper = dir_;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        std::string typed;
        PathLookup result;
        std::string path;     // the path found, when there is one
        const char* reason;   // the reason given, when the lookup fails
    };
    const std::vector<Case> cases = {
        {upper + "/SRV/PAGERS/A.CFG", PathLookup::found, at("srv/pagers/a.cfg"), ""},
        {dir_ + "/SRV/pagers/a.CFG", PathLookup::found, at("srv/pagers/a.cfg"), ""},
        {upper + "//SRV/PAGERS//A.CFG", PathLookup::found, at("srv/pagers/a.cfg"), ""},
        {upper + "/SRV/PAGERS/NEW.CFG", PathLookup::new_name, at("srv/pagers/NEW.CFG"), ""},
        {upper + "/SRV/PAGERS/", PathLookup::found, at("srv/pagers/"), ""},
        {upper + "/SRV/PAGERS/B.CFG", PathLookup::ambiguous, "", "several names match"},
        {upper + "/SRV/PAGERS/C.CFG", PathLookup::found, at("srv/pagers/C.CFG"), ""},   // the exact name wins
        {upper + "/DUP/X/Y", PathLookup::ambiguous, "", "several names match"},
        {upper + "/NONE/A.CFG", PathLookup::missing, "", "does not exist"},
        {upper + "/FILE/A.CFG", PathLookup::missing, "", "does not exist"},
        {"", PathLookup::empty, "", "no file name"},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(platform::find_path_ignoring_case(c.typed, path), c.result) << c.typed;
        if (!c.path.empty()) {
            EXPECT_EQ(path, c.path) << c.typed;
        } else {
            // Only part of the message is compared, because the full text may say more than the
            // reason.
            EXPECT_NE(std::string(platform::file_error()).find(c.reason), std::string::npos)
                << c.typed << ": " << platform::file_error();
        }
    }

    // Relative names, from the folder itself, through the buffer form the editor uses.
    const std::string old = fs::current_path().string();
    // The working folder belongs to the whole process. Both results are kept in variables and
    // checked only after the way back, so a failing check cannot strand later tests in a folder
    // that is about to be removed.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    char out[43];
    const PathLookup relative = platform::find_path_ignoring_case("SRV/PAGERS/A.CFG", out, sizeof out);
    // The path found, srv/pagers/a.cfg, needs 17 bytes with its terminator: it fits in 43 but not
    // in 8.
    const PathLookup small = platform::find_path_ignoring_case("SRV/PAGERS/A.CFG", out, 8);
    ASSERT_EQ(::chdir(old.c_str()), 0);
    EXPECT_EQ(relative, PathLookup::found);
    EXPECT_EQ(small, PathLookup::too_long);
    // The first call had filled the buffer, so an empty string here shows that a failed lookup
    // leaves neither the old path nor a cut one.
    EXPECT_EQ(out[0], '\0');
}

TEST_F(Files, OnlyRegularFilesAreRead)
{
    put(at("SHORT"), Bytes(10, 0x33));
    // Opening a FIFO for reading normally blocks until a writer comes, so a function that opened
    // it without care would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    fs::create_directory(at("FOLDER"));
    struct Case {
        std::string name;
        bool ok;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"SHORT", true, ""},
        {"PIPE", false, "not a regular file"},
        {"FOLDER", false, "not a regular file"},
        {"NONE", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string path = at(c.name);
        EXPECT_EQ(platform::regular_file_exists(path.c_str()), c.ok) << c.name;
        if (!c.ok) {
            // The error text is that of the latest failure, so it has to be read before the next
            // platform call.
            EXPECT_STREQ(platform::file_error(), c.reason) << c.name;
        }
        uint8_t out[4] = {9, 9, 9, 9};
        // Four bytes from offset 6 end exactly at the file's length of 10, so this part is
        // complete; from offset 7, further down, one byte is lacking and the read fails. The nines
        // show whether the output was touched.
        EXPECT_EQ(platform::read_file_part(path.c_str(), 6, out, 4), c.ok) << c.name;
        EXPECT_EQ(out[0], c.ok ? 0x33 : 9) << c.name;
    }
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(platform::read_file_part(at("SHORT").c_str(), 7, out, 4)) << "past the end";
    EXPECT_EQ(out[0], 9) << "nothing is taken from a part that ends early";
    std::array<uint8_t, 16> start{};
    size_t have = 0;
    bool missing = false;
    // Unlike a part read, reading the start accepts a file shorter than the buffer and reports how
    // much there was, here 10 of 16 bytes.
    EXPECT_TRUE(platform::read_file_start(at("SHORT"), start, have, missing));
    EXPECT_EQ(have, 10u);
    EXPECT_FALSE(platform::read_file_start(at("NONE"), start, have, missing));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(platform::read_file_start(at("PIPE"), start, have, missing));
    // The flag was true from the call before, so it has to be cleared for a file that exists but
    // cannot be used.
    EXPECT_FALSE(missing);
}

// True when a lock on `path` through a descriptor of its own can be had now.
bool lockable(const std::string& path)
{
    // An flock lock belongs to the open file description, so a fresh open conflicts with a lock
    // held elsewhere even in this same process. A file that cannot be opened also counts as not
    // lockable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Without LOCK_NB the call would wait for the holder, which here is usually the test itself.
    // Closing the descriptor gives the lock up again, so the probe leaves nothing behind.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST_F(Files, AFileIsReadOnceWholeAndSaysWhetherItGoesOn)
{
    put(at("LONG"), Bytes(20, 0x33));
    std::array<uint8_t, 16> out{};
    size_t have = 0;
    bool longer = false;
    ASSERT_TRUE(platform::read_file_once(at("LONG").c_str(), out, have, longer)) << platform::file_error();
    EXPECT_EQ(have, 16u);
    // Files of 20 and of 16 bytes both fill the buffer with 16, so the count cannot tell them
    // apart; only this flag says that more follows.
    EXPECT_TRUE(longer);
    put(at("EXACT"), Bytes(16, 0x44));
    ASSERT_TRUE(platform::read_file_once(at("EXACT").c_str(), out, have, longer));
    EXPECT_EQ(have, 16u);
    EXPECT_FALSE(longer);
    EXPECT_EQ(out[15], 0x44);
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    EXPECT_FALSE(platform::read_file_once(at("PIPE").c_str(), out, have, longer)) << "a FIFO is not waited on";
    EXPECT_STREQ(platform::file_error(), "not a regular file");
}

TEST_F(Files, AHeldFileIsLockedUntilReleasedAndAnotherHoldWaitsThenGivesUp)
{
    const std::string target = at("B.CFG");
    put(target, Bytes(370, 0x11));
    std::array<uint8_t, 370> out{};
    size_t have = 0;
    bool longer = false;
    // The read takes the lock but leaves it a candidate: drop_candidate_hold gives it up, and only
    // keep_candidate_hold makes it the hold that file_is_held reports.
    ASSERT_EQ(platform::read_and_hold(target.c_str(), out, have, longer), platform::HoldResult::held);
    EXPECT_FALSE(lockable(target)) << "locked from the read on";
    platform::drop_candidate_hold();
    EXPECT_FALSE(platform::file_is_held());
    EXPECT_TRUE(lockable(target)) << "a candidate dropped is no hold";

    ASSERT_EQ(platform::read_and_hold(target.c_str(), out, have, longer), platform::HoldResult::held);
    platform::keep_candidate_hold();
    EXPECT_TRUE(platform::file_is_held());
    EXPECT_FALSE(lockable(target));
    // Read again while held: through the held descriptor, not a second lock that would wait for ourselves.
    ASSERT_EQ(platform::read_and_hold(target.c_str(), out, have, longer), platform::HoldResult::held);
    platform::keep_candidate_hold();
    EXPECT_EQ(have, 370u);

    // Another program holding it: the wait ends in busy, and the file is not read.
    const pid_t child = ::fork();
    if (child == 0) {
        // Another program: the inherited descriptor is not its own.
        platform::release_hold();
        // Shortens the wait for the child alone; the setting in the parent's memory is not
        // touched.
        platform::set_hold_wait_ms(100);
        std::array<uint8_t, 370> theirs{};
        size_t n = 0;
        bool more = false;
        // _exit leaves without running the exit handlers and buffered output copied from the
        // parent. The exit code carries the verdict back, since a failed expectation in the child
        // would not reach the parent's report.
        _exit(platform::read_and_hold(target.c_str(), theirs, n, more) == platform::HoldResult::busy && n == 0 ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second program is kept out";

    platform::release_hold();
    EXPECT_FALSE(platform::file_is_held());
    EXPECT_TRUE(lockable(target));
}

// Both ways of making the new file: unnamed (O_TMPFILE) and named (exclusive, no links followed).
class Replace : public Files, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The base makes the folder first; the parameter then chooses how every replacement in the
        // test creates its file.
        Files::SetUp();
        platform::set_unnamed_temporaries(GetParam());
    }
};

TEST_P(Replace, ReplacesWholeAndKeepsTheMode)
{
    const std::string target = at("A.CFG");
    put(target, Bytes(370, 0x11));
    // The mode is set explicitly because the replacement is a new file, which would otherwise get
    // its mode from the umask.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const Bytes fresh(370, 0x22);
    ASSERT_TRUE(platform::replace_file(target, fresh)) << platform::file_error();
    EXPECT_EQ(bytes_of(target), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});

    // A new file gets the mode new files get.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(platform::replace_file(at("NEW"), fresh)) << platform::file_error();
    ::umask(mask);
    ASSERT_EQ(::stat(at("NEW").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(Replace, PartsGoThroughOneReplacementThatAppearsOnlyAtCommit)
{
    const std::string target = at("A.CFG");
    put(target, Bytes(3, 0x11));
    ASSERT_TRUE(platform::replace_begin(target.c_str())) << platform::file_error();
    EXPECT_TRUE(platform::replace_pending(target.c_str()));
    EXPECT_FALSE(platform::replace_pending(at("OTHER").c_str()));
    const uint8_t a[2] = {1, 2};
    const uint8_t b[1] = {3};
    ASSERT_TRUE(platform::replace_append(a, 2));
    ASSERT_TRUE(platform::replace_append(b, 1));
    EXPECT_EQ(bytes_of(target), Bytes(3, 0x11)) << "the old file until the commit";
    // An unnamed file has no name to leave behind if the program dies here.
    if (GetParam()) {
        EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});
    }
    ASSERT_TRUE(platform::replace_commit()) << platform::file_error();
    EXPECT_EQ(bytes_of(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});

    // Dropped half way: the old file stays and nothing else is left.
    ASSERT_TRUE(platform::replace_begin(target.c_str()));
    ASSERT_TRUE(platform::replace_append(b, 1));
    platform::replace_abandon();
    EXPECT_EQ(bytes_of(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"A.CFG"});
    // After an abandon, append and commit have to refuse until the next begin, so late calls
    // cannot touch the target.
    EXPECT_FALSE(platform::replace_append(b, 1)) << "nothing under way";
    EXPECT_FALSE(platform::replace_commit());
}

TEST_P(Replace, ReplacingTheHeldFileHandsTheLockToTheNewFile)
{
    const std::string target = at("C.CFG");
    put(target, Bytes(370, 0x11));
    std::array<uint8_t, 370> out{};
    size_t have = 0;
    bool longer = false;
    ASSERT_EQ(platform::read_and_hold(target.c_str(), out, have, longer), platform::HoldResult::held);
    platform::keep_candidate_hold();
    // The name passes to a different file, and a lock on the old one would no longer guard it. The
    // new file has to be locked before it takes the name, or another program could get in between.
    ASSERT_TRUE(platform::replace_file(target, Bytes(370, 0x22))) << platform::file_error();
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x22));
    // The probe opens by name and so reaches the new file, not the one that was read and locked at
    // first.
    EXPECT_FALSE(lockable(target)) << "the name never stands for an unlocked file while held";
    // Read again while held: the new contents, through the held descriptor.
    ASSERT_EQ(platform::read_and_hold(target.c_str(), out, have, longer), platform::HoldResult::held);
    platform::keep_candidate_hold();
    EXPECT_EQ(out[0], 0x22);
    platform::release_hold();
    EXPECT_TRUE(lockable(target));

    // Another file replaced takes nothing of the hold.
    ASSERT_EQ(platform::read_and_hold(target.c_str(), out, have, longer), platform::HoldResult::held);
    platform::keep_candidate_hold();
    ASSERT_TRUE(platform::replace_file(at("OTHER"), Bytes(3, 1)));
    // The hold goes by file, not by process: a replacement of some other name must neither lock
    // that file nor release this one.
    EXPECT_TRUE(lockable(at("OTHER")));
    EXPECT_FALSE(lockable(target));
}

TEST_P(Replace, CreatingNeverReplacesAndOfTwoRacingCreatesOneFails)
{
    const std::string target = at("OUT.CFG");
    put(target, Bytes(370, 0x11));
    EXPECT_FALSE(platform::create_file(target, Bytes(370, 0x22)));
    EXPECT_STREQ(platform::file_error(), "exists");
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x11));
    // The name taken after the start and before the end: the check is at the moment the file takes it.
    fs::remove(target);
    // The second argument asks for a creation, which must fail if the name exists. The name is
    // free here, so begin succeeds and the decision falls to the commit.
    ASSERT_TRUE(platform::replace_begin(target.c_str(), true)) << platform::file_error();
    const uint8_t part[3] = {1, 2, 3};
    ASSERT_TRUE(platform::replace_append(part, 3));
    // Plays another program that takes the name while the creation is under way.
    put(target, Bytes(370, 0x33));
    EXPECT_FALSE(platform::replace_commit());
    EXPECT_STREQ(platform::file_error(), "exists");
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x33)) << "the other program's file stays";
    EXPECT_EQ(names(), std::vector<std::string>{"OUT.CFG"}) << "no temporary left";
    fs::remove(target);
    ASSERT_TRUE(platform::create_file(target, Bytes(370, 0x44))) << platform::file_error();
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
    // Has the right prefix and eight characters after it, but not hexadecimal digits, so it must
    // not be taken for a temporary.
    const std::string not_the_pattern = ".A.CFG.tmp-notahex!";
    for (const std::string& name : {leftover, in_use, other_target, not_the_pattern}) put(at(name), Bytes(3, 7));
    // Being open is what sets this file apart from the leftover that gets removed. The stream has
    // to live until the replacement is over.
    std::ifstream held_by_a_save_under_way(at(in_use));
    std::string foreign;
    // Giving a file to another user needs root, so for other users this part is left out and the
    // list expected below stays shorter.
    if (::geteuid() == 0) {
        // Another user's file of that name is not ours to remove.
        foreign = platform::temporary_name("A.CFG", 0x00000042);
        put(at(foreign), Bytes(3, 7));
        ASSERT_EQ(::chown(at(foreign).c_str(), 4321, 4321), 0);
    }
    ASSERT_TRUE(platform::replace_file(target, Bytes(370, 0x22))) << platform::file_error();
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
    // The link leads to a regular file, so a save that followed it would succeed and overwrite
    // REAL; the check after the loop would show that.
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
        {"GONE/A.CFG", "No such file or directory"},
    };
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        EXPECT_FALSE(platform::replace_file(at(c.name), Bytes(370, 0x55))) << c.name;
        EXPECT_NE(std::string(platform::file_error()).find(c.reason), std::string::npos)
            << c.name << ": " << platform::file_error();
        // The whole folder is compared after each case, so a temporary left by one failure is
        // pinned to that case. It does not look inside FOLDER, which is checked on its own
        // afterwards.
        EXPECT_EQ(names(), before) << c.name;
    }
    EXPECT_EQ(bytes_of(at("REAL")), Bytes(370, 0x44)) << "a link is not followed";
    EXPECT_TRUE(fs::is_empty(at("FOLDER")));

    // A write failing half way (file size limit; its signal ignored).
    put(at("A.CFG"), Bytes(370, 0x66));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write past the limit fail with
    // an error that the code under test has to handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Of the 370 bytes 100 can be written, so the failure comes with part of the new file in
    // place. Only the soft limit is lowered, which allows raising it again without privileges.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept until the limit is back, because the limit applies to every file this
    // process writes, a test log included.
    const bool ok = platform::replace_file(at("A.CFG"), Bytes(370, 0x77));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(platform::file_error()).find("write error"), std::string::npos) << platform::file_error();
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
    // The names for 7 and 8 are occupied, so with this sequence three tries meet a link, one of
    // them a repeat, and 9 is the first free name.
    const std::vector<uint64_t> values = {7, 7, 8, 9};
    size_t next = 0;
    // Past the end of the list the last value is given again, so further requests stay within the
    // vector.
    platform::set_temporary_name_source([&] { return values[std::min(next++, values.size() - 1)]; });
    for (uint64_t v : {7, 8}) {
        ASSERT_EQ(::symlink(victim.c_str(), at(platform::temporary_name("A.CFG", v)).c_str()), 0);
    }
    ASSERT_TRUE(platform::replace_file(target, Bytes(370, 0x22))) << platform::file_error();
    EXPECT_EQ(bytes_of(target), Bytes(370, 0x22));
    EXPECT_EQ(bytes_of(victim), Bytes(4, 0x99));
    for (uint64_t v : {7, 8}) {
        const std::string planted = at(platform::temporary_name("A.CFG", v));
        EXPECT_TRUE(fs::is_symlink(planted)) << planted << " stays what it was";
    }
    EXPECT_EQ(names().size(), 4u) << "the target, the victim and the two links; nothing of ours";
}

// Runs each Replace test both ways; the suffix in the test name tells which way failed.
INSTANTIATE_TEST_SUITE_P(Temporaries, Replace, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "unnamed" : "named"; });

// As root, in a folder that belongs to another user (a uid with no account
// is enough): that user plants links at the temporary names, and the file
// replaced stays that user's, with its mode.
TEST_F(Files, RootSavingInAnotherUsersFolder)
{
    // Changing owners and taking on another user's identity both need root, so other users skip
    // the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t OTHER_UID = 54321;
    constexpr gid_t OTHER_GID = 54322;
    ASSERT_EQ(::chown(dir_.c_str(), OTHER_UID, OTHER_GID), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string target = at("A.CFG");
    // The victim lies outside the other user's folder and is written as root. The process id keeps
    // runs at the same time apart, and it needs its own unlink at the end, since the fixture
    // removes only its folder.
    const std::string victim = "/tmp/tvx-victim-" + std::to_string(::getpid());
    put(victim, Bytes(4, 0x99));

    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        platform::set_unnamed_temporaries(unnamed);
        // The links of the first pass stay in the folder, so the second pass needs other values;
        // planting the same names again would fail.
        const uint64_t first = unnamed ? 100 : 200;
        uint64_t next = first;
        // The values count up from the first planted one: in the first pass 100, 101 and 102 are
        // occupied by links and 103 is free.
        platform::set_temporary_name_source([&] { return next++; });
        // The other user's own file and links, made as that user.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to change first, because after setuid the process no longer has the
            // right to change it. Distinct exit codes tell the parent which step failed.
            if (::setgid(OTHER_GID) != 0 || ::setuid(OTHER_UID) != 0) ::_exit(2);
            ::umask(022);
            put(target, Bytes(370, 0x11));
            // With a umask of 022 a new file would get 0644, so finding 0604 afterwards shows that
            // the mode was carried over from the old file.
            if (::chmod(target.c_str(), 0604) != 0) ::_exit(3);
            for (uint64_t v = first; v < first + 3; ++v) {
                if (::symlink(victim.c_str(), at(platform::temporary_name("A.CFG", v)).c_str()) != 0) ::_exit(4);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        ASSERT_TRUE(platform::replace_file(target, Bytes(370, 0x22))) << platform::file_error();
        EXPECT_EQ(bytes_of(target), Bytes(370, 0x22));
        EXPECT_EQ(bytes_of(victim), Bytes(4, 0x99));
        struct stat st {};
        // lstat looks at the name itself, so a link put in the target's place would be seen and
        // not followed.
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The replacement is created by root and would belong to root, so owner and group have to
        // be set from the old file.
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

}  // namespace
}  // namespace tvx::test
