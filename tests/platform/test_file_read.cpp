// Only regular files are read, each through one descriptor, and a file
// beside another is taken only from its owner or ours.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files_fixture.h"
#include "platform/file_read.h"

namespace tvx::test {
namespace {

// Each test puts plain files, FIFOs, folders or links into the fixture's folder, calls the readers
// on them and checks the result together with every output argument a caller would rely on. The
// first test reads a part at an offset and the start of a file, the second a whole file against a
// fixed buffer, and the third adds the rule on who may own the file. Refusals are compared by
// their exact reason text. The cases with a file of another user are added only when the tests run
// as root.
TEST_F(Files, OnlyRegularFilesAreRead)
{
    put(at("SHORT"), Bytes(10, 0x33));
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
        std::string why;
        EXPECT_EQ(platform::regular_file_exists(path, why), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(why, c.reason) << c.name;
        }
        // The 9s differ from the 0x33 in the file, so a refused read that still touched the buffer
        // would show.
        std::array<uint8_t, 4> out = {9, 9, 9, 9};
        // Offset 6 plus 4 bytes ends exactly at byte 10, the last part of that size that fits in
        // SHORT.
        EXPECT_EQ(platform::read_file_part(path, 6, out, why), c.ok) << c.name;
        EXPECT_EQ(out[0], c.ok ? 0x33 : 9) << c.name;
    }
    std::array<uint8_t, 4> out = {9, 9, 9, 9};
    std::string why;
    // One byte further on, 7 + 4 = 11 passes the 10 bytes there are, and a part is given in full
    // or not at all.
    EXPECT_FALSE(platform::read_file_part(at("SHORT"), 7, out, why)) << "past the end";
    EXPECT_EQ(why, "the file ends early");
    EXPECT_EQ(out[0], 9) << "nothing is taken from a part that ends early";
    std::array<uint8_t, 16> start{};
    size_t have = 0;
    bool missing = false;
    // Here a file shorter than the buffer is no failure: 10 of 16 bytes come back and the count
    // tells how many.
    EXPECT_TRUE(platform::read_file_start(at("SHORT"), start, have, missing, why));
    EXPECT_EQ(have, 10u);
    EXPECT_FALSE(platform::read_file_start(at("NONE"), start, have, missing, why));
    EXPECT_TRUE(missing);
    // The call before left missing set, so this one must clear it: the FIFO is there, only not
    // readable as a file.
    EXPECT_FALSE(platform::read_file_start(at("PIPE"), start, have, missing, why));
    EXPECT_FALSE(missing);
}

TEST_F(Files, AFileIsReadOnceWholeAndSaysWhetherItGoesOn)
{
    put(at("LONG"), Bytes(20, 0x33));
    std::array<uint8_t, 16> out{};
    size_t have = 0;
    bool longer = false;
    std::string why;
    ASSERT_TRUE(platform::read_file_once(at("LONG"), out, have, longer, why)) << why;
    EXPECT_EQ(have, 16u);
    EXPECT_TRUE(longer);
    put(at("EXACT"), Bytes(16, 0x44));
    // The flag is still true from LONG. A file that fills the 16 bytes exactly must turn it off,
    // although the buffer is just as full as before.
    ASSERT_TRUE(platform::read_file_once(at("EXACT"), out, have, longer, why));
    EXPECT_EQ(have, 16u);
    EXPECT_FALSE(longer);
    EXPECT_EQ(out[15], 0x44);
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    // Nobody writes to this FIFO, so a plain blocking open would hang the test here instead of
    // failing it.
    EXPECT_FALSE(platform::read_file_once(at("PIPE"), out, have, longer, why)) << "a FIFO is not waited on";
    EXPECT_EQ(why, "not a regular file");
}

TEST_F(Files, AFileBesideAnotherIsTakenOnlyFromItsOwnerOrOurs)
{
    put(at("OURS"), Bytes(5, 0x11));
    put(at("REAL"), Bytes(5, 0x22));
    ASSERT_EQ(::symlink(at("REAL").c_str(), at("LINK").c_str()), 0);
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0644), 0);
    constexpr uint32_t OTHER_UID = 54321;
    const bool root = ::geteuid() == 0;
    // Only root can give a file to another user, so THEIRS exists only then.
    if (root) {
        put(at("THEIRS"), Bytes(5, 0x33));
        ASSERT_EQ(::chown(at("THEIRS").c_str(), OTHER_UID, OTHER_UID), 0);
    }
    struct Case {
        std::string name;
        uint32_t other_owner;
        bool ok;
        bool missing;
        std::string reason;
    };
    // OTHER_UID owns none of these four, so OURS passes because it is our own. LINK leads to REAL,
    // a regular file of ours, so its refusal comes from the link itself.
    std::vector<Case> cases = {
        {"OURS", OTHER_UID, true, false, ""},
        {"LINK", OTHER_UID, false, false, "is a symbolic link"},
        {"PIPE", OTHER_UID, false, false, "not a regular file"},
        {"NONE", OTHER_UID, false, true, "No such file or directory"},
    };
    if (root) {
        // The same file is taken or refused by the given owner alone: 54321 matches its owner,
        // 54322 does not.
        cases.push_back({"THEIRS", OTHER_UID, true, false, ""});
        cases.push_back({"THEIRS", OTHER_UID + 1, false, false,
                         "owned by user 54321, neither this user nor the owner of the file beside it"});
    }
    for (const Case& c : cases) {
        std::array<uint8_t, 8> out{};
        size_t have = 0;
        // Both flags start as the opposite of what is expected, so a call that leaves one unset
        // fails the check.
        bool longer = true;
        bool missing = !c.missing;
        std::string why;
        EXPECT_EQ(platform::read_owned_file_once(at(c.name), c.other_owner, out, have, longer, missing, why), c.ok)
            << c.name;
        EXPECT_EQ(missing, c.missing) << c.name;
        if (c.ok) {
            EXPECT_EQ(have, 5u) << c.name;
            EXPECT_FALSE(longer) << c.name;
        } else {
            EXPECT_EQ(why, c.reason) << c.name;
        }
    }
    uint32_t owner = 0;
    std::string why;
    // The link that the owned read refused is accepted when only an owner is asked for.
    ASSERT_TRUE(platform::file_owner(at("LINK"), owner, why)) << why;
    EXPECT_EQ(owner, ::geteuid()) << "the owner of the file the link names";
    EXPECT_FALSE(platform::file_owner(at("NONE"), owner, why));
    EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
}  // namespace tvx::test
