#include "model/messages.h"

#include <array>
#include <cstddef>

#include "model/record_fields.h"

namespace tvx {

namespace {

// One numbered message: its words, and where they stand on the line. The
// painted line is `indent` spaces, the words, then (for a message that asks
// for something) `gap` spaces and the question, and `trail` spaces after
// which an answer, a result or a typed name follows. The wording is the
// pager tool's own, misspellings included.
struct MessageRow {
    uint8_t number;
    uint8_t indent;
    const char* words;      // nullptr: no message has this number
    uint8_t gap = 0;
    const char* question = nullptr;
    uint8_t trail = 0;
};

// "Adr. input err! (Range: 0000008-2007663, ...)": the address row's valid
// ranges, each bound in seven digits.
constexpr auto ADDRESS_RANGE_WORDS = [] {
    std::array<char, MESSAGE_WIDTH + 1> words{};
    size_t n = 0;
    auto add = [&](const char* text) {
        while (*text != '\0') words[n++] = *text++;
    };
    auto add_number = [&](uint32_t v) {
        for (int d = 6; d >= 0; --d) {
            uint32_t digit = v;
            for (int k = 0; k < d; ++k) digit /= 10;
            words[n++] = static_cast<char>('0' + digit % 10);
        }
    };
    add("Adr. input err! (Range: ");
    for (const ValueRange& range : ADDRESS_RANGES) {
        if (&range != ADDRESS_RANGES) add(", ");
        add_number(range.low);
        add("-");
        add_number(range.high);
    }
    add(")");
    return words;
}();

constexpr MessageRow MESSAGES[] = {
    {0, 0, nullptr},
    {MSG_MENU, 0, nullptr},   // the menu line is painted from MENU_LINE
    {MSG_EXIT_ASK, 1, "Exit? (Y/N)"},
    {MSG_READING, 1, "Read from pager..."},
    {MSG_WRITING, 1, "Write to pager..."},
    {MSG_VERIFYING, 1, "Verifying..."},
    {6, 0, nullptr},
    {MSG_SAVE_NAME, 1, "Save config. to file.", 2, "Filename:", 1},
    {MSG_SAVING, 1, "Saving to file...", 0, nullptr, 1},
    {MSG_FILE_EXISTS, 1, "File exist!", 1, "Overwrite? (Y/N)"},
    {MSG_LOAD_NAME, 1, "Load file to config.", 3, "Filename:", 1},
    {MSG_LOADING, 1, "Loading file...", 0, nullptr, 1},
    {MSG_ADDRESS_RANGE, 1, ADDRESS_RANGE_WORDS.data()},
    {MSG_SAME_ADDRESS, 1, "Same address error!  Please re-enter the address."},
    {MSG_NO_POWER, 1, "No power supply error!"},
    {MSG_FRAME_PAIRS, 1, "Frames of Adr 1 & 2 must be same!  Frames of Adr 3 & 4 must be same!"},
    {MSG_CORRECT_WRITE, 1, "Pub. folder data is input incorrectly!", 1, "Autocorrect & write to pager? (Y/N)"},
    {MSG_CORRECT_SAVE, 1, "Pub. folder data is input incorrectly!", 1, "Autocorrect & save to file? (Y/N)"},
    {18, 0, nullptr},
    {MSG_NOT_EDITABLE, 9, "The responding addr. used as pri. call or be inactived!"},
    {MSG_PRIVATE_ONLY, 16, "This address can be used as private call only!"},
    {MSG_LENGTH_CORRECTED, 8, "All actived mail drop length is than 100, Auto correct!"},
    {22, 0, nullptr},
    {MSG_ZERO_LENGTH, 7, "The drop lenght can not be 00 when this drop will be active !"},
    {MSG_DROPS_FULL, 1, "All ctived mail drop length  is than 100,this drop can't be actived"},
    // Not the no-power message: with no cable there is no battery to check.
    {MSG_NO_CABLE, 1, "No cable: no parallel port found (use --port DEVICE, or --sim FILE to try)"},
};
constexpr size_t MESSAGE_COUNT = sizeof MESSAGES / sizeof MESSAGES[0];

constexpr bool numbered_in_order()
{
    for (size_t i = 0; i < MESSAGE_COUNT; ++i) {
        if (MESSAGES[i].number != i) return false;
    }
    return true;
}
static_assert(numbered_in_order(), "a message's row is its number");

// A message as the line shows it, from column 2.
struct MessageLine {
    char text[MESSAGE_WIDTH + 1] = {};
    size_t length = 0;
    constexpr void add(char c, size_t n)
    {
        for (size_t k = 0; k < n; ++k) text[length++] = c;
    }
    constexpr void add(const char* words)
    {
        while (*words != '\0') text[length++] = *words++;
    }
};

constexpr MessageLine line_of(const MessageRow& row)
{
    MessageLine line;
    line.add(' ', row.indent);
    line.add(row.words);
    if (row.question != nullptr) {
        line.add(' ', row.gap);
        line.add(row.question);
    }
    line.add(' ', row.trail);
    return line;
}

constexpr size_t line_length(const MessageRow& row) { return row.words == nullptr ? 0 : line_of(row).length; }

constexpr bool every_line_fits()
{
    for (const MessageRow& row : MESSAGES) {
        if (line_length(row) > static_cast<size_t>(MESSAGE_WIDTH)) return false;
    }
    return true;
}
static_assert(every_line_fits(), "every message fits the line inside the frame");

struct MessageLines {
    MessageLine lines[MESSAGE_COUNT];
};

constexpr MessageLines LINES = [] {
    MessageLines all;
    for (size_t i = 0; i < MESSAGE_COUNT; ++i) {
        if (MESSAGES[i].words != nullptr) all.lines[i] = line_of(MESSAGES[i]);
    }
    return all;
}();

const MessageRow* message_row(uint8_t commsg)
{
    if (commsg >= MESSAGE_COUNT || MESSAGES[commsg].words == nullptr) return nullptr;
    return &MESSAGES[commsg];
}

}  // namespace

const char* message_text(uint8_t commsg)
{
    return message_row(commsg) != nullptr ? LINES.lines[commsg].text : nullptr;
}

const char* message_words(uint8_t commsg)
{
    const MessageRow* row = message_row(commsg);
    return row != nullptr ? row->words : "";
}

const char* message_question(uint8_t commsg)
{
    const MessageRow* row = message_row(commsg);
    return row != nullptr && row->question != nullptr ? row->question : "";
}

}  // namespace tvx
