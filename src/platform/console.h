// The DOS text console: an 80 x 25 cell buffer of code page 437 bytes and
// attributes, with a cursor and a current attribute. The buffer is the truth;
// the terminal renderer only copies it to the real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tvx {

inline constexpr int CON_COLS = 80;
inline constexpr int CON_ROWS = 25;

// Clears the whole screen to spaces in the current attribute; cursor to (1, 1).
void con_clear();
// Moves the cursor to 1-based (column, row); positions off the screen are ignored.
void con_goto(int col, int row);
// Sets the attribute of all following output (low nibble foreground, high background).
void con_set_attr(uint8_t attr);
// Writes one code page 437 byte at the cursor and advances the cursor; 0x07
// rings the bell, 0x08, 0x0D and 0x0A move the cursor as DOS conio does.
void con_putc(uint8_t ch);
// Formatted output at the cursor (printf rules); advances the cursor,
// wrapping from column 80 to the next row, never scrolling.
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Rings the bell.
void con_bell();
// The cursor's column (1-80), as DOS conio's wherex.
int con_wherex();

namespace platform {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// The screen as the pager system painted it. Output never scrolls: after the
// last cell (80, 25) the cursor stays there and output is dropped until the
// cursor is moved.
class CellBuffer {
public:
    CellBuffer() { clear(); }
    void clear();
    void go_to(int col, int row);
    void set_attr(uint8_t attr) { attr_ = attr; }
    void put(uint8_t ch);
    void write(const char* text);
    void bell();

    const Cell& cell(int col, int row) const { return cells_[row - 1][col - 1]; }  // 1-based
    std::string row_text(int row) const;   // the 80 bytes of a row
    int cursor_col() const { return col_; }
    int cursor_row() const { return row_; }
    uint8_t attr() const { return attr_; }
    unsigned bells() const { return bells_; }   // bells rung so far
    unsigned version() const { return version_; }  // grows with every change

    // Called on every bell (the renderer beeps).
    void set_bell_hook(std::function<void()> hook) { bell_hook_ = std::move(hook); }

private:
    std::array<std::array<Cell, CON_COLS>, CON_ROWS> cells_{};
    int col_ = 1;
    int row_ = 1;
    bool past_end_ = false;  // the last cell was written; output is dropped until the cursor moves
    uint8_t attr_ = 0x07;
    unsigned bells_ = 0;
    unsigned version_ = 0;
    std::function<void()> bell_hook_;
};

// The one screen behind the con_* functions.
CellBuffer& cell_buffer();

}  // namespace platform
}  // namespace tvx
