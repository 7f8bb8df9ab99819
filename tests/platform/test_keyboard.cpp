// BIOS key codes and the key queue that stands in for a keyboard in tests.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tvx::platform {
namespace {

// Checks the functions that turn characters and function key numbers into 16-bit key codes, then
// the queue that hands such codes out, then the BIOS-style calls that read through an installed
// source. A code holds the scan code in its high byte and the character in its low byte, and zero
// means no key. The flag given to next_key says whether the read may wait, which decides if a key
// typed later is seen. The BiosKeyTest fixture installs its own queue as the shared key source and
// records that flag for the reads made, so it must take both out again afterwards.
TEST(AsciiKeyCode, KnownKeysOfTheUsLayout)
{
    struct Case {
        char c;
        uint16_t code;
    };
    // Codes as an IBM PC keyboard gives them through interrupt 0x16.
    const Case cases[] = {
        {'y', 0x1579},  {'Y', 0x1559},  {'1', 0x0231},  {'!', 0x0221}, {' ', 0x3920},  {'a', 0x1E61},
        {'A', 0x1E41},  {'z', 0x2C7A},  {'q', 0x1071},  {'p', 0x1970}, {'l', 0x266C},  {'m', 0x326D},
        {'N', 0x314E},  {'@', 0x0340},  {'0', 0x0B30},  {')', 0x0B29}, {'-', 0x0C2D},  {'_', 0x0C5F},
        {'=', 0x0D3D},  {'+', 0x0D2B},  {'[', 0x1A5B},  {'{', 0x1A7B}, {']', 0x1B5D},  {'}', 0x1B7D},
        {';', 0x273B},  {':', 0x273A},  {'\'', 0x2827}, {'"', 0x2822}, {'`', 0x2960},  {'~', 0x297E},
        {'\\', 0x2B5C}, {'|', 0x2B7C},  {',', 0x332C},  {'<', 0x333C}, {'.', 0x342E},  {'>', 0x343E},
        {'/', 0x352F},  {'?', 0x353F},  {'9', 0x0A39},  {'(', 0x0A28}, {'F', 0x2146},  {'5', 0x0635},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii_key_code(c.c), c.code) << "'" << c.c << "'";
}

TEST(AsciiKeyCode, EveryPrintableCharacterHasItsOwnKeyAndNothingElseHasOne)
{
    std::map<uint8_t, std::string> chars_of_scan;
    for (int c = 0x20; c <= 0x7E; ++c) {
        const uint16_t code = ascii_key_code(static_cast<char>(c));
        EXPECT_EQ(code & 0xFF, c) << "character byte of " << c;
        const uint8_t scan = static_cast<uint8_t>(code >> 8);
        EXPECT_NE(scan, 0) << "no scan code for " << c;
        // Space is left out because its key carries one character, and the check below demands
        // exactly two for each scan code.
        if (c != ' ') chars_of_scan[scan].push_back(static_cast<char>(c));
    }
    // A key carries one character plain and one shifted, never more.
    for (const auto& [scan, chars] : chars_of_scan) EXPECT_EQ(chars.size(), 2u) << "scan " << int(scan) << ": " << chars;
    // Subtracting 32 gives the upper-case letter in ASCII: 'a' is 0x61 and 'A' is 0x41, and both
    // must give scan code 0x1E.
    for (int c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(ascii_key_code(static_cast<char>(c)) >> 8, ascii_key_code(static_cast<char>(c - 32)) >> 8) << char(c);
    // Where char is signed, '\x80' and '\xff' are negative, so the function must also cope with
    // values below zero.
    for (const char c : {'\0', '\t', '\n', '\r', '\x1b', '\x1f', '\x7f', '\x80', '\xff'})
        EXPECT_EQ(ascii_key_code(c), 0) << int(static_cast<unsigned char>(c));
}

TEST(CtrlKeyCode, ControlCharacterWithTheLettersScanCode)
{
    struct Case {
        char letter;
        uint16_t code;
    };
    // The low byte is the letter's place in the alphabet, whatever its case: C is the third
    // letter, so scan code 0x2E gives 0x2E03. '@' and '[' stand just before 'A' and just after 'Z'
    // in ASCII and so test both ends of the range.
    const Case cases[] = {
        {'A', 0x1E01}, {'a', 0x1E01}, {'C', 0x2E03}, {'c', 0x2E03}, {'H', 0x2308},
        {'M', 0x320D}, {'Z', 0x2C1A}, {'z', 0x2C1A}, {'Q', 0x1011}, {'1', 0},
        {'@', 0},      {'[', 0},      {' ', 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ctrl_key_code(c.letter), c.code) << "'" << c.letter << "'";
}

TEST(FunctionKeyCode, F1ToF10AndNothingElse)
{
    const uint16_t named[] = {BIOS_F1, BIOS_F2, BIOS_F3, BIOS_F4, BIOS_F5, BIOS_F6, BIOS_F7, BIOS_F8, BIOS_F9, BIOS_F10};
    for (int n = 1; n <= 10; ++n) {
        // The scan codes run without a gap: F1 is 0x3A00 + 0x100 = 0x3B00 and F10 is 0x3A00 +
        // 0xA00 = 0x4400.
        EXPECT_EQ(function_key_code(n), 0x3A00 + 0x100 * n) << "F" << n;
        EXPECT_EQ(named[n - 1], function_key_code(n)) << "F" << n;
    }
    EXPECT_EQ(function_key_code(0), 0);
    EXPECT_EQ(function_key_code(11), 0);
    EXPECT_EQ(function_key_code(-1), 0);
}

TEST(KeyCodes, NamedKeysHaveTheirPcCodes)
{
    struct Case {
        const char* name;
        uint16_t got, want;
    };
    const Case cases[] = {
        {"Esc", BIOS_ESC, 0x011B},     {"Enter", BIOS_ENTER, 0x1C0D}, {"Backspace", BIOS_BACKSPACE, 0x0E08},
        {"Tab", BIOS_TAB, 0x0F09},     {"Space", BIOS_SPACE, 0x3920}, {"Home", BIOS_HOME, 0x4700},
        {"Up", BIOS_UP, 0x4800},       {"PgUp", BIOS_PGUP, 0x4900},   {"Left", BIOS_LEFT, 0x4B00},
        {"Right", BIOS_RIGHT, 0x4D00}, {"End", BIOS_END, 0x4F00},     {"Down", BIOS_DOWN, 0x5000},
        {"PgDn", BIOS_PGDN, 0x5100},   {"Insert", BIOS_INSERT, 0x5200}, {"Delete", BIOS_DELETE, 0x5300},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(BIOS_SPACE, ascii_key_code(' '));
}

TEST(KeyQueue, KeysTypedLaterAreSeenOnlyByAWaitingRead)
{
    KeyQueue q;
    q.push(0x1559);
    EXPECT_EQ(q.next_key(false), std::nullopt);
    EXPECT_EQ(q.consumed(), 0u);
    EXPECT_EQ(q.size(), 1u);
    EXPECT_EQ(q.next_key(true), 0x1559);
    EXPECT_EQ(q.consumed(), 1u);
    EXPECT_TRUE(q.empty());
}

TEST(KeyQueue, TypedAheadKeysAreSeenByEveryRead)
{
    KeyQueue q;
    q.push_typeahead(0x1E61);
    q.push_typeahead(0x3B00);
    EXPECT_EQ(q.next_key(false), 0x1E61);
    EXPECT_EQ(q.next_key(true), 0x3B00);
    EXPECT_EQ(q.consumed(), 2u);
}

TEST(KeyQueue, OneOrderedQueueAndOnlyTheFrontCounts)
{
    KeyQueue q;
    q.push(0x011B);            // typed when the program waits
    q.push_typeahead(0x1559);  // behind it, so not yet in the buffer either
    EXPECT_EQ(q.next_key(false), std::nullopt);
    EXPECT_EQ(q.next_key(true), 0x011B);
    // With 0x011B gone the typed-ahead key is at the front, so a read that does not wait can now
    // have it.
    EXPECT_EQ(q.next_key(false), 0x1559);

    q.push_typeahead(0x0231);
    q.push(0x0332);
    EXPECT_EQ(q.next_key(false), 0x0231);
    EXPECT_EQ(q.next_key(false), std::nullopt);
    EXPECT_EQ(q.next_key(true), 0x0332);
    EXPECT_EQ(q.consumed(), 4u);
}

TEST(KeyQueue, UngetPutsBackAsTypedAheadWithoutCountingATake)
{
    KeyQueue q;
    q.push(0x1C0D);
    const auto key = q.next_key(true);
    ASSERT_EQ(key, 0x1C0D);
    // Putting a key back also undoes its count, from 1 to 0. It was pushed as a later key but
    // returns as typed ahead, so the read without waiting below finds it.
    q.unget(*key);
    EXPECT_EQ(q.consumed(), 0u);
    EXPECT_EQ(q.next_key(false), 0x1C0D);
    EXPECT_EQ(q.consumed(), 1u);
}

TEST(KeyQueue, AnEmptyQueueThrowsOnlyWhenAskedToWait)
{
    KeyQueue q;
    EXPECT_EQ(q.next_key(false), std::nullopt);
    // Waiting on an empty queue throws instead of blocking, so a test that supplies too few keys
    // ends rather than hangs.
    EXPECT_THROW(q.next_key(true), KeysExhausted);
    q.push(0x4800);
    q.clear();
    EXPECT_THROW(q.next_key(true), KeysExhausted);
    EXPECT_EQ(q.consumed(), 0u);
}

class BiosKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_key_source(&keys_);
        set_key_read_hook([this](bool blocking) { reads_.push_back(blocking); });
    }
    void TearDown() override
    {
        // The source and the hook both point into this fixture, so they are removed before its
        // members are destroyed.
        set_key_source(nullptr);
        set_key_read_hook(nullptr);
    }

    // What the message line does before a question: drop whatever is waiting.
    static unsigned flush_buffer()
    {
        unsigned dropped = 0;
        // bios_key is a waiting read and would also take a key typed later, so each call is made
        // only after bios_key_ready has seen a typed-ahead one.
        while (bios_key_ready() != 0) {
            bios_key();
            ++dropped;
        }
        return dropped;
    }

    KeyQueue keys_;
    std::vector<bool> reads_;
};

TEST_F(BiosKeyTest, ReadyPeeksWithoutTaking)
{
    keys_.push_typeahead(0x1559);
    EXPECT_EQ(bios_key_ready(), 1);
    EXPECT_EQ(bios_key_ready(), 1);
    EXPECT_EQ(keys_.consumed(), 0u);
    EXPECT_EQ(bios_key(), 0x1559);
    EXPECT_EQ(bios_key_ready(), 0);
    EXPECT_EQ(keys_.consumed(), 1u);
    // One entry for each call above, in order: a readiness check is a read that does not wait, and
    // bios_key is one that does.
    EXPECT_EQ(reads_, (std::vector<bool>{false, false, true, false}));
}

TEST_F(BiosKeyTest, AFlushDropsTypedAheadKeysAndKeepsLaterOnes)
{
    keys_.push_typeahead(0x1E61);
    keys_.push_typeahead(0x3920);
    keys_.push(0x1559);
    EXPECT_EQ(flush_buffer(), 2u);
    EXPECT_EQ(keys_.consumed(), 2u);
    // The key 0x1559 is still queued here, but as a later one, so the second flush does not see
    // it.
    EXPECT_EQ(flush_buffer(), 0u);
    EXPECT_EQ(bios_key(), 0x1559);
    EXPECT_EQ(keys_.consumed(), 3u);
    EXPECT_THROW(bios_key(), KeysExhausted);
}

TEST_F(BiosKeyTest, WithoutASourceThereAreNoKeys)
{
    set_key_source(nullptr);
    EXPECT_EQ(bios_key_ready(), 0);
    EXPECT_THROW(bios_key(), KeysExhausted);
    EXPECT_EQ(&key_source(), &key_source());
}

}  // namespace
}  // namespace tvx::platform
