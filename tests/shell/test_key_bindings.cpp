// The key binding table: every row reachable and none competing with
// another, a key with no row changing nothing, and the command keys leading
// to their commands.
#include "session.h"

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/message.h"
#include "screen/paint.h"
#include "shell/key_bindings.h"

namespace tvx::test {
namespace {

using namespace platform;

// These words are part of what the table check returns: table_faults() starts each line with them,
// and the expected lines of the check's own test spell out "navigation: ...", so rewording one
// here fails that test.
const char* state_name(KeyState s)
{
    switch (s) {
    case KeyState::navigation: return "navigation";
    case KeyState::held_message: return "held message";
    case KeyState::exit_answer: return "exit answer";
    case KeyState::result: return "result";
    case KeyState::save_name: return "save name";
    case KeyState::overwrite_answer: return "overwrite answer";
    case KeyState::load_name: return "load name";
    case KeyState::write_correction_answer: return "write correction answer";
    case KeyState::save_correction_answer: return "save correction answer";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // that warns about unhandled enumerators can point out a state added without its name.
    return "?";
}

// The states key_state() can give, over every editor state it reads.
std::set<KeyState> states_the_editor_can_be_in()
{
    // key_state() reads the global editor, so the sweep below writes into it. The copy put back at
    // the end keeps the sweep from leaking a state into whatever runs next.
    const EditorState saved = editor;
    std::set<KeyState> states;
    for (uint8_t held : {0, 1}) {
        for (uint8_t work : {WORK_NAVIGATION, WORK_EDITING, WORK_COMMAND}) {
            // Every byte value is tried, so a commode with a meaning of its own is met without
            // being named here: 2 x 3 x 256 = 1536 combinations in all. The counter is an int
            // because a uint8_t would wrap from 255 to 0 and the loop would not end.
            for (int commode = 0; commode <= 255; ++commode) {
                editor.held_message = held;
                editor.work = work;
                editor.commode = static_cast<uint8_t>(commode);
                states.insert(key_state());
            }
        }
    }
    editor = saved;
    return states;
}

// What is wrong with a table, one line per fault: rows of one state that
// take one key at the same rank (duplicated or overlapping), rows no key
// reaches (shadowed by more specific rows), and rows for a state the editor
// is never in.
std::vector<std::string> table_faults(std::span<const KeyBinding> table, const std::set<KeyState>& states)
{
    // The check is brute force: for each state it offers all 65536 codes to every row and notes
    // who takes them. It relies on binding_takes() and binding_rank() alone, so it judges tables
    // built by hand as well as the real one.
    std::vector<std::string> faults;
    std::vector<bool> reached(table.size(), false);
    std::set<std::pair<size_t, size_t>> competing;
    for (int s = 0; s < KEY_STATES; ++s) {
        const auto state = static_cast<KeyState>(s);
        for (unsigned key = 0; key <= 0xFFFF; ++key) {
            size_t winner = table.size();
            // One slot for each rank, the most specific first, holding the index of the first row
            // that took the key there. The table's size stands for "no row", as no index can equal
            // it. binding_rank() has to stay within 0 to 2; a fourth rank needs a fourth slot.
            size_t at_rank[3] = {table.size(), table.size(), table.size()};
            for (size_t i = 0; i < table.size(); ++i) {
                const KeyBinding& row = table[i];
                if (row.state != state || !binding_takes(row, static_cast<uint16_t>(key))) continue;
                const int rank = binding_rank(row);
                // The first row keeps the slot and each later one is paired with it, so three
                // equal rows give the pairs (0,1) and (0,2) but not (1,2). Being a set, competing
                // holds a pair once even when the two rows meet on thousands of codes.
                if (at_rank[rank] != table.size()) competing.insert({at_rank[rank], i});
                else at_rank[rank] = i;
            }
            // The lowest rank filled wins the key. Only the winner is marked as reached, so a row
            // that loses all its keys, to a more specific row or to an earlier one of its own
            // rank, shows up as reached by no key.
            for (size_t i : at_rank) {
                if (i != table.size()) {
                    winner = i;
                    break;
                }
            }
            if (winner != table.size()) reached[winner] = true;
        }
    }
    // Pairs are reported before the faults of single rows, and both in table order. The expected
    // lists in the test of this check are compared element by element and depend on that order.
    for (const auto& [first, second] : competing) {
        faults.push_back(std::string(state_name(table[first].state)) + ": \"" + table[first].name + "\" and \"" +
                         table[second].name + "\" take the same key");
    }
    for (size_t i = 0; i < table.size(); ++i) {
        const KeyBinding& row = table[i];
        const std::string what = std::string(state_name(row.state)) + ": \"" + row.name + "\"";
        if (!reached[i]) faults.push_back(what + " is reached by no key");
        if (states.count(row.state) == 0) faults.push_back(what + " is for a state the editor is never in");
        if (row.handler == nullptr) faults.push_back(what + " has no handler");
        // The two sides must agree: a row for a single key needs a code other than 0, and a row
        // for a class must leave the code at 0. A key row with code 0 is still reached, because
        // the sweep starts at key 0, so this is the only line that reports it.
        if ((row.keys == KeyClass::key) != (row.code != 0)) faults.push_back(what + " has a code that does not fit its key class");
    }
    return faults;
}

// Gives the hand-made rows a handler that is not null; the table check looks at the pointer and
// does not call it.
void some_handler() {}

TEST(KeyBindings, EveryRowIsReachableAndNoTwoRowsTakeTheSameKey)
{
    const std::set<KeyState> states = states_the_editor_can_be_in();
    // The set holds distinct states, so a size equal to KEY_STATES means that each of them can
    // come up. A smaller number points to a state that no combination of the fields swept above
    // leads to.
    EXPECT_EQ(states.size(), static_cast<size_t>(KEY_STATES)) << "a state the editor is never in";
    const std::vector<std::string> faults = table_faults(key_bindings(), states);
    for (const std::string& f : faults) ADD_FAILURE() << f;
    EXPECT_TRUE(faults.empty());
}

TEST(KeyBindings, TheTableCheckFindsDuplicatedShadowedAndOverlappingRows)
{
    const std::set<KeyState> states = states_the_editor_can_be_in();
    struct Case {
        const char* what;
        std::vector<KeyBinding> rows;
        // Exactly the lines table_faults() must return, in its order. An empty list means the
        // table has to pass.
        std::vector<std::string> faults;
    };
    const auto nav = KeyState::navigation;
    // In "one key twice" both rows take BIOS_UP at one rank: the first wins, the second is paired
    // with it and left unreached, hence two lines. In "classes that overlap" the digits belong to
    // both rows, but printable still wins the other characters, so only the pair is reported. The
    // class covered by single keys has no fault: some code beyond those six still falls to the
    // class row.
    const Case cases[] = {
        {"a sound table", {{nav, KeyClass::key, BIOS_UP, some_handler, "up"}, {nav, KeyClass::any, 0, some_handler, "rest"}}, {}},
        {"one key twice",
         {{nav, KeyClass::key, BIOS_UP, some_handler, "up"}, {nav, KeyClass::key, BIOS_UP, some_handler, "up again"}},
         {"navigation: \"up\" and \"up again\" take the same key", "navigation: \"up again\" is reached by no key"}},
        {"classes that overlap",
         {{nav, KeyClass::digit, 0, some_handler, "digit"}, {nav, KeyClass::printable, 0, some_handler, "printable"}},
         {"navigation: \"digit\" and \"printable\" take the same key"}},
        {"a class covered by single keys",
         {{nav, KeyClass::hex_letter, 0, some_handler, "letters"},
          {nav, KeyClass::key, ascii_key_code('A'), some_handler, "A"},
          {nav, KeyClass::key, ascii_key_code('B'), some_handler, "B"},
          {nav, KeyClass::key, ascii_key_code('C'), some_handler, "C"},
          {nav, KeyClass::key, ascii_key_code('D'), some_handler, "D"},
          {nav, KeyClass::key, ascii_key_code('E'), some_handler, "E"},
          {nav, KeyClass::key, ascii_key_code('F'), some_handler, "F"}},
         {}},
        {"two rows for every key", {{nav, KeyClass::any, 0, some_handler, "all"}, {nav, KeyClass::any, 0, some_handler, "all too"}},
         {"navigation: \"all\" and \"all too\" take the same key", "navigation: \"all too\" is reached by no key"}},
        {"a key row without its key", {{nav, KeyClass::key, 0, some_handler, "nothing"}},
         {"navigation: \"nothing\" has a code that does not fit its key class"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> faults = table_faults(c.rows, states);
        EXPECT_EQ(faults, c.faults) << c.what;
    }

}

TEST(KeyBindings, TheLookupTakesTheMostSpecificRowOfTheState)
{
    for (const KeyBinding& row : key_bindings()) {
        // Rows for a class are left out, since a code they take may rightly go to a more specific
        // row. A row for one key has to be found by its own code.
        if (row.keys != KeyClass::key) continue;
        // The addresses are compared, not the names, so a second row with the same name and key
        // would not pass for this one.
        EXPECT_EQ(find_key_binding(row.state, row.code), &row) << state_name(row.state) << ": " << row.name;
    }
    struct Case {
        KeyState state;
        uint16_t key;
        const char* name;   // nullptr: no row
    };
    // The code's low byte is the character and its high byte the scan code. 0x1559 and 0x2C59 both
    // carry 0x59, 'Y', yet only the first finds "exit": that row wants the whole code, and the
    // second falls through to the state's general row. The space in 0x4820 is recognised by its
    // character, whatever the scan code.
    const Case cases[] = {
        {KeyState::exit_answer, 0x1559, "exit"},
        {KeyState::exit_answer, 0x2C59, "stay in the editor"},   // a 'Y' on another key's scan code
        {KeyState::exit_answer, ascii_key_code('N'), "stay in the editor"},
        {KeyState::navigation, BIOS_ENTER, "step the list field to its next value"},
        {KeyState::navigation, 0x4820, "step the list field to its next value"},   // a space on the Up key's scan code
        {KeyState::navigation, ascii_key_code('7'), "type a digit into the field"},
        {KeyState::navigation, ascii_key_code('F'), "type a hexadecimal letter into the field"},
        {KeyState::navigation, ascii_key_code('G'), nullptr},
        {KeyState::navigation, ascii_key_code('f'), nullptr},   // the key loop folds it to 'F' first
        {KeyState::navigation, BIOS_F5, nullptr},
        {KeyState::navigation, 0x3B01, nullptr},
        {KeyState::save_name, ascii_key_code('~'), "type a character of the name"},
        {KeyState::load_name, BIOS_TAB, nullptr},
        {KeyState::load_name, BIOS_UP, nullptr},
        {KeyState::held_message, BIOS_F1, "acknowledge the message"},
    };
    for (const Case& c : cases) {
        const KeyBinding* row = find_key_binding(c.state, c.key);
        const std::string where = std::string(state_name(c.state)) + " key " + std::to_string(c.key);
        if (c.name == nullptr) {
            EXPECT_EQ(row, nullptr) << where << " found \"" << (row ? row->name : "") << "\"";
        } else {
            ASSERT_NE(row, nullptr) << where;
            EXPECT_STREQ(row->name, c.name) << where;
        }
    }
}

// The editor state but the key itself.
bool same_editor_state(const EditorState& a, const EditorState& b)
{
    // The arrays are compared over their full size, so a byte changed behind the end of the file
    // name counts as a change too.
    return a.work == b.work && a.commode == b.commode && a.mode == b.mode && a.submode == b.submode &&
           a.digit == b.digit && a.modelr == b.modelr && a.held_message == b.held_message &&
           std::memcmp(a.entry_length, b.entry_length, sizeof a.entry_length) == 0 &&
           std::memcmp(a.filename, b.filename, sizeof a.filename) == 0 && a.filedigit == b.filedigit &&
           a.record_preloaded == b.record_preloaded;
}

// What a key can change without painting: the cursor, the colour, the bell,
// the editor state and the record (the cell buffer counts every change).
struct Quick {
    // Counters stand in for the screen's contents, which keeps the look cheap enough to repeat
    // after each of more than 40000 keys. The full text of the screen is compared once, after the
    // last key.
    unsigned version, bells;
    int col, row;
    uint8_t attr;
    EditorState state;
    Record rec;
};

Quick quick_look()
{
    const CellBuffer& screen = cell_buffer();
    // The braces fill Quick by position, so this list must follow the order of its members. The
    // editor and the record are copied, which lets an earlier look be held against a later one.
    return {screen.version(), screen.bells(), screen.cursor_col(), screen.cursor_row(), screen.attr(), editor, record};
}

bool unchanged(const Quick& a, const Quick& b)
{
    return a.version == b.version && a.bells == b.bells && a.col == b.col && a.row == b.row && a.attr == b.attr &&
           same_editor_state(a.state, b.state) && std::memcmp(&a.rec, &b.rec, sizeof a.rec) == 0;
}

std::vector<std::string> screen_rows()
{
    std::vector<std::string> rows;
    for (int r = 1; r <= CON_ROWS; ++r) rows.push_back(cell_buffer().row_text(r));
    return rows;
}

std::string files_here()
{
    std::set<std::string> names;
    // A directory is listed in no particular order; the set sorts the names so that two listings
    // of the same files give equal strings. Names alone are compared, not what the files hold.
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().string());
    std::string all;
    for (const std::string& n : names) all += n + ";";
    return all;
}

// Every key with no row in the state, one after another: nothing moves,
// nothing is painted, nothing is answered, no file appears.
void expect_unbound_keys_change_nothing(const std::string& where)
{
    const KeyState state = key_state();
    std::vector<uint16_t> unbound;
    for (unsigned key = 0; key <= 0xFFFF; ++key) {
        // The list is made for the state found at the start and used to the end, which is valid
        // only while no key changes the state. The last check of this function confirms that.
        if (find_key_binding(state, static_cast<uint16_t>(key)) == nullptr) unbound.push_back(static_cast<uint16_t>(key));
    }
    // Most of the 65536 codes have no row in these states.
    EXPECT_GT(unbound.size(), 40000u) << where;
    const std::vector<std::string> rows_before = screen_rows();
    const std::string files_before = files_here();
    const Quick before = quick_look();
    for (uint16_t key : unbound) {
        // The code goes straight to handle_key() without the key loop's folding, so a lower-case
        // 'f' on a field arrives as it is and must do nothing.
        handle_key(key);
        if (!unchanged(before, quick_look())) {
            ADD_FAILURE() << where << ": key " << std::hex << key << " changed something";
            // Once something has changed, every later look would differ from the first one too.
            // Stopping here names the key that did it.
            break;
        }
    }
    EXPECT_EQ(screen_rows(), rows_before) << where;
    EXPECT_EQ(files_here(), files_before) << where;
    EXPECT_EQ(key_state(), state) << where;
}

class KeyBindingSession : public Session {};

TEST_F(KeyBindingSession, AKeyWithNoRowInTheStateDoesNothing)
{
    // On an address of page 1, on a drop's activity, on the second hello line.
    type({BIOS_RIGHT});
    then([&] { expect_unbound_keys_change_nothing("address 2"); });
    type({BIOS_UP});
    then([&] { expect_unbound_keys_change_nothing("a drop's activity"); });
    type({BIOS_PGDN, BIOS_DOWN});
    then([&] { expect_unbound_keys_change_nothing("hello line 2"); });
    // Typing the names of a save and of a load.
    type({BIOS_F3});
    type_text("AB");
    then([&] {
        // A failed ASSERT in a lambda leaves only the lambda, not the test: it keeps the sweep
        // from running in the wrong state, while the later steps still go ahead.
        ASSERT_EQ(key_state(), KeyState::save_name);
        expect_unbound_keys_change_nothing("save name");
    });
    // Esc gives up the save, and its "AB" must not carry over into the load: the name checked at
    // the end is "CD".
    type({BIOS_ESC, BIOS_F4});
    type_text("C");
    then([&] {
        ASSERT_EQ(key_state(), KeyState::load_name);
        expect_unbound_keys_change_nothing("load name");
        // The name typed before goes on where it stood.
        type_text("D");
    });
    then([&] {
        EXPECT_STREQ(editor.filename, "CD");
        EXPECT_EQ(text_at(36, 24, 2), "CD");
    });
    EXPECT_FALSE(run());
}

TEST_F(KeyBindingSession, CommandKeysStartTheirCommandsWhereTheEditorStands)
{
    struct Case {
        uint16_t key;
        bool drops_fit;
        uint8_t message;     // what the message line starts with afterwards
        KeyState waits_in;   // the state the next key finds
    };
    // F1 and F3 come in pairs because the drop check decides between the command and the question
    // whether to correct. Esc and F4 lead to the same place whether the drops fit or not.
    const Case cases[] = {
        {BIOS_ESC, true, MSG_EXIT_ASK, KeyState::exit_answer},
        {BIOS_ESC, false, MSG_EXIT_ASK, KeyState::exit_answer},
        {BIOS_F1, true, MSG_VERIFYING, KeyState::result},
        {BIOS_F1, false, MSG_CORRECT_WRITE, KeyState::write_correction_answer},
        {BIOS_F3, true, MSG_SAVE_NAME, KeyState::save_name},
        {BIOS_F3, false, MSG_CORRECT_SAVE, KeyState::save_correction_answer},
        {BIOS_F4, true, MSG_LOAD_NAME, KeyState::load_name},
        {BIOS_F4, false, MSG_LOAD_NAME, KeyState::load_name},
    };
    for (const Case& c : cases) {
        const std::string where = "key " + std::to_string(c.key) + (c.drops_fit ? " drops fit" : " a drop at 00");
        start_pager(sim::Fault::none);
        then([&] {
            // The drop under the cursor decides the drop check.
            if (!c.drops_fit) std::memcpy(record.pubbox[4].length, "00", 2);
            // Puts the cursor on the length of the drop with index 4, the same one spoiled above.
            // Both values are checked again afterwards, since starting a command must not move the
            // cursor.
            editor.mode = FIELD_DROP_LENGTH;
            editor.submode = 4;
            type({c.key});
        });
        then([&] {
            const std::string shown = message_text(c.message);
            // Only the start of the line is compared, over the length of the message's own text,
            // so whatever follows it on the line does not matter.
            EXPECT_EQ(message_line().substr(0, shown.size()), shown) << where;
            EXPECT_EQ(key_state(), c.waits_in) << where;
            EXPECT_EQ(editor.mode, FIELD_DROP_LENGTH) << where;
            EXPECT_EQ(editor.submode, 4) << where;
        });
        EXPECT_FALSE(run()) << where;
    }
}

TEST_F(KeyBindingSession, F2ReadsThePagerAndGivesTheKeysBackToTheFields)
{
    type({BIOS_F1});
    then([&] {
        ASSERT_EQ(key_state(), KeyState::result);
        type({BIOS_SPACE});
    });
    then([&] {
        // The first F1 has put 2004000 into the pager. Spoiling the address here means that the
        // value checked below can only have come from F2's reading. Seven bytes are replaced and
        // the terminator behind them stays.
        std::memcpy(record.address[0].pn, "0000000", 7);
        type({BIOS_F2});
    });
    then([&] {
        EXPECT_EQ(std::string(record.address[0].pn), "2004000") << "the pager's address read back";
        EXPECT_EQ(key_state(), KeyState::navigation);
        EXPECT_EQ(message_line().substr(0, MENU_LINE.size()), MENU_LINE);
    });
    EXPECT_FALSE(run());
}

}  // namespace
}  // namespace tvx::test
