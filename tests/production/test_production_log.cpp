// The production log: the line format, whole appends with one header, the
// logs of other layouts it refuses, and the failures a user can meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "model/record.h"
#include "production/production_log.h"

namespace tvx {
namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProductionLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tvx-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        production_log = ProductionLogState{};
        initram();
        set_log_cable("sim:pager.bin");
    }
    void TearDown() override
    {
        close_log();
        std::system(("rm -rf " + dir_).c_str());
    }
    std::string dir_;
};

TEST_F(ProductionLog, LineHoldsTheTransferThePagerAndWhereItWasWritten)
{
    std::strcpy(record.address[0].pn, "2004000");
    record.address[2].pnenable = 0;
    record.wri_format = 1;
    set_log_order("ORDER17.CFG");
    set_log_sequence(42);
    std::strcpy(production_log.run, "shop1-4711-20270102T005100");
    std::strcpy(production_log.host, "shop1");
    char line[512];
    ASSERT_GT(format_log_line(line, sizeof line, "2027-01-02T00:51:00.123+00:00", "write", "ok", ""), 0u);
    EXPECT_EQ(std::string(line), std::string("2027-01-02T00:51:00.123+00:00,sim:pager.bin,write,ok,,INCRE1,2004000,1,") +
                                     record.address[1].pn + ",1," + record.address[2].pn + ",0," + record.address[3].pn +
                                     ",1,ORDER17.CFG,shop1-4711-20270102T005100,42,shop1\n");
}

// Each field of a line, as the log must hold it so that a CSV reader gets it back.
TEST_F(ProductionLog, FieldsAreQuotedWhereACsvReaderNeedsIt)
{
    std::strcpy(production_log.run, "r");
    std::strcpy(production_log.host, "h");
    const struct {
        const char* cable;
        const char* order;
        uint32_t sequence;
        const char* reason;
        const char* line;
    } cases[] = {
        {"/dev/parport0", "", 0, "", "T,/dev/parport0,read,fail,,,,,,,,,,,,r,,h\n"},
        {"/dev/par,port0", "A.CFG", 7, "no \"answer\", EEPROM",
         "T,\"/dev/par,port0\",read,fail,\"no \"\"answer\"\", EEPROM\",,,,,,,,,,A.CFG,r,7,h\n"},
        {"none", "order 17, \"blue\".cfg", 4294967295u, "two\nlines",
         "T,none,read,fail,\"two\nlines\",,,,,,,,,,\"order 17, \"\"blue\"\".cfg\",r,4294967295,h\n"},
    };
    for (const auto& c : cases) {
        set_log_cable(c.cable);
        set_log_order(c.order);
        set_log_sequence(c.sequence);
        char line[512];
        ASSERT_GT(format_log_line(line, sizeof line, "T", "read", "fail", c.reason, 0), 0u) << c.line;
        EXPECT_EQ(std::string(line), c.line);
    }
    set_log_order(nullptr);
    EXPECT_STREQ(production_log.order, "") << "no name is the editor's unnamed record";
}

TEST_F(ProductionLog, ADamagedWriteFormatShowsAsTheTablesText)
{
    record.wri_format = 0xFF;
    char line[512];
    ASSERT_GT(format_log_line(line, sizeof line, "T", "write", "ok", ""), 0u);
    EXPECT_EQ(std::string(line).substr(0, 27), "T,sim:pager.bin,write,ok,,?");
}

TEST_F(ProductionLog, TooSmallABufferGivesNothingRatherThanHalfALine)
{
    char line[40];
    EXPECT_EQ(format_log_line(line, sizeof line, "2026-12-22T15:04:05+01:00", "write", "ok", ""), 0u);
    EXPECT_STREQ(line, "");
}

