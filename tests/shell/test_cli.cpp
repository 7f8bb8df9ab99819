// The commands without the editor: the built program run as a child with
// pipes, as a shell script runs it, against the virtual pager in fast mode;
// and the progress line's arithmetic on the virtual clock.
#include "session.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "cable/buffers.h"
#include "cable/transfer.h"
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "screen/message.h"
#include "shell/cli.h"
#include "shell/command_table.h"
#include "production/config_file.h"
#include "production/pager_io.h"
#include "shell/program.h"

namespace tvx::test {
namespace {

struct Outcome {
    int status = -1;   // the exit status, or 128 + n after signal n
    std::string out;
    std::string err;
};

// Where standard output goes.
enum class Output {
    pipe,          // read by the test
    full_device,   // /dev/full: every write fails with ENOSPC
    closed_pipe,   // a pipe whose reader has already gone
};

// Runs the program with `args`, stdin empty, stdout and stderr read from
// pipes; `file_limit` (bytes) stands for a full disk when not negative;
// with `err_terminal` standard error is a pseudo-terminal instead.
Outcome run_program(const std::vector<std::string>& args, long file_limit = -1, bool err_terminal = false,
                    int signal_after_ms = -1, Output output = Output::pipe, int signo = SIGTERM)
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    if (output == Output::closed_pipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    int terminal = -1;
    if (err_terminal) {
        // The terminal's far side stands in for the read end of the stderr pipe.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
        close(err_pipe[0]);
        close(err_pipe[1]);
        err_pipe[0] = terminal;
        err_pipe[1] = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        if (output == Output::full_device) dup2(open("/dev/full", O_WRONLY), 1);
        dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            if (fd >= 0) close(fd);
        }
        if (file_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        std::string program = TVX_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    Outcome run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open_pipes = out_pipe[0] >= 0 ? 2 : 1;
    // The signal goes at a time from the start, whatever the program prints meanwhile.
    const auto signal_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(signal_after_ms);
    while (open_pipes > 0) {
        int timeout = -1;
        if (signal_after_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(signal_at - std::chrono::steady_clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready == 0) {
            kill(pid, signo);
            signal_after_ms = -1;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

// Runs the editor on a pseudo-terminal (TERM=xterm), answers Esc and "y"
// once it has painted, and returns its exit status.
int run_editor_and_exit(const std::vector<std::string>& args, long file_limit)
{
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return -1;
    const std::string far_side = ptsname(terminal);
    const winsize size{25, 80, 0, 0};   // the editor's whole screen
    ioctl(terminal, TIOCSWINSZ, &size);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int tty = open(far_side.c_str(), O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
        close(tty);
        close(terminal);
        const rlimit limit{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
        if (file_limit >= 0) setrlimit(RLIMIT_FSIZE, &limit);
        setenv("TERM", "xterm", 1);
        std::vector<std::string> copy = args;
        std::string program = TVX_PROGRAM;
        std::vector<char*> argv = {program.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The answers go in once the screen is painted, Esc alone before "y".
    const char* answers[] = {"\033", "y"};
    size_t answered = 0;
    size_t painted = 0;
    for (;;) {
        pollfd fd{terminal, POLLIN, 0};
        const int ready = poll(&fd, 1, painted > 0 ? 300 : 5000);
        if (ready == 0) {
            if (answered == 2) break;
            if (write(terminal, answers[answered], 1) != 1) break;
            ++answered;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;   // the far side closed: the program ended
        painted += static_cast<size_t>(n);
    }
    close(terminal);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string message(uint8_t n)
{
    std::string text = message_text(n);
    return text.substr(text.find_first_not_of(' '));
}

// A scratch folder and configuration files made in-process by the save of F3.
class Cli : public Session {
protected:
    // The defaults, changed by `edit`, saved as F3 saves them.
    void save_config(const std::string& name, const std::function<void()>& edit = {})
    {
        reset_program_state();
        if (edit) edit();
        ASSERT_EQ(save_config_file(name.c_str()), 1) << file_error();
    }

    // Four addresses of one frame in INCRE1, each following one in a block of
    // eight of its own.
    static void incre1()
    {
        const char* numbers[] = {"2004000", "2004024", "2004048", "2004072"};
        for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
        record.wri_format = 1;
    }

    // Address 1 as the virtual pager's memory (pager.bin) holds it.
    static std::string address1_held_by_pager()
    {
        std::ofstream("HELD.CFG", std::ios::binary) << file_bytes("pager.bin");
        if (load_config_file("HELD.CFG") != 1) return "unreadable";
        conv_databufin();
        return std::string(record.address[0].pn, 7);
    }

    static std::vector<std::string> sim(const std::string& fault = "")
    {
        std::vector<std::string> args = {"--sim", "pager.bin", "--fast"};
        if (!fault.empty()) args.insert(args.end(), {"--sim-fault", fault});
        return args;
    }

    static std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
    {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_F(Cli, WriteResultsAndExitStatuses)
{
    save_config("GOOD.CFG");
    save_config("DROPS.CFG", [] { std::memcpy(record.pubbox[11].length, "16", 2); });
    const std::string good = file_bytes("GOOD.CFG");
    std::ofstream("SHORT.CFG", std::ios::binary) << good.substr(0, 369);
    // F3 saves no address error, so these come from elsewhere: address 2's
    // 18 address bits (array 1, elements 20-37) all ones, or those of address 1
    // (elements 1-18; the two share a frame).
    std::string bad = good;
    for (int e = 20; e <= 37; ++e) bad[256 + e] = 1;
    std::ofstream("BADADDR.CFG", std::ios::binary) << bad;
    std::string same = good;
    for (int e = 0; e < 18; ++e) same[256 + 20 + e] = good[256 + 1 + e];
    std::ofstream("SAME.CFG", std::ios::binary) << same;
    for (const auto& [name, code] : {std::pair{"BADADDR.CFG", ENC_BAD_ADDRESS + 1}, {"SAME.CFG", ENC_SAME_ADDRESS}}) {
        ASSERT_EQ(load_config_file(name), 1);
        conv_databufin();
        ASSERT_EQ(conv_databufout(), code) << name;
    }

    struct Case {
        std::string fault;
        std::vector<std::string> command;
        int status;
        std::string out;   // the whole result line, or only its start when it has no line end
        std::string err;   // a part of standard error, "" for none at all
    };
    const Case cases[] = {
        {"", {"--write", "GOOD.CFG"}, 0, "ok 2004000\n", ""},
        {"unpowered", {"--write", "GOOD.CFG"}, 3, "",
         "sim:pager.bin: " + message(MSG_NO_POWER) + " (seat the pager and check its battery, then try again)"},
        // After a pager's failure, standard error has the way on only.
        {"no-eeprom", {"--write", "GOOD.CFG"}, 1, "fail: no answer from the EEPROM (control byte)\n", "seat the pager in the cable and check the cable, then try again"},
        {"write-protect", {"--write", "GOOD.CFG"}, 1, "fail: hello line 1 character 1: written 54, read FF (EEPROM byte 0x00)\n", "write it again; a pager that fails the same way again is faulty: put it aside"},
        {"stuck-bit", {"--write", "GOOD.CFG"}, 1, "fail: EEPROM byte 0x64 ", "write it again; a pager that fails the same way again is faulty: put it aside"},
        {"slow-eeprom", {"--write", "GOOD.CFG"}, 1, "fail: ", "seat the pager in the cable and check the cable, then try again"},
        {"dead-decoder", {"--write", "GOOD.CFG"}, 1, "fail: address 1 PN: written 2004000, read 0000000 (array 1 element 1)\n", "write it again; a pager that fails the same way again is faulty: put it aside"},
        {"", {"--write", "BADADDR.CFG"}, 4, "", "BADADDR.CFG: address 2 (2097144) is no pager address: the valid ranges are 0000008-2007663, "
                                                        "2007672-2045055 and 2045064-2097143"},
        {"", {"--write", "SAME.CFG"}, 4, "", "SAME.CFG: address 1 (2004000) has the address bits of address 2 (2004000), which the pager "
                                                  "cannot tell apart (both in 2004000-2004007)"},
        {"", {"--write", "SHORT.CFG"}, 4, "", "SHORT.CFG: the file ends early"},
        {"", {"--write", "NONE.CFG"}, 4, "", "NONE.CFG: "},
        {"", {"--write", "DROPS.CFG"}, 4, "", "DROPS.CFG: Pub. folder data is input incorrectly!"},
        {"", {"--write", "DROPS.CFG", "--correct-drops"}, 0, "ok 2004000\n", ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("pager.bin");
        const Outcome r = run_program(with(sim(c.fault), c.command));
        const std::string what = c.fault + " " + c.command[1];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        if (!c.out.empty() && c.out.back() != '\n') {
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
            EXPECT_EQ(lines_of(r.out).size(), 1u) << what << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << what;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << what;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
        }
        const std::string pager = file_bytes("pager.bin");
        if (c.status == 0) {
            // The image the pager holds is the file's.
            ASSERT_EQ(pager.size(), 370u) << what;
            if (c.command[1] == "GOOD.CFG") {
                EXPECT_EQ(pager.substr(0, 256), good.substr(0, 256)) << what;
            } else {
                EXPECT_EQ(static_cast<uint8_t>(pager[79 + 2 * 11]), 0x80 | 12) << "the drops corrected";
            }
        } else if (c.status == 4 || c.status == 3) {
            EXPECT_TRUE(pager.empty() || pager == std::string(256, '\xFF') + std::string(114, '\0')) << what;
        }
    }
}

// A value outside its list is kept by a read (a file is a faithful copy)
// and refused by a write, which names the field and the value and leaves
// the pager as it was.
TEST_F(Cli, AValueOutsideItsListIsReadAsItIsAndNeverWritten)
{
    save_config("pager.bin", [] { record.wri_format = 9; });
    const std::string held = file_bytes("pager.bin");
    const Outcome read = run_program(with(sim(), {"--read", "ODD.CFG"}));
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(file_bytes("ODD.CFG").substr(0, 256), held.substr(0, 256)) << "the 9 is kept";

    save_config("pager.bin");
    const std::string before = file_bytes("pager.bin");
    const Outcome write = run_program(with(sim(), {"--write", "ODD.CFG"}));
    EXPECT_EQ(write.status, 4);
    EXPECT_EQ(write.out, "");
    EXPECT_EQ(write.err, "torvexa-prog: ODD.CFG: write format: 9 is not one of NORMAL, INCRE1, INCRE2\n");
    EXPECT_EQ(file_bytes("pager.bin"), before) << "nothing written";

    // What a write refuses, a verify refuses to compare with: no "same" for a file no pager can hold.
    const Outcome verify = run_program(with(sim(), {"--verify", "ODD.CFG"}));
    EXPECT_EQ(verify.status, 4);
    EXPECT_EQ(verify.out, "");
    EXPECT_EQ(verify.err, write.err);
}

// A command on files alone never opens what a cable command would use: a
// wrapper that always passes --sim and --log can run --show and --import.
TEST_F(Cli, ACommandOnFilesLeavesTheCableAndTheLogUnopened)
{
    save_config("A.CFG");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--show", "A.CFG"}, {"--import", "A.CFG", "B.CFG"}, {"--diff", "A.CFG", "A.CFG"},
          {"--dump", "A.CFG"}}) {
        const Outcome r = run_program(with({"--sim", "gone/p.bin", "--fast", "--log", "shop.csv"}, command));
        EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists("shop.csv")) << command[0] << ": the log was opened";
    }
}

// --dump only looks: the virtual pager's state file is neither replaced nor,
// for a blank pager that has none, made.
TEST_F(Cli, ADumpWritesNothingTheStateFileIncluded)
{
    save_config("pager.bin");
    struct stat before {};
    ASSERT_EQ(::stat("pager.bin", &before), 0);
    const Outcome held = run_program(with(sim(), {"--dump"}));
    EXPECT_EQ(held.status, 0) << held.err;
    struct stat after {};
    ASSERT_EQ(::stat("pager.bin", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the state file was replaced";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    const Outcome blank = run_program({"--sim", "blank.bin", "--fast", "--dump"});
    EXPECT_EQ(blank.status, 0) << blank.err;
    EXPECT_NE(blank.out.find("F0: FF FF"), std::string::npos) << "a blank pager is shown";
    EXPECT_FALSE(std::filesystem::exists("blank.bin"));
}

// Every active drop takes its length of the pager's mail memory, wherever it
// stands: a file with drop 1 inactive and drops 2-12 at 60 (660 in a memory
// of 100) is refused, and corrected over all its active drops.
TEST_F(Cli, TheDropCheckCountsEveryActiveDrop)
{
    save_config("SPREAD.CFG", [] {
        for (auto& drop : record.pubbox) std::memcpy(drop.length, "60", 2);
        record.pubbox[0].active = 0;
    });
    const Outcome refused = run_program(with(sim(), {"--write", "SPREAD.CFG"}));
    EXPECT_EQ(refused.status, 4) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("SPREAD.CFG: Pub. folder data is input incorrectly!"), std::string::npos)
        << refused.err;
    const std::string untouched = file_bytes("pager.bin");
    EXPECT_TRUE(untouched.empty() || untouched == std::string(256, '\xFF') + std::string(114, '\0'))
        << "nothing is written";

    const Outcome corrected = run_program(with(sim(), {"--write", "SPREAD.CFG", "--correct-drops"}));
    EXPECT_EQ(corrected.status, 0) << corrected.err;
    const std::string pager = file_bytes("pager.bin");
    ASSERT_EQ(pager.size(), 370u);
    std::string directory;
    for (int d = 0; d < 12; ++d) {
        char entry[8];
        std::snprintf(entry, sizeof entry, "%02X ", static_cast<uint8_t>(pager[IMG_DIRECTORY + 2 * d]));
        directory += entry;
    }
    // Drop 1 stays inactive, drop 2 keeps 60, drop 3 gets the 40 left, the rest are made inactive.
    EXPECT_EQ(directory, "3C BC A8 3C 3C 3C 3C 3C 3C 3C 3C 3C ");

    // What the editor makes (one leading run within the limit) is written as it is.
    save_config("EDITOR.CFG", [] { record.pubbox[11].active = 0; });
    ASSERT_EQ(run_program(with(sim(), {"--write", "EDITOR.CFG"})).status, 0);
    const std::string kept = file_bytes("pager.bin");
    EXPECT_EQ(kept.substr(0, 256), file_bytes("EDITOR.CFG").substr(0, 256));
}

// The editor never lets a drop be active at 00. A file that has one, at any
// drop, is refused as the editor's F1 refuses it, and the correction gives
// it 01, as it gives the drop under the editor's cursor.
TEST_F(Cli, AnActiveDropAt00IsRefusedWhereverItStands)
{
    save_config("ZERO.CFG", [] {
        for (auto& drop : record.pubbox) std::memcpy(drop.length, "05", 2);
        std::memcpy(record.pubbox[6].length, "00", 2);
    });
    const Outcome refused = run_program(with(sim(), {"--write", "ZERO.CFG"}));
    EXPECT_EQ(refused.status, 4) << refused.err;
    EXPECT_NE(refused.err.find("ZERO.CFG: Pub. folder data is input incorrectly!"), std::string::npos)
        << refused.err;

    const Outcome corrected = run_program(with(sim(), {"--write", "ZERO.CFG", "--correct-drops"}));
    EXPECT_EQ(corrected.status, 0) << corrected.err;
    const std::string pager = file_bytes("pager.bin");
    ASSERT_EQ(pager.size(), 370u);
    EXPECT_EQ(static_cast<uint8_t>(pager[IMG_DIRECTORY + 2 * 6]), 0x81) << "drop 7 active at 01";
}

// Two programs started at one moment: each child waits on a pipe the parent
// closes, then becomes the program; its exit status and standard error.
std::array<Outcome, 2> run_racing(const std::array<std::vector<std::string>, 2>& commands)
{
    int barrier[2];
    if (pipe(barrier) != 0) return {};
    std::array<pid_t, 2> pids{};
    for (int i = 0; i < 2; ++i) {
        pids[i] = fork();
        if (pids[i] == 0) {
            close(barrier[1]);
            const std::string err = ".race-err-" + std::to_string(i);
            dup2(open("/dev/null", O_WRONLY), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            char go = 0;
            (void)!read(barrier[0], &go, 1);   // EOF: the parent let both go
            std::string program = TVX_PROGRAM;
            std::vector<std::string> copy = commands[static_cast<size_t>(i)];
            std::vector<char*> argv = {program.data()};
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    close(barrier[0]);
    close(barrier[1]);
    std::array<Outcome, 2> outcomes;
    for (int i = 0; i < 2; ++i) {
        int wstatus = 0;
        waitpid(pids[i], &wstatus, 0);
        outcomes[i].status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        outcomes[i].err = file_bytes(".race-err-" + std::to_string(i));
    }
    return outcomes;
}

TEST_F(Cli, OfTwoReadsOrImportsRacingForOneNewOutOneWins)
{
    save_config("GOOD.CFG");
    ASSERT_EQ(run_program(with(sim(), {"--write", "GOOD.CFG"})).status, 0);
    std::filesystem::copy_file("pager.bin", "other.bin");
    const Outcome text = run_program({"--show", "GOOD.CFG"});
    ASSERT_EQ(text.status, 0);
    std::ofstream("GOOD.TXT", std::ios::binary) << text.out;
    const std::array<std::array<std::vector<std::string>, 2>, 2> races = {{
        {{{"--sim", "pager.bin", "--fast", "--read", "OUT.CFG"}, {"--sim", "other.bin", "--fast", "--read", "OUT.CFG"}}},
        {{{"--import", "GOOD.TXT", "OUT.CFG"}, {"--import", "GOOD.CFG", "OUT.CFG"}}},
    }};
    constexpr int ROUNDS = 25;
    for (const auto& race : races) {
        for (int round = 0; round < ROUNDS; ++round) {
            std::filesystem::remove("OUT.CFG");
            const std::array<Outcome, 2> r = run_racing(race);
            const std::string what = ::testing::PrintToString(race[0]) + " round " + std::to_string(round);
            ASSERT_EQ((r[0].status == 0 ? 1 : 0) + (r[1].status == 0 ? 1 : 0), 1)
                << what << "\n" << r[0].err << r[1].err;
            const Outcome& lost = r[0].status == 0 ? r[1] : r[0];
            EXPECT_EQ(lost.status, 5) << what;
            EXPECT_EQ(lost.err, "torvexa-prog: OUT.CFG: exists; --force replaces it\n") << what;
            EXPECT_EQ(file_bytes("OUT.CFG"), file_bytes("GOOD.CFG")) << what;
        }
    }
}

TEST_F(Cli, ReadSavesAsF3AndReplacesAnExistingFileOnlyWithForce)
{
    save_config("GOOD.CFG", [] { record.baudrate = 1; });
    ASSERT_EQ(run_program(with(sim(), {"--write", "GOOD.CFG"})).status, 0);

    struct Case {
        std::vector<std::string> command;
        bool existing;   // OUT is there before, holding other bytes
        int status;
        std::string out;
        bool replaced;   // OUT holds the pager's configuration afterwards
    };
    const Case cases[] = {
        {{"--read", "OUT.CFG"}, false, 0, "ok\n", true},
        {{"--read", "OUT.CFG"}, true, 5, "", false},
        {{"--read", "OUT.CFG", "--force"}, true, 0, "ok\n", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("OUT.CFG");
        if (c.existing) std::ofstream("OUT.CFG") << "keep me";
        const Outcome r = run_program(with(sim(), c.command));
        const std::string what = ::testing::PrintToString(c.command) + (c.existing ? " existing" : "");
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // The carried bits are 0 in both, as F3 saves them: the files are the same.
        EXPECT_EQ(file_bytes("OUT.CFG"), c.replaced ? file_bytes("GOOD.CFG") : "keep me") << what;
        if (!c.replaced) {
            EXPECT_NE(r.err.find("OUT.CFG: exists; --force replaces it"), std::string::npos) << r.err;
        }
    }

    // Nobody answers: nothing is written.
    std::filesystem::remove("OUT.CFG");
    const Outcome unanswered = run_program(with(sim("no-eeprom"), {"--read", "OUT.CFG"}));
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(unanswered.out, "fail: no answer from the EEPROM (control byte of the read)\n");
    EXPECT_FALSE(std::filesystem::exists("OUT.CFG"));

}

// A pager that answers but holds no configuration (a blank EEPROM, or a
// dead decoder whose arrays give no address) is a failed read as in the
// editor: the reason, exit 1, no OUT, and `read,fail` on record with the
// reason and no addresses, since none were read.
TEST_F(Cli, AReadOfAPagerHoldingNoConfigurationFails)
{
    save_config("GOOD.CFG");
    struct Case {
        const char* name;
        const char* fault;   // the virtual pager's, for the read
        bool written_first;  // GOOD.CFG written to the pager before the read
        std::string reason;
    };
    const Case cases[] = {
        {"blank", "", false, "the pager holds no configuration: byte 240 is 0xFF"},
        {"dead decoder", "dead-decoder", true, "address 1 0000000 is not valid: is the decoder dead?"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("pager.bin");
        std::filesystem::remove("read.csv");
        if (c.written_first) {
            ASSERT_EQ(run_program(with(sim(), {"--write", "GOOD.CFG"})).status, 0) << c.name;
        }
        const Outcome r = run_program(with(sim(c.fault), {"--log", "read.csv", "--read", "OUT.CFG"}));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "fail: " + c.reason + "\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists("OUT.CFG")) << c.name;
        const auto log = lines_of(file_bytes("read.csv"));
        ASSERT_EQ(log.size(), 2u) << c.name;
        // The pager's columns empty, up to the order's that follow them.
        const std::string tail = ",read,fail," + c.reason + ",,,,,,,,,,";
        EXPECT_NE(log[1].find(tail), std::string::npos) << c.name << ": " << log[1];
    }
}

TEST_F(Cli, VerifyComparesWithWhatAWriteWouldLeave)
{
    save_config("GOOD.CFG");
    save_config("OTHER.CFG", [] { record.contrast = 3; });
    ASSERT_EQ(run_program(with(sim(), {"--write", "GOOD.CFG"})).status, 0);

    // What a write of OTHER.CFG would send, to name the byte that differs.
    ASSERT_EQ(load_config_file("OTHER.CFG"), 1);
    conv_databufin();
    encode_for_write();
    uint8_t other[IMAGE_SIZE];
    std::memcpy(other, buffers.databufout.data(), sizeof other);
    ASSERT_EQ(load_config_file("GOOD.CFG"), 1);
    int byte = 0;
    while (byte < IMAGE_SIZE && buffers.databufin[byte] == other[byte]) ++byte;
    ASSERT_LT(byte, IMAGE_SIZE);
    // Named by its setting, both values as the editor shows them.
    ASSERT_EQ(byte, 0x48);
    const std::string reason = "lcd contrast: written 03, read 07 (EEPROM byte 0x48)";

    struct Case {
        std::string fault;
        std::string config;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"", "GOOD.CFG", 0, "same\n"},
        {"", "OTHER.CFG", 1, std::string("differs: ") + reason + "\n"},
        {"no-eeprom", "GOOD.CFG", 1, "fail: no answer from the EEPROM (control byte of the read)\n"},
        {"unpowered", "GOOD.CFG", 3, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = run_program(with(sim(c.fault), {"--verify", c.config}));
        EXPECT_EQ(r.status, c.status) << c.fault << " " << c.config << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.fault << " " << c.config;
    }
}

// A batch saves CONFIG and its journal back after every pager: where either
// cannot be replaced, the run stops before the cable instead of after the
// first pager, whose number would be given and not kept.
TEST_F(Cli, ABatchWhoseConfigurationCannotBeReplacedStopsBeforeTheCable)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    constexpr uid_t RUNNER = 65534;   // the operator's run
    constexpr uid_t OTHER = 12345;    // whoever made the file
    char folder_template[] = "/tmp/tvx-sticky-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    struct Case {
        uid_t config_owner;
        bool journal_of_other;   // a CONFIG.refs of OTHER's beside it
        int status;
        std::string err;
    };
    const std::string config = folder + "/BATCH.CFG";
    const Case cases[] = {
        {OTHER, false, 5,
         "torvexa-prog: " + config +
             " cannot be replaced here: another user's file in a sticky folder; only that user may replace it; copy it "
             "to a folder you can write\n"},
        // The journal's own refusal, in its words: it cannot be made where another user's file stands.
        {RUNNER, true, 5, "torvexa-prog: " + config + ".refs: Permission denied; nothing written\n"},
        {RUNNER, false, 0, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(config);
        std::filesystem::remove(config + ".refs");
        std::filesystem::remove(folder + "/pager.bin");
        save_config(config, incre1);
        ASSERT_EQ(chown(config.c_str(), c.config_owner, c.config_owner), 0);
        if (c.journal_of_other) {
            std::ofstream(config + ".refs") << "theirs";
            ASSERT_EQ(chown((config + ".refs").c_str(), OTHER, OTHER), 0);
        }
        const std::string err_path = folder + "/.err";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_WRONLY), 1);
            dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
            if (chdir(folder.c_str()) != 0 || setgid(RUNNER) != 0 || setuid(RUNNER) != 0) _exit(126);
            std::string program = TVX_PROGRAM;
            std::vector<std::string> args = {"--sim", "pager.bin", "--fast", "--write", config};
            std::vector<char*> argv = {program.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        const std::string what = "owner " + std::to_string(c.config_owner) + (c.journal_of_other ? " journal" : "");
        EXPECT_EQ(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, c.status) << what << "\n" << file_bytes(err_path);
        EXPECT_EQ(file_bytes(err_path).substr(0, c.status == 4 ? c.err.size() : std::string::npos), c.err) << what;
        if (c.status != 0) {
            // The EEPROM's 256 bytes stand first in the state file, erased.
            const std::string pager = file_bytes(folder + "/pager.bin").substr(0, 256);
            EXPECT_TRUE(pager.find_first_not_of('\xFF') == std::string::npos) << what << ": the pager was not written";
        }
    }
    std::filesystem::remove_all(folder);
}

TEST_F(Cli, AnIncre1BatchOfThreeLeavesTheFourthPagersAddressesAndThreeLogLines)
{
    save_config("BATCH.CFG", incre1);
    // The numbering of one editor session: the references taken once, at the
    // start of the batch, and three advances.
    std::string expected[4][4];
    get_init_frame();
    for (int pager = 0; pager < 4; ++pager) {
        for (int a = 0; a < 4; ++a) expected[pager][a] = std::string(record.address[a].pn, 7);
        update_all_addr();
    }
    for (int pager = 0; pager < 3; ++pager) {
        const Outcome r = run_program(with(sim(), {"--log", "batch.csv", "--write", "BATCH.CFG"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "ok " + expected[pager][0] + "\n") << "the result names the number written, not the next";
    }
    ASSERT_EQ(load_config_file("BATCH.CFG"), 1);
    conv_databufin();
    for (int a = 0; a < 4; ++a) EXPECT_EQ(std::string(record.address[a].pn, 7), expected[3][a]) << "address " << a + 1;
    EXPECT_EQ(asc_to_int(record.address[0].pn), 2004003u);
    // Address 2 wraps once in its block 2004017-2004024 and then steps up, as
    // in one editor session; references taken afresh per run would walk it
    // seven down each time, out of its block, into address 1's numbers.
    EXPECT_EQ(expected[1][1], "2004017");
    EXPECT_EQ(expected[2][1], "2004018");
    EXPECT_EQ(asc_to_int(record.address[1].pn), 2004019u);
    EXPECT_EQ(record.wri_format, 1);

    const auto log = lines_of(file_bytes("batch.csv"));
    ASSERT_EQ(log.size(), 4u);
    for (int pager = 0; pager < 3; ++pager) {
        const std::string fields = ",sim:pager.bin,write,ok,,INCRE1," + expected[pager][0] + ",1," +
                                   expected[pager][1] + ",1," + expected[pager][2] + ",1," + expected[pager][3] + ",1";
        EXPECT_NE(log[pager + 1].find(fields), std::string::npos) << log[pager + 1] << "\nwanted " << fields;
    }
}

// A technician labels each pager from the result line: it names address 1
// as written, in every write format, "ok" staying the first word.
TEST_F(Cli, TheResultNamesTheNumberThePagerGot)
{
    struct Case {
        const char* format;
        uint8_t wri_format;
        const char* first, *second;   // the result lines of two runs in a row
    };
    const Case cases[] = {
        {"NORMAL", 0, "ok 2004000\n", "ok 2004000\n"},
        {"INCRE1", 1, "ok 2004000\n", "ok 2004001\n"},
        {"INCRE2", 2, "ok 2004000\n", "ok 2004001\n"},
    };
    for (const Case& c : cases) {
        save_config("RUN.CFG", [&] {
            incre1();
            record.wri_format = c.wri_format;
        });
        std::filesystem::remove("RUN.CFG.refs");
        const Outcome first = run_program(with(sim(), {"--write", "RUN.CFG"}));
        EXPECT_EQ(first.status, 0) << c.format << "\n" << first.err;
        EXPECT_EQ(first.out, c.first) << c.format;
        const Outcome second = run_program(with(sim(), {"--write", "RUN.CFG"}));
        EXPECT_EQ(second.out, c.second) << c.format;
        EXPECT_EQ(address1_held_by_pager(), std::string(c.second).substr(3, 7)) << c.format;
    }
}

// The four addresses a configuration file holds.
std::string addresses_in(const std::string& file)
{
    if (load_config_file(file.c_str()) != 1) return "unreadable " + file;
    conv_databufin();
    std::string all;
    for (int a = 0; a < 4; ++a) all += std::string(record.address[a].pn, 7) + (a < 3 ? " " : "");
    return all;
}

std::string addresses_now()
{
    std::string all;
    for (int a = 0; a < 4; ++a) all += std::string(record.address[a].pn, 7) + (a < 3 ? " " : "");
    return all;
}

// A batch resumed in the editor numbers on as --write does: F4 takes the
// references from FILE.refs while they still match, and F3 of an
// incrementing configuration writes them, so --write goes on where F1 left.
TEST_F(Cli, TheEditorNumbersAResumedBatchAsTheCommandLineDoes)
{
    save_config("B2.CFG", incre1);
    for (int run = 0; run < 2; ++run) ASSERT_EQ(run_program(with(sim(), {"--write", "B2.CFG"})).status, 0);
    ASSERT_TRUE(std::filesystem::exists("B2.CFG.refs"));
    std::filesystem::copy_file("B2.CFG", "C2.CFG");
    std::filesystem::copy_file("B2.CFG.refs", "C2.CFG.refs");

    // The command line: four more pagers from the mid-batch file.
    std::vector<std::string> by_command;
    for (int pager = 0; pager < 4; ++pager) {
        by_command.push_back(addresses_in("C2.CFG"));
        ASSERT_EQ(run_program(with(sim(), {"--write", "C2.CFG"})).status, 0);
    }

    // A FILE argument loads as F4 does, references included.
    reset_program_state();
    ASSERT_EQ(load_start_file("B2.CFG"), EXIT_DONE);
    EXPECT_EQ(addresses_now(), by_command[0]);
    update_all_addr();
    EXPECT_EQ(addresses_now(), by_command[1]) << "the second pager from the start file";
    release_config_hold();

    // The editor: F4 of the same file, then F1 four times.
    start_pager(sim::Fault::none);
    std::vector<std::string> by_editor;
    type({platform::BIOS_F4});
    type_text("B2.CFG");
    type({platform::BIOS_ENTER});
    for (int pager = 0; pager < 4; ++pager) {
        then([&] {
            by_editor.push_back(addresses_now());
            type({platform::BIOS_F1});
            then([&] {
                EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
                type({platform::BIOS_SPACE});
            });
        });
    }
    // Then F3 under a new name and --write of that file for the next pager.
    then([&] {
        type({platform::BIOS_F3});
        type_text("B3.CFG");
        type({platform::BIOS_ENTER});
    });
    std::string editor_next;
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
        editor_next = addresses_now();
        update_all_addr();   // what the editor's next F1 after this one would write
    });
    EXPECT_FALSE(run());
    EXPECT_EQ(by_editor, by_command);
    ASSERT_EQ(by_command.size(), 4u);
    EXPECT_NE(by_command[0], by_command[1]);

    ASSERT_TRUE(std::filesystem::exists("B3.CFG.refs"));
    const std::string editor_after_next = addresses_now();
    EXPECT_EQ(addresses_in("B3.CFG"), editor_next);
    ASSERT_EQ(run_program(with(sim(), {"--write", "B3.CFG"})).status, 0);
    EXPECT_EQ(addresses_in("B3.CFG"), editor_after_next) << "--write numbers on with the editor's references";
}

TEST_F(Cli, ABatchFileSavedAnewStartsANewBatchWithItsOwnReferences)
{
    save_config("BATCH.CFG", incre1);
    ASSERT_EQ(run_program(with(sim(), {"--write", "BATCH.CFG"})).status, 0);
    ASSERT_TRUE(std::filesystem::exists("BATCH.CFG.refs"));
    // The operator sets up another batch in the same file: its addresses are
    // not those the last run saved, so the old references must not apply.
    save_config("BATCH.CFG", [] {
        incre1();
        std::memcpy(record.address[0].pn, "2005000", 7);
        std::memcpy(record.address[1].pn, "2005032", 7);
    });
    ASSERT_EQ(run_program(with(sim(), {"--write", "BATCH.CFG"})).status, 0);
    ASSERT_EQ(load_config_file("BATCH.CFG"), 1);
    conv_databufin();
    EXPECT_EQ(std::string(record.address[0].pn), "2005001");
    EXPECT_EQ(std::string(record.address[1].pn), "2005025") << "the top of its own block 2005025-2005032, frame 1";
    // A damaged references file is ignored the same way.
    std::ofstream("BATCH.CFG.refs") << "torvexa-prog-references 1 9 x\n";
    EXPECT_EQ(run_program(with(sim(), {"--write", "BATCH.CFG"})).status, 0);
}

TEST_F(Cli, FilesThatCannotBeWrittenEndInFiveAfterTheResult)
{
    save_config("BATCH.CFG", incre1);
    const std::string before = file_bytes("BATCH.CFG");
    // Too little room for the journal's fixed size: its blocks are taken
    // when the order starts, so the run stops before any pager is written
    // (a pager written now could be given the same number by the next run).
    // The journal's later steps, which need no room, meet a full disk in
    // tests/production/test_journal.cpp.
    for (const long limit : {200L, 0L}) {
        SCOPED_TRACE(limit);
        std::filesystem::remove("BATCH.CFG.refs");
        std::filesystem::remove("pager.bin");
        const Outcome none = run_program(with(sim(), {"--log", "full.csv", "--write", "BATCH.CFG"}), limit);
        EXPECT_EQ(none.status, 5) << none.err;
        EXPECT_EQ(none.out, "");
        EXPECT_NE(none.err.find("BATCH.CFG.refs: no room for the journal: File too large; nothing written"),
                  std::string::npos)
            << none.err;
        EXPECT_EQ(file_bytes("BATCH.CFG"), before) << "a failed start leaves the file as it was";
    }
    EXPECT_EQ(file_bytes("BATCH.CFG"), before);
}

TEST_F(Cli, ShowOfTwoFilesDifferingInOneSettingDiffersInOneLine)
{
    save_config("A.CFG");
    const uint8_t date = record.dateformat;
    save_config("B.CFG", [] { record.dateformat ^= 1; });
    const Outcome a = run_program({"--show", "A.CFG"});
    const Outcome b = run_program({"--show", "B.CFG"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The text form: comments and blank lines around one line per setting.
    const auto settings = [](const std::string& text) {
        std::vector<std::string> lines;
        for (const std::string& line : lines_of(text)) {
            if (!line.empty() && line[0] != '#') lines.push_back(line);
        }
        return lines;
    };
    const auto la = settings(a.out);
    const auto lb = settings(b.out);
    // Every field: 7 rows of 4 addresses, 12 drops of 3 (the titles too), 4 messages, the
    // sub-address, 13 options, and the line of the bytes no setting gives.
    ASSERT_EQ(la.size(), 4u * 7 + 12 * 3 + 4 + 1 + 13 + 1);
    ASSERT_EQ(lb.size(), la.size());
    std::vector<std::pair<std::string, std::string>> differ;
    for (size_t i = 0; i < la.size(); ++i) {
        if (la[i] != lb[i]) differ.emplace_back(la[i], lb[i]);
    }
    ASSERT_EQ(differ.size(), 1u);
    EXPECT_EQ(differ[0].first, std::string("Date format: ") + text_dateformat[date]);
    EXPECT_EQ(differ[0].second, std::string("Date format: ") + text_dateformat[date ^ 1]);
    EXPECT_EQ(la[0], "Address 1 PN: 2004000");
    EXPECT_EQ(la[4], "Address 1 message type: PRIVATE");
    EXPECT_EQ(la.back(), "Other bytes: none");

    const Outcome missing = run_program({"--show", "NONE.CFG"});
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("NONE.CFG: "), std::string::npos);
}

// The port accesses of a transfer, without their times.
std::vector<std::tuple<bool, uint16_t, uint8_t>> accesses(const platform::RecordingPort& port)
{
    std::vector<std::tuple<bool, uint16_t, uint8_t>> out;
    for (const platform::PortEvent& e : port.events()) out.emplace_back(e.is_write, e.address, e.value);
    return out;
}

// The command and the editor's key drive the pager alike, access for access.
TEST_F(Cli, WriteAndReadGiveTheCableTheSequenceOfF1AndF2)
{
    save_config("GOOD.CFG");
    for (const uint16_t key : {platform::BIOS_F1, platform::BIOS_F2}) {
        std::string error;
        // Each run on a pager that holds GOOD.CFG, so a read has something to take.
        start_pager(sim::Fault::none);
        ASSERT_TRUE(pager_->load_state("GOOD.CFG", error)) << error;
        platform::RecordingPort editor_port(*pager_);
        platform::set_port_backend(&editor_port);
        // Start, the key (a write's result closed by Space), Esc and Y: the whole run.
        if (key == platform::BIOS_F1) {
            type({key, platform::BIOS_SPACE, platform::BIOS_ESC, 0x1559});
        } else {
            type({key, platform::BIOS_ESC, 0x1559});
        }
        EXPECT_TRUE(run());
        const auto by_editor = accesses(editor_port);

        start_pager(sim::Fault::none);
        ASSERT_TRUE(pager_->load_state("GOOD.CFG", error)) << error;
        platform::RecordingPort command_port(*pager_);
        platform::set_port_backend(&command_port);
        ProgramOptions command;
        command.command = find_command(key == platform::BIOS_F1 ? "write" : "read");
        command.values = {key == platform::BIOS_F1 ? "GOOD.CFG" : "OUT.CFG"};
        command.force = true;
        EXPECT_EQ(run_command(command).status, EXIT_DONE);
        EXPECT_GT(by_editor.size(), 1000u);
        const auto by_command = accesses(command_port);
        size_t first = 0;
        while (first < by_editor.size() && first < by_command.size() && by_editor[first] == by_command[first]) ++first;
        EXPECT_EQ(first, by_editor.size()) << "key " << std::hex << key << std::dec << ": the first difference";
        EXPECT_EQ(by_command.size(), by_editor.size()) << "key " << std::hex << key;

    }
}

// A signal in the middle of a write takes the orderly way out: no result
// line, 128 + n, the cable idle and the pager's state kept.
TEST_F(Cli, ASignalEndsACommandInTheOrderlyWay)
{
    save_config("GOOD.CFG");
    // In real time a write lasts seconds: long enough to be stopped.
    const Outcome r = run_program({"--sim", "pager.bin", "--write", "GOOD.CFG"}, -1, false, 300);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file_bytes("pager.bin").size(), 370u) << "the state is saved on the way out";
}

// A write cut short by a signal is on record: the log line says so with
// the addresses being written, the progress line is taken off the terminal,
// and standard error says the pager must be written again.
TEST_F(Cli, AnInterruptedWriteIsLoggedAndSaidAfterTheProgressLine)
{
    save_config("GOOD.CFG");
    for (const auto& [signo, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}}) {
        std::filesystem::remove("cut.csv");
        // In real time the decoder reset takes about half a second and the
        // EEPROM write two more: 1.2 s lands in the EEPROM write.
        const Outcome r =
            run_program({"--sim", "pager.bin", "--log", "cut.csv", "--write", "GOOD.CFG"}, -1, true, 1200,
                        Output::pipe, signo);
        EXPECT_EQ(r.status, 128 + signo) << r.err;
        EXPECT_EQ(r.out, "") << name;
        const auto log = lines_of(file_bytes("cut.csv"));
        ASSERT_EQ(log.size(), 2u) << name << "\n" << r.err;
        // The reason holds a comma, so the log quotes it.
        const std::string during = std::string(",write,interrupted,\"") + name + " during the EEPROM write, group ";
        EXPECT_NE(log[1].find(during), std::string::npos) << log[1];
        EXPECT_NE(log[1].find(" of 32\",NORMAL,2004000,1,2004008,1,2004016,1,2004024,1"), std::string::npos) << log[1];

        // The last thing drawn on the terminal clears the progress line; the words come after it.
        const std::string cleared = "\r\033[K";
        const size_t last_clear = r.err.rfind(cleared);
        ASSERT_NE(last_clear, std::string::npos) << r.err;
        const std::string after = r.err.substr(last_clear + cleared.size());
        const std::string said = "torvexa-prog: the write was cut short (" + std::string(name) + " during the EEPROM write, group ";
        EXPECT_EQ(after.substr(0, said.size()), said) << after;
        EXPECT_NE(after.find("the pager is partly written and must be written again"), std::string::npos) << after;
        EXPECT_EQ(after.find("EEPROM write  "), std::string::npos) << "no progress after the clear: " << after;
    }
}

// Esc and Y end the editor with 0, or with 5 when its files could not be
// written (here the virtual pager's state at exit, on a full disk).
TEST_F(Cli, TheEditorEndsInFiveWhenItsFilesCouldNotBeWritten)
{
    EXPECT_EQ(run_editor_and_exit({"--sim", "pager.bin", "--fast"}, -1), 0);
    EXPECT_EQ(file_bytes("pager.bin").size(), 370u);
    std::filesystem::remove("pager.bin");
    EXPECT_EQ(run_editor_and_exit({"--sim", "pager.bin", "--fast"}, 0), 5);
    EXPECT_FALSE(std::filesystem::exists("pager.bin"));
}

// One line redrawn in place on a terminal, cleared at the end; nothing on a
// pipe or with -q, so a script's stderr holds only what it must read.
TEST_F(Cli, ProgressIsDrawnOnATerminalOnly)
{
    save_config("GOOD.CFG");
    struct Case {
        std::vector<std::string> command;
        bool terminal;
        const char* drawn;   // the first progress line, nullptr for none
    };
    const Case cases[] = {
        {{"--write", "GOOD.CFG"}, true, "\rsim:pager.bin: EEPROM write   0%\033[K"},
        {{"--read", "OUT.CFG", "--force"}, true, "\rsim:pager.bin: read   0%\033[K"},
        {{"--write", "GOOD.CFG", "-q"}, true, nullptr},
        {{"--write", "GOOD.CFG"}, false, nullptr},
    };
    for (const Case& c : cases) {
        const Outcome r = run_program(with(sim(), c.command), -1, c.terminal);
        const std::string what = ::testing::PrintToString(c.command) + (c.terminal ? " on a terminal" : "");
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(r.out, c.command[0] == "--write" ? "ok 2004000\n" : "ok\n") << what;
        if (c.drawn == nullptr) {
            EXPECT_EQ(r.err, "") << what;
        } else {
            EXPECT_EQ(r.err.substr(0, std::strlen(c.drawn)), c.drawn) << what;
            const std::string cleared = "\r\033[K";
            ASSERT_GE(r.err.size(), cleared.size()) << what;
            EXPECT_EQ(r.err.substr(r.err.size() - cleared.size()), cleared) << what << ": the line is cleared";
        }
    }
}

TEST_F(Cli, UsageAndStartErrorsStopBeforeTheCable)
{
    save_config("GOOD.CFG");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        bool usage;   // a usage error: the hint follows
    };
    const Case cases[] = {
        {{"--write", "GOOD.CFG", "--read", "OUT.CFG"}, 2, "--write and --read: one of them per run", true},
        {{"--show", "GOOD.CFG", "--verify", "GOOD.CFG"}, 2, "--show and --verify: one of them per run", true},
        {{"--force", "--write", "GOOD.CFG"}, 2, "--force goes with --read", true},
        {{"--correct-drops", "--read", "OUT.CFG"}, 2, "--correct-drops goes with --write, --verify or --batch", true},
        {{"-q"}, 2, "-q goes with a command", true},
        {{"--bogus"}, 2, "unknown option --bogus", true},
        {{"--sim", "pager.bin", "--sim-fault", "bogus"}, 2, "unknown fault bogus", true},
        {{"--log", "", "--write", "GOOD.CFG"}, 2, "option --log needs a value", true},
        {{"--log", "a.csv", "--log", "b.csv", "--write", "GOOD.CFG"}, 2, "option --log given twice", true},
        {{"--write", "GOOD.CFG", "EXTRA"}, 2, "a command takes no further argument: EXTRA", true},
        {{"A.CFG", "B.CFG"}, 2, "one FILE argument at most", true},
        {{"5001", "foo"}, 2, "5001 takes no further argument: foo", true},
        {{"--log", "a.csv", "5001"}, 2, "5001 takes no option but the cable's (--port, --sim and its settings): --log", true},
        {{"5001", "--trace", "t.vcd"}, 2, "5001 takes no option but the cable's (--port, --sim and its settings): --trace", true},
        // Not usage errors: the files named, and no hint.
        {{"--log", "gone/batch.csv", "--write", "GOOD.CFG"}, 2, "gone/batch.csv: ", false},
        {{"--sim", "gone/pager.bin", "--write", "GOOD.CFG"}, 2, "gone/pager.bin: folder gone does not exist", false},
        {{"NONE.CFG"}, 4, "NONE.CFG: ", false},
    };
    const std::string hint = "Try 'torvexa-prog --help'.";
    for (const Case& c : cases) {
        const Outcome r = run_program(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << what;
        const auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty()) << what;
        EXPECT_EQ(lines[0].rfind("torvexa-prog: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(lines[0].find(c.err), std::string::npos) << what << ": " << r.err;
        // A usage error is the problem and the way to the help, not the whole help.
        if (c.usage) {
            EXPECT_EQ(lines.size(), 2u) << what << ": " << r.err;
            EXPECT_EQ(lines.back(), hint) << what;
        } else {
            EXPECT_EQ(lines.size(), 1u) << what << ": " << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("pager.bin"));
    EXPECT_FALSE(std::filesystem::exists("OUT.CFG"));
    EXPECT_FALSE(std::filesystem::exists("a.csv"));
    EXPECT_FALSE(std::filesystem::exists("t.vcd"));
    // The cable choice may stand beside 5001, which ends before opening it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--sim", "gone/pager.bin", "--fast", "5001"}, {"5001", "--port", "/dev/nothing"}}) {
        const Outcome r = run_program(args);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << "\n" << r.err;
        EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
    }

    for (const char* help : {"-h", "--help"}) {
        const Outcome r = run_program({help});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Exit status: 0 done"), std::string::npos) << help;
    }
    const Outcome v = run_program({"-V"});
    EXPECT_EQ(v.status, 0);
    // As GNU tools: the version, then one line of copyright and licence.
    const auto version = lines_of(v.out);
    ASSERT_EQ(version.size(), 2u) << v.out;
    EXPECT_EQ(version[0], std::string("torvexa-prog ") + TVX_VERSION);
    EXPECT_EQ(version[1].rfind("Copyright (C) ", 0), 0u) << version[1];
    EXPECT_NE(version[1].find("GPL"), std::string::npos) << version[1];
}

// Without --port, --sim and /dev/parport0 a command that needs the cable
// says there is none, before it looks at any file; --show needs none.
TEST_F(Cli, NoCableIsAUsageErrorNamingTheWaysToGiveOne)
{
    if (std::filesystem::exists("/dev/parport0")) GTEST_SKIP() << "this machine has /dev/parport0";
    save_config("GOOD.CFG");
    const std::string said =
        "torvexa-prog: no cable: no parallel port found (use --port DEVICE, or --sim FILE to try without a pager)\n";
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"--write", "GOOD.CFG"}, {"--write", "NONE.CFG"}, {"--read", "OUT.CFG"}, {"--verify", "GOOD.CFG"}}) {
        const Outcome r = run_program(command);
        const std::string what = ::testing::PrintToString(command);
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, said) << what;
    }
    EXPECT_FALSE(std::filesystem::exists("OUT.CFG"));
    EXPECT_EQ(run_program({"--show", "GOOD.CFG"}).status, 0);
}

// A result that did not reach standard output is no success: a full disk
// says so and ends in 5; a reader that went away ends quietly in 141, as a
// shell expects of a closed pipe.
TEST_F(Cli, AResultThatDidNotReachStandardOutputIsNoSuccess)
{
    save_config("GOOD.CFG");
    struct Case {
        std::vector<std::string> args;
        Output output;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {with(sim(), {"--write", "GOOD.CFG"}), Output::full_device, 5,
         "torvexa-prog: standard output: No space left on device\n"},
        {{"--show", "GOOD.CFG"}, Output::full_device, 5, "torvexa-prog: standard output: No space left on device\n"},
        {{"--help"}, Output::full_device, 5, "torvexa-prog: standard output: No space left on device\n"},
        {{"-V"}, Output::full_device, 5, "torvexa-prog: standard output: No space left on device\n"},
        {with(sim(), {"--write", "GOOD.CFG"}), Output::closed_pipe, 141, ""},
        {{"--show", "GOOD.CFG"}, Output::closed_pipe, 141, ""},
        {{"--help"}, Output::closed_pipe, 141, ""},
        // A failure stays what it was: the status says more than the lost line.
        {with(sim("no-eeprom"), {"--write", "GOOD.CFG"}), Output::closed_pipe, 1, ""},
        {{"--show", "NONE.CFG"}, Output::full_device, 4, "NONE.CFG: "},
    };
    for (const Case& c : cases) {
        const Outcome r = run_program(c.args, -1, false, -1, c.output);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        if (c.err.empty() || c.err.back() != '\n') {
            EXPECT_EQ(r.err.find("standard output"), std::string::npos) << what << ": " << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << what;
        }
    }
    EXPECT_EQ(file_bytes("pager.bin").size(), 370u) << "the pager was written all the same";
}

// The percentage counts against the waits of the whole sequence, which a
// dry run against no cable knows before the transfer: the same count as a
// pager that answers, or one that does not.
TEST_F(Cli, TheProgressTotalIsWhatTheTransferWaits)
{
    encode_for_write();
    for (const sim::Fault fault : {sim::Fault::none, sim::Fault::no_eeprom}) {
        start_pager(fault);
        encode_for_write();
        for (const uint8_t with_write : {uint8_t{1}, uint8_t{0}}) {
            std::memset(buffers.databufin.data(), 0x5A, sizeof buffers.databufin);
            const uint64_t total = count_transfer_ticks(with_write);
            EXPECT_EQ(buffers.databufin[0], 0x5A) << "the read buffers are kept";
            EXPECT_EQ(&platform::port_backend(), pager_.get());
            const uint64_t start = clock_.now();
            if (with_write) {
                write_pager();
            } else {
                read_pager();
            }
            EXPECT_EQ(clock_.now() - start, total) << "write " << int{with_write};
            EXPECT_GT(total, 0u);
        }
    }

    struct Case {
        uint8_t phase;
        uint64_t waited, total;
        const char* line;
    };
    const Case cases[] = {
        {PHASE_EEPROM, 0, 1000, "none: EEPROM write   0%"},
        {PHASE_ARRAYS, 505, 1000, "none: decoder arrays  50%"},
        {PHASE_VERIFY, 999, 1000, "none: verify  99%"},
        {PHASE_READ, 1200, 1000, "none: read  99%"},   // a real clock runs past the waits' sum
    };
    for (const Case& c : cases) {
        char line[64];
        format_progress(line, sizeof line, c.phase, progress_percent(c.waited, c.total));
        EXPECT_STREQ(line, c.line);
    }
}

}  // namespace
}  // namespace tvx::test
