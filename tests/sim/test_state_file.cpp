// The state file: its layout, what counts as one, and a save that either
// replaces the file whole or leaves the old one exactly as it was.
//
// The tests run as root here, where directory permissions stop nothing, so
// failures are forced in ways that bind root too: a directory that does not
// exist and a target that is not a regular file. A write failing half way is
// tested with the replacement itself (tests/platform/test_atomic_replace.cpp).
// The read-only directory case runs only without root.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/file_lock.h"
#include "sim/state_file.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class StateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tvx-state-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/PAGER.BIN";
    }
    void TearDown() override
    {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }

    static sim::PagerMemory sample()
    {
        sim::PagerMemory m;
        for (int i = 0; i < sim::EEPROM_SIZE; ++i) m.eeprom[i] = static_cast<uint8_t>(i * 3);
        for (size_t n = 0; n < 3; ++n) {
            for (size_t i = 0; i < sim::DECODER_ARRAY_BITS; ++i) m.arrays[n][i] = static_cast<uint8_t>((i + n) % 2);
        }
        return m;
    }
    static Bytes bytes_of(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::string& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Everything in the directory but the given names.
    std::vector<std::string> strays(std::initializer_list<std::string> known) const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
        }
        return found;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(StateFile, LayoutIsTheEepromThenTheThreeArraysOneBitPerByte)
{
    const auto m = sample();
    std::string error;
    ASSERT_TRUE(sim::write_state_file(path_, m, error)) << error;
    const Bytes b = bytes_of(path_);
    ASSERT_EQ(b.size(), 370u);
    EXPECT_TRUE(std::equal(m.eeprom.begin(), m.eeprom.end(), b.begin()));
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_TRUE(std::equal(m.arrays[n].begin(), m.arrays[n].end(), b.begin() + 256 + 38 * n)) << "array " << n + 1;
    }

    sim::PagerMemory back = sim::blank_pager_memory();
    ASSERT_TRUE(sim::read_state_file(path_, back, error)) << error;
    EXPECT_EQ(back.eeprom, m.eeprom);
    EXPECT_EQ(back.arrays, m.arrays);
    EXPECT_TRUE(strays({"PAGER.BIN"}).empty());
}

TEST_F(StateFile, MissingFileIsABlankPager)
{
    sim::PagerMemory m = sample();
    std::string error;
    ASSERT_TRUE(sim::read_state_file(path_, m, error)) << error;
    for (uint8_t b : m.eeprom) ASSERT_EQ(b, 0xFF);
    for (const auto& a : m.arrays) {
        for (uint8_t b : a) ASSERT_EQ(b, 0);
    }
}

struct BadFile {
    const char* name;
    Bytes bytes;
    const char* reason;   // part of the message
};