TEST_F(ProductionLog, LocalTimeIsIso8601WithItsOffset)
{
    char when[40];
    format_local_time(when, sizeof when);
    EXPECT_TRUE(
        std::regex_match(std::string(when), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << when;
}

TEST_F(ProductionLog, TheRunIsNamedByHostProcessAndStartOncePerProcess)
{
    const std::string path = dir_ + "/run.csv";
    ASSERT_EQ(open_log(path.c_str()), 1) << log_error();
    const std::string run = log_run();
    char host[80] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_STREQ(production_log.host, host);
    EXPECT_TRUE(std::regex_match(run, std::regex(std::string(host) + "-" + std::to_string(getpid()) +
                                                 R"(-20\d\d[01]\d[0-3]\dT[0-2]\d[0-5]\d[0-6]\d)")))
        << run;
    close_log();
    // A second log of the same process is the same run.
    ASSERT_EQ(open_log(path.c_str()), 1) << log_error();
    EXPECT_EQ(log_run(), run);
    set_log_order("B.CFG");
    set_log_sequence(3);
    ASSERT_EQ(log_transfer("write", "ok", ""), 1) << log_error();
    set_log_sequence(0);
    ASSERT_EQ(log_transfer("write", "ok", ""), 1) << log_error();
    const std::string text = read_text(path);
    EXPECT_NE(text.find(",B.CFG," + run + ",3," + host + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",B.CFG," + run + ",," + host + "\n"), std::string::npos) << "0: no sequence\n" << text;
}

// A line for a pager of the journal's: its cable, run, host, sequence and
// addresses in place of this run's and the record's; the write format and
// the activity are the order's configuration's (the record's).
TEST_F(ProductionLog, AJournalsPagerIsLoggedUnderItsOwnRunCableAndPlace)
{
    record.wri_format = 1;
    record.address[2].pnenable = 0;
    set_log_order("NOT.CFG");
    set_log_sequence(9);
    std::strcpy(production_log.run, "this-1-20270102T000000");
    std::strcpy(production_log.host, "this");
    const char four[4][8] = {"2004000", "2004024", "2004048", "2004072"};
    JournalPager pager;
    pager.cable = "sim:p1.bin";
    pager.run = "shop1-4711-20270102T005100";
    pager.host = "shop1";
    pager.sequence = 3;
    pager.addresses = four;
    char line[512];
    ASSERT_GT(format_journal_pager_line(line, sizeof line, "T", "unknown", "a reason", "ORDER.CFG", pager), 0u);
    EXPECT_EQ(std::string(line), "T,sim:p1.bin,write,unknown,a reason,INCRE1,2004000,1,2004024,1,2004048,0,2004072,1,"
                                 "ORDER.CFG,shop1-4711-20270102T005100,3,shop1\n");
    // Nothing the journal does not know is filled in from this run.
    const JournalPager bare{.addresses = four};
    ASSERT_GT(format_journal_pager_line(line, sizeof line, "T", "ok", "", "ORDER.CFG", bare), 0u);
    EXPECT_EQ(std::string(line), "T,,write,ok,,INCRE1,2004000,1,2004024,1,2004048,0,2004072,1,ORDER.CFG,,,\n");

    const std::string path = dir_ + "/journal.csv";
    ASSERT_EQ(open_log(path.c_str()), 1) << log_error();
    ASSERT_EQ(log_journal_pager("unknown", "a reason, with a comma", "ORDER.CFG", pager), 1) << log_error();
    close_log();
    const std::string text = read_text(path);
    ASSERT_EQ(text.rfind(LOG_HEADER, 0), 0u) << text;
    const std::string appended = text.substr(std::strlen(LOG_HEADER));
    EXPECT_EQ(appended.substr(appended.find(',')),
              ",sim:p1.bin,write,unknown,\"a reason, with a comma\",INCRE1,2004000,1,2004024,1,2004048,0,2004072,1,"
              "ORDER.CFG,shop1-4711-20270102T005100,3,shop1\n")
        << "one line, after its time";
    EXPECT_EQ(log_journal_pager("unknown", "", "ORDER.CFG", pager), 1) << "no log open: nothing to do";
}

// Whether a run's own line of a pager is in the log, read as a CSV reader
// reads it: a reason with commas, quotes or a line break does not fool it.
TEST_F(ProductionLog, ARunsOwnLineOfAPagerIsFoundInTheLog)
{
    const std::string path = dir_ + "/found.csv";
    const std::string run = "shop1-4711-20270102T005100";
    std::ofstream(path) << LOG_HEADER
                        << "T,c,write,ok,,INCRE1,2004000,1,2004024,1,2004048,1,2004072,1,B.CFG," << run << ",3,shop1\n"
                        << "T,c,write,fail,\"two\nlines, and \"\"write,ok\"\"\",INCRE1,2004001,1,,,,,,,B.CFG," << run
                        << ",4,shop1\n"
                        << "T,c,read,ok,,INCRE1,2004002,1,,,,,,,B.CFG," << run << ",5,shop1\n";
    const struct {
        const char* run;
        uint32_t sequence;
        const char* result;
        uint8_t found;
    } cases[] = {
        {run.c_str(), 3, "ok", 1},
        {run.c_str(), 3, nullptr, 1},
        {run.c_str(), 3, "fail", 0},
        {run.c_str(), 4, "fail", 1},
        {run.c_str(), 4, "ok", 0},   // the quoted reason is no result
        {run.c_str(), 5, nullptr, 0},   // a read is no write
        {run.c_str(), 6, nullptr, 0},
        {"shop1-4712-20270102T005100", 3, nullptr, 0},
        {"", 3, nullptr, 0},
    };
    EXPECT_EQ(log_holds_write(run.c_str(), 3, nullptr), 0) << "no log open";
    ASSERT_EQ(open_log(path.c_str()), 1) << log_error();
    for (const auto& c : cases) {
        EXPECT_EQ(log_holds_write(c.run, c.sequence, c.result), c.found)
            << c.run << " " << c.sequence << " " << (c.result != nullptr ? c.result : "any");
    }
}

TEST_F(ProductionLog, ANewFileGetsTheHeaderOnceAndEveryTransferALine)
{
    const std::string path = dir_ + "/run.csv";
    ASSERT_EQ(open_log(path.c_str()), 1) << log_error();
    ASSERT_EQ(log_transfer("write", "ok", ""), 1) << log_error();
    std::strcpy(record.address[0].pn, "2004001");
    ASSERT_EQ(log_transfer("read", "fail", "no answer from the EEPROM"), 1) << log_error();
    close_log();
    // A second program run appends below, without a second header.
    ASSERT_EQ(open_log(path.c_str()), 1);
    ASSERT_EQ(log_transfer("write", "no-power", ""), 1);
    close_log();

    std::istringstream text(read_text(path));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(text, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0] + "\n", LOG_HEADER);
    EXPECT_NE(lines[1].find(",write,ok,,NORMAL,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",read,fail,no answer from the EEPROM,NORMAL,2004001,1,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",write,no-power,,"), std::string::npos) << lines[3];
}

// A virtual pager deep in a folder tree is named whole in every line: the
// cable column is what tells two cables of one log apart.
TEST_F(ProductionLog, ALongCableNameIsNeverCut)
{
    const std::string cable = "sim:" + std::string(300, 'd') + "/" + std::string(200, 'p') + ".bin";
    set_log_cable(cable.c_str());
    EXPECT_EQ(std::string(cable_name()), cable);
    const std::string path = dir_ + "/long.csv";
    ASSERT_EQ(open_log(path.c_str()), 1) << log_error();
    ASSERT_EQ(log_transfer("write", "ok", ""), 1) << log_error();
    close_log();
    EXPECT_NE(read_text(path).find("," + cable + ",write,ok,"), std::string::npos);
}

// Lines of two layouts never share a file: a log that is not this
// version's is refused, left exactly as it was, and names the next step.
TEST_F(ProductionLog, AnExistingLogIsAppendedToOnlyWhenItHasTheseColumns)
{
    const std::string header = LOG_HEADER;
    const std::string ours = header + "2027-01-02T00:51:00.123+00:00,none,write,ok,,NORMAL,2004000,1,2004008,1,"
                                      "2004016,1,2004024,1,A.CFG,shop1-4711-20270102T005100,1,shop1\n";
    const struct {
        const char* name;
        std::string before;
        const char* refused;   // nullptr: opened, the new line goes below
    } cases[] = {
        {"empty", "", nullptr},
        {"this version's", ours, nullptr},
        {"an earlier version's",
         "time,cable,command,result,reason,write_format,address1,active1,address2,active2,address3,active3,address4,"
         "active4\n"
         "2026-12-22T15:04:05+01:00,sim:pager.bin,write,ok,,INCRE1,2004000,1,2004024,1,2004048,1,2004072,1\n",
         "has the columns of an earlier version; give a new --log file (the old one is kept as it is)"},
        {"an earlier header alone",
         "time,cable,command,result,reason,write_format,address1,active1,address2,active2,address3,active3,address4,"
         "active4\n",
         "has the columns of an earlier version; give a new --log file (the old one is kept as it is)"},
        {"no header", "earlier line\n",
         "is not a production log (its first line is not the log's header); give a new --log file (this one is kept "
         "as it is)"},
        {"this header with more columns", header.substr(0, header.size() - 1) + ",station\n",
         "is not a production log (its first line is not the log's header); give a new --log file (this one is kept "
         "as it is)"},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/log.csv";
        std::ofstream(path, std::ios::trunc) << c.before;
        const uint8_t opened = open_log(path.c_str());
        EXPECT_EQ(opened, c.refused == nullptr ? 1 : 0) << c.name << ": " << log_error();
        EXPECT_EQ(log_is_open(), opened) << c.name;
        EXPECT_EQ(log_transfer("write", "ok", ""), 1) << c.name;
        close_log();
        const std::string after = read_text(path);
        if (c.refused != nullptr) {
            EXPECT_STREQ(log_error(), c.refused) << c.name;
            EXPECT_EQ(after, c.before) << c.name << ": kept as it is";
            continue;
        }
        const std::string kept = c.before.empty() ? header : c.before;
        ASSERT_EQ(after.substr(0, kept.size()), kept) << c.name;
        const std::string added = after.substr(kept.size());
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << c.name << ": " << added;
        EXPECT_NE(added.find(",sim:pager.bin,write,ok,"), std::string::npos) << c.name << ": " << added;
    }
}

// Another program may be writing a new log's header as this one looks.
TEST_F(ProductionLog, AFirstLineIsJudgedWholeOrAsAPartOfThisHeaderBeingWritten)
{
    const std::string header = LOG_HEADER;
    const std::string earlier =
        "time,cable,command,result,reason,write_format,address1,active1,address2,active2,address3,active3,address4,"
        "active4\n";
    const struct {
        std::string start;
        LogStart judged;
    } cases[] = {
        {"", LogStart::ours},
        {"time,cable,comm", LogStart::ours},
        {header, LogStart::ours},
        {header + "2027-01-02T00:51:00.123+00:00,none,wr", LogStart::ours},
        {earlier, LogStart::earlier},
        {earlier + "2026-12-22T15:04:05+01:00,none", LogStart::earlier},
        {earlier.substr(0, earlier.size() - 1) + "\r\n", LogStart::foreign},
        {"time,cable,comm\n", LogStart::foreign},
        {"Time,cable", LogStart::foreign},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_log_start(c.start.data(), c.start.size()), c.judged) << c.start;
    }
}

