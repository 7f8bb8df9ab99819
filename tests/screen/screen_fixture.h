// The editor in-process, its keys given as the key loop gives them: the program state as at
// start, a fresh key queue and a cleared cell buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/numbering.h"
#include "model/record.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/editing.h"
#include "screen/editor_state.h"
#include "screen/message.h"
#include "screen/paint.h"
#include "shell/key_bindings.h"
#include "shell/program_state.h"

namespace tvx::test {

using platform::KeyQueue;

// The stand-ins that the page fixtures use for code page 437 bytes.
inline std::string cp437_from_fixture(const std::string& utf8)
{
    static const std::pair<const char*, char> stand_ins[] = {
        {"╔", '\xC9'}, {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'}, {"═", '\xCD'},
        {"║", '\xBA'}, {"╠", '\xCC'}, {"╣", '\xB9'}, {"╟", '\xC7'}, {"─", '\xC4'},
        {"╢", '\xB6'}, {"♣", '\x05'}, {"♠", '\x06'},
    };
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool replaced = false;
        for (const auto& [glyph, byte] : stand_ins) {
            const size_t n = std::strlen(glyph);
            if (utf8.compare(i, n, glyph) == 0) {
                out.push_back(byte);
                i += n;
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        // Anything else in a fixture must be plain ASCII.
        EXPECT_LT(static_cast<unsigned char>(utf8[i]), 0x80) << "unknown stand-in in: " << utf8;
        out.push_back(utf8[i++]);
    }
    return out;
}

// A fixture page as 25 rows of 80 code page 437 bytes (short rows padded with spaces).
inline std::vector<std::string> load_page_fixture(const std::string& name)
{
    std::ifstream in(std::string(TVX_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "cannot open fixture " << name;
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        std::string row = cp437_from_fixture(line);
        EXPECT_LE(row.size(), static_cast<size_t>(CON_COLS)) << name << " row " << rows.size() + 1;
        row.resize(CON_COLS, ' ');
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), static_cast<size_t>(CON_ROWS)) << name;
    rows.resize(CON_ROWS, std::string(CON_COLS, ' '));
    return rows;
}

// What the screen showed when the program blocked for a key.
struct KeyWait {
    std::vector<std::string> rows;   // all 25 rows, row 1 first
    unsigned bells;                  // bells rung so far
    std::pair<int, int> cursor;      // column and row of the cursor
};

// A key queue that records the screen at every blocking read, so a test can
// see what an acknowledged message showed while it waited.
class WatchedKeys final : public platform::KeySource {
public:
    explicit WatchedKeys(KeyQueue& queue) : queue_(queue) {}
    std::optional<uint16_t> next_key(bool wait) override
    {
        if (wait) {
            // A key already in the buffer is read without waiting.
            if (auto waiting = queue_.next_key(false)) return waiting;
            const platform::CellBuffer& screen = platform::cell_buffer();
            KeyWait seen{{}, screen.bells(), {screen.cursor_col(), screen.cursor_row()}};
            for (int row = 1; row <= CON_ROWS; ++row) seen.rows.push_back(platform::cell_buffer().row_text(row));
            waits.push_back(std::move(seen));
        }
        return queue_.next_key(wait);
    }
    void unget(uint16_t key) override { queue_.unget(key); }

    std::vector<KeyWait> waits;

private:
    KeyQueue& queue_;
};

// The message line (columns 2-78 of row 24) of a screen row set, trailing blanks dropped.
inline std::string message_line_of(const std::string& row24)
{
    std::string line = row24.substr(1, 77);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

inline const std::string MENU_LINE =
    " [SP] SELECT  [F1] WR PAGER  [F2] RD PAGER  [F3] SAVE  [F4] LOAD  [ESC] EXIT";

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        keys.clear();
        watched.waits.clear();
        platform::set_key_source(&watched);
        con_set_attr(0x07);
        con_clear();
        bells_at_start = scr().bells();
    }

    void TearDown() override { platform::set_key_source(nullptr); }

    static const platform::CellBuffer& scr() { return platform::cell_buffer(); }

    // One pass of the key loop through the key binding table (the tests
    // here press no command keys); a message the key left held takes the
    // next key, as the key loop gives it.
    static void press(uint16_t key)
    {
        handle_key(key);
        if (editor.held_message != 0) acknowledge_with_next_key();
    }

    // What the key loop does with a held message: waits for a key and
    // gives it to the message.
    static void acknowledge_with_next_key() { handle_key(bios_key()); }

    static void type(const char* text)
    {
        for (; *text != '\0'; ++text) press(platform::ascii_key_code(*text));
    }

    // The start screen of a page, as the editor paints it.
    static void show_page(uint8_t page_mode)
    {
        editor.mode = page_mode;
        dispmenu();
        dispconfig();
        locate();
    }

    static std::string text_at(int col, int row, size_t len)
    {
        return scr().row_text(row).substr(static_cast<size_t>(col - 1), len);
    }

    static std::vector<std::string> screen_rows()
    {
        std::vector<std::string> rows;
        for (int row = 1; row <= CON_ROWS; ++row) rows.push_back(scr().row_text(row));
        return rows;
    }

    static uint8_t attr_at(int col, int row) { return scr().cell(col, row).attr; }

    static std::pair<int, int> cursor() { return {scr().cursor_col(), scr().cursor_row()}; }

    unsigned bells() const { return scr().bells() - bells_at_start; }

    static std::string message_line() { return message_line_of(scr().row_text(24)); }

    // The message line at each wait for a key, in order.
    std::vector<std::string> messages_at_waits() const
    {
        std::vector<std::string> lines;
        for (const KeyWait& w : watched.waits) lines.push_back(message_line_of(w.rows[23]));
        return lines;
    }

    KeyQueue keys;
    WatchedKeys watched{keys};
    unsigned bells_at_start = 0;
};

}  // namespace tvx::test
