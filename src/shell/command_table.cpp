// The command line's rows and what is made of them: getopt_long's option
// list, the help text and the checks of what goes with what.
#include "shell/command_table.h"

#include <cstring>
#include <getopt.h>
#include <strings.h>

#include "shell/batch.h"
#include "shell/cli.h"
#include "shell/cli_order.h"
#include "production/dump.h"
#include "production/pager_io.h"
#include "production/report.h"
#include "platform/port.h"
#include "production/config_texts.h"
#include "sim/virtual_pager.h"

namespace tvx {

namespace {

// The option fields go into WriteChoices by position, so a reordered member there would silently
// take another option's value. An order_size of 0 passes on as "not given", since --order-size
// accepts no number below 1.
WriteChoices choices_of(const ProgramOptions& o)
{
    WriteChoices choices{o.sets, o.resume, o.correct_drops, static_cast<uint32_t>(o.order_size), std::nullopt};
    // The rule is passed on only when --order-rule was given. Otherwise the optional stays empty,
    // which lets the receiver tell a rule the operator chose from the default held in order_rule.
    if (o.order_rule_given) choices.order_rule = o.order_rule;
    return choices;
}

// Declared ahead of its definition because take_order_size uses it before the place where it
// stands with its limit, MAX_COUNT.
bool parse_count(const char* text, int& count);

// --- Orders in the shared store: --create-order, and --order with --write ---

OrderChoices order_choices_of(const ProgramOptions& o) { return OrderChoices{o.order_url, o.order_name, o.log_file}; }

// Both values are there to index: the create-order row asks for two, and parse_command_line
// refuses the command with fewer. check_order_options has already seen that the URL and the size
// were given.
Failure run_create_order(const ProgramOptions& o)
{
    return cli_create_order(o.values[0], o.values[1].c_str(), o.order_url, o.order_size, o.order_rule);
}

// The string itself is never repeated in an error: it may carry a password.
bool take_order_url(ProgramOptions& o, const char* value)
{
    // Returning false makes parse_command_line refuse the option, and it compares the row's
    // handler with this very function to keep the value out of the message. Another handler that
    // takes a connection string would need the same exception there.
    o.order_url = value;
    return !conninfo_has_password(value);
}

// The reason in `why` is dropped here; the operator sees the row's value_rule instead.
// check_order_options uses the same check for --report and does show the reason.
bool take_order_name(ProgramOptions& o, const char* value)
{
    std::string why;
    if (!valid_order_name(value, why)) return false;
    o.order_name = value;
    return true;
}

// parse_count accepts 1 to 1000000, so the size fits uint32_t and can never become 0.
// check_order_options depends on that, as it reads 0 as "no --order-size".
bool take_order_size(ProgramOptions& o, const char* value)
{
    int size = 0;
    if (!parse_count(value, size)) return false;
    o.order_size = static_cast<uint32_t>(size);
    return true;
}

// The parser's answer serves twice: as the mark that a rule was given, which choices_of and
// check_order_options read, and as the handler's own result, where false refuses the option.
bool take_order_rule(ProgramOptions& o, const char* value)
{
    o.order_rule_given = parse_reuse_rule(value, o.order_rule);
    return o.order_rule_given;
}

// What the order options need of each other, once the command is known.
bool check_order_options(const ProgramOptions& o, std::string& error)
{
    // Commands are told apart by the name in their row, without the dashes. A row renamed in
    // command_rows must be renamed here, in check_combinations, in reads_log and in the goes_with
    // lists too.
    const bool creating = o.command != nullptr && std::strcmp(o.command->name, "create-order") == 0;
    if (creating && (o.order_url.empty() || o.order_size == 0)) {
        error = "--create-order needs --order URL and --order-size N";
        return false;
    }
    // --report with --order is settled here and returns early, because its order name is the
    // command's value. The pairing rule further down would otherwise demand an --order-name as
    // well.
    const bool reporting = o.command != nullptr && std::strcmp(o.command->name, "report") == 0;
    const bool batching = o.command != nullptr && std::strcmp(o.command->name, "batch") == 0;
    if (reporting && !o.order_url.empty()) {
        // The report's value names the order in the store.
        std::string why;
        if (!o.order_name.empty()) {
            error = "--report NAME --order URL names the order by its value; --order-name does not go with it";
            return false;
        }
        if (!valid_order_name(o.values.empty() ? std::string() : o.values[0], why)) {
            error = "--report with --order: the order's name " + why;
            return false;
        }
        return true;
    }
    // The option table alone cannot refuse this: --order, --order-size and --order-rule each go
    // with --batch. Only the three together with a store are wrong, since size and rule were fixed
    // when the order was made.
    if (batching && !o.order_url.empty() && (o.order_size != 0 || o.order_rule_given)) {
        error = "--order-size and --order-rule do not go with --batch --order: the order in the store has its size "
                "and rule (--create-order gives them)";
        return false;
    }
    // The two empty() results differ exactly when one of the pair is missing: --write C --order
    // URL alone gives false != true and asks for --order-name. --create-order is exempt because
    // its first value is the order's name.
    if (!creating && (o.order_url.empty() != o.order_name.empty())) {
        error = o.order_url.empty() ? "--order-name needs --order URL" : "--order needs --order-name NAME";
        return false;
    }
    return true;
}

// The commands that drive the cable come in two steps: what goes before the
// cable (the configuration loaded and checked, so that a bad file is refused
// with the pager untouched), then the command between the cable's start and
// end sequence, as the editor's F1 and F2 have it.
Failure prepare_write_row(const ProgramOptions& o)
{
    // The store's order decides between two ways of writing. run_write makes the same test on
    // order_url, and the two must agree, or the run would go on from a preparation that was made
    // for the other way.
    if (!o.order_url.empty()) return prepare_order_write(o.values[0].c_str(), choices_of(o), order_choices_of(o));
    return prepare_write(o.values[0].c_str(), choices_of(o));
}
Failure run_write(const ProgramOptions& o)
{
    if (!o.order_url.empty()) return cli_order_write(o.values[0].c_str());
    // Works on the configuration that the prepare step has opened, so run_command must have run
    // prepare_write_row successfully first.
    return cli_write(opened_config());
}
Failure run_read(const ProgramOptions& o) { return cli_read(o.values[0].c_str(), o.force ? 1 : 0); }
// Takes the same choices as a write, so --set and --correct-drops change what the pager is
// compared with in the way they change what would be written.
Failure prepare_verify_row(const ProgramOptions& o) { return prepare_verify(o.values[0].c_str(), choices_of(o)); }
Failure run_verify(const ProgramOptions&) { return cli_verify(opened_config()); }
Failure run_show(const ProgramOptions& o) { return cli_show(o.values[0].c_str()); }
Failure run_import(const ProgramOptions& o)
{
    return import_config_text(o.values[0].c_str(), o.values[1].c_str(), o.force, o.sets);
}
Failure run_diff(const ProgramOptions& o) { return diff_configs(o.values[0].c_str(), o.values[1].c_str(), stdout); }
// The pager shown as it is, as a service look: no log line, no file.
Failure run_dump(const ProgramOptions& o)
{
    // The same condition as in needs_cable: without FILE the row runs between the cable's start
    // and end, with FILE it runs with no cable at all. A change to one needs the other changed.
    if (o.values.empty()) return dump_pager(stdout);
    return status_only(cli_dump_file(o.values[0].c_str(), stdout));
}
// Every pager seated, until Ctrl-C, --count or the end of CONFIG's numbers.
Failure prepare_batch_row(const ProgramOptions& o)
{
    // A null order tells prepare_batch that no store is involved. The choices for the store are a
    // local object, so the pointer is good only for the length of the call.
    if (o.order_url.empty()) return prepare_batch(o.values[0].c_str(), choices_of(o));
    const OrderChoices order = order_choices_of(o);
    return prepare_batch(o.values[0].c_str(), choices_of(o), &order);
}
Failure run_batch_row(const ProgramOptions& o)
{
    return run_batch(opened_config(), static_cast<uint32_t>(o.count));
}

// The order's record, from the log --log names or from the store --order names.
Failure run_report(const ProgramOptions& o)
{
    const ReportForm form = o.csv ? ReportForm::csv : ReportForm::text;
    // The store is asked first, so --order wins when --log is given too. Past this line the log
    // file is known to be named, because check_combinations refuses --report with neither of them.
    if (!o.order_url.empty()) return report_store_order(o.order_url, o.values[0], form, stdout);
    return report_order(o.log_file.c_str(), o.values[0].c_str(), o.csv ? ReportForm::csv : ReportForm::text, stdout);
}

bool parse_resume(ProgramOptions& o, const char* value)
{
    if (std::strcmp(value, "again") == 0) {
        o.resume = ResumeChoice::again;
    } else if (std::strcmp(value, "next") == 0) {
        o.resume = ResumeChoice::next;
    } else {
        return false;
    }
    return true;
}

// The upper limit for --count and --order-size. The rows' help texts and value rules spell the
// number out, so they have to change together with it.
constexpr int MAX_COUNT = 1'000'000;

// A plain decimal number of pagers: "10k" or "-1" is a mistake, not ten.
bool parse_count(const char* text, int& count)
{
    if (*text < '0' || *text > '9') return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        // The limit is checked after each digit, so the long cannot overflow however many digits
        // come: the value is at most 1000000 before the step and 10000009 after it. "1000001"
        // stands at 100000 after six digits and is refused at the seventh.
        value = value * 10 + (*text - '0');
        if (value > MAX_COUNT) return false;
    }
    // Refuses "0" and "000", and leaves 0 free to mean "not given" in the options. Leading zeros
    // are otherwise harmless: "007" counts as 7. The caller's variable is written only after this
    // last check.
    if (value < 1) return false;
    count = static_cast<int>(value);
    return true;
}

// A batch sees the pager out or in once POWER DETECT has held for half a
// second, read a thousand times a second, on a clock that may run late when the
// machine is busy: each state must last well beyond that.
constexpr int MIN_SWAP_MS = 1000;
// One hour in milliseconds. The --sim-swap row states both limits in words and needs changing
// along with these constants.
constexpr int MAX_SWAP_MS = 3'600'000;

// Reads digits as parse_count does, with the upper limit checked at each step and the lower one at
// the end: "999" gets through the loop and is then refused. An accepted value is therefore never
// 0, which check_combinations takes as "no --sim-swap".
bool parse_swap_ms(const char* text, int& ms)
{
    if (*text < '0' || *text > '9') return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > MAX_SWAP_MS) return false;
    }
    if (value < MIN_SWAP_MS) return false;
    ms = static_cast<int>(value);
    return true;
}



