// The report of one order from a production log: the lines of the order
// picked out of a log that holds others, the counts, the numbers, the gaps,
// the pagers as text and as CSV, and the logs it cannot report on.
#include <gtest/gtest.h>

#include "shell/child_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/record.h"
#include "production/production_log.h"
#include "production/report.h"

namespace tvx {
namespace {

// Fixture that gives each test a scratch directory and a known state of the global production_log
// and record. Test data goes through the same formatter the log uses: written() fills the globals
// and returns a finished line, the test streams such lines into log_, and report() runs
// report_order on that file and hands back the printed text. Because the globals are shared, each
// line must be formatted completely before the next call changes them.
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tvx-report-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = dir_ + "/batch.csv";
        // The reset comes before the run and host are copied in below, since it would wipe them if
        // it came after.
        production_log = ProductionLogState{};
        initram();
        record.wri_format = 1;
        set_log_cable("sim:pager.bin");
        // Run and host are fixed text because CSV_REPORT expects them letter for letter in its run
        // and host columns.
        std::strcpy(production_log.run, "shop1-4711-20270102T005100");
        std::strcpy(production_log.host, "shop1");
    }
    void TearDown() override
    {
        // Clears the global state again, so that a later test in the same process does not inherit
        // this run, host or order.
        production_log = ProductionLogState{};
        std::system(("rm -rf " + dir_).c_str());
    }

    // A write line as the log writes it, for the pager `sequence` of `order`
    // whose address 1 is `first`, the others following it 24 apart.
    static std::string written(const char* when, const char* order, uint32_t sequence, int first, const char* result,
                               const char* reason = "", const char* command = "write", uint8_t addresses = 1)
    {
        // With first = 2004000 the four addresses become 2004000, 2004024, 2004048 and 2004072,
        // padded to seven digits. All four are enabled here, so a line with a disabled address has
        // to be written out by hand, as write_the_order does for the second station.
        for (int a = 0; a < 4; ++a) {
            std::snprintf(record.address[a].pn, sizeof record.address[a].pn, "%07d", first + 24 * a);
            record.address[a].pnenable = 1;
        }
        // Order and sequence are not arguments of format_log_line but part of the log state, so
        // they are set anew for each line; otherwise a line would carry those of the call before.
        set_log_order(order);
        set_log_sequence(sequence);
        char line[1024];
        // A length of 0 counts as a line that could not be formatted. The finished line brings its
        // own newline, which is why callers stream several of them one after another with nothing
        // in between.
        EXPECT_GT(format_log_line(line, sizeof line, when, command, result, reason, addresses), 0u);
        return line;
    }

    // The report as report_order prints it, with its outcome.
    std::string report(const char* config, ReportForm form, Failure& failure) const
    {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        failure = report_order(log_.c_str(), config, form, out);
        // The stream must be closed before text and size are read: open_memstream only guarantees
        // them after a flush or close. The buffer then belongs to the caller, hence the copy into
        // a string and the free.
        std::fclose(out);
        std::string printed(text, size);
        std::free(text);
        return printed;
    }

    // A log of order A,17.CFG among others: two verified pagers and a failed
    // one, the failed number written again, one cut short, one another
    // station left unknown, and sequence numbers 4, 5 and 8 never written.
    void write_the_order() const
    {
        // The ofstream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete when a report reads it. The order name holds a comma and the
        // first failure's reason holds quotes, a comma and a newline, so the lines only read back
        // correctly if fields are quoted and unquoted properly. The "verify" line and the
        // "no-power" write with 0 addresses must not show up as pagers.
        std::ofstream(log_) << LOG_HEADER << written("2027-01-02T00:51:00.123+00:00", "A,17.CFG", 1, 2004000, "ok")
                            << written("2027-01-02T00:51:09.500+00:00", "A,17.CFG", 2, 2004001, "fail",
                                       "no \"answer\", EEPROM\nat byte 3")
                            << written("2027-01-02T00:51:10.000+00:00", "OTHER.CFG", 2, 3000000, "ok")
                            << written("2027-01-02T00:51:20.250+00:00", "A,17.CFG", 2, 2004001, "ok")
                            << written("2027-01-02T00:51:25.000+00:00", "A,17.CFG", 3, 2004002, "same", "", "verify")
                            << written("2027-01-02T00:51:30.000+00:00", "A,17.CFG", 3, 2004002, "no-power", "",
                                       "write", 0)
                            << written("2027-01-02T00:51:40.001+00:00", "A,17.CFG", 3, 2004002, "interrupted",
                                       "SIGINT during the EEPROM write, group 17 of 32")
                            // A station of its own, whose line another program wrote.
                            << "2027-01-02T01:10:00.000+01:00,/dev/parport1,write,unknown,,INCRE1,2004005,1,"
                               "2004029,1,2004053,0,2004077,1,\"A,17.CFG\",shop2-99-20270102T001000,6,shop2\n"
                            << written("2027-01-02T00:52:00.999+00:00", "A,17.CFG", 7, 2004006, "ok")
                            << written("2027-01-02T00:52:10.000+00:00", "A,17.CFG", 9, 2004008, "fail", "");
    }

