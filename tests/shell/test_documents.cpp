// The documents say what the command table says: every command and option
// in the man page's OPTIONS and the README's list, every exit status in EXIT
// STATUS, every option that may be given once and every companion among the
// USAGE ERRORS, every fault of the virtual pager where --sim-fault is
// described. A row added to the table without its documents fails here.
#include <gtest/gtest.h>

#include <fstream>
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
