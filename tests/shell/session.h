// A whole editor session in-process: the key queue, the cell buffer and the
// virtual pager on the virtual clock, in a scratch working directory.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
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
#include "screen/screen_fixture.h"
#include "production/config_file.h"
#include "shell/editor.h"
#include "shell/program_state.h"
#include "sim/virtual_pager.h"

namespace tvx::test {

// A script of keys typed when the program waits, with checkpoints in
// between. A checkpoint runs when the program waits for a key and every key
// before it has been taken; keys it types come next, before the rest of the
// script. Typed-ahead keys stand in the buffer together with the key before
// them, so the program's clr_con can drop them.
class ScriptedKeys final : public platform::KeySource {
public:
    void push(uint16_t key) { add({nullptr, key, false}); }
    void push_typeahead(uint16_t key) { add({nullptr, key, true}); }
    void then(std::function<void()> checkpoint) { add({std::move(checkpoint), 0, false}); }
    void clear()
    {
        keys_.clear();
        steps_.clear();
        inserted_.clear();
    }
    size_t consumed() const { return keys_.consumed(); }

    std::optional<uint16_t> next_key(bool wait) override
    {
        while (wait && keys_.empty() && !steps_.empty()) {
            Step step = std::move(steps_.front());
            steps_.pop_front();
            if (step.checkpoint) {
                run_checkpoint(step.checkpoint);
                continue;
            }
            step.typeahead ? keys_.push_typeahead(step.key) : keys_.push(step.key);
            while (!steps_.empty() && !steps_.front().checkpoint && steps_.front().typeahead) {
                keys_.push_typeahead(steps_.front().key);
                steps_.pop_front();
            }
        }
        return keys_.next_key(wait);
    }
    void unget(uint16_t key) override { keys_.unget(key); }

private:
    struct Step {
        std::function<void()> checkpoint;
        uint16_t key;
        bool typeahead;
    };

    void add(Step step) { (running_ ? inserted_ : steps_).push_back(std::move(step)); }

    void run_checkpoint(const std::function<void()>& checkpoint)
    {
        running_ = true;
        inserted_.clear();
        checkpoint();
        running_ = false;
        steps_.insert(steps_.begin(), std::make_move_iterator(inserted_.begin()),
                      std::make_move_iterator(inserted_.end()));
        inserted_.clear();
    }

    platform::KeyQueue keys_;
    std::deque<Step> steps_;
    std::deque<Step> inserted_;
    bool running_ = false;
};

class Session : public ::testing::Test {
protected:
    void SetUp() override { start_pager(sim::Fault::none); }

    void TearDown() override
    {
        platform::set_port_backend(nullptr);
        platform::install_clock(nullptr);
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
        reset_program_state();
        pager_ = std::make_unique<sim::VirtualPager>(fault);
        platform::set_port_backend(pager_.get());
        platform::install_clock(&clock_);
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

    static std::string row(int r) { return platform::cell_buffer().row_text(r); }
    static std::string message_line() { return row(24).substr(1, 77); }
    // The text of row r from column c (1-based), n characters.
    static std::string text_at(int c, int r, size_t n) { return row(r).substr(c - 1, n); }
    static int cursor_col() { return platform::cell_buffer().cursor_col(); }
    static int cursor_row() { return platform::cell_buffer().cursor_row(); }

    platform::VirtualClock clock_;
    ScriptedKeys keys_;
    std::unique_ptr<sim::VirtualPager> pager_;
    std::string dir_;
    std::string old_dir_;
};

}  // namespace tvx::test