    std::string dir_;
    // Path of the log inside dir_. SetUp only builds the name; the file does not exist until a
    // test writes it.
    std::string log_;
};

// Expected text for write_the_order. Sequence 2 counts twice, once failed and once verified, so 3
// + 2 + 1 + 1 gives the 7 pagers. Verified are 1, the second 2, and 7, hence last address 2004006
// and not 2004008, whose write failed. Between 1 and 9 the numbers 4, 5 and 8 are missing, and
// neighbours are joined as "4-5". Row 6 shows its disabled address 3 as "-". Its time is 00:10 in
// UTC, earlier than the rows above it, so rows are not ordered by instant.
const char TEXT_REPORT[] =
    "order A,17.CFG in LOG: 7 pagers\n"
    "verified 3, failed 2, interrupted 1, unknown 1\n"
    "address 1 verified: first 2004000, last 2004006\n"
    "gaps in the sequence: 4-5, 8\n"
    "sequence  address1 address2 address3 address4 time                          result\n"
    "       1  2004000  2004024  2004048  2004072  2027-01-02T00:51:00.123+00:00 ok\n"
    "       2  2004001  2004025  2004049  2004073  2027-01-02T00:51:09.500+00:00 fail\n"
    "       2  2004001  2004025  2004049  2004073  2027-01-02T00:51:20.250+00:00 ok\n"
    "       3  2004002  2004026  2004050  2004074  2027-01-02T00:51:40.001+00:00 interrupted\n"
    "       6  2004005  2004029  -        2004077  2027-01-02T01:10:00.000+01:00 unknown\n"
    "       7  2004006  2004030  2004054  2004078  2027-01-02T00:52:00.999+00:00 ok\n"
    "       9  2004008  2004032  2004056  2004080  2027-01-02T00:52:10.000+00:00 fail\n";

// The same seven pagers without the summary lines. A disabled address is an empty field here
// instead of "-", as in row 6, and run, cable and host come from each log line, so that row names
// the other station.
const char CSV_REPORT[] =
    "sequence,address1,address2,address3,address4,time,result,run,cable,host\n"
    "1,2004000,2004024,2004048,2004072,2027-01-02T00:51:00.123+00:00,ok,shop1-4711-20270102T005100,sim:pager.bin,shop1\n"
    "2,2004001,2004025,2004049,2004073,2027-01-02T00:51:09.500+00:00,fail,shop1-4711-20270102T005100,sim:pager.bin,"
    "shop1\n"
    "2,2004001,2004025,2004049,2004073,2027-01-02T00:51:20.250+00:00,ok,shop1-4711-20270102T005100,sim:pager.bin,shop1\n"
    "3,2004002,2004026,2004050,2004074,2027-01-02T00:51:40.001+00:00,interrupted,shop1-4711-20270102T005100,"
    "sim:pager.bin,shop1\n"
    "6,2004005,2004029,,2004077,2027-01-02T01:10:00.000+01:00,unknown,shop2-99-20270102T001000,/dev/parport1,shop2\n"
    "7,2004006,2004030,2004054,2004078,2027-01-02T00:52:00.999+00:00,ok,shop1-4711-20270102T005100,sim:pager.bin,shop1\n"
    "9,2004008,2004032,2004056,2004080,2027-01-02T00:52:10.000+00:00,fail,shop1-4711-20270102T005100,sim:pager.bin,"
    "shop1\n";

// Puts the test's own log path in place of the word LOG in an expected report, as the directory
// name differs on each run.
std::string with_log_name(const std::string& text, const std::string& log)
{
    std::string named = text;
    // Only the first LOG is replaced, so no earlier part of the text, such as the order name, may
    // contain it. Without any LOG, find returns npos and replace throws.
    named.replace(named.find("LOG"), 3, log);
    return named;
}

