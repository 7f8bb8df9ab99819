// The BIOS keyboard service over a replaceable key source, and the US-layout
// scan codes that make terminal characters look like PC keystrokes.
#include "platform/keyboard.h"

#include <array>
#include <csignal>
#include <utility>

#include "platform/shutdown.h"

namespace tvx {

namespace platform {

namespace {

// With no source selected the program would have nothing to read; an empty
// queue makes such a mistake end in KeysExhausted instead of a crash.
KeyQueue g_no_keys;
KeySource* g_source = nullptr;
std::function<void(bool)> g_read_hook;

void run_read_hook(bool blocking)
{
    if (g_read_hook) g_read_hook(blocking);
}

// Scan code of the key that gives each printable ASCII character 0x20-0x7E
// on a US keyboard, shifted or not.
constexpr std::array<uint8_t, 0x5F> make_scan_table()
{
    std::array<uint8_t, 0x5F> t{};
    struct KeyCap {
        uint8_t scan;
        char plain;
        char shifted;
    };
    constexpr KeyCap caps[] = {
        {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
        {0x06, '5', '%'}, {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'},
        {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x0D, '=', '+'},
        {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'},
        {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
        {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
        {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
        {0x22, 'g', 'G'}, {0x23, 'h', 'H'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'},
        {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
        {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
        {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'},
        {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
    };
    for (const auto& cap : caps) {
        t[static_cast<unsigned char>(cap.plain) - 0x20] = cap.scan;
        t[static_cast<unsigned char>(cap.shifted) - 0x20] = cap.scan;
    }
    return t;
}

constexpr auto k_scan_of = make_scan_table();

}  // namespace

std::optional<uint16_t> KeyQueue::next_key(bool wait)
{
    if (keys_.empty()) {
        if (wait) throw KeysExhausted();
        return std::nullopt;
    }
    if (!wait && !keys_.front().typed_ahead) return std::nullopt;
    const uint16_t key = keys_.front().key;
    keys_.pop_front();
    ++consumed_;
    return key;
}

void KeyQueue::unget(uint16_t key)
{
    keys_.push_front({key, true});
    // A key put back was only looked at, not taken.
    if (consumed_ > 0) --consumed_;
}

void set_key_source(KeySource* source) { g_source = source; }

KeySource& key_source() { return g_source != nullptr ? *g_source : g_no_keys; }

void set_key_read_hook(std::function<void(bool blocking)> hook) { g_read_hook = std::move(hook); }

uint16_t ascii_key_code(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return 0;
    return static_cast<uint16_t>(k_scan_of[u - 0x20] << 8 | u);
}

uint16_t ctrl_key_code(char letter)
{
    const bool upper = letter >= 'A' && letter <= 'Z';
    const bool lower = letter >= 'a' && letter <= 'z';
    if (!upper && !lower) return 0;
    const auto u = static_cast<unsigned char>(letter);
    return static_cast<uint16_t>(k_scan_of[u - 0x20] << 8 | (u & 0x1F));
}

uint16_t function_key_code(int n)
{
    if (n < 1 || n > 10) return 0;
    return static_cast<uint16_t>((0x3A + n) << 8);
}

}  // namespace platform

uint16_t bios_key()
{
    platform::run_read_hook(true);
    if (auto key = platform::key_source().next_key(true)) return *key;
    // A waiting source that comes back empty has lost its input for good.
    platform::request_shutdown(SIGHUP);
    platform::poll_shutdown();
    // Only reached while the shutdown steps themselves run: 0 is no key at all.
    return 0;
}

uint8_t bios_key_ready()
{
    platform::run_read_hook(false);
    auto& source = platform::key_source();
    const auto key = source.next_key(false);
    if (!key) return 0;
    source.unget(*key);
    return 1;
}

}  // namespace tvx