// getopt_long's codes for the rows: commands and options apart, so that a
// row's place in its table is all a code has to carry.
constexpr int COMMAND_CODE = 1000;
// The ranges must not meet: option letters lie below 1000, commands count up from 1000 and options
// from 2000. parse_command_line subtracts the base to get the row's index, so code 2003 is the
// fourth option row.
constexpr int OPTION_CODE = 2000;

// "--name" or "-q", as the help and the errors write an option.
std::string option_spelling(const OptionRow& row)
{
    // The long name is preferred where a row has one. A row without it, as -q is, must have a
    // short letter.
    if (row.name != nullptr) return std::string("--") + row.name;
    return std::string("-") + row.short_name;
}

// Looks for a whole word in a list separated by spaces. An empty list matches nothing, so
// check_combinations tests for "goes with any command" before it asks here.
bool in_word_list(const char* list, const char* word)
{
    const size_t length = std::strlen(word);
    for (const char* p = list; *p != '\0';) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ') ++end;
        // The lengths are compared first, because strncmp alone would take a word for any longer
        // one that begins with it: "re" would pass for "read".
        if (static_cast<size_t>(end - p) == length && std::strncmp(p, word, length) == 0) return true;
        p = end;
    }
    return false;
}

// "--read" or "--write or --verify": the commands of a companion's list.
std::string spelled_commands(const char* list)
{
    std::vector<std::string> names;
    for (const char* p = list; *p != '\0';) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ') ++end;
        // Spaces at the end of a list leave end equal to p; without this test they would add a
        // bare "--" to the names.
        if (end > p) names.push_back("--" + std::string(p, end));
        p = end;
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Only the last name gets " or ", the ones between get a comma: "write verify import
        // batch" becomes "--write, --verify, --import or --batch".
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// The help fits a terminal of 80 columns without wrapping.
constexpr size_t HELP_WIDTH = 79;

// One help entry: the option column, then the text broken between words
// under it (a '\n' in a row's text counts as a space).
void add_help_entry(std::string& out, const std::string& left, const char* help)
{
    // The help text starts after 18 characters: two spaces, the 15 of the column and one more as a
    // gap. The indent of the following lines is COLUMN + 3 for that reason.
    constexpr size_t COLUMN = 15;
    const std::string indent(COLUMN + 3, ' ');
    std::string line = "  " + left;
    // A spelling too long for the column gets a line of its own, and the text starts below it.
    // "--read OUT" has 10 characters and is padded with 6 spaces, while "--import TEXT OUT" has 17
    // and stands alone.
    if (left.size() > COLUMN) {
        out += line + "\n";
        line = indent;
    } else {
        line += std::string(COLUMN + 1 - left.size(), ' ');
    }
    bool first_word = true;
    for (const char* p = help; *p != '\0';) {
        while (*p == ' ' || *p == '\n') ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ' && *end != '\n') ++end;
        // Blanks at the end of the text leave no word to read. Going on would add an empty word
        // and with it a trailing space.
        if (end == p) break;
        const std::string word(p, end);
        // The 1 is the space before the word. The first word is never moved down, as the line then
        // holds only the option column or the indent, and a break would put out an empty entry
        // line.
        if (!first_word && line.size() + 1 + word.size() > HELP_WIDTH) {
            out += line + "\n";
            line = indent + word;
        } else {
            line += (first_word ? "" : " ") + word;
        }
        first_word = false;
        p = end;
    }
    out += line + "\n";
}

// Serves both the usage lines and the help entries, so a command reads the same in the two.
// value_names must be a string, possibly empty, but never null, as its first character is read.
std::string command_spelling(const CommandRow& row)
{
    std::string text = std::string("--") + row.name;
    if (row.value_names[0] != '\0') text += std::string(" ") + row.value_names;
    return text;
}

// The checks between options and between an option and the command, once
// every option has been read.
bool check_combinations(const ProgramOptions& o, const std::vector<int>& given, std::string& error)
{
    // The checks stop at the first mistake, so their order decides which one the operator reads.
    // `given` holds one count per row of option_rows(), in the same order.
    if (!o.port_device.empty() && !o.sim_file.empty()) {
        error = "--port and --sim exclude each other";
        return false;
    }
    // The condition covers three options, but the message names one: --fast before --sim-swap, and
    // --sim-fault when neither of those was given.
    if (o.sim_file.empty() && (o.fast || !o.sim_fault.empty() || o.sim_swap_ms != 0)) {
        error = o.fast                  ? "--fast needs --sim FILE"
                : o.sim_swap_ms != 0 ? "--sim-swap needs --sim FILE"
                                     : "--sim-fault needs --sim FILE";
        return false;
    }
    // The name is checked here and not in the row's handler, so that the message can list the
    // faults there are.
    if (!o.sim_fault.empty() && !sim::parse_fault(o.sim_fault)) {
        error = "unknown fault " + o.sim_fault + " (" + fault_list() + ")";
        return false;
    }
    if (o.command != nullptr && std::strcmp(o.command->name, "report") == 0 && o.log_file.empty() &&
        o.order_url.empty()) {
        error = "--report needs --log FILE";
        return false;
    }
    const auto& options = option_rows();
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionRow& row = options[i];
        // An option that was not given, or that is no companion of a command, needs no check. An
        // empty goes_with means any command, yet still one: -q alone is refused with "-q goes with
        // a command", and --csv with --write gives "--csv goes with --report".
        if (given[i] == 0 || row.kind != OptionKind::companion) continue;
        const bool any = row.goes_with[0] == '\0';
        if (o.command != nullptr && (any || in_word_list(row.goes_with, o.command->name))) continue;
        error = option_spelling(row) + " goes with " + (any ? "a command" : spelled_commands(row.goes_with));
        return false;
    }
    // Comes last because it relies on the loop above: an order option without a command, or with
    // one outside its list, has been refused by then.
    return check_order_options(o, error);
}

}  // namespace

