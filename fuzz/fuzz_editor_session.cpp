// Whole editor sessions from fuzzed input: a configuration file for F4, the
// memory of a virtual pager for F2, and the keys of the session, driven
// through the real key loop on the virtual pager and the virtual clock.
// Before every key the program waits for, the screen must still show the
// frame the editor painted and the cursor must be on the screen; a run ends
// when the keys run out or the program ends.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cable/at24c01.h"
#include "cable/buffers.h"
#include "cable/transfer.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "screen/editing.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/paint.h"
#include "production/config_file.h"
#include "shell/editor.h"
#include "shell/program_state.h"
#include "sim/virtual_pager.h"
#include "scratch.h"
#include "session_input.h"

namespace {

using namespace tvx;
using namespace tvx::fuzz;
using platform::cell_buffer;

constexpr std::array<uint16_t, 54> NAMED_KEYS = {{
    platform::BIOS_F1, platform::BIOS_F2, platform::BIOS_F3, platform::BIOS_F4,
    platform::BIOS_ESC, 0x1559 /* Y */, 0x1579 /* y */, 0x314E /* N */,
    platform::BIOS_ENTER, platform::BIOS_UP, platform::BIOS_DOWN, platform::BIOS_LEFT,
    platform::BIOS_RIGHT, platform::BIOS_PGUP, platform::BIOS_PGDN, platform::BIOS_HOME,
    platform::BIOS_END, platform::BIOS_INSERT, platform::BIOS_DELETE, platform::BIOS_SPACE,
    platform::BIOS_BACKSPACE, platform::BIOS_TAB,
    0x0B30, 0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938, 0x0A39,   // '0'-'9'
    0x1E41, 0x3042, 0x2E43, 0x2044, 0x1245, 0x2146,                                   // 'A'-'F'
    0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166,                                   // 'a'-'f'
    0x342E /* . */, 0x0C2D /* - */, 0x092A /* * */, 0x1655 /* U */, 0x1B5D /* ] */, 0x1A5B /* [ */,
    0x2247 /* G */, 0x2C5A /* Z */, 0x1F53 /* S */, platform::BIOS_F5,
}};
static_assert(NAMED_KEYS[KEY_F1] == platform::BIOS_F1 && NAMED_KEYS[KEY_F2] == platform::BIOS_F2 &&
              NAMED_KEYS[KEY_F3] == platform::BIOS_F3 && NAMED_KEYS[KEY_F4] == platform::BIOS_F4 &&
              NAMED_KEYS[KEY_ESC] == platform::BIOS_ESC && NAMED_KEYS[KEY_Y] == 0x1559 &&
              NAMED_KEYS[KEY_ENTER] == platform::BIOS_ENTER && NAMED_KEYS[KEY_DOWN] == platform::BIOS_DOWN &&
              NAMED_KEYS[KEY_PGDN] == platform::BIOS_PGDN && NAMED_KEYS[KEY_SPACE] == platform::BIOS_SPACE &&
              NAMED_KEYS[KEY_DIGIT0] == 0x0B30);

// Every name a session can type is one component inside the scratch folder:
// a '/' would let a fuzzed save reach any folder the fuzzer may write to.
uint16_t confined(uint16_t key)
{
    return (key & 0xFF) == '/' ? static_cast<uint16_t>((key & 0xFF00) | '_') : key;
}

// The frame cells dispmenu paints for one page: the outer border and the
// double separators of rows 3 and 23, with their characters.
struct FrameCell {
    uint8_t col;
    uint8_t row;
    uint8_t ch;
};
constexpr size_t FRAME_CELLS = 4 * 79 + 2 * (CON_ROWS - 4);
using Frame = std::array<FrameCell, FRAME_CELLS>;

Frame capture_frame()
{
    Frame f{};
    size_t n = 0;
    for (int row = 1; row <= CON_ROWS; ++row) {
        for (int col = 1; col <= 79; ++col) {
            if (row == 1 || row == 3 || row == 23 || row == 25 || col == 1 || col == 79) {
                f.at(n++) = {static_cast<uint8_t>(col), static_cast<uint8_t>(row), cell_buffer().cell(col, row).ch};
            }
        }
    }
    if (n != FRAME_CELLS) std::abort();
    return f;
}

std::array<Frame, 2> g_frames;   // page 1, page 2

[[noreturn]] void violation(const char* what, int col, int row)
{
    std::fprintf(stderr, "screen invariant broken: %s at column %d, row %d\n", what, col, row);
    for (int r = 1; r <= CON_ROWS; ++r) std::fprintf(stderr, "%2d|%s|\n", r, cell_buffer().row_text(r).c_str());
    std::abort();
}

// Runs before every key, and its comparisons are the checker's, not the
// program's: left out of the coverage the fuzzer steers by.
__attribute__((no_sanitize("coverage"))) void check_screen()
{
    if (editor.commode == COM_END) return;
    const platform::CellBuffer& screen = cell_buffer();
    const int col = screen.cursor_col();
    const int row = screen.cursor_row();
    if (col < 1 || col > CON_COLS || row < 1 || row > CON_ROWS) violation("cursor off the screen", col, row);
    // An unchanged screen of the same page was checked already.
    const int page = editor.mode < FIELD_HELLO1 ? 0 : 1;
    static unsigned checked_version = ~0u;
    static int checked_page = -1;
    if (screen.version() == checked_version && page == checked_page) return;
    checked_version = screen.version();
    checked_page = page;
    for (const FrameCell& c : g_frames[static_cast<size_t>(page)]) {
        if (screen.cell(c.col, c.row).ch != c.ch) violation("frame cell overwritten", c.col, c.row);
    }
}

// The session's keys, with the screen checked whenever the program waits for one.
class CheckedKeys final : public platform::KeySource {
public:
    platform::KeyQueue queue;