TEST_F(ProductionLog, NamesThatCannotBeALogAreRefusedWithTheReason)
{
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir_ + "/missing/run.csv", "No such file or directory"},
        {dir_, "Is a directory"},
        {fifo, "not a regular file"},
        {"", "no file name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_log(c.path.c_str()), 0) << c.path;
        EXPECT_STREQ(log_error(), c.reason) << c.path;
        EXPECT_EQ(log_is_open(), 0);
    }
}

TEST_F(ProductionLog, AFullDiskIsReportedAndLeavesNoHalfLine)
{
    const std::string path = dir_ + "/full.csv";
    ASSERT_EQ(open_log(path.c_str()), 1);
    ASSERT_EQ(log_transfer("write", "ok", ""), 1);
    const std::string before = read_text(path);
    // A file-size limit at the current size stands in for a full disk.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = before.size();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const uint8_t appended = log_transfer("write", "ok", "");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(appended, 0);
    EXPECT_STREQ(log_error(), "disk full");
    EXPECT_EQ(read_text(path), before);
}

TEST_F(ProductionLog, ALinkAtTheNameIsNeverFollowed)
{
    // In a folder others can write, a link planted at the log's name.
    const std::string target = dir_ + "/precious";
    std::ofstream(target) << "keep me\n";
    const std::string link = dir_ + "/run.csv";
    const std::string dangling = dir_ + "/new.csv";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir_ + "/made-through-the-link").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {link, dangling}) {
        EXPECT_EQ(open_log(path.c_str()), 0) << path;
        EXPECT_STREQ(log_error(), "is a symbolic link") << path;
        EXPECT_EQ(log_transfer("write", "ok", ""), 1) << "nothing open, nothing written";
    }
    EXPECT_EQ(read_text(target), "keep me\n");
    struct stat st {};
    EXPECT_NE(lstat((dir_ + "/made-through-the-link").c_str(), &st), 0) << "no file made where the link points";
}

