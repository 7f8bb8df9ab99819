// What the renderer and the terminal key source decide: the characters and
// colours a cell becomes and the BIOS code a terminal key becomes, as plain
// functions first, then for real on a pseudo-terminal.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/shutdown.h"

// After our headers: curses defines KEY_* macros of its own.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace tvx::platform {
namespace {

// Checks the terminal layer from the inside out. Pure functions come first: code page 437 bytes to
// Unicode or ASCII, attribute bytes to curses styles, curses keys to BIOS codes, and window size
// to visible rows. The pty tests then fork a child that owns a pseudo-terminal and runs the real
// renderer and key source. Control goes back and forth: the child reports 16-bit codes on a pipe,
// and the test waits for a report or for screen text before it types, resizes, signals or hangs
// up. Without those waits the outcome would depend on which process runs first.
TEST(Cp437ToUnicode, FrameSuitsAndAscii)
{
    struct Case {
        uint8_t ch;
        char32_t want;
    };
    const Case cases[] = {
        {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'},
        {0xCC, U'╠'}, {0xB9, U'╣'}, {0xC7, U'╟'}, {0xC4, U'─'}, {0xB6, U'╢'}, {0x05, U'♣'},
        {0x06, U'♠'}, {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x07, U'•'}, {0x1F, U'▼'},
        {0x7F, U'⌂'}, {0xB0, U'░'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFF, U'\u00A0'},
    };
    // The cast to int makes a failure print the byte as a number; a uint8_t would go to the stream
    // as a character.
    for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.ch), c.want) << std::hex << int(c.ch);
    // 0x7F stays out of the loop because it does not map to itself: the table above wants the
    // house glyph for it.
    for (int ch = 0x20; ch <= 0x7E; ++ch) EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(ch)), char32_t(ch));
}

TEST(Cp437ToUnicode, EveryByteIsAVisibleCharacterOfItsOwn)
{
    std::set<char32_t> seen;
    // Starts at 1 because byte 0 becomes a space, as 0x20 does, and would fail the uniqueness
    // check. The counter is an int, since a uint8_t would wrap from 0xFF to 0 and never end the
    // loop.
    for (int ch = 1; ch <= 0xFF; ++ch) {
        const char32_t u = cp437_to_unicode(static_cast<uint8_t>(ch));
        // Rejects both control ranges and DEL: 0x00-0x1F and 0x7F-0x9F. Any of these sent to a
        // terminal would act on it or show nothing.
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F)) << "control character for " << ch;
        EXPECT_TRUE(seen.insert(u).second) << "glyph of " << ch << " used twice";
    }
}

// The C library's own code page 437 converter is an independent reference
// for the upper half (its lower half is control characters, not glyphs).
TEST(Cp437ToUnicode, UpperHalfAgreesWithTheCLibrary)
{
    // Naming the byte order keeps iconv from putting a byte order mark in front, so one input byte
    // gives exactly four output bytes.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter installed";
    for (int ch = 0x80; ch <= 0xFF; ++ch) {
        char in[1] = {static_cast<char>(ch)};
        unsigned char out[4] = {};
        // iconv moves both pointers and counts both sizes down, so all four are set up afresh for
        // each byte.
        char* inp = in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inleft = 1;
        size_t outleft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<size_t>(-1)) << ch;
        // Puts the little-endian bytes together: 0xC9 comes out as 54 25 00 00, which gives
        // 0x2554. The top byte is widened to char32_t first so that its shift by 24 cannot run
        // into the sign bit of an int.
        const char32_t want = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(ch)), want) << std::hex << ch;
    }
    iconv_close(cd);
}

