// A held file is locked for as long as its HeldFile keeps it, and another
// program's hold waits for it, then gives up.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "files_fixture.h"
#include "platform/file_lock.h"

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