class BadStateFile : public StateFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadStateFile, IsRefusedWithOneLineNamingIt)
{
    put(path_, GetParam().bytes);
    sim::PagerMemory m = sample();
    std::string error;
    EXPECT_FALSE(sim::read_state_file(path_, m, error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(m.eeprom, sample().eeprom) << "nothing is taken from a bad file";
}

Bytes with_byte(size_t offset, uint8_t value)
{
    Bytes b(370, 0);
    b[offset] = value;
    return b;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStateFile,
                         ::testing::Values(BadFile{"empty", {}, "0 bytes"}, BadFile{"short", Bytes(369, 0), "369 bytes"},
                                           BadFile{"long", Bytes(371, 0), "more than 370"},
                                           BadFile{"array_byte_not_a_bit", with_byte(256 + 38 + 5, 2), "byte 299"},
                                           BadFile{"last_array_byte_not_a_bit", with_byte(369, 0xFF), "byte 369"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateFile, OnlyARegularFileIsTaken)
{
    // A FIFO would wait for a writer if it were opened for reading as it stands.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    };
    for (const auto& [what, make] : cases) {
        make(path_);
        sim::PagerMemory m = sample();
        std::string error;
        EXPECT_FALSE(sim::read_state_file(path_, m, error)) << what;
        EXPECT_NE(error.find(path_), std::string::npos) << what << ": " << error;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << what << ": " << error;
        error.clear();
        EXPECT_FALSE(sim::write_state_file(path_, sample(), error)) << what;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << what << ": " << error;
        EXPECT_TRUE(strays({"PAGER.BIN"}).empty()) << what;
        fs::remove(path_);
    }
}

TEST_F(StateFile, ReplacingKeepsTheOldPermissions)
{
    put(path_, Bytes(370, 0));
    ::chmod(path_.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(sim::write_state_file(path_, sample(), error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(bytes_of(path_)[1], 3);
}

TEST_F(StateFile, SaveIntoAMissingDirectoryFailsAndCreatesNothing)
{
    const std::string path = dir_ + "/gone/PAGER.BIN";
    std::string error;
    EXPECT_FALSE(sim::write_state_file(path, sample(), error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_TRUE(strays({}).empty());
}

TEST_F(StateFile, ReadOnlyDirectoryFailsAndLeavesTheOldFile)
{
    const Bytes old(370, 0x22);
    put(path_, old);
    // Root writes into read-only folders, so as root the save runs as a
    // user who owns the folder (and is held to its mode), in a child.
    constexpr uid_t OWNER = 65534;
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(::chown(dir_.c_str(), OWNER, OWNER), 0);
        ASSERT_EQ(::chown(path_.c_str(), OWNER, OWNER), 0);
    }
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const auto save_fails_naming_the_file = [&] {
        std::string error;
        return !sim::write_state_file(path_, sample(), error) && error.find(path_) != std::string::npos;
    };
    if (as_root) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(OWNER) != 0 || ::setuid(OWNER) != 0) ::_exit(2);
            ::_exit(save_fails_naming_the_file() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else {
        EXPECT_TRUE(save_fails_naming_the_file());
    }
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(bytes_of(path_), old);
    EXPECT_TRUE(strays({"PAGER.BIN"}).empty());
}

TEST_F(StateFile, ALeftoverTemporaryNameIsNotReused)
{
    // A file under the name a save tries first that another save still has
    // open (so no leftover to remove): it is neither overwritten nor mistaken
    // for ours, with unnamed temporary files and with named ones.
    for (bool unnamed : {true, false}) {
        platform::set_unnamed_temporaries(unnamed);
        uint64_t next = 5;
        platform::set_temporary_name_source([&] { return next++ / 2; });   // 2 first, then 3
        const std::string leftover = dir_ + "/" + platform::temporary_name("PAGER.BIN", 2);
        put(leftover, Bytes(5, 0x33));
        std::ifstream still_open(leftover);
        std::string error;
        const bool ok = sim::write_state_file(path_, sample(), error);
        platform::set_unnamed_temporaries(true);
        platform::set_temporary_name_source({});
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(bytes_of(leftover), Bytes(5, 0x33));
        EXPECT_EQ(bytes_of(path_).size(), 370u);
        EXPECT_TRUE(strays({"PAGER.BIN", fs::path(leftover).filename().string()}).empty());
        fs::remove(leftover);
    }
}

// Whether another program could take the state file now: a child process
// stands in for it, so the locks are really those of two programs.
bool another_program_can_hold(const std::string& path, std::string* error = nullptr)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        platform::HeldFile theirs;
        sim::PagerMemory memory;
        std::string why;
        const bool held = sim::hold_state_file(path, theirs, memory, why);
        if (::write(pipe_fds[1], why.data(), why.size()) < 0) _exit(3);
        _exit(held ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    char text[512] = {};
    const ssize_t n = ::read(pipe_fds[0], text, sizeof text - 1);
    ::close(pipe_fds[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    if (error != nullptr) *error = n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StateFile, AHeldStateFileIsRefusedToAnotherProgramAcrossEverySave)
{
    platform::HeldFile ours;
    sim::PagerMemory memory;
    std::string error;
    ASSERT_TRUE(sim::hold_state_file(path_, ours, memory, error)) << error;
    EXPECT_EQ(memory.eeprom, sim::blank_pager_memory().eeprom) << "a missing file is a blank pager";
    std::string theirs;
    EXPECT_FALSE(another_program_can_hold(path_, &theirs));
    EXPECT_EQ(theirs, "the virtual pager " + path_ + " is in use by another program");

    // Each save puts a new file in place; the hold goes with it.
    for (int save = 0; save < 3; ++save) {
        ASSERT_TRUE(sim::write_state_file(path_, sample(), error, &ours)) << error;
        EXPECT_FALSE(another_program_can_hold(path_)) << "after save " << save + 1;
    }
    ours.release();
    EXPECT_TRUE(another_program_can_hold(path_));
    sim::PagerMemory read_back;
    ASSERT_TRUE(sim::read_state_file(path_, read_back, error));
    EXPECT_EQ(read_back.eeprom, sample().eeprom);
}

TEST_F(StateFile, AHoldThatNeverSavedLeavesNoEmptyFile)
{
    {
        platform::HeldFile ours;
        sim::PagerMemory memory;
        std::string error;
        ASSERT_TRUE(sim::hold_state_file(path_, ours, memory, error)) << error;
        EXPECT_TRUE(fs::exists(path_)) << "made, to have a file to hold";
    }
    EXPECT_FALSE(fs::exists(path_)) << "a full disk, say: no empty state file stays behind";
    // One left by a program killed before its first save is a blank pager.
    put(path_, {});
    platform::HeldFile ours;
    sim::PagerMemory memory;
    std::string error;
    ASSERT_TRUE(sim::hold_state_file(path_, ours, memory, error)) << error;
    EXPECT_EQ(memory.eeprom, sim::blank_pager_memory().eeprom);
}

}  // namespace
}  // namespace tvx::test