    std::optional<uint16_t> next_key(bool wait) override
    {
        if (wait) check_screen();
        std::optional<uint16_t> key = queue.next_key(wait);
        // A write or a read bit-bangs the whole pager on the virtual cable,
        // hundreds of times the cost of any other key; past a few of them a
        // session finds nothing new, so later F1 and F2 become F5 (no command).
        if (key && (*key == platform::BIOS_F1 || *key == platform::BIOS_F2) && ++transfer_keys > MAX_TRANSFER_KEYS) {
            key = platform::BIOS_F5;
        }
        return key;
    }
    void unget(uint16_t key) override
    {
        // A key peeked at and put back is counted again when it is taken.
        if (key == platform::BIOS_F1 || key == platform::BIOS_F2) --transfer_keys;
        queue.unget(key);
    }

private:
    static constexpr int MAX_TRANSFER_KEYS = 4;
    int transfer_keys = 0;
};

void reset_globals()
{
    reset_program_state();
    con_set_attr(ATTR_LIGHTGREY);
    cell_buffer().clear();
}

// Removes every file a previous run left in the scratch folder (its own
// configuration file and whatever it saved).
void empty_scratch()
{
    DIR* d = opendir(".");
    if (d == nullptr) std::abort();
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (unlink(e->d_name) != 0) {
            std::fprintf(stderr, "cannot clear the scratch folder: %s\n", e->d_name);
            std::abort();
        }
    }
    closedir(d);
}

void write_config(const uint8_t* bytes, size_t size)
{
    const int fd = open(CONFIG_NAME, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || (size > 0 && write(fd, bytes, size) != static_cast<ssize_t>(size))) std::abort();
    close(fd);
}