TEST_F(Report, TheOrderIsCountedNumberedAndListedPagerByPager)
{
    write_the_order();
    Failure failure;
    // This comparison has to stay ahead of the checks on `failure`, because the call inside it is
    // what fills it in.
    EXPECT_EQ(report("A,17.CFG", ReportForm::text, failure), with_log_name(TEXT_REPORT, log_));
    EXPECT_EQ(failure.status, EXIT_DONE);
    EXPECT_STREQ(failure.reason, "");
}

TEST_F(Report, TheCsvHoldsThePagersForALabelProgram)
{
    write_the_order();
    Failure failure;
    EXPECT_EQ(report("A,17.CFG", ReportForm::csv, failure), CSV_REPORT);
    EXPECT_EQ(failure.status, EXIT_DONE);
}

TEST_F(Report, AnOrderOnlyTheNameTellsApartIsNotMixedIn)
{
    write_the_order();
    // OTHER.CFG has the single sequence number 2 and still reports no gaps, so counting starts at
    // the lowest number found and not at 1. An order with no lines gives a report with zero counts
    // and EXIT_DONE; it is not an error.
    const struct {
        const char* config;
        const char* report;
    } cases[] = {
        {"OTHER.CFG",
         "order OTHER.CFG in LOG: 1 pager\n"
         "verified 1, failed 0, interrupted 0, unknown 0\n"
         "address 1 verified: first 3000000, last 3000000\n"
         "gaps in the sequence: none\n"
         "sequence  address1 address2 address3 address4 time                          result\n"
         "       2  3000000  3000024  3000048  3000072  2027-01-02T00:51:10.000+00:00 ok\n"},
        // The same file by another spelling is another order: the log keeps names as given.
        {"a,17.cfg",
         "order a,17.cfg in LOG: 0 pagers\n"
         "verified 0, failed 0, interrupted 0, unknown 0\n"
         "address 1 verified: none\n"
         "gaps in the sequence: none\n"
         "sequence  address1 address2 address3 address4 time                          result\n"},
    };
    for (const auto& c : cases) {
        Failure failure;
        EXPECT_EQ(report(c.config, ReportForm::text, failure), with_log_name(c.report, log_)) << c.config;
        EXPECT_EQ(failure.status, EXIT_DONE) << c.config;
    }
}

// Lines without a sequence (the editor's pagers, or a run that numbers none)
// are listed but leave the gaps alone.
// A pager a killed run left unknown is logged when a run finds it and again
// when the operator settles it: one pager, with the settled outcome.
TEST_F(Report, AnUnknownPagerSettledLaterIsOnePagerWithItsOutcome)
{
    // Six lines make four pagers. The unknown lines of 2 and 3 give way to their settled outcomes,
    // ok and fail. The last ok for 3 is a further write after a settled failure, so it stays a
    // pager of its own: verified 1, 2 and 3, failed 3, unknown none.
    std::ofstream(log_) << LOG_HEADER << written("2027-01-02T00:51:00.000+00:00", "B.CFG", 1, 2004000, "ok")
                        << written("2027-01-02T00:52:00.000+00:00", "B.CFG", 2, 2004001, "unknown", "a run was stopped")
                        << written("2027-01-02T00:53:00.000+00:00", "B.CFG", 3, 2004002, "unknown", "a run was stopped")
                        << written("2027-01-02T00:54:00.000+00:00", "B.CFG", 2, 2004001, "ok", "settled by --resume next")
                        << written("2027-01-02T00:55:00.000+00:00", "B.CFG", 3, 2004002, "fail", "settled by --resume again")
                        << written("2027-01-02T00:56:00.000+00:00", "B.CFG", 3, 2004002, "ok");
    Failure failure;
    const std::string text = report("B.CFG", ReportForm::text, failure);
    EXPECT_NE(text.find(": 4 pagers\nverified 3, failed 1, interrupted 0, unknown 0\n"), std::string::npos) << text;
    // The row carries the time of the settling line, 00:54, not 00:52 when the pager was first
    // logged as unknown.
    EXPECT_NE(text.find("       2  2004001  2004025  2004049  2004073  2027-01-02T00:54:00.000+00:00 ok\n"),
              std::string::npos)
        << text;
}

