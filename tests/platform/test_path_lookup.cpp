// Typed names are found ignoring case in every component.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "platform/path_lookup.h"

namespace tvx::test {
namespace {

using platform::PathLookup;

// Checks how a typed path is split and how it is matched against the names on disk. The lookup
// test builds a small tree in which some names differ only in case, then runs a table of typed
// paths and compares the PathLookup result with either the path found or the reason given. It ends
// with a relative and an overlong name, for which the whole process moves into the fixture's
// folder and back.
TEST(DirectoryOf, TakesTheFolderPart)
{
    // A bare name belongs to the current folder, and the root keeps its slash, since cutting it
    // off would leave an empty folder name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A.CFG", "."}, {"/A.CFG", "/"}, {"SUB/A.CFG", "SUB"}, {"/srv/pagers/a.cfg", "/srv/pagers"}, {"./A", "."},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(platform::directory_of(path), folder) << path;
}

TEST_F(Files, LookupIgnoresCaseInEveryComponent)
{
    fs::create_directories(at("srv/pagers"));
    // This pair, like B.cfg with b.cfg and c.cfg with C.CFG below, needs a file system that tells
    // case apart.
    fs::create_directories(at("dup/x"));
    fs::create_directories(at("Dup/x"));
    put(at("srv/pagers/a.cfg"), {1});
    put(at("srv/pagers/B.cfg"), {1});
    put(at("srv/pagers/b.cfg"), {1});
    put(at("srv/pagers/c.cfg"), {1});
    put(at("srv/pagers/C.CFG"), {1});
    put(at("file"), {1});
    // The fixture's own path is put in capitals too, so the folders above the tree must also be
    // matched ignoring case.
    std::string upper = dir_;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        std::string typed;
        PathLookup result;
        std::string path;     // the path found, when there is one
        const char* reason;   // the reason given, when the lookup fails
    };
    // Only the last component may be absent: NEW.CFG comes back as typed behind the corrected
    // folders, while an absent folder is missing. B.CFG equals neither B.cfg nor b.cfg exactly, so
    // nothing decides between them, and DUP fails the same way in the middle of a path.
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
        std::string why;
        EXPECT_EQ(platform::find_path_ignoring_case(c.typed, path, why), c.result) << c.typed;
        if (!c.path.empty()) {
            EXPECT_EQ(path, c.path) << c.typed;
        } else {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.typed << ": " << why;
        }
    }

    // Relative names, from the folder itself; and a result as long as no
    // path the system takes may be ("./" over and over: every folder is
    // there, and each is looked at while still short enough).
    const std::string old = fs::current_path().string();
    // The current folder belongs to the whole process, so both results are kept and checked only
    // after the way back; a failed check cannot leave later tests in this folder.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    std::string relative_path;
    std::string long_path;
    std::string why;
    // PATH_MAX counts the ending null, so a text of PATH_MAX characters is already one too long.
    std::string long_name;
    while (long_name.size() < PATH_MAX) long_name += "./";
    const PathLookup relative = platform::find_path_ignoring_case("SRV/PAGERS/A.CFG", relative_path, why);
    const PathLookup too_long = platform::find_path_ignoring_case(long_name, long_path, why);
    ASSERT_EQ(::chdir(old.c_str()), 0);
    EXPECT_EQ(relative, PathLookup::found);
    // A relative name stays relative, with only its case corrected.
    EXPECT_EQ(relative_path, "srv/pagers/a.cfg");
    EXPECT_EQ(too_long, PathLookup::too_long);
    // Both lookups share this text; the overlong one ran last, so the reason is its own.
    EXPECT_EQ(why, "the name is too long");
    EXPECT_EQ(long_path, long_name) << "nothing found: the typed text";
}

}  // namespace
}  // namespace tvx::test
