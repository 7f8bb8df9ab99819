// The cell buffer behind the con_* functions. It behaves like DOS conio
// direct video output, except that it never scrolls: the frame of the pages
// fills the whole screen, and a scroll would tear it apart.
//
// Control bytes, as conio treats them: 0x07 rings the bell and writes
// nothing, 0x08 moves back one column (not past column 1), 0x0D returns to
// column 1, 0x0A moves down one row in the same column (no carriage return;
// on row 25 it stays). Every other byte is a code page 437 character.
//
// At the last cell (80, 25) the cursor has nowhere to go: it stays on that
// cell and further characters are dropped until the cursor is moved. Wrapping
// to (1, 25) instead would overwrite the start of the bottom row.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

namespace tvx {

namespace platform {

void CellBuffer::clear()
{
    for (auto& row : cells_) row.fill(Cell{' ', attr_});
    col_ = 1;
    row_ = 1;
    past_end_ = false;
    ++version_;
}

void CellBuffer::go_to(int col, int row)
{
    if (col < 1 || col > CON_COLS || row < 1 || row > CON_ROWS) return;
    col_ = col;
    row_ = row;
    past_end_ = false;
    ++version_;
}

void CellBuffer::put(uint8_t ch)
{
    switch (ch) {
    case 0x07:
        bell();
        return;
    case 0x08:
        if (col_ > 1) --col_;
        past_end_ = false;
        ++version_;
        return;
    case 0x0D:
        col_ = 1;
        past_end_ = false;
        ++version_;
        return;
    case 0x0A:
        if (row_ < CON_ROWS) ++row_;
        ++version_;
        return;
    default:
        break;
    }
    if (past_end_) return;
    cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
    if (col_ < CON_COLS) {
        ++col_;
    } else if (row_ < CON_ROWS) {
        col_ = 1;
        ++row_;
    } else {
        past_end_ = true;
    }
    ++version_;
}

void CellBuffer::write(const char* text)
{
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) put(static_cast<uint8_t>(*text));
}

void CellBuffer::bell()
{
    ++bells_;
    ++version_;
    if (bell_hook_) bell_hook_();
}

std::string CellBuffer::row_text(int row) const
{
    std::string text;
    if (row < 1 || row > CON_ROWS) return text;
    text.reserve(CON_COLS);
    for (const Cell& c : cells_[row - 1]) text.push_back(static_cast<char>(c.ch));
    return text;
}

CellBuffer& cell_buffer()
{
    static CellBuffer the_buffer;
    return the_buffer;
}

}  // namespace platform

void con_clear() { platform::cell_buffer().clear(); }

void con_goto(int col, int row) { platform::cell_buffer().go_to(col, row); }

void con_set_attr(uint8_t attr) { platform::cell_buffer().set_attr(attr); }

void con_putc(uint8_t ch) { platform::cell_buffer().put(ch); }

void con_printf(const char* fmt, ...)
{
    // The whole screen is 2000 cells, so anything longer could only be
    // dropped at the last cell anyway; vsnprintf truncates, never overflows.
    char text[CON_COLS * CON_ROWS + 1];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) return;
    // By length, not to the first NUL: "%c" with 0 prints a blank cell.
    const size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    auto& scr = platform::cell_buffer();
    for (size_t i = 0; i < len; ++i) scr.put(static_cast<uint8_t>(text[i]));
}

void con_bell() { platform::cell_buffer().bell(); }

int con_wherex() { return platform::cell_buffer().cursor_col(); }

}  // namespace tvx
