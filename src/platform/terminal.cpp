// The ncursesw renderer and the terminal key source.
//
// The renderer keeps a copy of what it last put on the terminal and sends
// only the cells that changed, so calling flush() before every key read costs
// next to nothing. curses itself optimises the output once more.
#include "platform/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <strings.h>
#include <stdexcept>

#include "platform/shutdown.h"

// The BIOS codes are needed below, but curses defines KEY_* macros that
// clash with their names: take them before the curses header comes in.
namespace {
namespace bios {
constexpr uint16_t esc = tvx::platform::BIOS_ESC;
constexpr uint16_t enter = tvx::platform::BIOS_ENTER;
constexpr uint16_t backspace = tvx::platform::BIOS_BACKSPACE;
constexpr uint16_t tab = tvx::platform::BIOS_TAB;
constexpr uint16_t shift_tab = 0x0F00;
constexpr uint16_t home = tvx::platform::BIOS_HOME;
constexpr uint16_t up = tvx::platform::BIOS_UP;
constexpr uint16_t pgup = tvx::platform::BIOS_PGUP;
constexpr uint16_t left = tvx::platform::BIOS_LEFT;
constexpr uint16_t right = tvx::platform::BIOS_RIGHT;
constexpr uint16_t end = tvx::platform::BIOS_END;
constexpr uint16_t down = tvx::platform::BIOS_DOWN;
constexpr uint16_t pgdn = tvx::platform::BIOS_PGDN;
constexpr uint16_t insert = tvx::platform::BIOS_INSERT;
constexpr uint16_t del = tvx::platform::BIOS_DELETE;
}  // namespace bios
}  // namespace

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace tvx::platform {

namespace {

constexpr std::array<char32_t, 256> k_cp437_unicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes for the bytes outside printable ASCII, 16 to a line: accented
// letters lose their accents, every box junction becomes '+'.
constexpr char k_ascii_low[] =
    " @@*****#o#*****"
    "><|!PS-|^v><L-^v";
constexpr char k_ascii_high[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(sizeof k_ascii_low == 32 + 1 && sizeof k_ascii_high == 128 + 1);

// VGA colour order (blue before red) to curses colour numbers.
constexpr std::array<short, 8> k_vga_to_curses = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
    COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

constexpr int k_key_wait_ms = 100;

// The one curses session of the process (newterm allows only one sensibly).
SCREEN* g_session = nullptr;

// Keys as xterm and the VT220 send them, in both cursor-key modes. Terminal
// descriptions such as vt100 list only some of them, but the terminal
// emulator in front of the user (tmux, xterm, a VTE) sends them all.
struct KnownSequence {
    const char* bytes;
    int key;
};
const KnownSequence k_usual_sequences[] = {
    {"\x1b[A", KEY_UP},    {"\x1b[B", KEY_DOWN},  {"\x1b[C", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},
    {"\x1bOA", KEY_UP},    {"\x1bOB", KEY_DOWN},  {"\x1bOC", KEY_RIGHT}, {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},  {"\x1bOH", KEY_HOME},  {"\x1b[1~", KEY_HOME}, {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},   {"\x1bOF", KEY_END},   {"\x1b[4~", KEY_END},  {"\x1b[8~", KEY_END},
    {"\x1b[2~", KEY_IC},   {"\x1b[3~", KEY_DC},   {"\x1b[5~", KEY_PPAGE}, {"\x1b[6~", KEY_NPAGE},
    {"\x1bOP", KEY_F(1)},  {"\x1bOQ", KEY_F(2)},  {"\x1bOR", KEY_F(3)},  {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)}, {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)}, {"\x1b[14~", KEY_F(4)},
    {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)}, {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)},
    {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[Z", KEY_BTAB},
};

// Teaches curses the usual sequences its terminal description lacks; a
// sequence the description binds already keeps its meaning.
void define_missing_keys()
{
    for (const KnownSequence& seq : k_usual_sequences) {
        if (key_defined(seq.bytes) == 0) define_key(seq.bytes, seq.key);
    }
}

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) { return k_cp437_unicode[ch]; }

char cp437_to_ascii(uint8_t ch)
{
    if (ch < 0x20) return k_ascii_low[ch];
    if (ch < 0x7F) return static_cast<char>(ch);
    if (ch == 0x7F) return '^';
    return k_ascii_high[ch - 0x80];
}