// How many bytes the disk has left when the next line comes.
class LogOnAFullDisk : public ProductionLog, public ::testing::WithParamInterface<int> {};

TEST_P(LogOnAFullDisk, ACutAppendIsTakenBackSoTheNextLineStandsWhole)
{
    const std::string path = dir_ + "/full.csv";
    ASSERT_EQ(open_log(path.c_str()), 1);
    ASSERT_EQ(log_transfer("write", "ok", ""), 1);
    const std::string before = read_text(path);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = before.size() + static_cast<rlim_t>(GetParam());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const uint8_t appended = log_transfer("read", "fail", "no answer");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(appended, 0);
    EXPECT_STREQ(log_error(), "disk full");
    EXPECT_EQ(read_text(path), before) << "no part of the line stays";
    // Room again: the next run's line stands on a line of its own.
    ASSERT_EQ(log_transfer("verify", "same", ""), 1);
    const std::string after = read_text(path);
    ASSERT_EQ(after.substr(0, before.size()), before);
    const std::string added = after.substr(before.size());
    EXPECT_EQ(added.find(",sim:pager.bin,verify,same,"), 29u) << "right after its own time: " << added;
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
}

INSTANTIATE_TEST_SUITE_P(BytesLeft, LogOnAFullDisk, ::testing::Values(1, 20, 60, 99),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_bytes_left";
                         });