TEST(Cp437ToAscii, LookAlikesForTheFrameAndPlainAsciiAsItself)
{
    struct Case {
        uint8_t ch;
        char want;
    };
    // Corners and junctions all become '+', while the lines keep their direction: '=' and '-'
    // across, '|' down. Accented letters fall back to their base letter, so 0x82 gives 'e'.
    const Case cases[] = {
        {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xCC, '+'}, {0xB9, '+'}, {0xC7, '+'},
        {0xB6, '+'}, {0xCD, '='}, {0xBA, '|'}, {0xC4, '-'}, {0xB3, '|'}, {0x00, ' '}, {0xFF, ' '},
        {0x82, 'e'}, {0x80, 'C'}, {0xA4, 'n'}, {0xDB, '#'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_ascii(c.ch), c.want) << std::hex << int(c.ch);
    for (int ch = 0x20; ch <= 0x7E; ++ch) EXPECT_EQ(cp437_to_ascii(static_cast<uint8_t>(ch)), char(ch));
    // Covers all 256 bytes, since any of them can stand in a cell and each must fill one column
    // without acting as a control. Where char is signed, a result above 0x7F is negative and fails
    // the lower bound.
    for (int ch = 0; ch <= 0xFF; ++ch) {
        const char a = cp437_to_ascii(static_cast<uint8_t>(ch));
        EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << "not printable ASCII for " << ch;
    }
    // The suits of the banner must stay visible.
    EXPECT_NE(cp437_to_ascii(0x05), ' ');
    EXPECT_NE(cp437_to_ascii(0x06), ' ');
}

TEST(CodesetIsUtf8, NamesOfUtf8)
{
    // Letter case and the hyphen must not matter, as systems spell the name differently.
    EXPECT_TRUE(codeset_is_utf8("UTF-8"));
    EXPECT_TRUE(codeset_is_utf8("utf-8"));
    EXPECT_TRUE(codeset_is_utf8("UTF8"));
    // The name glibc gives for plain ASCII, the codeset of the default C locale.
    EXPECT_FALSE(codeset_is_utf8("ANSI_X3.4-1968"));
    EXPECT_FALSE(codeset_is_utf8("ISO-8859-1"));
    EXPECT_FALSE(codeset_is_utf8(""));
    // A null name is allowed and counts as not UTF-8, the same as an empty one.
    EXPECT_FALSE(codeset_is_utf8(nullptr));
}

// The low four bits of an attribute are the foreground, the high four the background. PC colours
// have blue in bit 0 and red in bit 2, curses the reverse, so 1 and 4 trade places, as do 3 and 6.
// For 0x4E on 16 colours, foreground 0xE is 8 + 6 and becomes COLOR_YELLOW + 8, and background 4
// becomes COLOR_RED. With 8 colours a bright foreground turns into bold and a bright background
// loses its brightness, as the two 0x98 cases show.
TEST(StyleOfAttr, TheProgramsColoursOnEveryKindOfTerminal)
{
    struct Case {
        uint8_t attr;
        int colours;
        CellStyle want;
    };
    // The default style, with no colour and no bold, is what a terminal without colours must get
    // even for a bright attribute.
    const CellStyle plain{};
    const Case cases[] = {
        {0x02, 16, {true, COLOR_GREEN, COLOR_BLACK, false}},
        {0x03, 16, {true, COLOR_CYAN, COLOR_BLACK, false}},
        {0x07, 16, {true, COLOR_WHITE, COLOR_BLACK, false}},
        {0x0E, 16, {true, COLOR_YELLOW + 8, COLOR_BLACK, false}},
        {0x0C, 16, {true, COLOR_RED + 8, COLOR_BLACK, false}},
        {0x0E, 256, {true, COLOR_YELLOW + 8, COLOR_BLACK, false}},
        {0x02, 8, {true, COLOR_GREEN, COLOR_BLACK, false}},
        {0x03, 8, {true, COLOR_CYAN, COLOR_BLACK, false}},
        {0x07, 8, {true, COLOR_WHITE, COLOR_BLACK, false}},
        {0x0E, 8, {true, COLOR_YELLOW, COLOR_BLACK, true}},
        {0x0C, 8, {true, COLOR_RED, COLOR_BLACK, true}},
        {0x0C, 0, plain},
        {0x07, 0, plain},
        {0x1F, 16, {true, COLOR_WHITE + 8, COLOR_BLUE, false}},
        {0x4E, 16, {true, COLOR_YELLOW + 8, COLOR_RED, false}},
        {0x61, 16, {true, COLOR_BLUE, COLOR_YELLOW, false}},
        {0x35, 16, {true, COLOR_MAGENTA, COLOR_CYAN, false}},
        {0x98, 16, {true, COLOR_BLACK + 8, COLOR_BLUE + 8, false}},
        {0x98, 8, {true, COLOR_BLACK, COLOR_BLUE, true}},
    };
    for (const Case& c : cases) {
        const CellStyle got = style_of_attr(c.attr, c.colours);
        EXPECT_EQ(got, c.want) << std::hex << int(c.attr) << " on " << std::dec << c.colours << " colours: got fg "
                               << got.fg << " bg " << got.bg << " bold " << got.bold;
    }
}

TEST(StyleOfAttr, SixteenColoursTellEveryAttributeApart)
{
    // Holds the foreground and background pairs seen so far. There are 16 x 16 = 256 pairs for 256
    // attributes, so with no repeat every pair is used exactly once.
    std::set<std::pair<short, short>> seen;
    for (int attr = 0; attr <= 0xFF; ++attr) {
        const CellStyle s16 = style_of_attr(static_cast<uint8_t>(attr), 16);
        EXPECT_TRUE(s16.coloured);
        EXPECT_FALSE(s16.bold);
        EXPECT_TRUE(s16.fg >= 0 && s16.fg < 16 && s16.bg >= 0 && s16.bg < 16) << attr;
        EXPECT_TRUE(seen.insert({s16.fg, s16.bg}).second) << "attribute " << attr << " looks like another";
        const CellStyle s8 = style_of_attr(static_cast<uint8_t>(attr), 8);
        EXPECT_TRUE(s8.fg >= 0 && s8.fg < 8 && s8.bg >= 0 && s8.bg < 8) << attr;
        // Going down to 8 colours must keep the hue and lose only the brightness: 0x0E is 11 on 16
        // colours and 11 & 7 = 3, COLOR_YELLOW, on 8.
        EXPECT_EQ(s8.fg, s16.fg & 7) << attr;
        // Bold follows bit 3 of the attribute, the foreground's bright bit, and not the
        // background's bit 7.
        EXPECT_EQ(s8.bold, (attr & 0x08) != 0) << attr;
    }
}

// A BIOS code has the scan code in the high byte and the character in the low byte: 'y' is 0x1579,
// scan code 0x15 and character 0x79. Keys without a character have a low byte of 0, and a code of
// 0 as a whole means the key is to be ignored.
TEST(BiosCodeOfCursesKey, TerminalKeysBecomePcKeys)
{
    struct Case {
        const char* name;
        int key;
        uint16_t code;
    };
    // Terminals differ in what they send for one key, so several inputs share a code:
    // KEY_BACKSPACE, 127 and 8 are all Backspace, and CR, LF and the keypad's Enter are all
    // 0x1C0D. Keys the program has no use for, such as F11, a resize or a lone UTF-8 byte, must
    // give 0.
    const Case cases[] = {
        {"F1", KEY_F(1), 0x3B00},         {"F2", KEY_F(2), 0x3C00},       {"F4", KEY_F(4), 0x3E00},
        {"F10", KEY_F(10), 0x4400},       {"Up", KEY_UP, 0x4800},         {"Down", KEY_DOWN, 0x5000},
        {"Left", KEY_LEFT, 0x4B00},       {"Right", KEY_RIGHT, 0x4D00},   {"PgUp", KEY_PPAGE, 0x4900},
        {"PgDn", KEY_NPAGE, 0x5100},      {"Home", KEY_HOME, 0x4700},     {"End", KEY_END, 0x4F00},
        {"Insert", KEY_IC, 0x5200},       {"Delete", KEY_DC, 0x5300},     {"keypad Home", KEY_A1, 0x4700},
        {"keypad PgUp", KEY_A3, 0x4900},  {"keypad End", KEY_C1, 0x4F00}, {"keypad PgDn", KEY_C3, 0x5100},
        {"Backspace", KEY_BACKSPACE, 0x0E08}, {"DEL byte", 127, 0x0E08},  {"BS byte", 8, 0x0E08},
        {"CR", '\r', 0x1C0D},             {"LF", '\n', 0x1C0D},           {"keypad Enter", KEY_ENTER, 0x1C0D},
        {"Esc", 27, 0x011B},              {"Tab", '\t', 0x0F09},          {"Shift+Tab", KEY_BTAB, 0x0F00},
        {"y", 'y', 0x1579},               {"Y", 'Y', 0x1559},             {"Space", ' ', 0x3920},
        {"1", '1', 0x0231},               {"Ctrl+A", 1, 0x1E01},          {"Ctrl+C", 3, 0x2E03},
        {"Ctrl+D", 4, 0x2004},            {"Ctrl+Z", 26, 0x2C1A},         {"Ctrl+Backslash", 0x1C, 0x2B1C},
        {"F11", KEY_F(11), 0},            {"F12", KEY_F(12), 0},          {"resize", KEY_RESIZE, 0},
        {"mouse", KEY_MOUSE, 0},          {"NUL", 0, 0},                  {"UTF-8 byte", 0xC3, 0},
        {"Shift+Left", KEY_SLEFT, 0},     {"keypad 5", KEY_B2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(bios_code_of_curses_key(c.key), c.code) << c.name;
    // Holds the curses route to the same codes as ascii_key_code, so a key means the same
    // whichever function produced it.
    for (int ch = 0x20; ch <= 0x7E; ++ch)
        EXPECT_EQ(bios_code_of_curses_key(ch), ascii_key_code(static_cast<char>(ch))) << ch;
    // Stops at 10 because F11 and F12 must give 0, as the table above requires.
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(bios_code_of_curses_key(KEY_F(n)), function_key_code(n)) << n;
}

// --- The renderer and the key source on a real pseudo-terminal -------------
//
// The child process runs the renderer on the pty; the test plays the user's
// terminal on the master side and hears back from the child on a pipe.

class PtyChild {
public:
    // Runs `body(report_fd)` in a child whose terminal is a fresh pty of the
    // given size and type (nullptr: TERM unset); the child exits with what
    // `body` returns.
    PtyChild(unsigned short cols, unsigned short rows, const std::function<int(int)>& body,
             const char* term = "xterm-256color")
    {
        // The pipe must exist before the fork so that both processes inherit it. If it cannot be
        // made, pid_ stays -1 and started() is false.
        int fds[2];
        if (pipe(fds) != 0) return;
        // winsize takes rows before columns, the opposite of this constructor's parameters.
        winsize ws{rows, cols, 0, 0};
        // forkpty gives the child the slave side as its controlling terminal and as stdin, stdout
        // and stderr; the parent keeps the master. A failure leaves -1 in pid_, which started()
        // reports.
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            close(fds[0]);
            if (term != nullptr) {
                setenv("TERM", term, 1);
            } else {
                unsetenv("TERM");
            }
            setenv("LC_ALL", "C.UTF-8", 1);
            // The child must never return into the test runner. _exit also skips the exit handlers
            // and buffered output it inherited from the parent.
            _exit(body(fds[1]));
        }
        // The parent gives up its copy of the write end. Otherwise the pipe would never reach end
        // of file when the child ends, and exit_status() would wait out its last poll.
        close(fds[1]);
        report_ = fds[0];
    }
    ~PtyChild()
    {
        if (master_ >= 0) close(master_);
        if (report_ >= 0) close(report_);
        // Ends a child that a failed check left running. SIGKILL cannot be caught, so the blocking
        // waitpid returns and no zombie is left. A reaped child is skipped, since its process id
        // may already belong to another process.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would close the same descriptors and reap the same child a second time.
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    bool started() const { return pid_ > 0 && report_ >= 0; }
    // ASSERT_EQ returns only from this function, so after a failed write the calling test is
    // marked as failed but carries on.
    void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void resize(unsigned short cols, unsigned short rows)
    {
        winsize ws{rows, cols, 0, 0};
        // Setting a new size on the master makes the kernel send SIGWINCH to the terminal's
        // foreground process group, as a real window resize does.
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    void hang_up()
    {
        // Closing the last master descriptor is the hang-up: the kernel sends SIGHUP to the
        // session leader and input on the slave ends. The -1 keeps the destructor from closing it
        // twice and makes wait_for poll the pipe alone.
        close(master_);
        master_ = -1;
    }

    // Reads terminal output and reports until `done` or five seconds pass.
    bool wait_for(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before the deadline and before any reading, so one that already
        // holds succeeds at once.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd fds[2] = {{report_, POLLIN, 0}, {master_, POLLIN, 0}};
            // The 50 ms limit gets conditions that no descriptor announces, such as the child's
            // end or an emptied input queue, checked again. A timeout and an interrupted poll both
            // just go round the loop.
            if (poll(fds, master_ >= 0 ? 2 : 1, 50) <= 0) continue;
            char buf[4096];
            if ((fds[0].revents & POLLIN) != 0) {
                const ssize_t n = read(report_, buf, sizeof buf);
                if (n > 0) reports_.append(buf, static_cast<size_t>(n));
            }
            // The screen output is read even when only reports are awaited; a full pty buffer
            // would block the child in the middle of a write. Once the child's side is closed the
            // read fails, and nothing is appended.
            if (master_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) output_.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
    bool wait_for_output(const std::string& text)
    {
        // Searches everything since the child started, so text from an earlier screen also
        // satisfies it.
        return wait_for([&] { return output_.find(text) != std::string::npos; });
    }
    bool wait_for_reports(size_t bytes)
    {
        // Counts bytes, not codes: each report_code() adds two.
        return wait_for([&] { return reports_.size() >= bytes; });
    }
    // Waits until the child has read everything typed so far.
    bool wait_until_typing_read()
    {
        // The slave is opened because its input queue holds what was typed but not yet read.
        // O_NOCTTY keeps it from becoming the test's own controlling terminal.
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        const bool read_all = wait_for([&] {
            int pending = 1;
            return ioctl(slave, FIONREAD, &pending) == 0 && pending == 0;
        });
        // A slave descriptor left open here would keep the pty alive after the child has ended.
        close(slave);
        return read_all;
    }
    // The child's exit status, or -1 when it did not end within five seconds.
    int exit_status()
    {
        int status = 0;
        const bool ended = wait_for([&] {
            // WNOHANG lets wait_for go on draining the pty meanwhile; a child blocked on writing
            // its last output could not end if this call blocked.
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            return r == pid_;
        });
        if (!ended) return -1;
        reaped_ = true;
        // What the child reported just before it ended is still in the pipe.
        char buf[4096];
        pollfd pfd{report_, POLLIN, 0};
        // Runs until read returns 0 at end of file. The one-second limit covers a pipe that some
        // other process still holds open.
        for (ssize_t n = 1; n > 0 && poll(&pfd, 1, 1000) > 0;) {
            n = read(report_, buf, sizeof buf);
            if (n > 0) reports_.append(buf, static_cast<size_t>(n));
        }
        // Adding 1000 keeps death by a signal apart from an ordinary status, which is at most 255:
        // killed by SIGINT gives 1002, while an orderly exit after it gives 130.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    std::vector<uint16_t> codes() const
    {
        std::vector<uint16_t> out;
        // Joins byte pairs low byte first, as report_code() writes them: 0x79, 0x15 becomes
        // 0x1579. A lone last byte is left out. The casts to uint8_t stop a byte above 0x7F from
        // extending its sign over the other half.
        for (size_t i = 0; i + 1 < reports_.size(); i += 2)
            out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(reports_[i]) | static_cast<uint8_t>(reports_[i + 1]) << 8));
        return out;
    }
    // Returns a reference, so a caller that keeps it also sees output that arrives later.
    const std::string& output() const { return output_; }
    const std::string& reports() const { return reports_; }
    pid_t pid() const { return pid_; }
    // The pty's line settings as the program left them.
    bool terminal_is_sane()
    {
        termios tio{};
        if (tcgetattr(master_, &tio) != 0) return false;
        // A program reading single keys turns these flags off, so all three being on again means
        // line editing, echo and signal keys work for the shell. On Linux the master reports the
        // settings of the slave.
        return (tio.c_lflag & ICANON) != 0 && (tio.c_lflag & ECHO) != 0 && (tio.c_lflag & ISIG) != 0;
    }

private:
    pid_t pid_ = -1;
    // -1 while there is no pty, and again after hang_up().
    int master_ = -1;
    int report_ = -1;
    bool reaped_ = false;
    // This and reports_ are only ever appended to, so offsets and code indexes count from the
    // child's start.
    std::string output_;
    std::string reports_;
};

void report_code(int fd, uint16_t code)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
    // Two bytes go into a pipe in one piece, so a code is never split by another report. If the
    // write fails, the child ends with status 90, which no test expects.
    if (write(fd, bytes, 2) != 2) _exit(90);
}

// The child of the key and shutdown tests: a terminal whose one shutdown
// step restores it and reports 0x5353. It reports 0 once ready, then each of
// the next `count` keys it reads (0xFFFF for none), and returns 0.
int report_keys_until_shutdown(int report, int count)
{
    CellBuffer buffer;
    TerminalUI ui(buffer);
    TerminalKeys keys(ui);
    // The fork also copies any steps registered in the parent; clearing them leaves the step below
    // as the only one that can report.
    clear_shutdown_steps();
    add_shutdown_step([&ui, report] {
        // Restores first, so once the test sees 0x5353 the terminal is already back to normal.
        ui.restore();
        report_code(report, 0x5353);
    });
    // Sent only after the terminal is taken and the step registered, so a test that waits for it
    // can send a signal or hang up without arriving too early.
    report_code(report, 0);
    for (int i = 0; i < count; ++i) report_code(report, keys.next_key(true).value_or(0xFFFF));
    // The ordinary end restores the terminal directly and does not run the step, so 0x5353 in the
    // reports proves that a shutdown took place.
    ui.restore();
    return 0;
}

TEST(TerminalOnAPty, PaintsTheBufferInUnicodeAndColour)
{
    PtyChild child(80, 25, [](int report) {
        CellBuffer buffer;
        TerminalUI ui(buffer);
        // The corner and the line are put side by side because the test looks for their two
        // Unicode characters in direct succession.
        buffer.put(0xC9);
        buffer.put(0xCD);
        buffer.set_attr(0x0C);
        buffer.go_to(33, 2);
        buffer.write("WELCOME \x05 PAGER");
        buffer.go_to(10, 12);
        ui.flush();
        // Reported after the flush, so the test begins looking for text when the painting has been
        // done.
        report_code(report, 1);
        TerminalKeys keys(ui);
        keys.next_key(true);  // stay until the test has seen the screen
        // Restoring twice is harmless, and the terminal can be taken again.
        ui.restore();
        ui.restore();
        // A flush after the restore is part of the check too: it must not crash or stop the second
        // terminal from opening.
        ui.flush();
        TerminalUI again(buffer);
        again.restore();
        return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for_reports(2));
    ASSERT_TRUE(child.wait_for_output("PAGER")) << child.output();
    const std::string& out = child.output();
    EXPECT_NE(out.find("\u2554\u2550"), std::string::npos) << "frame corner and line";
    EXPECT_NE(out.find("WELCOME \u2663 PAGER"), std::string::npos) << "club in the banner";
    // Attribute 0x0C is bright red, curses colour 9, which xterm-256color writes as 90 + (9 - 8) =
    // 91.
    const size_t red = out.find("\x1b[91m");
    ASSERT_NE(red, std::string::npos) << "bright red foreground";
    EXPECT_LT(red, out.find("WELCOME"));
    child.type("q");
    // Only output past this point counts, so leaving the alternate screen must come after the key
    // and not during start-up.
    const size_t typed_at = child.output().size();
    EXPECT_TRUE(child.wait_for([&] { return child.output().find("\x1b[?1049l", typed_at) != std::string::npos; }))
        << "back to the normal screen";
    EXPECT_EQ(child.exit_status(), 0);
}

TEST(TerminalOnAPty, KeysArriveAsPcKeyCodes)
{
    // Sequences as xterm sends them with the keypad in application mode.
    struct Case {
        const char* bytes;
        uint16_t code;
    };
    // The last case sends F12 and a two-byte UTF-8 letter before a space. Neither has a code, so
    // only the space may be reported; anything extra would shift every later index.
    const Case cases[] = {
        {"\x1bOP", 0x3B00},   {"\x1b[21~", 0x4400}, {"\x1bOA", 0x4800},   {"\x1bOB", 0x5000},
        {"\x1bOD", 0x4B00},   {"\x1bOC", 0x4D00},   {"\x1b[5~", 0x4900},  {"\x1b[6~", 0x5100},
        {"\x1bOH", 0x4700},   {"\x1bOF", 0x4F00},   {"\x1b[2~", 0x5200},  {"\x1b[3~", 0x5300},
        {"\x7f", 0x0E08},     {"\r", 0x1C0D},       {"\t", 0x0F09},       {"y", 0x1579},
        {"Y", 0x1559},        {"\x03", 0x2E03},     {"\x1b[Z", 0x0F00},   {"\x1b[24~\xc3\xa9 ", 0x3920},
    };
    constexpr int count = static_cast<int>(std::size(cases));
    PtyChild child(80, 25, [](int report) {
        CellBuffer buffer;
        TerminalUI ui(buffer);
        TerminalKeys keys(ui);
        report_code(report, 0);
        // Three keys more than the table: Esc alone, then Esc and y from one burst.
        for (int i = 0; i < count + 3; ++i) report_code(report, keys.next_key(true).value_or(0xFFFF));
        // A key already typed is seen without waiting, and can be put back.
        std::optional<uint16_t> waiting;
        // next_key(false) returns at once when nothing is there, so the child keeps asking until
        // the 'z' arrives, for five seconds at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!waiting && std::chrono::steady_clock::now() < deadline) waiting = keys.next_key(false);
        report_code(report, waiting.value_or(0xFFFF));
        report_code(report, keys.next_key(false).value_or(0xFFFF));
        keys.unget(0x1E61);
        report_code(report, keys.next_key(false).value_or(0xFFFF));
        return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for_reports(2));
    for (const Case& c : cases) child.type(c.bytes);
    // Esc alone, told from the start of a sequence by the pause after it.
    child.type("\x1b");
    // Waits for the ready code, the table's keys and the lone Esc, which is count + 2 codes.
    // Typing on before that report would put bytes right behind the Esc and take away the pause
    // that marks it.
    ASSERT_TRUE(child.wait_for_reports(2 * (count + 2)));
    child.type("\x1by");
    ASSERT_TRUE(child.wait_for_reports(2 * (count + 4)));
    child.type("z");
    // The total is the ready code, count + 3 keys, the key typed ahead, the empty read and the key
    // put back: count + 7.
    ASSERT_TRUE(child.wait_for_reports(2 * (count + 7)));
    const std::vector<uint16_t> got = child.codes();
    for (int i = 0; i < count; ++i) EXPECT_EQ(got[1 + i], cases[i].code) << "bytes of case " << i;
    EXPECT_EQ(got[1 + count], 0x011B) << "Esc alone";
    EXPECT_EQ(got[2 + count], 0x011B) << "Esc with y right behind it";
    EXPECT_EQ(got[3 + count], 0x1579) << "the y behind Esc";
    EXPECT_EQ(got[4 + count], 0x2C7A) << "typed ahead";
    EXPECT_EQ(got[5 + count], 0xFFFF) << "nothing left";
    EXPECT_EQ(got[6 + count], 0x1E61) << "put back";
    EXPECT_EQ(child.exit_status(), 0);
}

TEST(TerminalOnAPty, ASmallTerminalShowsANoticeDropsKeysAndRepaintsWhenLargeEnough)
{
    PtyChild child(60, 20, [](int report) {
        CellBuffer buffer;
        TerminalUI ui(buffer);
        buffer.go_to(33, 2);
        buffer.write("WELCOME");
        ui.flush();
        TerminalKeys keys(ui);
        report_code(report, 0);
        report_code(report, keys.next_key(true).value_or(0xFFFF));
        return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for_reports(2));
    ASSERT_TRUE(child.wait_for_output("needs 80 x 25 (80 x 24 will do); this is 60 x")) << child.output();
    EXPECT_EQ(child.output().find("WELCOME"), std::string::npos);
    child.type("x");
    // Without this wait the resize could overtake the 'x', which would then be a valid key on a
    // large enough screen.
    ASSERT_TRUE(child.wait_until_typing_read());
    child.resize(100, 30);
    // The child drew its buffer while the window was too small, so this text can only come from a
    // repaint. Waiting for it also makes sure that 'y' is typed at the new size.
    ASSERT_TRUE(child.wait_for_output("WELCOME")) << child.output();
    child.type("y");
    ASSERT_TRUE(child.wait_for_reports(4));
    EXPECT_EQ(child.codes()[1], 0x1579) << "the key typed while too small is dropped";
    EXPECT_EQ(child.exit_status(), 0);
}

// Row 25 holds only the frame's bottom edge, so a terminal of 80 x 24 (where
// most open) shows rows 1-24 without it; one row less is too small.
TEST(ShownScreenRows, TwentyFourRowsShowAllButTheBottomEdge)
{
    struct Case {
        int cols, rows, shown;
    };
    // Width is all or nothing at 80 columns, while height has a middle case of 24 rows. Larger
    // windows still show 25 rows, and 0 stands for too small.
    const Case cases[] = {
        {80, 25, 25}, {132, 50, 25}, {80, 24, 24}, {100, 24, 24}, {80, 23, 0}, {79, 24, 0}, {79, 25, 0}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_screen_rows(c.cols, c.rows), c.shown) << c.cols << " x " << c.rows;
    }
}

TEST(TerminalOnAPty, EightyByTwentyFourShowsRowsOneToTwentyFour)
{
    PtyChild child(80, 24, [](int report) {
        CellBuffer buffer;
        TerminalUI ui(buffer);
        buffer.go_to(1, 1);
        buffer.write("TOPROW");
        buffer.go_to(1, 24);
        buffer.write("LASTSHOWN");
        buffer.go_to(1, 25);
        buffer.write("BOTTOMEDGE");
        buffer.go_to(5, 10);
        ui.flush();
        TerminalKeys keys(ui);
        report_code(report, 0);
        // A resize arrives as a key read: the first after 80 x 25, the second after 80 x 23.
        report_code(report, keys.next_key(true).value_or(0xFFFF));
        // This read makes no report: the window is too small by then, and the Ctrl-C typed at the
        // notice ends the child inside the call.
        report_code(report, keys.next_key(true).value_or(0xFFFF));
        return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for_reports(2));
    ASSERT_TRUE(child.wait_for_output("LASTSHOWN")) << child.output();
    EXPECT_NE(child.output().find("TOPROW"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("BOTTOMEDGE"), std::string::npos) << "row 25 is left out";
    EXPECT_EQ(child.output().find("needs 80 x 25"), std::string::npos) << "no notice at 80 x 24";

    child.resize(80, 25);
    ASSERT_TRUE(child.wait_for_output("BOTTOMEDGE")) << "the whole screen once it fits";
    child.type("x");
    ASSERT_TRUE(child.wait_for_reports(4));
    child.resize(80, 23);
    ASSERT_TRUE(child.wait_for_output("this is 80 x 23")) << child.output();
    child.type("\x03");
    // At full size the same byte is the ordinary key 0x2E03, as KeysArriveAsPcKeyCodes checks.
    // Only on the notice does it end the program, with 128 + 2 = 130.
    EXPECT_EQ(child.exit_status(), 128 + SIGINT) << "Ctrl-C leaves the notice";
}

TEST(TerminalOnAPty, AHangUpEndsTheProgramThroughTheShutdownSteps)
{
    struct Case {
        const char* name;
        bool handlers;  // with the program's signal handlers, or with SIGHUP ignored
    };
    const Case cases[] = {{"hang-up signal", true}, {"end of input alone", false}};
    for (const Case& c : cases) {
        const bool handlers = c.handlers;
        PtyChild child(80, 25, [handlers](int report) {
            if (handlers) {
                install_signal_handlers();
            } else {
                // With the signal ignored, the child can learn of the hang-up only from its input
                // ending, and must still leave with the status of a SIGHUP, 129.
                signal(SIGHUP, SIG_IGN);
            }
            return report_keys_until_shutdown(report, 1);  // the shutdown exits first
        });
        ASSERT_TRUE(child.started()) << c.name;
        ASSERT_TRUE(child.wait_for_reports(2)) << c.name;
        child.hang_up();
        EXPECT_TRUE(child.wait_for_reports(4)) << c.name;
        EXPECT_EQ(child.exit_status(), 128 + SIGHUP) << c.name;
        // Fatal on purpose: the next line reads the second code and needs it to be there.
        ASSERT_EQ(child.codes().size(), 2u) << c.name;
        EXPECT_EQ(child.codes()[1], 0x5353) << c.name << ": shutdown step ran";
    }
}

TEST(TerminalOnAPty, UsualSequencesAreKeysAndUnknownOnesAreDroppedWhole)
{
    // 0: the sequence is no key and must leave nothing behind.
    struct Case {
        const char* bytes;
        uint16_t code;
    };
    // The same key comes in several spellings, for instance Home as ESC [ H, ESC O H and ESC [ 1
    // ~, and all must work whatever TERM says. The last two cases put a letter right behind an
    // unknown sequence: the sequence goes, the letter stays.
    const Case cases[] = {
        {"\x1b[6~", 0x5100},  {"\x1b[5~", 0x4900},  {"\x1b[H", 0x4700},    {"\x1b[F", 0x4F00},
        {"\x1b[1~", 0x4700},  {"\x1b[4~", 0x4F00},  {"\x1b[A", 0x4800},    {"\x1b[D", 0x4B00},
        {"\x1bOB", 0x5000},   {"\x1bOH", 0x4700},   {"\x1b[11~", 0x3B00},  {"\x1b[14~", 0x3E00},
        {"\x1bOP", 0x3B00},   {"\x1bOS", 0x3E00},   {"\x1b[3~", 0x5300},   {"\x1b[Z", 0x0F00},
        {"\x1b[1;5A", 0},     {"\x1b[1;2B", 0},     {"\x1b[24;5~", 0},     {"\x1b[99~", 0},
        {"\x1b[200~", 0},     {"\x1b[?1;2c", 0},    {"\x1b[ q", 0},        {"\x1bOz", 0},
        {"\x1b[57;9u", 0},    {"\x1b[1;5Ay", 0x1579}, {"\x1bOzn", 0x316E},
    };
    for (const char* term : {"vt100", "xterm-256color", "tmux-256color"}) {
        // 1000 is far more keys than are typed, so the child is still waiting when the checks are
        // done and the destructor ends it.
        PtyChild child(80, 25, [](int report) { return report_keys_until_shutdown(report, 1000); }, term);
        ASSERT_TRUE(child.started()) << term;
        ASSERT_TRUE(child.wait_for_reports(2)) << term;
        std::vector<uint16_t> want = {0};
        for (const Case& c : cases) {
            child.type(c.bytes);
            // Unknown sequences add nothing here, so a single byte that leaks out of one shows up
            // as an extra code in the final comparison.
            if (c.code != 0) want.push_back(c.code);
        }
        // Esc alone is still Esc, told apart by the pause after it.
        child.type("\x1b");
        want.push_back(0x011B);
        // The Esc must be reported before 'z' is typed, or the two would arrive together without
        // the pause.
        ASSERT_TRUE(child.wait_for_reports(2 * want.size())) << term;
        child.type("z");
        // The 'z' closes the list: once it is reported, everything typed earlier has been dealt
        // with.
        want.push_back(0x2C7A);
        ASSERT_TRUE(child.wait_for_reports(2 * want.size())) << term;
        EXPECT_EQ(child.codes(), want) << term;
    }
}

TEST(TerminalOnAPty, TerminalsThatCannotShowTheScreenAreRefusedByName)
{
    struct Case {
        const char* term;  // nullptr: unset
        const char* error;
    };
    const Case cases[] = {
        {"dumb", "terminal type dumb cannot place the cursor"},
        {"", "TERM is not set"},
        {nullptr, "TERM is not set"},
        {"no-such-terminal-type", "cannot use terminal type no-such-terminal-type"},
    };
    for (const Case& c : cases) {
        PtyChild child(
            80, 25,
            [](int report) {
                std::string error;
                const auto ui = TerminalUI::open(error);
                // Sends the message itself rather than codes, so the test reads reports() and not
                // codes().
                if (write(report, error.data(), error.size()) != ssize_t(error.size())) return 90;
                // Status 0 means the terminal was refused, as it should be; 1 means it opened
                // after all.
                return ui ? 1 : 0;
            },
            c.term);
        // A std::string must not be built from a null pointer, so the unset case gets a name of
        // its own.
        const std::string name = c.term != nullptr ? c.term : "(unset)";
        ASSERT_TRUE(child.started()) << name;
        // Has to come before the look at reports(), because exit_status() is what collects the
        // child's message from the pipe.
        EXPECT_EQ(child.exit_status(), 0) << name << ": opened";
        EXPECT_NE(child.reports().find(c.error), std::string::npos) << name << ": " << child.reports();
        EXPECT_EQ(child.reports().find('\n'), std::string::npos) << name << ": one line";
        EXPECT_TRUE(child.terminal_is_sane()) << name;
    }
}

TEST(TerminalOnAPty, CtrlCLeavesTheSmallTerminalNoticeInTheOrderlyWay)
{
    struct Size {
        unsigned short cols, rows;
    };
    // Too short, too small both ways, and one column too narrow with rows to spare.
    for (const Size size : {Size{120, 20}, Size{30, 10}, Size{79, 40}}) {
        PtyChild child(size.cols, size.rows, [](int report) { return report_keys_until_shutdown(report, 1000); });
        const std::string name = std::to_string(size.cols) + " x " + std::to_string(size.rows);
        ASSERT_TRUE(child.started()) << name;
        ASSERT_TRUE(child.wait_for_reports(2)) << name;
        EXPECT_TRUE(child.wait_for_output("Ctrl-C")) << name << ": " << child.output();
        EXPECT_NE(child.output().find("needs 80 x 25"), std::string::npos) << name;
        // Esc and 'y' must vanish without a report, and the Ctrl-C behind them must still be
        // noticed, even though all three may be read in one go.
        child.type("\x1b");
        child.type("y");
        child.type("\x03");
        EXPECT_EQ(child.exit_status(), 128 + SIGINT) << name;
        EXPECT_EQ(child.codes(), (std::vector<uint16_t>{0, 0x5353})) << name << ": no key but the way out";
        EXPECT_TRUE(child.terminal_is_sane()) << name;
    }
}

// Every signal that would end the process ends it through the shutdown
// steps, the terminal restored; SIGPIPE and SIGXFSZ are ignored.
TEST(TerminalOnAPty, SignalsEndTheProgramWithTheTerminalRestored)
{
    struct Case {
        const char* name;
        int signo;
        bool ends;
    };
    // SIGRTMIN and SIGRTMAX are worked out at run time by the C library, so the table cannot be
    // constexpr.
    const Case cases[] = {
        {"INT", SIGINT, true},       {"TERM", SIGTERM, true},     {"HUP", SIGHUP, true},
        {"QUIT", SIGQUIT, true},     {"USR1", SIGUSR1, true},     {"USR2", SIGUSR2, true},
        {"ALRM", SIGALRM, true},     {"VTALRM", SIGVTALRM, true}, {"PROF", SIGPROF, true},
        {"IO", SIGIO, true},         {"PWR", SIGPWR, true},       {"STKFLT", SIGSTKFLT, true},
        {"XCPU", SIGXCPU, true},     {"RTMIN", SIGRTMIN, true},   {"RTMIN+3", SIGRTMIN + 3, true},
        {"RTMAX", SIGRTMAX, true},   {"PIPE", SIGPIPE, false},    {"XFSZ", SIGXFSZ, false},
    };
    for (const Case& c : cases) {
        PtyChild child(80, 25, [](int report) {
            // Installed before the ready code is sent, so the signal below cannot reach the child
            // while the default action still applies.
            install_signal_handlers();
            return report_keys_until_shutdown(report, 1);
        });
        ASSERT_TRUE(child.started()) << c.name;
        ASSERT_TRUE(child.wait_for_reports(2)) << c.name;
        ASSERT_EQ(kill(child.pid(), c.signo), 0) << c.name;
        if (c.ends) {
            // SIGTERM, for example, must give 128 + 15 = 143. A child killed by the signal itself
            // would show as 1015 and so fail.
            EXPECT_EQ(child.exit_status(), 128 + c.signo) << c.name;
            EXPECT_EQ(child.codes(), (std::vector<uint16_t>{0, 0x5353})) << c.name << ": shutdown step ran";
        } else {
            // An ignored signal leaves no trace, so a key is typed to prove the child still runs:
            // 'q' comes back as 0x1071, and its count of one key then ends it with status 0.
            child.type("q");
            EXPECT_EQ(child.exit_status(), 0) << c.name;
            EXPECT_EQ(child.codes(), (std::vector<uint16_t>{0, 0x1071})) << c.name << ": still reading keys";
        }
        EXPECT_TRUE(child.terminal_is_sane()) << c.name;
    }
}

}  // namespace
}  // namespace tvx::platform