bool codeset_is_utf8(const char* codeset)
{
    if (codeset == nullptr) return false;
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

CellStyle style_of_attr(uint8_t attr, int colours)
{
    CellStyle style;
    if (colours < 8) return style;
    const bool sixteen = colours >= 16;
    const unsigned fg = attr & 0x0Fu;
    const unsigned bg = attr >> 4;
    style.coloured = true;
    style.fg = static_cast<short>(k_vga_to_curses[fg & 7u] + (sixteen && fg >= 8 ? 8 : 0));
    style.bg = static_cast<short>(k_vga_to_curses[bg & 7u] + (sixteen && bg >= 8 ? 8 : 0));
    style.bold = !sixteen && fg >= 8;
    return style;
}

uint16_t bios_code_of_curses_key(int key)
{
    switch (key) {
    case 27: return bios::esc;
    case '\r':
    case '\n':
    case KEY_ENTER: return bios::enter;
    case 8:
    case 127:
    case KEY_BACKSPACE: return bios::backspace;
    case '\t': return bios::tab;
    case KEY_BTAB: return bios::shift_tab;
    case KEY_UP: return bios::up;
    case KEY_DOWN: return bios::down;
    case KEY_LEFT: return bios::left;
    case KEY_RIGHT: return bios::right;
    case KEY_PPAGE:
    case KEY_A3: return bios::pgup;
    case KEY_NPAGE:
    case KEY_C3: return bios::pgdn;
    case KEY_HOME:
    case KEY_A1: return bios::home;
    case KEY_END:
    case KEY_C1: return bios::end;
    case KEY_IC: return bios::insert;
    case KEY_DC: return bios::del;
    // Ctrl with the keys of the US layout that give these control bytes.
    case 0x1C: return 0x2B1C;  // Ctrl+Backslash
    case 0x1D: return 0x1B1D;  // Ctrl+]
    case 0x1E: return 0x071E;  // Ctrl+6
    case 0x1F: return 0x0C1F;  // Ctrl+-
    default: break;
    }
    if (key >= KEY_F(1) && key <= KEY_F(10)) return function_key_code(key - KEY_F(0));
    if (key >= 1 && key <= 26) return ctrl_key_code(static_cast<char>('A' + key - 1));
    if (key >= 0x20 && key <= 0x7E) return ascii_key_code(static_cast<char>(key));
    return 0;
}

int shown_screen_rows(int cols, int rows)
{
    if (cols < CON_COLS) return 0;
    if (rows >= CON_ROWS) return CON_ROWS;
    return rows == CON_ROWS - 1 ? CON_ROWS - 1 : 0;
}

std::string small_terminal_notice(int cols, int rows)
{
    // 80 x 24 shows everything but the last row of the frame, so either size will do.
    return "torvexa-prog needs " + std::to_string(CON_COLS) + " x " + std::to_string(CON_ROWS) + " (" +
           std::to_string(CON_COLS) + " x " + std::to_string(CON_ROWS - 1) + " will do); this is " +
           std::to_string(cols) + " x " + std::to_string(rows) + ": resize or Ctrl-C";
}

// --- TerminalUI -------------------------------------------------------------

namespace {

// What a crash writes to leave the full screen as endwin would: attributes
// off, the cursor shown, the alternate screen left (each as the terminal's
// description gives it).
std::string crash_leave_sequence()
{
    std::string leave;
    for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
        const char* text = tigetstr(const_cast<char*>(cap));
        if (text != nullptr && text != reinterpret_cast<char*>(-1)) leave += text;
    }
    return leave;
}

}  // namespace

TerminalUI::TerminalUI(CellBuffer& buffer) : buffer_(buffer)
{
    if (g_session != nullptr) throw std::runtime_error("the terminal is already in use");
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0)
        throw std::runtime_error("standard input and output must be a terminal");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        throw std::runtime_error("TERM is not set; set it to this terminal's type, e.g. TERM=xterm");
    std::setlocale(LC_ALL, "");
    utf8_ = codeset_is_utf8(nl_langinfo(CODESET));
    // The settings to put back if the program crashes, taken before raw mode.
    termios before_raw {};
    const bool have_settings = tcgetattr(STDOUT_FILENO, &before_raw) == 0;
    // newterm, unlike initscr, reports an unknown terminal instead of exiting.
    g_session = newterm(nullptr, stdout, stdin);
    if (g_session == nullptr) throw std::runtime_error(std::string("cannot use terminal type ") + term);
    // A full-screen editor on a terminal that cannot move its cursor would
    // scroll its own screen away line by line.
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(g_session);
        g_session = nullptr;
        throw std::runtime_error(std::string("terminal type ") + term + " cannot place the cursor; try TERM=xterm");
    }
    active_ = true;
    raw();  // Ctrl-C and Ctrl-Z are keys like any other
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    define_missing_keys();
    set_escdelay(25);
    wtimeout(stdscr, k_key_wait_ms);
    if (has_colors()) {
        start_color();
        colours_ = COLORS;
    }
    curs_set(1);
    buffer_.set_bell_hook([this] {
        if (active_) beep();
    });
    if (have_settings) set_crash_terminal(STDOUT_FILENO, before_raw, crash_leave_sequence().c_str());
    flush();
}

