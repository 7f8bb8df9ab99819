// The documents say what the command table says: every command and option
// in the man page's OPTIONS and the README's list, every exit status in EXIT
// STATUS, every option that may be given once and every companion among the
// USAGE ERRORS, every fault of the virtual pager where --sim-fault is
// described. A row added to the table without its documents fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "shell/command_table.h"

namespace tvx::test {
namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string man_page() { return file_text(std::string(TVX_SOURCE_DIR) + "/doc/torvexa-prog.1"); }
std::string readme() { return file_text(std::string(TVX_SOURCE_DIR) + "/README.md"); }

// The text of the man page's section `name`, up to the next .SH.
std::string man_section(const std::string& name)
{
    const std::string page = man_page();
    const std::string head = ".SH " + name + "\n";
    const size_t start = page.find(head);
    if (start == std::string::npos) return "";
    const size_t end = page.find("\n.SH ", start + head.size());
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The README's section `name` ("## Command line"), up to the next "## ".
std::string readme_section(const std::string& name)
{
    const std::string text = readme();
    const size_t start = text.find(name + "\n");
    if (start == std::string::npos) return "";
    const size_t end = text.find("\n## ", start + name.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// True when roff text names the long option `name` (\-\-name, not a longer one).
bool roff_names(const std::string& text, const std::string& name)
{
    const std::regex spelled("\\\\-\\\\-" + std::regex_replace(name, std::regex("-"), "\\\\-") + "(?![a-z\\\\])");
    return std::regex_search(text, spelled);
}

// The long options roff text names ("\\-\\-order\\-size" is "order-size").
std::set<std::string> roff_long_options(const std::string& text)
{
    std::set<std::string> names;
    const std::regex spelled("\\\\-\\\\-([a-z]+(\\\\-[a-z]+)*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), spelled); it != std::sregex_iterator(); ++it) {
        names.insert(std::regex_replace((*it)[1].str(), std::regex("\\\\-"), "-"));
    }
    return names;
}

// The words of a row's space-separated list ("write verify batch").
std::set<std::string> words_of(const char* list)
{
    std::set<std::string> words;
    std::istringstream in(list);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// The paragraph of `section` that starts with `lead`, up to the next .PP.
std::string paragraph(const std::string& section, const std::string& lead)
{
    const size_t start = section.find(lead);
    if (start == std::string::npos) return "";
    const size_t end = section.find("\n.PP", start);
    return section.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<std::string> table_names()
{
    std::set<std::string> names;
    for (const CommandRow& row : command_rows()) names.insert(std::string("--") + row.name);
    for (const OptionRow& row : option_rows()) {
        if (row.name != nullptr) names.insert(std::string("--") + row.name);
        if (row.short_name != 0) names.insert(std::string("-") + row.short_name);
    }
    return names;
}

TEST(Documents, TheManPagesOptionsDescribeEveryRow)
{
    const std::string options = man_section("OPTIONS");
    ASSERT_FALSE(options.empty()) << "no OPTIONS section";
    for (const CommandRow& row : command_rows()) EXPECT_TRUE(roff_names(options, row.name)) << "--" << row.name;
    for (const OptionRow& row : option_rows()) {
        if (row.name != nullptr) {
            EXPECT_TRUE(roff_names(options, row.name)) << "--" << row.name;
        }
        if (row.short_name != 0) {
            EXPECT_NE(options.find(std::string("\\-") + row.short_name), std::string::npos) << "-" << row.short_name;
        }
    }
    // The faults --sim-fault takes, each by its name.
    std::string faults = fault_list();
    for (size_t at = 0; at < faults.size();) {
        size_t end = faults.find(", ", at);
        if (end == std::string::npos) end = faults.size();
        const std::string fault = std::regex_replace(faults.substr(at, end - at), std::regex("-"), "\\-");
        EXPECT_NE(options.find(fault), std::string::npos) << "fault " << faults.substr(at, end - at);
        at = end + 2;
    }
}

TEST(Documents, TheManPagesExitStatusesAreTheTables)
{
    const std::string statuses = man_section("EXIT STATUS");
    ASSERT_FALSE(statuses.empty()) << "no EXIT STATUS section";
    std::set<std::string> documented;
    std::istringstream lines(statuses);
    for (std::string line, before; std::getline(lines, line); before = line) {
        if (before == ".TP" && line.rfind(".B ", 0) == 0) documented.insert(line.substr(3));
    }
    std::set<std::string> table;
    for (const ExitStatusRow& row : exit_status_rows()) table.insert(row.status);
    EXPECT_EQ(documented, table);
    EXPECT_NE(usage_text().find("Exit status:"), std::string::npos);
}

TEST(Documents, TheUsageErrorsNameEveryOptionGivenOnceAndEveryCompanion)
{
    const std::string errors = man_section("USAGE ERRORS");
    ASSERT_FALSE(errors.empty()) << "no USAGE ERRORS section";
    for (const OptionRow& row : option_rows()) {
        if (row.name == nullptr) continue;
        if (row.once && row.value_name != nullptr) {
            EXPECT_TRUE(roff_names(errors, row.name)) << "--" << row.name << " given twice";
        }
        if (row.kind == OptionKind::companion && row.goes_with[0] != '\0') {
            EXPECT_TRUE(roff_names(errors, row.name)) << "--" << row.name << " without its command";
        }
    }
}

// Each option that goes with some commands only is named with exactly those
// commands ("--resume without --write or --batch"), as the parser refuses it.
TEST(Documents, TheUsageErrorsNameTheCommandsEachCompanionGoesWith)
{
    const std::string companions =
        paragraph(man_section("USAGE ERRORS"), "An option that goes with some commands only");
    ASSERT_FALSE(companions.empty()) << "no paragraph of the companions";
    for (const OptionRow& row : option_rows()) {
        if (row.name == nullptr || row.kind != OptionKind::companion || row.goes_with[0] == '\0') continue;
        const std::string head = ".B \\-\\-" + std::regex_replace(std::string(row.name), std::regex("-"), "\\-") +
                                 "\nwithout\n";
        const size_t at = companions.find(head);
        ASSERT_NE(at, std::string::npos) << "--" << row.name << " without its commands";
        // Its commands run to the line that ends the item, in ';' or '.'.
        const size_t from = at + head.size();
        size_t end = from;
        for (size_t line = from; line < companions.size(); line = end + 1) {
            end = companions.find('\n', line);
            if (end == std::string::npos) end = companions.size();
            if (end > line && (companions[end - 1] == ';' || companions[end - 1] == '.')) break;
        }
        const std::string item = companions.substr(from, end - from);
        EXPECT_EQ(roff_long_options(item), words_of(row.goes_with)) << "--" << row.name << ": " << item;
    }
}

// Every value the parser can refuse is named among the usage errors.
TEST(Documents, TheUsageErrorsNameEveryOptionWhoseValueCanBeRefused)
{
    const std::string values = paragraph(man_section("USAGE ERRORS"), "A value an option does not take");
    ASSERT_FALSE(values.empty()) << "no paragraph of the values";
    const std::set<std::string> named = roff_long_options(values);
    for (const OptionRow& row : option_rows()) {
        if (row.name != nullptr && row.value_rule != nullptr) {
            EXPECT_EQ(named.count(row.name), 1u) << "--" << row.name << " with a value it does not take";
        }
    }
    // A fault is checked against the faults the virtual pager has.
    EXPECT_EQ(named.count("sim-fault"), 1u) << "an unknown --sim-fault";
}

// Every command's forms in the SYNOPSIS together show every option that goes
// with it.
TEST(Documents, TheSynopsisShowsEveryCommandWithTheOptionsItTakes)
{
    const std::string synopsis = man_section("SYNOPSIS");
    ASSERT_FALSE(synopsis.empty()) << "no SYNOPSIS section";
    std::map<std::string, std::set<std::string>> forms;   // a command and what its forms name
    for (size_t at = 0; at < synopsis.size();) {
        size_t end = synopsis.find("\n.br\n", at);
        if (end == std::string::npos) end = synopsis.size();
        const std::string form = synopsis.substr(at, end - at);
        at = end + 1;
        // The form's command: the first command row it names.
        const std::regex spelled("\\\\-\\\\-([a-z]+(\\\\-[a-z]+)*)");
        for (auto it = std::sregex_iterator(form.begin(), form.end(), spelled); it != std::sregex_iterator(); ++it) {
            const std::string name = std::regex_replace((*it)[1].str(), std::regex("\\\\-"), "-");
            if (find_command(name.c_str()) == nullptr) continue;
            const std::set<std::string> named = roff_long_options(form);
            forms[name].insert(named.begin(), named.end());
            break;
        }
    }
    for (const CommandRow& row : command_rows()) EXPECT_EQ(forms.count(row.name), 1u) << "--" << row.name;
    for (const OptionRow& row : option_rows()) {
        if (row.name == nullptr || row.kind != OptionKind::companion) continue;
        for (const std::string& command : words_of(row.goes_with)) {
            EXPECT_EQ(forms[command].count(row.name), 1u) << "--" << command << " without --" << row.name;
        }
    }
}

TEST(Documents, TheReadmesListOfOptionsIsTheTables)
{
    const std::string list = readme_section("## Command line");
    ASSERT_FALSE(list.empty()) << "no \"## Command line\" section";
    std::set<std::string> listed;
    const std::regex option("(^|[^a-z-])(--[a-z][a-z-]*|-[a-zA-Z])(?![a-z-])");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), option); it != std::sregex_iterator(); ++it) {
        listed.insert((*it)[2]);
    }
    EXPECT_EQ(listed, table_names());
}

}  // namespace
}  // namespace tvx::test
