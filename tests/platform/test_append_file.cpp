// The production log grows by whole lines, never through a link, and its
// folder is never reached through a link another user planted.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files_fixture.h"
#include "platform/append_file.h"

namespace tvx::test {
namespace {

// A file that is missing or cannot be opened reads as empty text here, so a comparison with
// expected contents fails instead of throwing.
std::string text_of(const std::string& path)
{
    // Kept in a named vector because both iterators below must come from the same one; two calls
    // to bytes_of() would give a begin and an end of different vectors.
    const Bytes bytes = bytes_of(path);
    return {bytes.begin(), bytes.end()};
}

TEST_F(Files, ALogGrowsByWholeLinesWithItsHeaderOnce)
{
    std::string error;
    {
        platform::AppendFile log;
        ASSERT_TRUE(log.open(at("run.csv"), error)) << error;
        ASSERT_TRUE(log.append("a\n", 2, error, "header\n")) << error;
        ASSERT_TRUE(log.append("b\n", 2, error, "header\n")) << error;
    }
    // A fresh object on a file that already holds "header\na\nb\n": the header is offered a third
    // time and must still not be written, so what one object remembers is not enough to decide it.
    platform::AppendFile again;
    ASSERT_TRUE(again.open(at("run.csv"), error)) << error;
    ASSERT_TRUE(again.append("c\n", 2, error, "header\n")) << error;
    EXPECT_EQ(text_of(at("run.csv")), "header\na\nb\nc\n");
}

TEST_F(Files, ALogIsOpenedOnlyAsARegularFileOfItsOwnName)
{
    put(at("precious"), Bytes{'k'});
    ASSERT_EQ(::symlink(at("precious").c_str(), at("LINK").c_str()), 0);
    // Nobody reads this pipe, so an open for writing that blocks would hang the test here instead
    // of failing it.
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    fs::create_directory(at("FOLDER"));
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {at("LINK"), "is a symbolic link"},
        {at("PIPE"), "not a regular file"},
        {at("FOLDER"), "Is a directory"},
        {at("FOLDER/"), "Is a directory"},
        {at("NONE/run.csv"), "No such file or directory"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        // A new object for each path, so that is_open() answers for this refusal alone.
        platform::AppendFile log;
        std::string error;
        EXPECT_FALSE(log.open(c.path, error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
        EXPECT_FALSE(log.is_open()) << c.path;
    }
    EXPECT_EQ(text_of(at("precious")), "k");
}

// A shell's process substitution (--log >(cat)) hands over /dev/fd/N, a
// pipe: refused as a pipe, with nothing written into it.
TEST_F(Files, ALogGivenAsAPipeOfThisProcessIsRefusedAsAPipe)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        platform::AppendFile log;
        std::string error;
        EXPECT_FALSE(log.open(prefix + std::to_string(ends[1]), error)) << prefix;
        // rfind() with position 0 matches only at the start: the reason must begin with these
        // words, and more may follow.
        EXPECT_EQ(error.rfind("is a pipe; the production log must be a regular file", 0), 0u) << prefix << ": " << error;
        EXPECT_FALSE(log.is_open()) << prefix;
    }
    ::close(ends[1]);
    char byte = 0;
    // With the write end closed, an empty pipe reads as end of file, 0; a stray byte would give 1.
    // Were that end still open, this read would block.
    EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "nothing was written into the pipe";
    ::close(ends[0]);
}

TEST_F(Files, ALogIsNeverReachedThroughALinkAnotherUserPlanted)
{
    fs::create_directory(at("REAL"));
    const std::string shared = at("SHARED");
    if (!plant_link(shared, "THEIRS", at("REAL"))) GTEST_SKIP() << "needs root to make a link another user owns";
    platform::AppendFile log;
    std::string error;
    EXPECT_FALSE(log.open(shared + "/THEIRS/run.csv", error));
    EXPECT_EQ(error, planted_reason(shared, "THEIRS"));
    // The refusal must come before run.csv is created where the link leads.
    EXPECT_TRUE(fs::is_empty(at("REAL")));
    // The user's own link there is followed.
    ASSERT_TRUE(plant_link(shared, "MINE", at("REAL"), ::geteuid()));
    // The object whose open was refused above is used again, so a failed open must leave it fit
    // for another.
    ASSERT_TRUE(log.open(shared + "/MINE/run.csv", error)) << error;
    ASSERT_TRUE(log.append("a\n", 2, error)) << error;
    EXPECT_EQ(text_of(at("REAL/run.csv")), "a\n");
}

}  // namespace
}  // namespace tvx::test