// The table is built once and stays in place for the life of the program. That matters because
// ProgramOptions keeps a pointer to the chosen row, and parse_command_line compares such pointers
// to notice a command given twice.
const std::vector<CommandRow>& command_rows()
{
    // A row's columns are the name, the least and most values, their names, the use of the cable,
    // the prepare step or null, the run step and the help text. Its place in the table sets its
    // getopt code and its place in the help.
    static const std::vector<CommandRow> rows = {
        {"write", 1, 1, "CONFIG", CableUse::needed, prepare_write_row, run_write,
         "load CONFIG, write it to the pager and verify; in an incrementing\n"
         "write format CONFIG then holds the next pager's addresses"},
        {"read", 1, 1, "OUT", CableUse::needed, nullptr, run_read, "read the pager and save it to OUT"},
        {"verify", 1, 1, "CONFIG", CableUse::needed, prepare_verify_row, run_verify,
         "read the pager and compare it with what --write CONFIG would leave"},
        {"show", 1, 1, "FILE", CableUse::none, nullptr, run_show,
         "print the configuration in FILE as text, one \"Label: value\" line\n"
         "per setting (no cable)"},
        {"import", 2, 2, "TEXT OUT", CableUse::none, nullptr, run_import,
         "save the configuration TEXT stands for to OUT as a 370-byte file"},
        {"diff", 2, 2, "A B", CableUse::none, nullptr, run_diff,
         "print the settings configurations A and B differ in, one line each;\n"
         "exit status 0 when none, 1 when some"},
        {"dump", 0, 1, "[FILE]", CableUse::without_value, nullptr, run_dump,
         "print the pager's EEPROM and decoder arrays as a hexadecimal dump,\n"
         "whatever it holds; with FILE those of a configuration or state file"},
        {"batch", 1, 1, "CONFIG", CableUse::needed, prepare_batch_row, run_batch_row,
         "write CONFIG to every pager seated in the cable, one after another:\n"
         "each once POWER DETECT has been high for half a second, as --write\n"
         "does it; ends on Ctrl-C, after --count N pagers verified, at the\n"
         "order's end, when CONFIG can give no next number, or after ten\n"
         "failures in a row"},
        {"report", 1, 1, "CONFIG", CableUse::none, nullptr, run_report,
         "print the order CONFIG from the production log --log FILE: its\n"
         "pagers verified, failed, interrupted and unknown, the first and last\n"
         "address 1 verified, the gaps in the sequence, one line per pager;\n"
         "with --order URL, the order of that name in the store"},
        {"create-order", 2, 2, "NAME CONFIG", CableUse::none, nullptr, run_create_order,
         "make the order NAME in the store --order names: CONFIG (an\n"
         "incrementing write format) numbered for --order-size N pagers (no cable)"},
    };
    return rows;
}

