// The real terminal behind the console and the keyboard: an ncursesw
// renderer that copies the cell buffer to the screen, and a key source that
// turns terminal input into BIOS key codes. Rendering only reads the buffer;
// the buffer never knows the terminal exists.
//
// The mappings are plain functions so they can be checked without a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace tvx::platform {

// The Unicode character of a code page 437 byte (0x00 shows as a space).
char32_t cp437_to_unicode(uint8_t ch);
// A printable ASCII look-alike of a code page 437 byte, for terminals
// without a UTF-8 locale (frame corners '+', double lines '=' and '|').
char cp437_to_ascii(uint8_t ch);
// Whether a locale's character set name (nl_langinfo(CODESET)) is UTF-8.
bool codeset_is_utf8(const char* codeset);

// How one attribute byte is shown: curses colour numbers and whether bold
// stands in for a bright foreground.
struct CellStyle {
    bool coloured = false;  // false: plain text, the terminal has no colour
    short fg = 0;           // curses colour number
    short bg = 0;
    bool bold = false;
    bool operator==(const CellStyle&) const = default;
};
// The style of attribute `attr` (VGA order: low nibble foreground, high
// nibble background) on a terminal with `colours` colours (0: no colour).
// Bright colours 8-15 are curses colours 8-15 where there are at least 16,
// else the base colour, bold for a foreground.
CellStyle style_of_attr(uint8_t attr, int colours);

// The BIOS code of a curses key (wgetch with keypad on: a byte or a KEY_*
// value); 0 for keys with no PC equivalent, which are dropped.
uint16_t bios_code_of_curses_key(int key);

// The notice shown while the terminal is too small to show the screen.
std::string small_terminal_notice(int cols, int rows);
// The rows of the screen a terminal of `cols` x `rows` shows: all 25 on one
// of 80 x 25 or more; 24 on one of exactly 24 rows, leaving out row 25,
// which holds nothing but the frame's bottom edge (most terminals open at
// 80 x 24); 0 when it is too small, and the notice is shown instead.
int shown_screen_rows(int cols, int rows);

// The renderer. One at a time: it owns the process's curses session.
class TerminalUI {
public:
    // Starts curses on standard input and output (raw keys, no echo, keypad,
    // 25 ms to tell Esc from an escape sequence); throws std::runtime_error
    // when there is no usable terminal: TERM unset or empty, a type curses
    // does not know, or one that cannot place the cursor.
    explicit TerminalUI(CellBuffer& buffer);
    ~TerminalUI();
    TerminalUI(const TerminalUI&) = delete;
    TerminalUI& operator=(const TerminalUI&) = delete;

    // The renderer for the console's cell_buffer(), or nullptr and `error` set.
    static std::unique_ptr<TerminalUI> open(std::string& error);

    // Brings the terminal up to date with the buffer (changed cells only).
    void flush();
    // Repaints everything on the next flush (after a resize).
    void invalidate() { full_repaint_ = true; }
    // Ends curses and leaves the terminal sane; safe to call more than once.
    void restore();
    bool active() const { return active_; }
    // True while the terminal is too small to show the screen.
    bool too_small() const { return too_small_; }

private:
    void paint_cell(int col, int row, const Cell& cell);
    void show_notice(int cols, int rows);
    short pair_for(const CellStyle& style);

    CellBuffer& buffer_;
    bool active_ = false;
    bool utf8_ = false;
    int colours_ = 0;
    bool too_small_ = false;
    bool full_repaint_ = true;
    int notice_cols_ = 0;
    int notice_rows_ = 0;
    int painted_rows_ = 0;   // the screen rows the terminal shows now
    unsigned shown_version_ = 0;
    std::array<std::array<Cell, CON_COLS>, CON_ROWS> shown_{};
    std::array<std::array<short, 16>, 16> pairs_{};  // by curses fg, bg; 0 = none yet
    short next_pair_ = 1;
};

// Keys from the terminal. While waiting it wakes every 100 ms to act on a
// pending signal; at the end of input it asks for a SIGHUP shutdown.
// An escape sequence curses does not know is read to its final byte and
// dropped, so it never arrives as Esc and a row of characters.
// Keys typed while the terminal is too small to show the screen are
// dropped: the user cannot see what they would answer. Only Ctrl-C counts
// there: it ends the program as SIGINT does.
class TerminalKeys final : public KeySource {
public:
    explicit TerminalKeys(TerminalUI& ui) : ui_(ui) {}
    std::optional<uint16_t> next_key(bool wait) override;
    void unget(uint16_t key) override { put_back_.push_front(key); }

private:
    // The next curses key within `timeout_ms` (0: only one already there), or ERR.
    int read_key(int timeout_ms);
    // After ESC [: reads parameters and intermediates up to the final byte.
    void skip_control_sequence();
    // After an Esc from curses: true for Esc the key, false when it began a
    // sequence, which has been read and dropped.
    bool escape_is_alone();
    // The BIOS code of a curses key, or nullopt when it is dropped.
    std::optional<uint16_t> take_curses_key(int key);
    // Whether a timeout of wgetch means the input is gone for good.
    bool input_ended();

    TerminalUI& ui_;
    std::deque<uint16_t> put_back_;
    int quick_failures_ = 0;
};

}  // namespace tvx::platform