TerminalUI::~TerminalUI()
{
    restore();
}

std::unique_ptr<TerminalUI> TerminalUI::open(std::string& error)
{
    try {
        return std::make_unique<TerminalUI>(cell_buffer());
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

void TerminalUI::restore()
{
    if (!active_) return;
    active_ = false;
    clear_crash_terminal();
    buffer_.set_bell_hook(nullptr);
    curs_set(1);
    endwin();
    std::fflush(stdout);
    delscreen(g_session);
    g_session = nullptr;
}

short TerminalUI::pair_for(const CellStyle& style)
{
    if (!style.coloured) return 0;
    short& pair = pairs_[static_cast<size_t>(style.fg) & 15u][static_cast<size_t>(style.bg) & 15u];
    if (pair == 0 && next_pair_ < COLOR_PAIRS) {
        if (init_pair(next_pair_, style.fg, style.bg) == OK) pair = next_pair_++;
    }
    return pair;
}

void TerminalUI::paint_cell(int col, int row, const Cell& cell)
{
    const CellStyle style = style_of_attr(cell.attr, colours_);
    wchar_t text[2] = {L' ', L'\0'};
    if (utf8_) {
        text[0] = static_cast<wchar_t>(cp437_to_unicode(cell.ch));
        // A glyph the locale cannot show one cell wide would shift the row.
        if (wcwidth(text[0]) != 1) text[0] = static_cast<wchar_t>(cp437_to_ascii(cell.ch));
    } else {
        text[0] = static_cast<wchar_t>(cp437_to_ascii(cell.ch));
    }
    cchar_t cc;
    setcchar(&cc, text, style.bold ? A_BOLD : A_NORMAL, pair_for(style), nullptr);
    // The bottom-right cell reports ERR (curses cannot move past it) but is drawn.
    mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

void TerminalUI::show_notice(int cols, int rows)
{
    if (too_small_ && cols == notice_cols_ && rows == notice_rows_) return;
    too_small_ = true;
    notice_cols_ = cols;
    notice_rows_ = rows;
    werase(stdscr);
    curs_set(0);
    // Broken at spaces over as many rows as it takes: the way out at the
    // end of the notice must be readable in a narrow window too.
    const std::string notice = small_terminal_notice(cols, rows);
    size_t from = 0;
    for (int row = 0; row < rows && cols > 0 && from < notice.size(); ++row) {
        size_t len = std::min(notice.size() - from, static_cast<size_t>(cols));
        if (from + len < notice.size()) {
            const size_t space = notice.rfind(' ', from + len);
            if (space != std::string::npos && space > from) len = space - from;
        }
        mvwaddnstr(stdscr, row, 0, notice.c_str() + from, static_cast<int>(len));
        from += len;
        while (from < notice.size() && notice[from] == ' ') ++from;
    }
    wrefresh(stdscr);
}

void TerminalUI::flush()
{
    if (!active_) return;
    int rows = 0;
    int cols = 0;
    getmaxyx(stdscr, rows, cols);
    const int screen_rows = shown_screen_rows(cols, rows);
    if (screen_rows == 0) {
        show_notice(cols, rows);
        return;
    }
    if (too_small_ || screen_rows != painted_rows_) {
        too_small_ = false;
        full_repaint_ = true;
        painted_rows_ = screen_rows;
    }
    if (full_repaint_) {
        werase(stdscr);
        clearok(stdscr, TRUE);
    } else if (buffer_.version() == shown_version_) {
        return;
    }
    for (int row = 1; row <= screen_rows; ++row) {
        for (int col = 1; col <= CON_COLS; ++col) {
            const Cell& cell = buffer_.cell(col, row);
            Cell& shown = shown_[row - 1][col - 1];
            if (full_repaint_ || cell.ch != shown.ch || cell.attr != shown.attr) {
                paint_cell(col, row, cell);
                shown = cell;
            }
        }
    }
    full_repaint_ = false;
    shown_version_ = buffer_.version();
    // The cursor is never on the frame's edge; should it be, it stays hidden
    // rather than stand on a row that is not there.
    const bool cursor_shown = buffer_.cursor_row() <= screen_rows;
    if (cursor_shown) wmove(stdscr, buffer_.cursor_row() - 1, buffer_.cursor_col() - 1);
    curs_set(cursor_shown ? 1 : 0);
    wrefresh(stdscr);
}

// --- TerminalKeys -----------------------------------------------------------

namespace {

// The parts of a control sequence (ESC [ parameters intermediates final).
bool is_csi_parameter(int key) { return key >= 0x30 && key <= 0x3F; }
bool is_csi_intermediate(int key) { return key >= 0x20 && key <= 0x2F; }
bool is_csi_final(int key) { return key >= 0x40 && key <= 0x7E; }

// A terminal sends a sequence in one write; a byte of it later than this is
// taken as typed by hand.
constexpr int k_sequence_byte_ms = 25;
// Longer than any key sequence; a stream of parameter bytes ends here.
constexpr int k_longest_sequence = 32;

constexpr int k_ctrl_c = 0x03;

}  // namespace

int TerminalKeys::read_key(int timeout_ms)
{
    wtimeout(stdscr, timeout_ms);
    return wgetch(stdscr);
}

void TerminalKeys::skip_control_sequence()
{
    for (int n = 0; n < k_longest_sequence; ++n) {
        const int key = read_key(k_sequence_byte_ms);
        if (key == ERR || is_csi_final(key)) return;
        if (!is_csi_parameter(key) && !is_csi_intermediate(key)) {
            // Not part of a sequence after all: a key of its own.
            ungetch(key);
            return;
        }
    }
}

bool TerminalKeys::escape_is_alone()
{
    // curses has waited the Esc delay already: only what is there counts.
    const int next = read_key(0);
    if (next == ERR) return true;
    if (next == '[') {
        skip_control_sequence();
        return false;
    }
    if (next == 'O') {
        const int final_byte = read_key(k_sequence_byte_ms);
        if (final_byte != ERR && (final_byte < 0x20 || final_byte > 0x7E)) ungetch(final_byte);
        return false;
    }
    // Esc, then a key typed right behind it (or Alt with a key): both count.
    ungetch(next);
    return true;
}

std::optional<uint16_t> TerminalKeys::take_curses_key(int key)
{
    if (key == KEY_RESIZE) {
        ui_.invalidate();
        ui_.flush();
        return std::nullopt;
    }
    if (key == 27 && !escape_is_alone()) return std::nullopt;
    if (ui_.too_small()) {
        // The notice offers Ctrl-C as the way out besides a larger window;
        // it ends the program as an interrupt would.
        if (key == k_ctrl_c) {
            request_shutdown(SIGINT);
            poll_shutdown();
        }
        return std::nullopt;
    }
    const uint16_t code = bios_code_of_curses_key(key);
    if (code == 0) return std::nullopt;
    return code;
}

// curses gives ERR both for "no key within the timeout" and for "no input
// ever again". A hung-up or closed input reports itself to poll() as an
// error, or as readable while a read fails at once, again and again.
bool TerminalKeys::input_ended()
{
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 0) < 0) return errno != EINTR;
    if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    if ((pfd.revents & POLLIN) != 0) return ++quick_failures_ >= 3;
    quick_failures_ = 0;
    return false;
}

std::optional<uint16_t> TerminalKeys::next_key(bool wait)
{
    if (!put_back_.empty()) {
        const uint16_t key = put_back_.front();
        put_back_.pop_front();
        return key;
    }
    if (!ui_.active()) {
        if (!wait) return std::nullopt;
        request_shutdown(SIGHUP);
        poll_shutdown();
        return std::nullopt;
    }
    if (!wait) {
        // Take what is already there; stop at the first key or when none is left.
        for (int key = read_key(0); key != ERR; key = read_key(0)) {
            if (auto code = take_curses_key(key)) return code;
        }
        return std::nullopt;
    }
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        const int key = read_key(k_key_wait_ms);
        if (key != ERR) {
            quick_failures_ = 0;
            if (auto code = take_curses_key(key)) return code;
            continue;
        }
        poll_shutdown();
        const auto waited = std::chrono::steady_clock::now() - started;
        const bool quick = waited < std::chrono::milliseconds(k_key_wait_ms / 2);
        if (!quick) {
            quick_failures_ = 0;
            continue;
        }
        if (input_ended()) {
            request_shutdown(SIGHUP);
            poll_shutdown();
            return std::nullopt;
        }
    }
}

}  // namespace tvx::platform
