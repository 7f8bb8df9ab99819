// The BIOS keyboard service: 16-bit key codes, scan code in the high byte
// and character in the low byte, as an IBM PC keyboard with the US layout
// gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tvx {

// Waits for a key and returns its BIOS code.
uint16_t bios_key();
// 1 when a key is waiting (without taking it), else 0.
uint8_t bios_key_ready();

namespace platform {

// Where keys come from: the terminal in the program, a queue in tests.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The next key; with `wait` false, nullopt when none is waiting.
    virtual std::optional<uint16_t> next_key(bool wait) = 0;
    // Puts a key back in front (used by bios_key_ready to peek).
    virtual void unget(uint16_t key) = 0;
};

// Thrown by a KeyQueue asked to wait for a key when it is empty, so that a
// test that runs out of keys ends instead of hanging.
struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("key queue exhausted") {}
};

// Keys fed by a test, in one ordered queue. Each entry remembers whether it
// was typed ahead (already in the keyboard buffer) or is typed only when the
// program next waits for a key:
// - push(): typed when the program next blocks in bios_key. bios_key_ready
//   does not see it, so a flush of the buffer (clr_con) cannot drop it.
// - push_typeahead(): already waiting. bios_key_ready sees it and a flush
//   drops it.
// next_key(false) returns the front entry only when it is typed ahead;
// next_key(true) takes the front entry whatever its kind, and throws
// KeysExhausted when the queue is empty. unget() puts a key back in front as
// typed ahead (it was in the buffer when it was peeked at).
class KeyQueue final : public KeySource {
public:
    void push(uint16_t key) { keys_.push_back({key, false}); }
    void push_typeahead(uint16_t key) { keys_.push_back({key, true}); }
    std::optional<uint16_t> next_key(bool wait) override;
    void unget(uint16_t key) override;
    size_t consumed() const { return consumed_; }  // keys taken and not put back
    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    void clear() { keys_.clear(); }

private:
    struct Entry {
        uint16_t key;
        bool typed_ahead;
    };
    std::deque<Entry> keys_;
    size_t consumed_ = 0;
};

// Selects the key source behind bios_key (not owned).
void set_key_source(KeySource* source);
KeySource& key_source();

// Called before every key read; `blocking` is true for bios_key, false for
// bios_key_ready. The program flushes the renderer here and lets the clock
// drop real-time scheduling before it blocks.
void set_key_read_hook(std::function<void(bool blocking)> hook);

// Key codes used across the program.
inline constexpr uint16_t BIOS_ESC = 0x011B;
inline constexpr uint16_t BIOS_ENTER = 0x1C0D;
inline constexpr uint16_t BIOS_BACKSPACE = 0x0E08;
inline constexpr uint16_t BIOS_TAB = 0x0F09;
inline constexpr uint16_t BIOS_SPACE = 0x3920;
inline constexpr uint16_t BIOS_F1 = 0x3B00;
inline constexpr uint16_t BIOS_F2 = 0x3C00;
inline constexpr uint16_t BIOS_F3 = 0x3D00;
inline constexpr uint16_t BIOS_F4 = 0x3E00;
inline constexpr uint16_t BIOS_F5 = 0x3F00;
inline constexpr uint16_t BIOS_F6 = 0x4000;
inline constexpr uint16_t BIOS_F7 = 0x4100;
inline constexpr uint16_t BIOS_F8 = 0x4200;
inline constexpr uint16_t BIOS_F9 = 0x4300;
inline constexpr uint16_t BIOS_F10 = 0x4400;
inline constexpr uint16_t BIOS_HOME = 0x4700;
inline constexpr uint16_t BIOS_UP = 0x4800;
inline constexpr uint16_t BIOS_PGUP = 0x4900;
inline constexpr uint16_t BIOS_LEFT = 0x4B00;
inline constexpr uint16_t BIOS_RIGHT = 0x4D00;
inline constexpr uint16_t BIOS_END = 0x4F00;
inline constexpr uint16_t BIOS_DOWN = 0x5000;
inline constexpr uint16_t BIOS_PGDN = 0x5100;
inline constexpr uint16_t BIOS_INSERT = 0x5200;
inline constexpr uint16_t BIOS_DELETE = 0x5300;

// The BIOS code of a printable ASCII character (0x20-0x7E) on the US layout,
// scan code included ('y' 0x1579, 'Y' 0x1559, '1' 0x0231); 0 for others.
uint16_t ascii_key_code(char c);
// The BIOS code of Ctrl with a letter (either case): its control character
// with the letter's scan code (Ctrl+A 0x1E01); 0 for a non-letter.
uint16_t ctrl_key_code(char letter);
// The BIOS code of function key F`n` (1-10: 0x3B00-0x4400); 0 for others.
uint16_t function_key_code(int n);

}  // namespace platform
}  // namespace tvx
