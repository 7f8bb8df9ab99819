// A held file is locked for as long as its HeldFile keeps it, and another
// program's hold waits for it, then gives up.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "files_fixture.h"
#include "platform/file_lock.h"
#include "platform/record_file.h"

namespace tvx::test {
namespace {

using platform::HeldFile;
using platform::HoldResult;

TEST_F(Files, AHeldFileIsLockedUntilReleasedAndAnotherHoldWaitsThenGivesUp)
{
    const std::string target = at("B.CFG");
    put(target, Bytes(370, 0x11));
    std::array<uint8_t, 370> out{};
    size_t have = 0;
    bool longer = false;
    std::string why;
    HeldFile held;
    HeldFile candidate;
    ASSERT_EQ(candidate.wait_and_read(target, out, have, longer, why, {}, &held), HoldResult::held) << why;
    EXPECT_FALSE(lockable(target)) << "locked from the read on";
    candidate.release();
    EXPECT_FALSE(held.held());
    EXPECT_TRUE(lockable(target)) << "a candidate dropped is no hold";

    ASSERT_EQ(candidate.wait_and_read(target, out, have, longer, why, {}, &held), HoldResult::held) << why;
    held = std::move(candidate);
    EXPECT_TRUE(held.held());
    EXPECT_FALSE(candidate.held()) << "the lock moved with the object";
    EXPECT_FALSE(lockable(target));
    // Read again while held: through the held descriptor, not a second lock that would wait for ourselves.
    out.fill(0);
    ASSERT_EQ(candidate.wait_and_read(target, out, have, longer, why, {}, &held), HoldResult::held) << why;
    EXPECT_FALSE(candidate.held()) << "the hold there is stays the only one";
    EXPECT_EQ(have, 370u);
    EXPECT_EQ(out[369], 0x11);

    // Another program holding it: the wait ends in busy, and the file is not read.
    const pid_t child = ::fork();
    if (child == 0) {
        // Another program: the inherited descriptor is not its own.
        held.release();
        platform::set_hold_wait_ms(100);
        std::array<uint8_t, 370> theirs{};
        size_t n = 0;
        bool more = false;
        std::string reason;
        HeldFile their_hold;
        bool told = false;
        const HoldResult r = their_hold.wait_and_read(target, theirs, n, more, reason, [&] { told = true; });
        _exit(r == HoldResult::busy && n == 0 && told && reason == "in use by another run" ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second program is kept out, and told why it waits";

    held.release();
    EXPECT_FALSE(held.held());
    EXPECT_TRUE(lockable(target));
}

constexpr char NOTE[] = "user.torvexa-prog.holder";

// A child of this test that holds `path` (through a HeldFile, or by a bare
// flock that leaves no note) until it is let go.
class Holder {
public:
    Holder(const std::string& path, bool through_held_file)
    {
        int ready[2];
        EXPECT_EQ(::pipe(go_), 0);
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go_[1]);
            bool held = false;
            HeldFile hold;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (through_held_file) {
                std::array<uint8_t, 8> out{};
                size_t have = 0;
                bool longer = false;
                std::string why;
                held = hold.wait_and_read(path, out, have, longer, why) == HoldResult::held;
            } else {
                held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            }
            char end = 0;
            const bool waited = held && ::write(ready[1], "h", 1) == 1 && ::read(go_[0], &end, 1) >= 0;
            hold.release();   // as the program lets go; a kill leaves the note (see below)
            _exit(waited ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go_[0]);
        char held = 0;
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
    }
    ~Holder() { let_go(); }
    pid_t pid() const { return pid_; }
    bool let_go()
    {
        if (pid_ < 0) return false;
        ::close(go_[1]);
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// What a hold finds when another program keeps the file.
platform::LockHolder busy_holder(const std::string& path)
{
    platform::set_hold_wait_ms(50);
    std::array<uint8_t, 8> out{};
    size_t have = 0;
    bool longer = false;
    std::string why;
    HeldFile hold;
    EXPECT_EQ(hold.wait_and_read(path, out, have, longer, why), HoldResult::busy) << why;
    platform::set_hold_wait_ms(3000);
    return hold.holder();
}

bool notes_kept_here(const std::string& path)
{
    if (::setxattr(path.c_str(), NOTE, "x", 1, 0) != 0) return false;
    ::removexattr(path.c_str(), NOTE);
    return true;
}

// The one it keeps out is told which run holds the file and since when, and
// the note goes when the hold does.
TEST_F(Files, AHoldNamesItsRunToTheOneItKeepsOut)
{
    const std::string target = at("B.CFG");
    put(target, Bytes(370, 0x11));
    const bool notes = notes_kept_here(target);
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    Holder other(target, true);
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    const platform::LockHolder h = busy_holder(target);
    EXPECT_EQ(h.pid, other.pid());
    EXPECT_EQ(h.host, platform::host_name());
    EXPECT_TRUE(h.on_this_host);
    if (notes) {
        EXPECT_GE(h.since, before);
        EXPECT_LE(h.since, after);
    } else {
        EXPECT_EQ(h.since, 0) << "no note on a file system that keeps none: the lock table alone";
    }
    EXPECT_TRUE(other.let_go());
    EXPECT_LT(::getxattr(target.c_str(), NOTE, nullptr, 0), 0) << "no note outlives its hold";
    EXPECT_TRUE(lockable(target));
}

// A note is believed only where the kernel's lock table does not say
// otherwise: one left by a run gone, or planted, never names the holder.
TEST_F(Files, ANoteTheLockTableContradictsNamesNoHolder)
{
    const std::string target = at("B.CFG");
    put(target, Bytes(370, 0x11));
    if (!notes_kept_here(target)) GTEST_SKIP() << "the file system here keeps no extended attributes";
    const pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string here = platform::host_name();
    Holder other(target, false);   // a bare flock: no note of its own
    struct Case {
        const char* what;
        std::string note;   // "" for none
        int64_t since;      // what the holder found says
    };
    const std::string child = std::to_string(other.pid());
    const Case cases[] = {
        {"no note", "", 0},
        {"a live process that holds nothing", here + " 1 0 1000", 0},
        {"a run gone", here + " " + std::to_string(gone) + " 0 1000", 0},
        {"another host's", "elsewhere 4711 0 1000", 0},
        {"not a note", "garbage", 0},
        {"the holder's own", here + " " + child + " " + std::to_string(platform::process_start(other.pid())) + " 1000",
         1000},
    };
    for (const Case& c : cases) {
        ::removexattr(target.c_str(), NOTE);
        if (!c.note.empty()) {
            ASSERT_EQ(::setxattr(target.c_str(), NOTE, c.note.data(), c.note.size(), 0), 0) << c.what;
        }
        const platform::LockHolder h = busy_holder(target);
        EXPECT_EQ(h.pid, other.pid()) << c.what;
        EXPECT_EQ(h.host, here) << c.what;
        EXPECT_TRUE(h.on_this_host) << c.what;
        EXPECT_EQ(h.since, c.since) << c.what;
    }
    EXPECT_TRUE(other.let_go());
}

TEST_F(Files, AHoldGoesWithItsObject)
{
    const std::string target = at("PAGER.BIN");
    put(target, Bytes(3, 0x11));
    std::array<uint8_t, 8> out{};
    size_t have = 0;
    bool created = true;
    std::string why;
    {
        HeldFile first;
        ASSERT_EQ(first.take(target, out, have, created, why), HoldResult::held) << why;
        EXPECT_FALSE(created);
        EXPECT_EQ(have, 3u);
        HeldFile second(std::move(first));
        EXPECT_FALSE(lockable(target)) << "moved, still held";
        HeldFile other;
        EXPECT_EQ(other.take(target, out, have, created, why), HoldResult::busy) << "one object holds it";
        EXPECT_EQ(why, "in use by another program");
    }
    EXPECT_TRUE(lockable(target)) << "let go when its object went";
    EXPECT_TRUE(fs::exists(target)) << "a file with contents stays";
}

// A held file is an output (it is replaced while held): its folder is never
// reached through a link another user planted in a shared folder.
TEST_F(Files, AHoldIsNeverTakenThroughALinkAnotherUserPlanted)
{
    fs::create_directory(at("REAL"));
    const std::string shared = at("SHARED");
    if (!plant_link(shared, "THEIRS", at("REAL"))) GTEST_SKIP() << "needs root to make a link another user owns";
    std::array<uint8_t, 8> out{};
    size_t have = 0;
    bool created = true;
    std::string why;
    HeldFile hold;
    EXPECT_EQ(hold.take(shared + "/THEIRS/PAGER.BIN", out, have, created, why), HoldResult::failed);
    EXPECT_EQ(why, planted_reason(shared, "THEIRS"));
    EXPECT_FALSE(created);
    EXPECT_TRUE(fs::is_empty(at("REAL"))) << "no file made where the link leads";
}

}  // namespace
}  // namespace tvx::test

namespace tvx::platform {
namespace {

// A run killed but not yet reaped by its parent still answers kill(pid, 0):
// it counts as gone, or the next run would take its pager for one in flight.
TEST(ProcessAlive, AProcessEndedButNotReapedIsGone)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        char c = 0;
        _exit(read(go[0], &c, 1) == 1 ? 0 : 1);
    }
    close(go[0]);
    const uint64_t start = process_start(child);
    EXPECT_NE(start, 0u);
    EXPECT_TRUE(process_alive(child, start)) << "running";
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    // Ended, and left unreaped until the test has looked.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(process_alive(child, start)) << "ended, not reaped";
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(process_alive(child, start)) << "reaped";
}

}  // namespace
}  // namespace tvx::platform