TEST_F(ProductionLog, ProgramsStartingAtOnceOnANewLogWriteOneHeader)
{
    constexpr int PROGRAMS = 8;
    constexpr int ROUNDS = 10;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string path = dir_ + "/new-" + std::to_string(round) + ".csv";
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < PROGRAMS; ++p) {
            const pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                if (open_log(path.c_str()) != 1) _exit(2);
                char start = 0;
                // All open, then all append at once.
                if (read(go[0], &start, 1) < 0) _exit(3);
                _exit(log_transfer("write", "ok", "") == 1 ? 0 : 1);
            }
            children.push_back(child);
        }
        close(go[0]);
        close(go[1]);   // the end of the pipe lets every child go
        for (const pid_t child : children) {
            int status = -1;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = read_text(path);
        size_t headers = 0;
        for (size_t at = text.find(LOG_HEADER); at != std::string::npos; at = text.find(LOG_HEADER, at + 1)) ++headers;
        EXPECT_EQ(headers, 1u) << text;
        EXPECT_EQ(text.rfind(LOG_HEADER, 0), 0u) << "the header comes first";
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), PROGRAMS + 1);
    }
}

TEST_F(ProductionLog, WithoutALogATransferLogsNothingAndSucceeds)
{
    EXPECT_EQ(log_is_open(), 0);
    EXPECT_EQ(log_transfer("write", "ok", ""), 1);
}

}  // namespace
}  // namespace tvx