TEST_F(Report, PagersWithoutASequenceNumberAreListedWithoutOne)
{
    // Sequence 0 stands for no number: the CSV leaves the first field empty, and two such lines
    // with different addresses remain two pagers.
    std::ofstream(log_) << LOG_HEADER << written("2027-01-02T00:51:00.000+00:00", "", 0, 2004000, "ok")
                        << written("2027-01-02T00:51:05.000+00:00", "", 0, 2004001, "fail", "no answer");
    Failure failure;
    EXPECT_EQ(report("", ReportForm::csv, failure),
              "sequence,address1,address2,address3,address4,time,result,run,cable,host\n"
              ",2004000,2004024,2004048,2004072,2027-01-02T00:51:00.000+00:00,ok,shop1-4711-20270102T005100,"
              "sim:pager.bin,shop1\n"
              ",2004001,2004025,2004049,2004073,2027-01-02T00:51:05.000+00:00,fail,shop1-4711-20270102T005100,"
              "sim:pager.bin,shop1\n");
    EXPECT_NE(report("", ReportForm::text, failure).find("gaps in the sequence: none\n"), std::string::npos);
}

TEST_F(Report, LinesThatAreNoLogLinesAreLeftOutAndNamed)
{
    const std::string first = written("2027-01-02T00:51:00.000+00:00", "B.CFG", 1, 2004000, "ok");
    const std::string second = written("2027-01-02T00:51:05.000+00:00", "B.CFG", 2, 2004001, "ok");
    std::ofstream(log_) << LOG_HEADER << first << "a note someone typed\n" << second << "1,2,3\n";
    Failure failure;
    const std::string csv = report("B.CFG", ReportForm::csv, failure);
    // Three newlines are the column header and the two real pagers, so the bad lines leave no
    // trace in the CSV itself.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    EXPECT_EQ(failure.status, EXIT_DONE);
    // A reason can be set although the status is EXIT_DONE. Success is told by the status alone,
    // and the reason then serves as a notice.
    EXPECT_EQ(std::string(failure.reason), log_ + ": 2 lines are no log lines, left out (line 3 first)");
}

// What cannot be reported on prints nothing, with the reason, as a log that
// cannot be opened at start does.
TEST_F(Report, ALogThatIsMissingOrOfAnotherLayoutIsRefused)
{
    const struct {
        const char* name;
        const char* text;   // nullptr: no file
        const char* reason;
    } cases[] = {
        {"missing", nullptr, "No such file or directory"},
        {"an earlier version's",
         "time,cable,command,result,reason,write_format,address1,active1,address2,active2,address3,active3,address4,"
         "active4\n"
         "2026-12-22T15:04:05+01:00,sim:pager.bin,write,ok,,INCRE1,2004000,1,2004024,1,2004048,1,2004072,1\n",
         "has the columns of an earlier version: its lines name no order"},
        {"no log", "sequence,address1\n1,2004000\n",
         "is not a production log (its first line is not the log's header)"},
    };
    for (const auto& c : cases) {
        // Removes the log of the case before, so that a case with no text really runs without a
        // file wherever it stands in the table.
        std::remove(log_.c_str());
        if (c.text != nullptr) std::ofstream(log_) << c.text;
        Failure failure;
        // The output must be completely empty, without even a heading, so a refused log cannot be
        // taken for an order with no pagers.
        EXPECT_EQ(report("B.CFG", ReportForm::text, failure), "") << c.name;
        EXPECT_EQ(failure.status, EXIT_USAGE) << c.name;
        EXPECT_EQ(std::string(failure.reason), log_ + ": " + c.reason) << c.name;
    }
}

// The command row: --report needs the log named, and prints the report alone.
TEST_F(Report, TheCommandLinePrintsTheReportOfTheLogGiven)
{
    write_the_order();
    // Exit status, standard output and standard error are each compared in full. The two
    // successful rows give --log before and after --report, so the order of the options must not
    // matter, and the whole command line has to be read before a missing --log is complained
    // about.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--report", "A,17.CFG"}, 2, "", "torvexa-prog: --report needs --log FILE\nTry 'torvexa-prog --help'.\n"},
        {{"--csv", "--log", log_}, 2, "", "torvexa-prog: --csv goes with --report\nTry 'torvexa-prog --help'.\n"},
        {{"--log", log_, "--report", "A,17.CFG"}, 0, with_log_name(TEXT_REPORT, log_), ""},
        {{"--report", "A,17.CFG", "--log", log_, "--csv"}, 0, CSV_REPORT, ""},
        {{"--log", dir_ + "/none.csv", "--report", "A,17.CFG"}, 2, "",
         "torvexa-prog: " + dir_ + "/none.csv: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const test::ChildOutcome run = test::Child(c.args).wait();
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
    }
    // The last case named none.csv, so this runs after the loop: a log opened for reporting must
    // be opened for reading only, or a mistyped name would leave an empty file behind.
    EXPECT_NE(access((dir_ + "/none.csv").c_str(), F_OK), 0) << "a report makes no log";
}

}  // namespace
}  // namespace tvx