void push_token(platform::KeyQueue& q, const uint8_t*& p, const uint8_t* end, bool& typeahead)
{
    const auto push = [&](uint16_t key) {
        key = confined(key);
        typeahead ? q.push_typeahead(key) : q.push(key);
        typeahead = false;
    };
    const uint8_t t = *p++;
    if (t < TOKEN_NAMED_END) {
        push(NAMED_KEYS[t % NAMED_KEYS.size()]);
    } else if (t < TOKEN_RAW) {
        for (uint16_t k : {platform::BIOS_F4, uint16_t{0x2E43}, platform::BIOS_ENTER}) push(k);
    } else if (t < TOKEN_TYPEAHEAD) {
        if (end - p < 2) return;
        push(static_cast<uint16_t>(p[0] << 8 | p[1]));
        p += 2;
    } else if (t == TOKEN_TYPEAHEAD) {
        typeahead = true;
    } else {
        for (uint16_t k : {platform::BIOS_F3, uint16_t{0x1F53}, platform::BIOS_ENTER, uint16_t{0x1559}}) push(k);
    }
}

constexpr size_t EEPROM_BYTES = sim::EEPROM_SIZE;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Inputs named on the command line are read after this, from the scratch folder.
    tvx::fuzz::make_paths_absolute(argc, argv);
    // One scratch folder for the whole process, the working folder of every
    // session, so that typed names land in it.
    char tmpl[4096];
    std::snprintf(tmpl, sizeof tmpl, "%s/tvx-fuzz-XXXXXX", tvx::fuzz::scratch_root());
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::abort();
    static std::string dir = tmpl;
    std::atexit([] {
        empty_scratch();
        rmdir(dir.c_str());
    });

    static platform::VirtualClock clock;
    platform::install_clock(&clock);
    for (uint8_t page : {uint8_t{0}, FIELD_HELLO1}) {
        reset_globals();
        editor.mode = page;
        dispmenu();
        g_frames[page == 0 ? 0 : 1] = capture_frame();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint8_t header = *p++;
    const uint8_t length_byte = *p++;

    empty_scratch();
    const uint8_t config_mode = (header >> 3) & 3;
    if (config_mode != CONFIG_NONE) {
        size_t want = CONFIG_BYTES;
        if (config_mode == CONFIG_SHORT) want = length_byte % CONFIG_BYTES;
        if (config_mode == CONFIG_LONG) want = CONFIG_BYTES + length_byte;
        const size_t take = std::min(want, static_cast<size_t>(end - p));
        write_config(p, take);
        p += take;
    }

    static const sim::Fault FAULTS[8] = {sim::Fault::none,        sim::Fault::unpowered,   sim::Fault::no_eeprom,
                                         sim::Fault::write_protect, sim::Fault::stuck_bit, sim::Fault::slow_eeprom,
                                         sim::Fault::dead_decoder,  sim::Fault::none};
    sim::VirtualPager pager(FAULTS[header & 7]);
    std::array<uint8_t, sim::EEPROM_SIZE> eeprom;
    eeprom.fill(0xFF);
    std::array<sim::DecoderArray, 3> arrays{};
    for (size_t i = 0; i < PAGER_BYTES && p < end; ++i, ++p) {
        if (i < EEPROM_BYTES) {
            eeprom[i] = *p;
        } else {
            const size_t k = i - EEPROM_BYTES;
            arrays[k / sim::DECODER_ARRAY_BITS][k % sim::DECODER_ARRAY_BITS] = *p & 1;
        }
    }
    pager.set_eeprom(eeprom);
    for (int n = 1; n <= 3; ++n) pager.set_decoder_array(n, arrays[static_cast<size_t>(n - 1)]);

    CheckedKeys keys;
    bool typeahead = false;
    while (p < end) push_token(keys.queue, p, end, typeahead);

    reset_globals();
    platform::set_port_backend(&pager);
    platform::set_key_source(&keys);
    try {
        g28eedi();
    } catch (const platform::KeysExhausted&) {
        // The session simply stops here, as when the operator walks away.
    }
    platform::set_key_source(nullptr);
    platform::set_port_backend(nullptr);
    (void)take_cable_notice();
    return 0;
}