const std::vector<OptionRow>& option_rows()
{
    using K = OptionKind;
    using O = ProgramOptions;
    // The columns are the long name, the short letter or 0, the value's name or null, whether it
    // may stand only once, the kind, the commands it goes with, the handler, the rule for its
    // value and the help. A handler that can return false needs a value name and a rule, because
    // the error message is built from both texts. Handlers of options without a value assign true
    // and return it.
    static const std::vector<OptionRow> rows = {
        {"port", 0, "DEVICE", true, K::setting, "", [](O& o, const char* v) { o.port_device = v; return true; },
         nullptr, "drive the cable through a parallel-port device (ppdev), e.g. /dev/parport0"},
        {"sim", 0, "FILE", true, K::setting, "", [](O& o, const char* v) { o.sim_file = v; return true; }, nullptr,
         "use the virtual pager; its memory is kept in FILE"},
        {"fast", 0, nullptr, false, K::setting, "", [](O& o, const char*) { return o.fast = true; }, nullptr,
         "with --sim: the virtual pager answers at once (virtual time)"},
        {"sim-fault", 0, "F", true, K::setting, "", [](O& o, const char* v) { o.sim_fault = v; return true; },
         nullptr,
         "with --sim: a virtual pager with fault F: unpowered, no-eeprom,\n"
         "write-protect, stuck-bit, slow-eeprom, dead-decoder"},
        {"sim-swap", 0, "MS", true, K::setting, "", [](O& o, const char* v) { return parse_swap_ms(v, o.sim_swap_ms); },
         "milliseconds from 1000 to 3600000 (a batch takes a pager as seated or taken out after half a second)",
         "with --sim: the virtual pager is taken out MS ms after a transfer\n"
         "and a new blank one seated MS ms later (MS from 1000 to 3600000)"},
        {"trace", 0, "FILE", true, K::setting, "", [](O& o, const char* v) { o.trace_file = v; return true; },
         nullptr, "record every cable line change and input sample to a VCD file"},
        {"log", 0, "FILE", true, K::setting, "", [](O& o, const char* v) { o.log_file = v; return true; }, nullptr,
         "append one CSV line per write, read and verify (the production log)"},
        {"force", 0, nullptr, false, K::companion, "read import", [](O& o, const char*) { return o.force = true; },
         nullptr, "with --read or --import: replace an existing OUT"},
        {"set", 0, "LABEL=VALUE", false, K::companion, "write verify import batch",
         [](O& o, const char* v) {
             // Only the presence of '=' is checked here, not the label or the value. Each --set is
             // appended, so the settings keep the order of the command line.
             if (std::strchr(v, '=') == nullptr) return false;
             o.sets.emplace_back(v);
             return true;
         },
         "a setting's label, '=' and its value, e.g. 'Write format=INCRE2'",
         "with --write, --verify, --import or --batch: set the setting LABEL\n"
         "of the configuration to VALUE first (as a text line would); repeatable"},
        {"correct-drops", 0, nullptr, false, K::companion, "write verify batch",
         [](O& o, const char*) { return o.correct_drops = true; }, nullptr,
         "with --write, --verify or --batch: correct the mail drop lengths,\n"
         "not refuse"},
        {"csv", 0, nullptr, false, K::companion, "report", [](O& o, const char*) { return o.csv = true; }, nullptr,
         "with --report: the pagers as CSV with a header, for a label program"},
        {"count", 0, "N", true, K::companion, "batch", [](O& o, const char* v) { return parse_count(v, o.count); },
         "a number of pagers from 1 to 1000000",
         "with --batch: end after N pagers verified (1 to 1000000)"},
        {"resume", 0, "WHICH", true, K::companion, "write batch", parse_resume,
         "again (the pager --verify found different) or next (the pager is the same)",
         "with --write or --batch, after a run was stopped during a write: WHICH is again\n"
         "(write that pager's addresses once more) or next (take them as written)"},
        {"order", 0, "URL", true, K::companion, "write batch create-order report", take_order_url,
         "a libpq connection string or postgresql:// URI without a password "
         "(keep that in ~/.pgpass or a service file)",
         "with --write, --batch, --create-order or --report: the PostgreSQL\n"
         "order store (libpq connection string) several stations share"},
        {"order-name", 0, "NAME", true, K::companion, "write batch", take_order_name,
         "letters, digits, '.', '_' and '-', 1 to 64 of them",
         "with --write or --batch: draw the pagers' numbers from order NAME"},
        {"order-size", 0, "N", true, K::companion, "batch create-order", take_order_size,
         "a number of pagers from 1 to 1000000",
         "with --batch: the order is of N pagers, kept in CONFIG's journal;\n"
         "every later run continues it and ends at its end; with\n"
         "--create-order: the order numbers N pagers"},
        {"order-rule", 0, "RULE", true, K::companion, "batch create-order", take_order_rule, "reuse or discard",
         "with --batch (a new order) or --create-order: a failed pager's\n"
         "number goes to the next pager (reuse, the default) or to none (discard)"},
        {nullptr, 'q', nullptr, false, K::companion, "", [](O& o, const char*) { return o.quiet = true; }, nullptr,
         "with a command: no progress line on standard error"},
        {"help", 'h', nullptr, false, K::about, "", [](O& o, const char*) { return o.help = true; }, nullptr,
         "show this help and exit"},
        {"version", 'V', nullptr, false, K::about, "", [](O& o, const char*) { return o.version = true; },
         nullptr, "show the version, copyright and licence and exit"},
    };
    return rows;
}

