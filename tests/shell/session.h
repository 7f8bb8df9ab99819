// A whole editor session in-process: the key queue, the cell buffer and the
// virtual pager on the virtual clock, in a scratch working directory.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "model/image.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "screen/cursor.h"
#include "shell/config_file.h"
#include "shell/editor.h"
#include "sim/virtual_pager.h"

namespace tvx::test {

// Puts every global of the pager system back to its value at program start.
inline void reset_program_globals()
{
    keycode = 0;
    work = 0;
    commode = 0;
    mode = 0;
    submode = 0;
    digit = 0;
    modelr = 'L';
    std::memset(databufout, 0, sizeof databufout);
    std::memset(databufin, 0, sizeof databufin);
    for (uint8_t* a : {warray1, warray2, warray3, rarray1, rarray2, rarray3}) std::memset(a, 0, ARRAY_SIZE);
    frame0 = jump_frame1 = jump_frame2 = jump_frame3 = 0;
    std::memset(fix_pub_addr1, 0, sizeof fix_pub_addr1);
    std::memset(fix_pub_addr2, 0, sizeof fix_pub_addr2);
    std::memset(fix_pub_addr3, 0, sizeof fix_pub_addr3);
    current_frame = 0;
    std::memset(filename, 0, sizeof filename);
    filedigit = 0;
}

// Keys typed when the program waits, with checkpoints in between: when the
// typed keys run out, the next checkpoint runs (it may look at the screen and
// type more); with none left the session ends.
class ScriptedKeys final : public platform::KeySource {
public:
    void push(uint16_t key) { keys_.push(key); }
    void push_typeahead(uint16_t key) { keys_.push_typeahead(key); }
    void then(std::function<void()> checkpoint) { checkpoints_.push_back(std::move(checkpoint)); }
    void clear()
    {
        keys_.clear();
        checkpoints_.clear();
    }
    size_t consumed() const { return keys_.consumed(); }

    std::optional<uint16_t> next_key(bool wait) override
    {
        while (wait && keys_.empty() && !checkpoints_.empty()) {
            auto checkpoint = std::move(checkpoints_.front());
            checkpoints_.pop_front();
            checkpoint();
        }
        return keys_.next_key(wait);
    }
    void unget(uint16_t key) override { keys_.unget(key); }

private:
    platform::KeyQueue keys_;
    std::deque<std::function<void()>> checkpoints_;
};

class Session : public ::testing::Test {
protected:
    void SetUp() override { start_pager(sim::Fault::none); }

    void TearDown() override
    {
        platform::set_port_backend(nullptr);
        platform::set_clock(nullptr);
        platform::set_key_source(nullptr);
        chdir(old_dir_.c_str());
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    // A fresh program against a virtual pager with the given fault.
    void start_pager(sim::Fault fault)
    {
        if (dir_.empty()) {
            old_dir_ = std::filesystem::current_path();
            char tmpl[] = "/tmp/tvx-session-XXXXXX";
            dir_ = mkdtemp(tmpl);
            chdir(dir_.c_str());
        }
        reset_program_globals();
        pager_ = std::make_unique<sim::VirtualPager>(fault);
        platform::set_port_backend(pager_.get());
        platform::set_clock(&clock_);
        keys_.clear();
        platform::set_key_source(&keys_);
    }

    // Queues keys typed one after another, each when the program waits.
    void type(std::initializer_list<uint16_t> keys)
    {
        for (uint16_t k : keys) keys_.push(k);
    }
    void type_text(const std::string& text)
    {
        for (char c : text) keys_.push(platform::ascii_key_code(c));
    }

    // Runs the editor until it ends or runs out of keys; true if it ended.
    bool run()
    {
        try {
            g28eedi();
            return true;
        } catch (const platform::KeysExhausted&) {
            return false;
        }
    }

    // Runs `checkpoint` when the program next waits for a key and none is left.
    void then(std::function<void()> checkpoint) { keys_.then(std::move(checkpoint)); }

    static std::string row(int r) { return platform::screen().row_text(r); }
    static std::string message_line() { return row(24).substr(1, 77); }
    // The text of row r from column c (1-based), n characters.
    static std::string text_at(int c, int r, size_t n) { return row(r).substr(c - 1, n); }
    static int cursor_col() { return platform::screen().cursor_col(); }
    static int cursor_row() { return platform::screen().cursor_row(); }

    platform::VirtualClock clock_;
    ScriptedKeys keys_;
    std::unique_ptr<sim::VirtualPager> pager_;
    std::string dir_;
    std::string old_dir_;
};

}  // namespace tvx::test