// The name is given without dashes and must match exactly. The pointer leads into the static table
// and stays valid; null means there is no such command.
const CommandRow* find_command(const char* name)
{
    for (const CommandRow& row : command_rows()) {
        if (std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

bool has_command(const ProgramOptions& options) { return options.command != nullptr; }

// Needs a chosen command, as the row is read without a test; has_command tells whether there is
// one. The order is fixed: cable present, prepare, cable start, run, cable end, hold released.
Failure run_command(const ProgramOptions& options)
{
    const CommandRow& row = *options.command;
    // This path skips the prepare step along with the cable, so a row that uses no cable must do
    // its checking in its run step. --dump with a FILE also goes this way.
    if (!needs_cable(options)) return row.run(options);
    // Said before any file is looked at: nothing of the run can go on without a cable.
    if (!cable_present()) return failure_of(EXIT_USAGE, NO_CABLE_REASON);
    if (row.prepare != nullptr) {
        const Failure prepared = row.prepare(options);
        if (prepared.status != EXIT_DONE) {
            // A refused preparation may already hold the configuration file, so the hold is given
            // up here too. The cable has not been started yet and needs no end sequence.
            release_config_hold();
            return prepared;
        }
    }
    cli_cable_start();
    // The result is kept rather than returned at once, so that the cable's end sequence and the
    // release of the hold follow a failed run as well as a good one.
    const Failure failure = row.run(options);
    cli_cable_end();
    // Saved back (or not to be): the next run may number on.
    release_config_hold();
    return failure;
}

// Without a command the answer is yes, since the editor works on the cable. For a row that needs
// the cable only without a value, the values must have been parsed already: --dump needs it,
// --dump FILE does not.
bool needs_cable(const ProgramOptions& options)
{
    if (options.command == nullptr) return true;
    switch (options.command->cable) {
    case CableUse::none: return false;
    case CableUse::needed: return true;
    case CableUse::without_value: return options.values.empty();
    }
    return true;
}

bool reads_log(const ProgramOptions& options)
{
    return options.command != nullptr && std::strcmp(options.command->name, "report") == 0;
}

// The statuses are text because one of them, "128 + n", is no single number. usage_text joins each
// row into one sentence and puts the punctuation in, so the words here end without any.
const std::vector<ExitStatusRow>& exit_status_rows()
{
    // The man page's EXIT STATUS in short: each row names every kind of
    // outcome that ends in its status there.
    static const std::vector<ExitStatusRow> rows = {
        {"0", "done (written and verified, read, same, shown, imported, alike, a batch whose pagers all "
              "verified, the editor ended)"},
        {"1", "the pager failed (verification, unanswered read, differs, an EEPROM --dump found silent, a "
              "batch's pager that did not verify) or --diff found a difference"},
        {"2", "usage error, no cable, at start a device, --sim folder or state file, log or trace that cannot "
              "be used, CONFIG or the state file in use by another run, or the editor without a terminal"},
        {"3", "no power"},
        {"4", "configuration refused (a value, an address error, the mail drops, a short, unreadable or "
              "unmarked file, a refused text, a journal's unknown outcome, damage or refusal, an order its "
              "numbering cannot reach)"},
        {"5", "a file could not be written (OUT, CONFIG, its journal, the state file, the trace, the log, standard "
              "output)"},
        {"141", "standard output closed by its reader"},
        {"128 + n", "after signal n"},
    };
    return rows;
}

// The faults are listed by hand, so a new one has to be added here and to the --sim-fault row's
// help. The spelling comes from sim::fault_name.
std::string fault_list()
{
    std::string list;
    for (sim::Fault f : {sim::Fault::unpowered, sim::Fault::no_eeprom, sim::Fault::write_protect, sim::Fault::stuck_bit,
                         sim::Fault::slow_eeprom, sim::Fault::dead_decoder}) {
        list += (list.empty() ? "" : ", ") + std::string(sim::fault_name(f));
    }
    return list;
}

std::string usage_text()
{
    std::string out = "Usage: torvexa-prog [OPTIONS] [5001 | FILE]\n";
    // The command forms, wrapped under each other where they would not fit a line.
    const std::string lead = "       torvexa-prog [OPTIONS] ";
    std::string line = lead;
    bool first = true;
    for (const CommandRow& row : command_rows()) {
        const std::string form = (first ? "" : " | ") + command_spelling(row);
        // The first form is never wrapped, as it follows the program's name on the usage line.
        if (!first && line.size() + form.size() > 79) {
            out += line + "\n";
            // On a new line the bar moves under the first command form. substr(2) drops the " |"
            // that the form already carries, so " | --read OUT" continues as "| --read OUT".
            line = std::string(lead.size(), ' ') + "|" + form.substr(2);
        } else {
            line += form;
        }
        first = false;
    }
    out += line + "\n";
    out += "Edit the settings of a TORVEXA pager and program it through the parallel-port\ncable.\n\n";

    // Each call goes through the whole table and takes the rows of one kind. Options are thus
    // grouped in the help by kind and keep the table's order within a group.
    const auto options_of = [&](OptionKind kind) {
        for (const OptionRow& row : option_rows()) {
            if (row.kind != kind) continue;
            std::string left;
            // A row with both names shows the two, as "-h, --help". With only one of them,
            // option_spelling picks the one there is.
            if (row.name != nullptr && row.short_name != 0) {
                left = std::string("-") + row.short_name + ", --" + row.name;
            } else {
                left = option_spelling(row);
            }
            if (row.value_name != nullptr) left += std::string(" ") + row.value_name;
            add_help_entry(out, left, row.help);
        }
    };
    options_of(OptionKind::setting);
    out += "\nOne command instead of the editor:\n";
    for (const CommandRow& row : command_rows()) add_help_entry(out, command_spelling(row), row.help);
    options_of(OptionKind::companion);
    options_of(OptionKind::about);

    out += "\n"
           "Without --port or --sim the cable is /dev/parport0 when it exists, else none.\n"
           "The argument 5001 ends the program at once, before anything is opened (only\n"
           "the cable's options may stand beside it); a FILE is loaded before the editor\n"
           "starts.\n"
           "--write, --read and --verify print one result line on standard output: ok\n"
           "(--write: ok NUMBER), fail: REASON, same or differs: REASON; --batch one per\n"
           "pager (pager 3: ok 2004002) and a summary; --create-order ok. --show, --diff,\n"
           "--dump and --report print what they show, --import nothing. A refusal (status\n"
           "2 or 4, an existing OUT) and no power (3) print none; the reason is on\n"
           "standard error. man torvexa-prog is the reference.\n"
           "\n";
    std::string statuses = "Exit status:";
    for (const ExitStatusRow& row : exit_status_rows()) statuses += std::string(" ") + row.status + " " + row.words + ";";
    // Each row ends in a semicolon, and the last one is turned into the full stop of the sentence.
    statuses.back() = '.';
    // Broken between words, as the entries above are.
    std::string words_line;
    for (size_t at = 0; at < statuses.size();) {
        size_t end = statuses.find(' ', at);
        if (end == std::string::npos) end = statuses.size();
        const std::string word = statuses.substr(at, end - at);
        if (!words_line.empty() && words_line.size() + 1 + word.size() > HELP_WIDTH) {
            out += words_line + "\n";
            words_line.clear();
        }
        words_line += (words_line.empty() ? "" : " ") + word;
        // Steps over the one space that ended the word. The words must therefore be separated by
        // single spaces: a second one would count as an empty word and leave a double space in the
        // text.
        at = end + 1;
    }
    out += words_line + "\n";
    return out;
}

// Turns the two tables into getopt_long's lists, lets each row's handler fill the options, then
// deals with the arguments left over and with the checks between options. On a mistake it returns
// nullopt with the message in `error`, and what was read so far is dropped.
std::optional<ProgramOptions> parse_command_line(int argc, char** argv, std::string& error)
{
    const auto& commands = command_rows();
    const auto& options = option_rows();
    std::vector<option> long_options;
    for (size_t i = 0; i < commands.size(); ++i) {
        // A command whose value is optional, as --dump, is declared to getopt as taking none. Its
        // FILE stays among the plain arguments and is picked up after the loop.
        const int has_value = commands[i].min_values > 0 ? required_argument : no_argument;
        long_options.push_back({commands[i].name, has_value, nullptr, COMMAND_CODE + static_cast<int>(i)});
    }
    // The leading colon makes getopt return ':' for a missing argument and not '?', so the two
    // mistakes get different messages. With the present rows the string becomes ":qhV".
    std::string short_options = ":";
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionRow& row = options[i];
        const int has_value = row.value_name != nullptr ? required_argument : no_argument;
        if (row.name != nullptr) long_options.push_back({row.name, has_value, nullptr, OPTION_CODE + static_cast<int>(i)});
        if (row.short_name != 0) {
            short_options += row.short_name;
            if (has_value == required_argument) short_options += ':';
        }
    }
    // getopt_long finds the end of the list by an entry of zeros.
    long_options.push_back({nullptr, 0, nullptr, 0});

    ProgramOptions o;
    std::vector<int> given(options.size(), 0);
    optind = 0;   // a full rescan, also when called more than once
    opterr = 0;
    int c;
    // getopt_long sets the index only for a long option. It is put back to -1 in each round, so a
    // value of 0 or more shows that the current option is a long one and has a name to report.
    int index = -1;
    while ((c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), &index)) != -1) {
        // An empty name is a mistake (an unset shell variable, say), not
        // "not given": that would quietly pick another cable or no trace.
        if (optarg != nullptr && *optarg == '\0' && index >= 0) {
            error = std::string("option --") + long_options[index].name + " needs a value";
            return std::nullopt;
        }
        index = -1;
        if (c >= COMMAND_CODE && c < COMMAND_CODE + static_cast<int>(commands.size())) {
            const CommandRow& row = commands[c - COMMAND_CODE];
            if (o.command != nullptr) {
                error = o.command == &row ? std::string("--") + row.name + " given twice"
                                          : std::string("--") + o.command->name + " and --" + row.name +
                                                ": one of them per run";
                return std::nullopt;
            }
            o.command = &row;
            if (optarg != nullptr) o.values.emplace_back(optarg);
            // Required values past the first follow it as separate arguments.
            while (o.values.size() < row.min_values && optind < argc) {
                const char* next = argv[optind];
                // An argument that starts with a dash is the next option and ends the values,
                // while a lone "-" counts as a value. --import T -q therefore stops with one value
                // of two and is refused with "needs TEXT OUT".
                if (next[0] == '-' && next[1] != '\0') break;
                if (*next == '\0') {
                    error = std::string("option --") + row.name + " needs a value";
                    return std::nullopt;
                }
                o.values.emplace_back(next);
                // Moves getopt past the value just taken, or it would come up again as a plain
                // argument.
                ++optind;
            }
            if (o.values.size() < row.min_values) {
                error = std::string("option --") + row.name + " needs " + row.value_names;
                return std::nullopt;
            }
            continue;
        }
        if (c == ':') {
            error = std::string("option ") + argv[optind - 1] + " needs an argument";
            return std::nullopt;
        }
        // A long option comes as its row's code, a short one as its letter.
        size_t i = 0;
        if (c >= OPTION_CODE && c < OPTION_CODE + static_cast<int>(options.size())) {
            // The search for a short letter skips rows without one. For '?' it runs to the end of
            // the table, as no row has that letter, and the unknown option is reported below.
            i = static_cast<size_t>(c - OPTION_CODE);
        } else {
            while (i < options.size() && (options[i].short_name == 0 || options[i].short_name != c)) ++i;
        }
        if (c == '?' || i == options.size()) {
            // A short option may stand inside a group (-qx): name the letter.
            const bool short_one = c == '?' && optopt > 0 && optopt < COMMAND_CODE;
            // For an unknown letter optopt holds that letter; for a long option it is 0 or a row's
            // code of 1000 or more. In the second case the whole argument is quoted, as there is
            // no single letter to name.
            error = std::string("unknown option ") +
                    (short_one ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]));
            return std::nullopt;
        }
        // Each use is counted, also of options that may be repeated, because check_combinations
        // reads a count above 0 as "given".
        if (++given[i] > 1 && options[i].once) {
            error = "option " + option_spelling(options[i]) + " given twice";
            return std::nullopt;
        }
        if (!options[i].take(o, optarg)) {
            // A connection string is not said back: it may carry a password.
            const bool secret = options[i].take == take_order_url;
            error = option_spelling(options[i]) + (secret ? std::string() : std::string(" ") + optarg) + ": " +
                    options[i].value_rule;
            return std::nullopt;
        }
    }

    // Optional values are the arguments left (--dump -q FILE).
    while (o.command != nullptr && o.values.size() < o.command->max_values && optind < argc) {
        // getopt has moved the plain arguments behind the options by now, so those from optind on
        // are the ones left. An empty one is refused, as an empty option value is, and not taken
        // for "no FILE", which would make --dump read the pager.
        if (*argv[optind] == '\0') {
            error = std::string("option --") + o.command->name + " needs a value";
            return std::nullopt;
        }
        o.values.emplace_back(argv[optind++]);
    }
    if (optind < argc) {
        o.quit_at_once = strcasecmp(argv[optind], "5001") == 0;
        // Recorded even when a command was given; the check for further arguments below then
        // refuses the line, so a command never runs with a file that it would ignore.
        if (!o.quit_at_once) o.config_file = argv[optind];
    }
    // Stands before the checks for arguments left over, so a wrong combination of options is
    // reported ahead of a stray argument.
    if (!check_combinations(o, given, error)) return std::nullopt;
    if (o.command != nullptr && optind < argc) {
        error = std::string("a command takes no further argument: ") + argv[optind];
        return std::nullopt;
    }
    if (argc - optind > 1) {
        // A second file would be a file that is silently not loaded; 5001
        // ends at once, so anything after it would be ignored as silently.
        error = o.quit_at_once ? std::string("5001 takes no further argument: ") + argv[optind + 1]
                               : std::string("one FILE argument at most");
        return std::nullopt;
    }
    return o;
}

}  // namespace tvx
