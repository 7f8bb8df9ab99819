// The batch journal beside a configuration: a run killed at any step of its
// write leaves a journal and a configuration that the next run reads the
// same way, so no two pagers get one address, a verified pager's advance is
// never lost, and a pager whose outcome is unknown is never guessed at. The
// kills are real: a child process runs the write in-process and ends itself
// with _exit right before the chosen file takes its new contents.
#include "shell/session.h"

#include "shell/child_run.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cable/transfer.h"
#include "model/decoder.h"
#include "platform/clock.h"
#include "platform/shutdown.h"
#include <csignal>
#include <string.h>
#include "platform/atomic_replace.h"
#include "platform/record_file.h"
#include "production/journal.h"
#include "shell/parse_args.h"
#include "shell/cli.h"
#include "production/failure.h"
#include "shell/program.h"
#include "production/pager_io.h"
#include "production/production_log.h"

namespace tvx::test {
namespace {

std::string text_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The four addresses of every write line of a production log, in order.
std::vector<std::string> written(const std::string& log)
{
    std::vector<std::string> found;
    for (const std::string& line : lines(log)) {
        if (line.find(",write,ok,") == std::string::npos) continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) columns.push_back(f);
        found.push_back(columns[6] + " " + columns[8] + " " + columns[10] + " " + columns[12]);
    }
    return found;
}

// The records of a production log, each split into its columns as a CSV reader splits them.
std::vector<std::vector<std::string>> log_records(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            fields.emplace_back();
        } else if (!quoted && c == '\n') {
            records.push_back(fields);
            fields.assign(1, std::string());
        } else {
            fields.back() += c;
        }
    }
    return records;
}

// The write lines of a production log, in order.
std::vector<std::vector<std::string>> write_lines(const std::string& log)
{
    std::vector<std::vector<std::string>> found;
    for (const auto& f : log_records(log)) {
        if (f.size() == LOG_COLUMNS && f[LOG_COMMAND] == "write") found.push_back(f);
    }
    return found;
}

std::vector<std::string> results_of(const std::vector<std::vector<std::string>>& lines)
{
    std::vector<std::string> results;
    for (const auto& f : lines) results.push_back(f[LOG_RESULT]);
    return results;
}

std::string addresses_of(const std::vector<std::string>& f)
{
    return f[LOG_ADDRESS1] + " " + f[LOG_ADDRESS1 + 2] + " " + f[LOG_ADDRESS1 + 4] + " " + f[LOG_ADDRESS1 + 6];
}

// Where the write of one pager is cut short: right before the named file
// takes its new contents for the given time in the run.
struct KillPoint {
    const char* name;
    const char* file;     // "refs" for BATCH.CFG.refs (rewritten in place), "config" for BATCH.CFG (replaced)
    int occurrence;       // 1 for the first rewrite or replacement of that file in the run
};

// The journal's rewrites in a run of one pager: 1 the start, 2 the hand-out
// ("writing"), 3 the outcome ("verified"), 4 the result line seen.
void stop_before(const KillPoint& kill, const std::string& config, int& seen)
{
    if (std::string(kill.file) == "refs") {
        platform::set_before_record_rewrite_hook([&kill, &seen, config](const std::string& path) {
            if (kill.occurrence > 0 && path == config + ".refs" && ++seen == kill.occurrence) _exit(137);
            return 0;
        });
        return;
    }
    platform::set_before_rename_hook([&kill, &seen, config](const std::string& path) {
        if (kill.occurrence > 0 && path == config && ++seen == kill.occurrence) _exit(137);
    });
}

void PrintTo(const KillPoint& kill, std::ostream* out) { *out << kill.name; }

const KillPoint KILL_POINTS[] = {
    {"before_the_journal_says_writing", "refs", 2},
    {"after_the_log_line_before_the_journal_says_verified", "refs", 3},
    {"before_the_next_addresses_are_saved", "config", 1},
    {"before_the_journal_lets_go_of_the_verified_pager", "refs", 4},
    {"nowhere", "", 0},
};

class Journal : public Session {
protected:
    // BATCH.CFG in INCRE1, four addresses in blocks of their own, as F3 saves it.
    void save_batch()
    {
        reset_program_state();
        const char* numbers[] = {"2004000", "2004024", "2004048", "2004072"};
        for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
        record.wri_format = 1;
        ASSERT_EQ(save_config_file(config_.c_str()), 1) << file_error();
        reset_program_state();
    }

    // The addresses each pager of an uninterrupted batch gets.
    std::vector<std::string> uninterrupted(int pagers)
    {
        std::vector<std::string> expected;
        EXPECT_EQ(load_config_file(config_.c_str()), 1);
        conv_databufin();
        get_init_frame();
        for (int p = 0; p < pagers; ++p) {
            std::string four;
            for (int a = 0; a < 4; ++a) four += (a ? " " : "") + std::string(record.address[a].pn, 7);
            expected.push_back(four);
            update_all_addr();
        }
        reset_program_state();
        return expected;
    }

    // Runs --write CONFIG in a child of this process on the virtual pager in
    // `state`, ending it as a kill would at `kill`; its exit status.
    int write_killed_at(const KillPoint& kill, const std::string& state, const char* log = nullptr)
    {
        const pid_t child = fork();
        if (child == 0) {
            pager_->set_state_file(state);
            int seen = 0;
            // The run names its cable as the program does: the pager it leaves unknown is that cable's.
            set_log_cable(("sim:" + state).c_str());
            if (log != nullptr && !open_log(log)) _exit(2);
            stop_before(kill, config_, seen);
            std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            _exit(run_words({"--write", config_}).status == EXIT_DONE ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The program's --write on `state` killed (kill -9) while it writes the
    // pager: the journal says that pager is being written, the log has no
    // line of it yet. The killed run's process id.
    pid_t write_killed_during_transfer(const std::string& state)
    {
        Child killed({"--sim", state, "--log", "batch.csv", "--write", config_});
        // The transfer takes seconds without --fast; the hand-out is on disk before it starts.
        for (int waited = 0; waited < 20000 && text_of(config_ + ".refs").find("\twriting\t") == std::string::npos;
             ++waited) {
            usleep(500);
        }
        ::kill(killed.pid(), SIGKILL);
        EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
        return killed.pid();
    }

    ChildOutcome write(const std::string& state, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {"--sim", state, "--fast", "--log", "batch.csv", "--write", config_};
        args.insert(args.end(), more.begin(), more.end());
        return run_child(args);
    }

    std::string config_ = "BATCH.CFG";
};

class KilledWrite : public Journal, public ::testing::WithParamInterface<KillPoint> {
protected:
    // The editor on the virtual pager in `state`, in a child of this process
    // (with no log, as write_killed_at): F4 of CONFIG, then F1, ended as a kill would at
    // `kill`, or by running out of keys with no F3 where nothing kills it.
    int f1_killed_at(const KillPoint& kill, const std::string& state)
    {
        const pid_t child = fork();
        if (child == 0) {
            pager_->set_state_file(state);
            int seen = 0;
            // The run names its cable as the program does: the pager it leaves unknown is that cable's.
            set_log_cable(("sim:" + state).c_str());
            stop_before(kill, config_, seen);
            type({platform::BIOS_F4});
            type_text(config_);
            type({platform::BIOS_ENTER, platform::BIOS_F1});
            bool ok = false;
            then([&] { ok = message_line().find("ok!") != std::string::npos; });
            run();
            _exit(ok ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // After the first pager's write was cut short at `kill`: the next runs
    // number on from where it really stopped.
    void expect_next_runs_number_on(const KillPoint& kill, const std::vector<std::string>& expected);
};

TEST_P(KilledWrite, TheNextRunsNeverGiveOneAddressTwiceNorLoseAnAdvance)
{
    const KillPoint& kill = GetParam();
    save_batch();
    const std::vector<std::string> expected = uninterrupted(3);
    const int killed = write_killed_at(kill, "killed.bin");
    EXPECT_EQ(killed, kill.occurrence > 0 ? 137 : 0);
    expect_next_runs_number_on(kill, expected);
}

// The editor's F1 keeps the same record: a kill anywhere in it, or an exit
// without F3 after it, loses no number and repeats none.
TEST_P(KilledWrite, AfterTheEditorsF1TheNextRunsNeverGiveOneAddressTwiceNorLoseAnAdvance)
{
    const KillPoint& kill = GetParam();
    save_batch();
    const std::vector<std::string> expected = uninterrupted(3);
    const int killed = f1_killed_at(kill, "killed.bin");
    EXPECT_EQ(killed, kill.occurrence > 0 ? 137 : 0);
    expect_next_runs_number_on(kill, expected);
}

void KilledWrite::expect_next_runs_number_on(const KillPoint& kill, const std::vector<std::string>& expected)
{
    const std::string name = kill.name;
    // On the cable of the killed run, which holds the pager whose outcome may be unknown.
    ChildOutcome next = write(name == "after_the_log_line_before_the_journal_says_verified" ? "killed.bin" : "next.bin");
    if (name == "after_the_log_line_before_the_journal_says_verified") {
        // The pager was written and logged, but nothing says it verified.
        EXPECT_EQ(next.status, 4) << next.err;
        EXPECT_EQ(next.out, "");
        EXPECT_NE(next.err.find("BATCH.CFG: the last run was stopped while writing 2004000, so that pager's outcome is "
                                "unknown: check it with --verify BATCH.CFG, then run again with --resume again if it "
                                "differs or --resume next if it is the same"),
                  std::string::npos)
            << next.err;
        // The operator checks the pager: it holds the addresses, so the batch goes on.
        const ChildOutcome check = run_child({"--sim", "killed.bin", "--fast", "--verify", config_});
        EXPECT_EQ(check.out, "same\n") << check.err;
        // It is labelled and taken out, a blank one seated in the same cable, and the word given there:
        // only the run on that cable may settle what its pager holds.
        std::filesystem::rename("killed.bin", "labelled.bin");
        next = write("killed.bin", {"--resume", "next"});
        EXPECT_NE(next.err.find("as --resume next says, the last run verified 2004000"), std::string::npos) << next.err;
    }
    if (name == "before_the_next_addresses_are_saved" || name == "before_the_journal_lets_go_of_the_verified_pager") {
        // Its result line may not have been seen: the next run says which number that pager got.
        EXPECT_NE(next.err.find("BATCH.CFG: the last run verified 2004000: take that pager out and label it 2004000"),
                  std::string::npos)
            << next.err;
    }
    const bool first_pager_written = name != "before_the_journal_says_writing";
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, first_pager_written ? "ok 2004001\n" : "ok 2004000\n") << next.err;
    const ChildOutcome third = write("third.bin");
    EXPECT_EQ(third.status, 0) << third.err;

    // Every pager written holds the addresses an uninterrupted batch gives it, each once.
    // The killed run kept no log: its pager is on record in the next runs'
    // log only where its outcome was found unknown and then settled.
    const bool settled_in_the_log = name == "after_the_log_line_before_the_journal_says_verified";
    std::vector<std::string> got;
    if (first_pager_written && !settled_in_the_log) got.push_back(expected[0]);
    for (const std::string& w : written(text_of("batch.csv"))) got.push_back(w);
    const std::vector<std::string> wanted(expected.begin(), expected.begin() + static_cast<long>(got.size()));
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(got.size(), first_pager_written ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, KilledWrite, ::testing::ValuesIn(KILL_POINTS),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// A pager whose outcome a run killed mid-write left unknown goes into the
// production log when a run finds it, once however many runs find it, and
// once more when the operator settles it, saying how: with the killed run's
// cable, run, sequence and addresses as the journal knows them.
TEST_F(Journal, AnUnknownOutcomeIsLoggedOnceWhenFoundAndOnceWhenSettled)
{
    struct Case {
        const char* resume;
        const char* result;   // of the line that settles it
        const char* reason;
        const char* out;      // the settling run's own pager
        const char* sequence; // of that pager
        const char* counts;   // the order's verified and failed attempts after it
    };
    const Case cases[] = {
        {"next", "ok",
         "unknown outcome settled by --resume next: the pager holds its addresses (as --verify said)", "ok 2004001\n",
         "2", "\ncounts 2 0\n"},
        {"again", "fail",
         "unknown outcome settled by --resume again: the pager does not hold its addresses (as --verify said); its "
         "number is written again",
         "ok 2004000\n", "1", "\ncounts 1 1\n"},
    };
    const std::string host = platform::host_name();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resume);
        for (const char* f : {"batch.csv", "killed.bin", "BATCH.CFG.refs"}) std::filesystem::remove(f);
        save_batch();
        const pid_t killed = write_killed_during_transfer("killed.bin");
        ASSERT_TRUE(write_lines(text_of("batch.csv")).empty()) << text_of("batch.csv");

        // Found by two runs that refuse to guess, and by the operator's --verify: one line.
        for (int run = 0; run < 2; ++run) EXPECT_EQ(write("killed.bin").status, 4);
        run_child({"--sim", "killed.bin", "--fast", "--log", "batch.csv", "--verify", config_});
        // The verify line names the order, as the write lines do.
        size_t verify_lines = 0;
        for (const auto& f : log_records(text_of("batch.csv"))) {
            if (f.size() != LOG_COLUMNS || f[LOG_COMMAND] != "verify") continue;
            ++verify_lines;
            EXPECT_EQ(f[LOG_ORDER], "BATCH.CFG");
        }
        EXPECT_EQ(verify_lines, 1u);
        auto lines = write_lines(text_of("batch.csv"));
        ASSERT_EQ(results_of(lines), std::vector<std::string>{"unknown"}) << text_of("batch.csv");
        const std::vector<std::string> unknown = lines[0];
        EXPECT_EQ(unknown[LOG_CABLE], "sim:killed.bin");
        EXPECT_EQ(unknown[LOG_REASON].rfind("a run was stopped while writing it (process " + std::to_string(killed) +
                                                " on " + host + " from ",
                                            0),
                  0u)
            << unknown[LOG_REASON];
        const std::string step = ") before its outcome was on record: check it with --verify BATCH.CFG then run again "
                                 "with --resume again if it differs or --resume next if it is the same";
        EXPECT_EQ(unknown[LOG_REASON].substr(unknown[LOG_REASON].size() - std::min(unknown[LOG_REASON].size(), step.size())),
                  step);
        EXPECT_EQ(unknown[LOG_WRITE_FORMAT], "INCRE1");
        EXPECT_EQ(addresses_of(unknown), "2004000 2004024 2004048 2004072");
        for (int a = 0; a < 4; ++a) EXPECT_EQ(unknown[LOG_ADDRESS1 + 2 * a + 1], "1") << "address " << a + 1;
        EXPECT_EQ(unknown[LOG_ORDER], "BATCH.CFG");
        EXPECT_TRUE(std::regex_match(unknown[LOG_RUN],
                                     std::regex(host + "-" + std::to_string(killed) + R"(-\d{8}T\d{6})")))
            << "the killed run, as its own lines name it: " << unknown[LOG_RUN];
        EXPECT_EQ(unknown[LOG_SEQUENCE], "1");
        EXPECT_EQ(unknown[LOG_HOST], host);

        const ChildOutcome settled = write("killed.bin", {"--resume", c.resume});
        EXPECT_EQ(settled.status, 0) << settled.err;
        EXPECT_EQ(settled.out, c.out) << settled.err;
        lines = write_lines(text_of("batch.csv"));
        ASSERT_EQ(results_of(lines), (std::vector<std::string>{"unknown", c.result, "ok"})) << text_of("batch.csv");
        const std::vector<std::string>& how = lines[1];
        EXPECT_EQ(how[LOG_REASON], c.reason);
        // The same pager of the same run: only the result and the reason are new.
        for (const LogColumn same : {LOG_CABLE, LOG_COMMAND, LOG_WRITE_FORMAT, LOG_ORDER, LOG_RUN, LOG_SEQUENCE, LOG_HOST}) {
            EXPECT_EQ(how[same], unknown[same]) << "column " << int{same};
        }
        EXPECT_EQ(addresses_of(how), addresses_of(unknown));
        EXPECT_EQ(lines[2][LOG_SEQUENCE], c.sequence) << "the settling run's own pager";
        EXPECT_NE(text_of("BATCH.CFG.refs").find(c.counts), std::string::npos) << text_of("BATCH.CFG.refs");
        // Settled, nothing more is said of it.
        EXPECT_EQ(write("next.bin").status, 0);
        EXPECT_EQ(results_of(write_lines(text_of("batch.csv"))), (std::vector<std::string>{"unknown", c.result, "ok", "ok"}));
    }
}

// A run killed after its own line (between the log and the journal) left
// the outcome in the log already: the runs that find and settle it add no
// second word for that pager, so no pager is on record twice as verified.
TEST_F(Journal, AnUnknownOutcomeItsRunLoggedGetsNoSecondLine)
{
    save_batch();
    const std::vector<std::string> expected = uninterrupted(2);
    ASSERT_EQ(write_killed_at(KILL_POINTS[1], "killed.bin", "batch.csv"), 137);
    ASSERT_EQ(results_of(write_lines(text_of("batch.csv"))), std::vector<std::string>{"ok"});
    EXPECT_EQ(write("killed.bin").status, 4);
    // Looked at once: the entry says so, and the log is not read for it again.
    const std::vector<std::string> entry = lines(text_of(config_ + ".refs"));
    EXPECT_TRUE(std::any_of(entry.begin(), entry.end(), [](const std::string& l) {
        return l.rfind("pager\t0\twriting\t", 0) == 0 && l.find("\tlogged run=") != std::string::npos;
    })) << text_of(config_ + ".refs");
    const ChildOutcome settled = write("killed.bin", {"--resume", "next"});
    EXPECT_EQ(settled.out, "ok 2004001\n") << settled.err;
    const auto logged = write_lines(text_of("batch.csv"));
    EXPECT_EQ(results_of(logged), (std::vector<std::string>{"ok", "ok"})) << text_of("batch.csv");
    EXPECT_EQ(written(text_of("batch.csv")), expected);
}

// F1 after F4 keeps the batch's record as --write does: the file holds the
// next pager's addresses after each verified write, without an F3.
TEST_F(Journal, TwoF1sAfterF4LeaveTheFileOnTheThirdPager)
{
    save_batch();
    const std::vector<std::string> expected = uninterrupted(4);
    ASSERT_EQ(open_log("batch.csv"), 1);
    type({platform::BIOS_F4});
    type_text(config_);
    type({platform::BIOS_ENTER, platform::BIOS_F1});
    then([&] {
        EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
        // Nothing in flight, CONFIG at the next pager.
        EXPECT_EQ(text_of(config_ + ".refs").find("\npager\t"), std::string::npos) << text_of(config_ + ".refs");
        EXPECT_NE(text_of(config_ + ".refs").find("\nconfig " + expected[1] + " before"), std::string::npos)
            << text_of(config_ + ".refs");
        type({platform::BIOS_SPACE, platform::BIOS_F1});
    });
    then([&] { EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line(); });
    EXPECT_FALSE(run());
    close_log();
    release_config_hold();

    const ChildOutcome next = write("next.bin");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "ok 2004002\n") << next.err;
    EXPECT_EQ(written(text_of("batch.csv")), std::vector<std::string>(expected.begin(), expected.begin() + 3))
        << "three pagers, three numbers, none twice";
}

TEST_F(Journal, AnF1OnTheFileArgumentKeepsTheRecordAsAfterF4)
{
    save_batch();
    std::fflush(stderr);
    ASSERT_EQ(load_start_file(config_.c_str()), EXIT_DONE);
    type({platform::BIOS_F1});
    then([&] { EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line(); });
    EXPECT_FALSE(run());
    editor.record_preloaded = 0;
    release_config_hold();
    const ChildOutcome next = write("next.bin");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "ok 2004001\n") << next.err;
}

TEST_F(Journal, AFailedF1LeavesItsNumberForTheNextPager)
{
    save_batch();
    const std::string kept = text_of(config_);
    start_pager(sim::Fault::no_eeprom);
    type({platform::BIOS_F4});
    type_text(config_);
    type({platform::BIOS_ENTER, platform::BIOS_F1});
    then([&] {
        EXPECT_NE(message_line().find("fail!"), std::string::npos) << message_line();
        // Its number given back, lowest first: CONFIG still at it.
        EXPECT_NE(text_of(config_ + ".refs").find("\npager\t0\tfree\t2004000 "), std::string::npos)
            << text_of(config_ + ".refs");
        EXPECT_NE(text_of(config_ + ".refs").find("\nconfig 2004000 "), std::string::npos)
            << text_of(config_ + ".refs");
    });
    EXPECT_FALSE(run());
    release_config_hold();
    EXPECT_EQ(text_of(config_), kept);
    EXPECT_EQ(batch_refs.not_kept, 0);
    const ChildOutcome next = write("next.bin");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "ok 2004000\n");
}

// A step of the record that cannot be kept is a note after the result; the
// pager's outcome stays the news, and the file stays as it was.
TEST_F(Journal, AnF1WhoseRecordCannotBeKeptSaysSoAfterTheResult)
{
    struct Case {
        const char* what;
        int occurrence;         // the rewrite of BATCH.CFG.refs that meets an I/O error
        const char* result;
        const char* note;
    };
    const Case cases[] = {
        {"before the transfer", 1, "fail!", "nothing written)"},
        {"after a verified write", 2, "ok!", "(verified, its record failed: label it 2004000)"},
    };
    for (const Case& c : cases) {
        start_pager(sim::Fault::none);
        std::filesystem::remove_all(config_ + ".refs");
        save_batch();
        const std::string kept = text_of(config_);
        int seen = 0;
        platform::set_before_record_rewrite_hook([&](const std::string& path) {
            return path == config_ + ".refs" && ++seen == c.occurrence + 1 ? EIO : 0;
        });
        type({platform::BIOS_F4});
        type_text(config_);
        type({platform::BIOS_ENTER, platform::BIOS_F1});
        then([&] {
            EXPECT_NE(message_line().find(c.result), std::string::npos) << c.what << ": " << message_line();
            EXPECT_NE(message_line().find(c.note), std::string::npos) << c.what << ": " << message_line();
        });
        EXPECT_FALSE(run()) << c.what;
        platform::set_before_record_rewrite_hook(nullptr);
        release_config_hold();
        EXPECT_EQ(batch_refs.not_kept, 1) << c.what << ": the run ends as a file failure";
        EXPECT_EQ(text_of(config_), kept) << c.what;
    }
}

// Only a batch loaded from a file and still its own keeps a record there:
// after F2 the page holds the pager's configuration, and F1 leaves the file alone.
TEST_F(Journal, AnF1AfterAReadLeavesTheFileAlone)
{
    save_batch();
    type({platform::BIOS_F4});
    type_text(config_);
    type({platform::BIOS_ENTER, platform::BIOS_F1});
    std::string journal;
    then([&] {
        journal = text_of(config_ + ".refs");
        type({platform::BIOS_SPACE, platform::BIOS_F2});
    });
    then([&] { type({platform::BIOS_F1}); });
    then([&] { EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line(); });
    EXPECT_FALSE(run());
    release_config_hold();
    EXPECT_EQ(text_of(config_ + ".refs"), journal);
    reset_program_state();
    ASSERT_EQ(load_config_file(config_.c_str()), 1);
    conv_databufin();
    EXPECT_EQ(std::string(record.address[0].pn, 7), "2004001") << "the file is on the pager after the first F1";
}

TEST_F(Journal, ACutShortWriteThatDidNotVerifyIsWrittenAgainWhenTheOperatorSaysSo)
{
    save_batch();
    ASSERT_EQ(write_killed_at(KILL_POINTS[1], "killed.bin"), 137);
    // The operator seats the pager whose outcome is unknown and finds it does not hold the addresses.
    std::filesystem::remove("killed.bin");
    const ChildOutcome check = run_child({"--sim", "killed.bin", "--fast", "--verify", config_});
    EXPECT_NE(check.status, 0);
    const ChildOutcome again = write("killed.bin", {"--resume", "again"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "ok 2004000\n");
    EXPECT_NE(again.err.find("as --resume again says, 2004000 is written again"), std::string::npos) << again.err;
    const ChildOutcome next = write("next.bin");
    EXPECT_EQ(next.out, "ok 2004001\n") << next.err;
    EXPECT_EQ(written(text_of("batch.csv")).size(), 2u);
}

TEST_F(Journal, AFailedWriteLeavesItsNumberForTheNextPager)
{
    save_batch();
    const ChildOutcome failed = run_child({"--sim", "bad.bin", "--fast", "--sim-fault", "no-eeprom", "--write", config_});
    EXPECT_EQ(failed.status, 1) << failed.err;
    const ChildOutcome next = write("next.bin");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "ok 2004000\n");
}

TEST_F(Journal, AJournalThatIsNoPlainFileOfOursIsRefusedWithoutWaiting)
{
    save_batch();
    std::ofstream("elsewhere") << "keep me";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"a link", [] { ASSERT_EQ(symlink("elsewhere", "BATCH.CFG.refs"), 0); }, "is a symbolic link"},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("BATCH.CFG.refs", 0600), 0); }, "not a regular file"},
        {"another user's file",
         [] {
             std::ofstream("BATCH.CFG.refs") << "torvexa-prog-journal 2\n";
             if (geteuid() == 0) {
                 ASSERT_EQ(chown("BATCH.CFG.refs", 4321, 4321), 0);
             }
         },
         "owned by user 4321, neither this user nor the owner of the file beside it"},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "another user's file" && geteuid() != 0) continue;   // only root can give a file away
        std::filesystem::remove("BATCH.CFG.refs");
        c.plant();
        const ChildOutcome r = write("pager.bin");
        EXPECT_EQ(r.status, 4) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, "torvexa-prog: BATCH.CFG.refs: " + c.reason + " (remove it to start the batch afresh)\n")
            << c.what;
    }
    EXPECT_EQ(text_of("elsewhere"), "keep me");
}

// Root running a batch of a user's configuration leaves that user a journal
// of their own beside it, as the configuration saved back stays theirs.
TEST_F(Journal, AJournalRootMakesBesideAnotherUsersConfigurationIsThatUsers)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a batch of another user's configuration";
    save_batch();
    ASSERT_EQ(chown(config_.c_str(), 4321, 4322), 0);
    const ChildOutcome r = write("pager.bin");
    ASSERT_EQ(r.status, EXIT_DONE) << r.err;
    for (const std::string& file : {config_ + ".refs", config_}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_uid, 4321u) << file;
        EXPECT_EQ(st.st_gid, 4322u) << file;
    }
    EXPECT_EQ(write("pager.bin").status, EXIT_DONE) << "the next run takes the journal as the owner's";
}

// A configuration reached through another user's link in a shared sticky
// folder may be read, but nothing is written beside it or over it: the batch
// stops at its journal, before the cable, and the folder the link leads to
// gets no file.
TEST_F(Journal, ABatchReachedThroughAnotherUsersPlantedLinkWritesNothingThere)
{
    std::filesystem::create_directory("REAL");
    std::filesystem::create_directory("SHARED");
    ASSERT_EQ(chmod("SHARED", 01777), 0);
    ASSERT_EQ(symlink("../REAL", "SHARED/THEIRS"), 0);
    if (lchown("SHARED/THEIRS", 54321, 54322) != 0) GTEST_SKIP() << "needs root to make a link another user owns";
    config_ = "REAL/BATCH.CFG";
    save_batch();
    const std::string saved = text_of(config_);
    config_ = "SHARED/THEIRS/BATCH.CFG";
    const ChildOutcome r = write("pager.bin");
    EXPECT_EQ(r.status, EXIT_FILE) << r.err;
    EXPECT_EQ(r.err, "torvexa-prog: SHARED/THEIRS/BATCH.CFG.refs: SHARED/THEIRS: a link in a world-writable folder "
                     "that another user owns; not followed; nothing written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(text_of("REAL/BATCH.CFG"), saved);
    EXPECT_FALSE(std::filesystem::exists("REAL/BATCH.CFG.refs"));
    // The virtual pager's EEPROM is as blank as it came: nothing went over the cable to it.
    const std::string state = text_of("pager.bin");
    ASSERT_EQ(state.size(), 370u);
    EXPECT_EQ(state.find_first_not_of('\xFF'), 256u);
}

TEST_F(Journal, AConfigurationNameLongerThanAnyBufferKeepsItsJournal)
{
    // Folders nested past 530 bytes of name, as a shop's archive may be.
    std::string folder;
    while (folder.size() < 560) folder += std::string(60, 'd') + "/";
    std::filesystem::create_directories(folder);
    config_ = folder + "BATCH.CFG";
    save_batch();
    const std::vector<std::string> expected = uninterrupted(4);
    for (int p = 0; p < 3; ++p) {
        const ChildOutcome r = write("pager.bin");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(written(text_of("batch.csv")), std::vector<std::string>(expected.begin(), expected.begin() + 3));
    EXPECT_TRUE(std::filesystem::exists(config_ + ".refs"));
    ASSERT_EQ(load_config_file(config_.c_str()), 1);
    conv_databufin();
    EXPECT_EQ(std::string(record.address[1].pn, 7), expected[3].substr(8, 7)) << "address 2 stays in its block";
}

// The defaults in INCRE1 give address 1 and address 2 one number, and the
// next pager's pair no longer encodes: the batch stops there, and the file
// keeps the last addresses that do, for the operator to mend.
TEST_F(Journal, NextAddressesThatDoNotEncodeAreNeverSavedOverTheConfiguration)
{
    reset_program_state();
    record.wri_format = 1;
    ASSERT_EQ(save_config_file(config_.c_str()), 1) << file_error();
    reset_program_state();
    const std::string kept = text_of(config_);
    const ChildOutcome first = write("pager.bin");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "ok 2004000\n");
    EXPECT_NE(first.err.find("BATCH.CFG: no next number after 2004000: address 1 (2004001) has the address bits of address 2"),
              std::string::npos)
        << first.err;
    EXPECT_EQ(text_of(config_), kept) << "the file keeps the last addresses that encode";
    EXPECT_EQ(load_config_file(config_.c_str()), 1) << config_load.reason;
    // The next run cannot complete the advance either, and writes no pager.
    // The journal hands out no number that does not encode: refused as --write refuses such addresses.
    const ChildOutcome second = write("other.bin");
    EXPECT_EQ(second.status, 4) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("BATCH.CFG: no next number: address 1 (2004001) has the address bits"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(text_of(config_), kept);
    EXPECT_EQ(written(text_of("batch.csv")).size(), 1u) << "one pager, one number";
}

// ---- interrupts and kills at each step of a write ------------------------
//
// A write cut short at each stage of its transfer, by a signal the program
// handles (the outcome is known: interrupted, the next run writes that
// number again) or by a kill -9 (the outcome is unknown: the next run on
// that cable refuses until --verify and --resume say what it was). The
// write runs in a child of this process on virtual time; the signal comes
// at the first wait of the stage named.

// Virtual time that sends `signo` once the transfer reaches `stage`.
class StageClock final : public platform::Clock {
public:
    StageClock(uint8_t stage, int signo) : stage_(stage), signo_(signo) {}
    uint64_t now() const override { return ticks_; }
    void wait(uint32_t ticks) override
    {
        ticks_ += ticks;
        if (sent_ || transfer.stage != stage_) return;
        sent_ = true;
        if (signo_ == SIGKILL) ::raise(SIGKILL);
        platform::request_shutdown(signo_);
    }

private:
    uint64_t ticks_ = 0;
    uint8_t stage_;
    int signo_;
    bool sent_ = false;
};

struct InterruptCase {
    const char* name;
    int signo;
    uint8_t stage;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

const InterruptCase kInterrupts[] = {
    {"sigint_at_the_start", SIGINT, STAGE_START},     {"sigint_in_the_eeprom", SIGINT, STAGE_EEPROM},
    {"sigint_in_the_arrays", SIGINT, STAGE_ARRAYS},   {"sigint_in_the_verify", SIGINT, STAGE_VERIFY},
    {"sigterm_at_the_start", SIGTERM, STAGE_START},   {"sigterm_in_the_eeprom", SIGTERM, STAGE_EEPROM},
    {"sigterm_in_the_arrays", SIGTERM, STAGE_ARRAYS}, {"sigterm_in_the_verify", SIGTERM, STAGE_VERIFY},
    {"sighup_at_the_start", SIGHUP, STAGE_START},     {"sighup_in_the_eeprom", SIGHUP, STAGE_EEPROM},
    {"sighup_in_the_arrays", SIGHUP, STAGE_ARRAYS},   {"sighup_in_the_verify", SIGHUP, STAGE_VERIFY},
    {"kill_at_the_start", SIGKILL, STAGE_START},      {"kill_in_the_eeprom", SIGKILL, STAGE_EEPROM},
    {"kill_in_the_arrays", SIGKILL, STAGE_ARRAYS},    {"kill_in_the_verify", SIGKILL, STAGE_VERIFY},
};

class InterruptedWrite : public Journal, public ::testing::WithParamInterface<InterruptCase> {
protected:
    // --write CONFIG in a child on the virtual pager in `state`, the signal at the case's stage; its exit status.
    int write_interrupted(const InterruptCase& c, const std::string& state)
    {
        const pid_t child = fork();
        if (child == 0) {
            pager_->set_state_file(state);
            set_log_cable(("sim:" + state).c_str());
            StageClock clock(c.stage, c.signo);
            platform::install_clock(&clock);
            // What the program's own way out does with a write cut short, then the pager's state kept.
            platform::add_shutdown_step([this] {
                char said[400];
                if (log_interrupted_write(platform::pending_signal(), said, sizeof said)) {
                    std::fprintf(stderr, "torvexa-prog: %s\n", said);
                }
                std::string error;
                pager_->save_now(error);
            });
            std::FILE* quiet = std::freopen("interrupted.out", "w", stdout);
            (void)quiet;
            _exit(run_words({"--write", config_}).status);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_P(InterruptedWrite, AKnownInterruptIsWrittenAgainAndAKillIsSettledOnItsCable)
{
    const InterruptCase& c = GetParam();
    save_batch();
    const std::vector<std::string> expected = uninterrupted(4);
    EXPECT_EQ(write_interrupted(c, "cut.bin"), 128 + c.signo);
    EXPECT_EQ(text_of("interrupted.out"), "") << "no result line for a write cut short";
    const char* abbrev = sigabbrev_np(c.signo);
    std::vector<std::string> verified;   // the number of every pager that holds one, in order
    if (c.signo != SIGKILL) {
        // Known: on record as interrupted, how far it got and by which signal.
        EXPECT_NE(text_of(config_ + ".refs").find(std::string("\tinterrupted\t") + expected[0]), std::string::npos)
            << text_of(config_ + ".refs");
        EXPECT_NE(text_of(config_ + ".refs").find(std::string("\tSIG") + abbrev + " "), std::string::npos)
            << text_of(config_ + ".refs");
        const ChildOutcome next = write("cut.bin");
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.out, "ok 2004000\n");
        EXPECT_NE(next.err.find(std::string("BATCH.CFG: the last run was interrupted (SIG") + abbrev + " "),
                  std::string::npos)
            << next.err;
        EXPECT_NE(next.err.find("writing 2004000; it is written again"), std::string::npos) << next.err;
        EXPECT_EQ(next.err.find("--resume"), std::string::npos) << "no --resume asked for: " << next.err;
        verified.push_back("2004000");
    } else {
        // Unknown: the next run on that cable refuses, and --verify tells which it was.
        ChildOutcome next = write("cut.bin");
        EXPECT_EQ(next.status, 4) << next.err;
        EXPECT_EQ(next.out, "");
        EXPECT_NE(next.err.find("BATCH.CFG: the last run was stopped while writing 2004000, so that pager's outcome "
                                "is unknown: check it with --verify BATCH.CFG"),
                  std::string::npos)
            << next.err;
        const ChildOutcome check = run_child({"--sim", "cut.bin", "--fast", "--verify", config_});
        const bool same = check.out == "same\n";
        EXPECT_EQ(same, c.stage == STAGE_VERIFY) << "only a write cut short in its read-back is complete: " << check.out;
        next = write(same ? "next.bin" : "cut.bin", {"--resume", same ? "next" : "again"});
        EXPECT_EQ(next.status, 0) << next.err;
        if (same) verified.push_back("2004000");
        EXPECT_EQ(next.out, same ? "ok 2004001\n" : "ok 2004000\n") << next.err;
        verified.push_back(same ? "2004001" : "2004000");
    }
    const ChildOutcome further = write("further.bin");
    EXPECT_EQ(further.status, 0) << further.err;
    verified.push_back(further.out.substr(3, 7));
    // Every number on one pager only, none skipped: 2004000, 2004001, ... in order.
    for (size_t k = 0; k < verified.size(); ++k) EXPECT_EQ(verified[k], expected[k].substr(0, 7)) << k;
    EXPECT_EQ(written(text_of("batch.csv")).size() + (c.signo == SIGKILL && c.stage == STAGE_VERIFY ? 1 : 0),
              verified.size());
}

INSTANTIATE_TEST_SUITE_P(AtEachStage, InterruptedWrite, ::testing::ValuesIn(kInterrupts),
                         [](const auto& info) { return std::string(info.param.name); });

// The journal's rewrite after a verified transfer meets a full disk or an
// I/O error (a test seam before the rewrite): the result line still says
// "ok" and the number, and what the operator must do; the next run on that
// cable refuses to hand the number out again until --verify and --resume
// settle it. The rewrite that lets go of a seen pager failing costs only a
// word from the next run.
TEST_F(Journal, ARecordThatFailsAfterAVerifiedTransferIsSaidOnTheResultLineAndSettledNext)
{
    struct Case {
        const char* what;
        int rewrite;      // the journal's rewrite that fails: 3 the outcome, 4 the line seen
        int error;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"a full disk at the outcome", 3, ENOSPC, EXIT_FILE,
         "ok 2004000 (verified, but its record failed: BATCH.CFG.refs: cannot be written: No space left on device; "
         "label this pager 2004000: the next run will not hand the number out again)\n"},
        {"an I/O error at the outcome", 3, EIO, EXIT_FILE,
         "ok 2004000 (verified, but its record failed: BATCH.CFG.refs: cannot be written: Input/output error; "
         "label this pager 2004000: the next run will not hand the number out again)\n"},
        {"an I/O error once the line is out", 4, EIO, EXIT_DONE, "ok 2004000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(config_ + ".refs");
        std::filesystem::remove("batch.csv");
        save_batch();
        const pid_t child = fork();
        if (child == 0) {
            pager_->set_state_file("held.bin");
            set_log_cable("sim:held.bin");
            int seen = 0;
            platform::set_before_record_rewrite_hook([&](const std::string&) { return ++seen == c.rewrite ? c.error : 0; });
            std::FILE* out = std::freopen("line.out", "w", stdout);
            (void)out;
            std::FILE* err = std::freopen("line.err", "w", stderr);
            (void)err;
            const Failure failure = run_words({"--write", config_});
            print_failure(failure, stderr);
            std::fflush(nullptr);
            std::string error;
            pager_->save_now(error);
            _exit(failure.status);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << text_of("line.err");
        EXPECT_EQ(text_of("line.out"), c.line);
        if (c.rewrite == 3) {
            ChildOutcome next = write("held.bin");
            EXPECT_EQ(next.status, 4) << next.err;
            EXPECT_EQ(next.out, "");
            EXPECT_NE(next.err.find("outcome is unknown: check it with --verify BATCH.CFG"), std::string::npos)
                << next.err;
            EXPECT_EQ(run_child({"--sim", "held.bin", "--fast", "--verify", config_}).out, "same\n");
            next = write("next.bin", {"--resume", "next"});
            EXPECT_EQ(next.out, "ok 2004001\n") << next.err;
        } else {
            const ChildOutcome next = write("next.bin");
            EXPECT_NE(next.err.find("BATCH.CFG: the last run verified 2004000: take that pager out and label it "
                                    "2004000"),
                      std::string::npos)
                << next.err;
            EXPECT_EQ(next.out, "ok 2004001\n") << next.err;
        }
    }
}

// The editor reads the journal as --write does: F4 and the FILE argument
// take a batch up where a killed run left it, and never number on from a
// pager whose outcome is unknown.
class KilledWriteThenEditor : public KilledWrite {
protected:
    static std::string addresses_now()
    {
        std::string four;
        for (int a = 0; a < 4; ++a) four += (a ? " " : "") + std::string(record.address[a].pn, 7);
        return four;
    }
    static bool locked_by_this_program(const std::string& file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        return locked;
    }
    static bool cut_short(const KillPoint& kill)
    {
        return std::string(kill.name) == "after_the_log_line_before_the_journal_says_verified";
    }
    // The pager the next write gets: the first when the killed run wrote none.
    static size_t next_pager(const KillPoint& kill)
    {
        return std::string(kill.name) == "before_the_journal_says_writing" ? 0 : 1;
    }
};

TEST_P(KilledWriteThenEditor, F4NumbersOnWhereTheJournalSaysOrRefusesAnUnknownOutcome)
{
    const KillPoint& kill = GetParam();
    save_batch();
    const std::vector<std::string> expected = uninterrupted(4);
    write_killed_at(kill, "killed.bin");
    // The editor on the cable of the killed run.
    set_log_cable("sim:killed.bin");
    const std::string journal = text_of(config_ + ".refs");
    // The operator has another batch loaded and held when the F4 comes.
    std::filesystem::copy_file(config_, "OTHER.CFG");
    type({platform::BIOS_F4});
    type_text("OTHER.CFG");
    type({platform::BIOS_ENTER});
    std::string other;
    then([&] {
        other = addresses_now();
        type({platform::BIOS_F4});
        type_text(config_);
        type({platform::BIOS_ENTER});
    });
    then([&] {
        if (cut_short(kill)) {
            // That pager may hold 2004000 already: nothing is taken from the file.
            EXPECT_NE(message_line().find("load file error! 2004000 outcome unknown: --verify, --resume"),
                      std::string::npos)
                << message_line();
            EXPECT_EQ(addresses_now(), other);
            EXPECT_TRUE(locked_by_this_program("OTHER.CFG")) << "the batch held before stays held";
            EXPECT_FALSE(locked_by_this_program(config_));
            EXPECT_EQ(text_of(config_ + ".refs"), journal);
            return;
        }
        const size_t p = next_pager(kill);
        EXPECT_EQ(addresses_now(), expected[p]) << message_line();
        EXPECT_TRUE(locked_by_this_program(config_));
        EXPECT_FALSE(locked_by_this_program("OTHER.CFG"));
        if (std::string(kill.name) == "before_the_next_addresses_are_saved" ||
            std::string(kill.name) == "before_the_journal_lets_go_of_the_verified_pager") {
            EXPECT_NE(message_line().find("ok! 2004000 verified: label it 2004000"), std::string::npos)
                << message_line();
        }
        type({platform::BIOS_SPACE, platform::BIOS_F1});
        then([&, p] {
            EXPECT_NE(message_line().find("ok!"), std::string::npos) << message_line();
            EXPECT_EQ(addresses_now(), expected[p + 1]) << "the next pager's addresses, on the batch's references";
        });
    });
    EXPECT_FALSE(run());
    release_config_hold();
    if (!cut_short(kill)) {
        // What was saved loads as any configuration does: F1 verified one
        // more pager, and the file holds the one after it.
        reset_program_state();
        ASSERT_EQ(load_config_file(config_.c_str()), 1) << config_load.reason;
        conv_databufin();
        EXPECT_EQ(addresses_now(), expected[next_pager(kill) + 1]);
    }
    if (cut_short(kill)) {
        // The command line on that cable still says the same; on another it goes on, keeping that number out.
        const ChildOutcome next = write("killed.bin");
        EXPECT_EQ(next.status, 4) << next.err;
        const ChildOutcome other = write("other.bin");
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(other.out, "ok 2004001\n") << other.err;
        EXPECT_NE(other.err.find("BATCH.CFG: 2004000 (on sim:killed.bin) has an unknown outcome"), std::string::npos)
            << other.err;
    }
}

TEST_P(KilledWriteThenEditor, TheFileArgumentStartsWhereTheJournalSaysOrRefusesAnUnknownOutcome)
{
    const KillPoint& kill = GetParam();
    save_batch();
    const std::vector<std::string> expected = uninterrupted(4);
    write_killed_at(kill, "killed.bin");
    // The editor on the cable of the killed run.
    set_log_cable("sim:killed.bin");
    const std::string journal = text_of(config_ + ".refs");
    std::fflush(stderr);
    const int status = load_start_file(config_.c_str());
    if (cut_short(kill)) {
        EXPECT_EQ(status, EXIT_REFUSED);
        EXPECT_FALSE(config_is_held());
        EXPECT_EQ(text_of(config_ + ".refs"), journal);
        return;
    }
    EXPECT_EQ(status, EXIT_DONE);
    const size_t p = next_pager(kill);
    EXPECT_EQ(addresses_now(), expected[p]);
    update_all_addr();
    EXPECT_EQ(addresses_now(), expected[p + 1]) << "the next pager, on the batch's references";
    release_config_hold();
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, KilledWriteThenEditor, ::testing::ValuesIn(KILL_POINTS),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// The whole note where the line holds it, else the reason without the
// journal's name (the operator has just typed the file's); never a word cut.
TEST_F(Journal, AnF3WhoseReferencesCannotBeSavedSaysWhyInTheJournalsOwnWords)
{
    struct Case {
        const char* name;
        const char* line;   // the message line as shown
    };
    const Case cases[] = {
        {"N.CFG", "Saving to file... ok! (references not saved: N.CFG.refs: not a regular file)"},
        {"NEW.CFG", "Saving to file... ok! (references not saved: not a regular file)"},
    };
    for (const Case& c : cases) {
        save_batch();
        // In its place stands a folder, which no save replaces.
        std::filesystem::create_directory(std::string(c.name) + ".refs");
        type({platform::BIOS_F4});
        type_text(config_);
        type({platform::BIOS_ENTER});
        type({platform::BIOS_F3});
        type_text(c.name);
        type({platform::BIOS_ENTER});
        then([&] {
            std::string shown = message_line();
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(shown, std::string(" ") + c.line) << c.name;
        });
        EXPECT_FALSE(run());
        EXPECT_TRUE(std::filesystem::exists(c.name));
    }
}


// ---- the journal's steps, in-process ------------------------------------
//
// Address sets whose advance changes only the last digits: every address of
// the next pager and of one further reads like the one before but for its
// end, so that a comparison of fewer than seven digits, or of fewer than
// four addresses, takes one set for another.
constexpr const char* kFirst[4] = {"2004001", "2004017", "2004033", "2004049"};   // frames 1
constexpr const char* kNext[4] = {"2004002", "2004010", "2004026", "2004042"};    // their advance
constexpr const char* kFurther[4] = {"2004003", "2004011", "2004027", "2004043"}; // the advance of kNext

std::string joined(const char* const* pn)
{
    return std::string(pn[0]) + " " + pn[1] + " " + pn[2] + " " + pn[3];
}

// The journal as the last version wrote it (one step), with the references kFirst gives.
std::string v2_journal_text(const char* step, const std::string& addresses,
                         const std::string& frames = "1 1 1 1", const std::string& refs = "2004017 2004033 2004049")
{
    return std::string("torvexa-prog-journal 2\nstep ") + step + "\nframes " + frames + "\nreferences " + refs +
           "\naddresses " + addresses + "\n";
}

void put_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string record_addresses()
{
    std::string four;
    for (int a = 0; a < 4; ++a) four += (a ? " " : "") + std::string(record.address[a].pn, 7);
    return four;
}

// The references the run numbers on, as the journal would say them.
std::string numbering_refs()
{
    return std::to_string(numbering.frame0) + " " + std::to_string(numbering.jump_frame1) + " " +
           std::to_string(numbering.jump_frame2) + " " + std::to_string(numbering.jump_frame3) + " " +
           std::string(numbering.fix_pub_addr1, 7) + " " + std::string(numbering.fix_pub_addr2, 7) + " " +
           std::string(numbering.fix_pub_addr3, 7);
}

class JournalSteps : public Journal {
protected:
    // CONFIG in INCRE1 holding `pn`, loaded as a numbered --write loads it.
    void load_batch(const char* const* pn)
    {
        reset_program_state();
        for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, pn[a], 7);
        record.wri_format = 1;
        ASSERT_EQ(save_config_file(config_.c_str()), 1) << file_error();
        reset_program_state();
        ASSERT_EQ(load_config_file(config_.c_str()), 1);
        conv_databufin();
        get_init_frame();
    }

    // The addresses CONFIG holds on disk.
    std::string config_addresses()
    {
        const Record kept = record;
        const Numbering kept_numbering = numbering;
        EXPECT_EQ(load_config_file(config_.c_str()), 1);
        const std::string four = record_addresses();
        record = kept;
        numbering = kept_numbering;
        return four;
    }

    std::string refs_path() const { return config_ + ".refs"; }
};

// The head of today's journal: the order's settings and counts, before the entries.
std::string journal_head(const std::string& next, const std::string& counts, const std::string& last,
                         const std::string& config, const std::string& before = "-")
{
    return "torvexa-prog-journal 3\nframes 1 1 1 1\nreferences 2004017 2004033 2004049\nfirst " + joined(kFirst) +
           "\norder - reuse\nnext " + next + "\ncounts " + counts + "\nlast " + last + "\nconfig " + config +
           " before " + before + "\n";
}

// The entry lines of the journal on disk, each without its run's columns (host, process, start, time).
std::vector<std::string> entries_of(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& line : lines(text)) {
        if (line.rfind("pager\t", 0) != 0) continue;
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string w; std::getline(in, w, '\t');) f.push_back(w);
        out.push_back(f[1] + " " + f[2] + " " + f[3] + " " + f[8] + " " + f[9]);
    }
    return out;
}

// A write as --write journals it, step by step, with the journal's bytes
// after each: the order made at the start, the pager handed out "writing",
// then verified (its number counted, CONFIG on the next) or given back
// (failed: CONFIG stays on it), and a verified pager's entry gone once its
// line is out. The file keeps its fixed size throughout.
// Another program may replace CONFIG while an order runs (CONFIG is held only
// at a run's start): a run's save-back never writes over that change, and says so.
TEST_F(JournalSteps, AConfigurationReplacedWhileTheOrderRunsIsNotSavedOver)
{
    for (const bool change_addresses : {false, true}) {
        SCOPED_TRACE(change_addresses ? "addresses changed" : "a setting changed");
        std::filesystem::remove(refs_path());
        load_batch(kFirst);
        ASSERT_EQ(start_numbered_batch(opened_config()), BatchStart::go);
        ASSERT_EQ(journal_before_transfer(opened_config()), 1) << batch_refs.reason;
        // As --import --force would leave it: the shop's new contrast, or a new first address.
        const Record running = record;
        const Numbering running_numbering = numbering;
        record.contrast = change_addresses ? record.contrast : static_cast<uint8_t>(record.contrast ^ 1);
        if (change_addresses) std::memcpy(record.address[0].pn, "2005001", 7);
        ASSERT_EQ(save_config_file(config_.c_str()), 1) << file_error();
        const std::string imported = text_of(config_);
        record = running;
        numbering = running_numbering;

        update_all_addr();
        EXPECT_EQ(journal_after_transfer(opened_config(), 1), 0);
        EXPECT_NE(std::string(batch_refs.reason).find("replaced by another program while the order ran; not saved over"),
                  std::string::npos)
            << batch_refs.reason;
        EXPECT_EQ(text_of(config_), imported) << "the change is kept";
        // The pager's outcome is on record all the same.
        EXPECT_NE(text_of(refs_path()).find("\ncounts 1 0\n"), std::string::npos) << text_of(refs_path());
    }
}

TEST_F(JournalSteps, EachStepOfAWriteLeavesTheJournalsExactBytes)
{
    for (const bool verified : {true, false}) {
        SCOPED_TRACE(verified ? "verified" : "failed");
        std::filesystem::remove(refs_path());
        load_batch(kFirst);
        ASSERT_EQ(start_numbered_batch(opened_config()), BatchStart::go);
        const std::string head0 = journal_head("0 " + joined(kFirst), "0 0", "-", joined(kFirst));
        EXPECT_EQ(text_of(refs_path()).substr(0, head0.size() + 6), head0 + "check ");
        EXPECT_EQ(text_of(refs_path()).size(), JOURNAL_FILE_SIZE);

        ASSERT_EQ(journal_before_transfer(opened_config()), 1) << batch_refs.reason;
        const std::string head1 = journal_head("1 " + joined(kNext), "0 0", "-", joined(kFirst));
        EXPECT_EQ(text_of(refs_path()).substr(0, head1.size()), head1);
        EXPECT_EQ(entries_of(text_of(refs_path())), std::vector<std::string>{"0 writing " + joined(kFirst) + " none -"});
        EXPECT_EQ(config_addresses(), joined(kFirst));
        EXPECT_EQ(record_addresses(), joined(kFirst));

        // The write's own advance comes before the journal's last steps.
        if (verified) update_all_addr();
        ASSERT_EQ(journal_after_transfer(opened_config(), verified ? 1 : 0), 1) << batch_refs.reason;
        const std::string after = verified ? joined(kNext) : joined(kFirst);
        const std::string head2 = journal_head("1 " + joined(kNext), verified ? "1 0" : "0 1",
                                               verified ? "0 2004001" : "-", after,
                                               verified ? joined(kFirst) : "-");
        EXPECT_EQ(text_of(refs_path()).substr(0, head2.size()), head2);
        EXPECT_EQ(entries_of(text_of(refs_path())),
                  std::vector<std::string>{std::string("0 ") + (verified ? "verified " : "free ") + joined(kFirst) +
                                           " none -"});
        EXPECT_EQ(config_addresses(), after);
        EXPECT_EQ(record_addresses(), after);
        EXPECT_STREQ(batch_refs.notice, "");

        // The result line is out: the verified pager leaves the list, CONFIG's save is known on disk.
        journal_outcome_seen(opened_config());
        EXPECT_EQ(entries_of(text_of(refs_path())).size(), verified ? 0u : 1u);
        if (verified) {
            const std::string head3 = journal_head("1 " + joined(kNext), "1 0", "0 2004001", after);
            EXPECT_EQ(text_of(refs_path()).substr(0, head3.size()), head3);
        }
        // A second call finds no transfer journaled and leaves all as it is.
        const std::string settled = text_of(refs_path());
        ASSERT_EQ(journal_after_transfer(opened_config(), 1), 1);
        EXPECT_EQ(text_of(refs_path()), settled);
        EXPECT_EQ(text_of(refs_path()).size(), JOURNAL_FILE_SIZE);
    }
}

struct Recovery {
    const char* name;
    const char* const* config;   // the addresses CONFIG holds at the start
    const char* step;
    const char* const* journaled; // the addresses the journal holds
    ResumeChoice resume;
    BatchStart start;
    const char* const* after;    // the record and CONFIG after the start
    const char* journal_after;   // nullptr: the journal left as it was; else the notice the start gives ("" none)
    bool journal_refs;           // the run numbers on the journal's references (else on the load's)
};

void PrintTo(const Recovery& c, std::ostream* out) { *out << c.name; }

// kFirst with one address moved in its last digits, frame kept.
constexpr const char* kFirstBut1[4] = {"2004009", "2004017", "2004033", "2004049"};
constexpr const char* kFirstBut2[4] = {"2004001", "2004025", "2004033", "2004049"};
constexpr const char* kFirstBut3[4] = {"2004001", "2004017", "2004041", "2004049"};
constexpr const char* kFirstBut4[4] = {"2004001", "2004017", "2004033", "2004057"};

// A journal of the last version is taken up as an order: CONFIG at its
// pager (or, after "verified", at the next) continues it; CONFIG saved
// anew elsewhere starts an order of its own.
const Recovery kRecoveries[] = {
    {"ready_same", kNext, "ready", kNext, ResumeChoice::none, BatchStart::go, kNext, "", true},
    {"verified_same_completes_the_advance", kFirst, "verified", kFirst, ResumeChoice::none, BatchStart::go, kNext,
     "BATCH.CFG: the last run verified 2004001: take that pager out and label it 2004001", true},
    {"writing_same_is_unknown", kFirst, "writing", kFirst, ResumeChoice::none, BatchStart::unknown, kFirst, nullptr,
     true},
    {"writing_same_resume_next", kFirst, "writing", kFirst, ResumeChoice::next, BatchStart::go, kNext,
     "BATCH.CFG: as --resume next says, the last run verified 2004001", true},
    {"writing_same_resume_again", kFirst, "writing", kFirst, ResumeChoice::again, BatchStart::go, kFirst,
     "BATCH.CFG: as --resume again says, 2004001 is written again", true},
    {"verified_config_already_advanced", kNext, "verified", kFirst, ResumeChoice::none, BatchStart::go, kNext,
     "BATCH.CFG: the last run verified 2004001: take that pager out and label it 2004001", true},
    {"verified_config_saved_anew_one_further", kFurther, "verified", kFirst, ResumeChoice::none, BatchStart::go,
     kFurther, "", false},
    {"writing_config_one_further", kNext, "writing", kFirst, ResumeChoice::none, BatchStart::go, kNext, "", false},
    {"ready_config_one_further", kNext, "ready", kFirst, ResumeChoice::none, BatchStart::go, kNext, "", false},
    {"writing_address_1_differs_in_its_last_digit", kFirstBut1, "writing", kFirst, ResumeChoice::none,
     BatchStart::go, kFirstBut1, "", false},
    {"writing_address_2_differs_in_its_last_digits", kFirstBut2, "writing", kFirst, ResumeChoice::none,
     BatchStart::go, kFirstBut2, "", false},
    {"writing_address_3_differs_in_its_last_digits", kFirstBut3, "writing", kFirst, ResumeChoice::none,
     BatchStart::go, kFirstBut3, "", false},
    {"writing_address_4_differs_in_its_last_digits", kFirstBut4, "writing", kFirst, ResumeChoice::none,
     BatchStart::go, kFirstBut4, "", false},
    {"verified_address_4_differs_in_its_last_digits", kFirstBut4, "verified", kFirst, ResumeChoice::none,
     BatchStart::go, kFirstBut4, "", false},
};

class JournalRecovery : public JournalSteps, public ::testing::WithParamInterface<Recovery> {};

// The start of a run over each journal a killed run can leave, with the
// journal's bytes, CONFIG and the references after it.
TEST_P(JournalRecovery, TakesCompletesOrRefusesAsTheJournalSays)
{
    const Recovery& c = GetParam();
    load_batch(c.config);
    const std::string fresh_refs = numbering_refs();
    const std::string journal = v2_journal_text(c.step, joined(c.journaled));
    put_text(refs_path(), journal);

    EXPECT_EQ(start_numbered_batch(opened_config(), c.resume), c.start) << batch_refs.reason;
    const std::string after = joined(c.after);
    EXPECT_EQ(record_addresses(), after);
    EXPECT_EQ(config_addresses(), after);
    EXPECT_EQ(numbering_refs(), c.journal_refs ? "1 1 1 1 2004017 2004033 2004049" : fresh_refs);
    if (c.journal_after == nullptr) {
        EXPECT_EQ(text_of(refs_path()), journal);
    } else {
        EXPECT_STREQ(batch_refs.notice, c.journal_after);
        // Written in today's form: nothing in flight, CONFIG where it stands, the order's first its own.
        BatchJournal now;
        uint8_t refused = 0;
        ASSERT_EQ(read_batch_journal(opened_config(), now, refused), 1);
        // Written again, its number is given back, lowest first.
        EXPECT_EQ(now.entry_count, c.resume == ResumeChoice::again ? 1u : 0u);
        EXPECT_EQ(std::string(now.config[0]) + " " + now.config[1] + " " + now.config[2] + " " + now.config[3], after);
        EXPECT_EQ(std::string(now.first[0]), c.journal_refs ? c.journaled[0] : c.after[0]);
    }
    if (c.start == BatchStart::unknown) {
        EXPECT_NE(std::string(batch_refs.reason).find("--resume"), std::string::npos) << batch_refs.reason;
    } else {
        EXPECT_STREQ(batch_refs.reason, "");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, JournalRecovery, ::testing::ValuesIn(kRecoveries),
                         [](const auto& info) { return std::string(info.param.name); });

// The one-line journal of earlier versions is taken as "ready".
TEST_F(JournalSteps, TheEarlierOneLineFormIsTakenAsReady)
{
    load_batch(kNext);
    const std::string v1 = "torvexa-prog-references 1 1 1 1 1 2004017 2004033 2004049 " + joined(kNext) + "\n";
    put_text(refs_path(), v1);
    BatchJournal journal;
    uint8_t refused = 9;
    ASSERT_EQ(read_batch_journal(opened_config(), journal, refused), 1);
    EXPECT_EQ(refused, 0);
    // Nothing in flight: the order starts at the addresses it names.
    EXPECT_EQ(journal.entry_count, 0u);
    EXPECT_EQ(journal.next, 0u);
    EXPECT_EQ(std::string(journal.next_addresses[0]), kNext[0]);
    EXPECT_EQ(start_numbered_batch(opened_config()), BatchStart::go);
    EXPECT_EQ(numbering_refs(), "1 1 1 1 2004017 2004033 2004049");
    // Taken up, it is written in today's form, with the same order.
    EXPECT_EQ(text_of(refs_path()).substr(0, 23), "torvexa-prog-journal 3\n");
    EXPECT_EQ(text_of(refs_path()).size(), JOURNAL_FILE_SIZE);
}

// A damaged journal is no journal: not taken, not refused, and the run
// numbers on the references of its load, as an order of its own.
TEST_F(JournalSteps, ADamagedJournalIsNotTakenAndLeftAlone)
{
    const std::string good = v2_journal_text("writing", joined(kNext));
    std::vector<std::pair<std::string, std::string>> damaged;
    for (size_t n = 0; n < good.size(); ++n) damaged.push_back({"cut to " + std::to_string(n) + " bytes", good.substr(0, n)});
    damaged.push_back({"unknown step", v2_journal_text("written", joined(kNext))});
    damaged.push_back({"step in capitals", v2_journal_text("WRITING", joined(kNext))});
    damaged.push_back({"a letter in an address", v2_journal_text("writing", "2004002 2004010 200402a 2004042")});
    damaged.push_back({"a letter in address 4", v2_journal_text("writing", "2004002 2004010 2004026 200404x")});
    damaged.push_back({"six digits", v2_journal_text("writing", "2004002 2004010 2004026 200404")});
    damaged.push_back({"eight digits", v2_journal_text("writing", "2004002 2004010 2004026 20040420")});
    damaged.push_back({"three addresses", v2_journal_text("writing", "2004002 2004010 2004026")});
    damaged.push_back({"a letter in a reference", v2_journal_text("writing", joined(kNext), "1 1 1 1", "2004017 2004O33 2004049")});
    damaged.push_back({"a reference of six digits", v2_journal_text("writing", joined(kNext), "1 1 1 1", "2004017 2004033 200404")});
    for (int f = 0; f < 4; ++f) {
        std::string frames = "1 1 1 1";
        frames[2 * f] = '8';
        damaged.push_back({"frame " + std::to_string(f) + " is 8", v2_journal_text("writing", joined(kNext), frames)});
    }
    damaged.push_back({"three frames", v2_journal_text("writing", joined(kNext), "1 1 1")});
    damaged.push_back({"a line between", std::string("torvexa-prog-journal 2\nnote\n") + good.substr(good.find("step"))});
    damaged.push_back({"another version", "torvexa-prog-journal 4" + good.substr(good.find('\n'))});
    damaged.push_back({"a space after the tag", "torvexa-prog-journal 2 " + good.substr(good.find('\n'))});
    damaged.push_back({"a NUL inside", good.substr(0, 30) + std::string(1, '\0') + good.substr(31)});
    damaged.push_back({"longer than a journal can be", good + std::string(1100, ' ')});
    damaged.push_back({"one byte longer than the room", good + std::string(1024 - good.size(), ' ')});
    damaged.push_back({"a one-line form of eleven fields", "torvexa-prog-references 1 1 1 1 1 2004017 2004033 2004049 " +
                                                             std::string("2004002 2004010 2004026\n")});

    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        load_batch(kNext);
        const std::string fresh_refs = numbering_refs();
        put_text(refs_path(), text);
        BatchJournal journal;
        uint8_t refused = 9;
        EXPECT_EQ(read_batch_journal(opened_config(), journal, refused), 0);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(start_numbered_batch(opened_config()), BatchStart::go);
        EXPECT_EQ(numbering_refs(), fresh_refs);
        EXPECT_EQ(record_addresses(), joined(kNext));
        // Not taken: the run starts an order of its own from CONFIG, in place of the damaged file.
        BatchJournal now;
        ASSERT_EQ(read_batch_journal(opened_config(), now, refused), 1);
        EXPECT_EQ(std::string(now.first[0]), kNext[0]);
        EXPECT_EQ(now.entry_count, 0u);
    }
    // The undamaged journal, for contrast, is taken and refuses the unknown outcome.
    load_batch(kNext);
    put_text(refs_path(), good);
    EXPECT_EQ(start_numbered_batch(opened_config()), BatchStart::unknown);
}

// Today's journal that does not read back whole (a rewrite cut short at a
// page boundary, a changed byte) is never taken for no journal, which would
// start the order afresh and hand its numbers out again: the run refuses.
// What an earlier, longer text left past the end line is no damage.
TEST_F(JournalSteps, TodaysJournalThatDoesNotReadBackWholeIsRefused)
{
    load_batch(kFirst);
    ASSERT_EQ(start_numbered_batch(opened_config()), BatchStart::go);
    ASSERT_EQ(journal_before_transfer(opened_config()), 1) << batch_refs.reason;
    const std::string good = text_of(refs_path());
    const size_t end = good.find("\nend\n") + 5;
    const std::string with_next_changed = [&] {
        std::string t = good;
        t[t.find("\nnext 1 ") + 6] = '2';
        return t;
    }();
    struct Case {
        const char* what;
        std::string text;
        BatchStart start;
    };
    const Case cases[] = {
        {"a number changed", with_next_changed, BatchStart::refused},
        {"cut before its end", good.substr(0, end - 20), BatchStart::refused},
        {"new lines over the start of older ones", good.substr(0, 60) + "frames 1 1 1 1\n" + good.substr(60), BatchStart::refused},
        {"an older, longer text's end past its own", good.substr(0, end) + "pager\t7\twriting\t...\nend\n",
         BatchStart::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(refs_path(), c.text);
        load_batch(kFirst);
        // This process is the run of the pager in flight: a start takes it as gone.
        EXPECT_EQ(start_numbered_batch(opened_config()), c.start) << batch_refs.reason;
        if (c.start == BatchStart::refused) {
            EXPECT_NE(std::string(batch_refs.reason).find("BATCH.CFG.refs: damaged (a rewrite cut short?)"),
                      std::string::npos)
                << batch_refs.reason;
            EXPECT_EQ(text_of(refs_path()), c.text) << "left as it is";
        }
    }
}

// Each way a run meets an unknown outcome, as its log lines say it: refused
// (and found again, no second line), settled either way, or left behind by
// a new order, which nothing will settle. The last version's journal knows
// no run of its pager: its columns stay empty.
TEST_F(JournalSteps, EveryWayAnUnknownOutcomeIsMetGoesIntoTheLogOnce)
{
    struct Case {
        const char* what;
        const char* const* config;   // where CONFIG stands
        ResumeChoice resume;
        BatchStart start;
        std::vector<std::string> results;   // the write lines after two starts
        const char* last_reason;            // the reason of the last line
    };
    const std::string found =
        "a run was stopped while writing it (its run not on record) before its outcome was on record: check it with "
        "--verify BATCH.CFG then run again with --resume again if it differs or --resume next if it is the same";
    const Case cases[] = {
        {"refused", kFirst, ResumeChoice::none, BatchStart::unknown, {"unknown"}, found.c_str()},
        {"resume next", kFirst, ResumeChoice::next, BatchStart::go, {"unknown", "ok"},
         "unknown outcome settled by --resume next: the pager holds its addresses (as --verify said)"},
        {"resume again", kFirst, ResumeChoice::again, BatchStart::go, {"unknown", "fail"},
         "unknown outcome settled by --resume again: the pager does not hold its addresses (as --verify said); its "
         "number is written again"},
        {"a new order", kNext, ResumeChoice::none, BatchStart::go, {"unknown"},
         "a run was stopped while writing it (its run not on record) before its outcome was on record; a new order "
         "was started from BATCH.CFG since: nothing settles it now (read that pager with --read to see what it "
         "holds)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("batch.csv");
        load_batch(c.config);
        put_text(refs_path(), v2_journal_text("writing", joined(kFirst)));
        ASSERT_EQ(open_log("batch.csv"), 1) << log_error();
        EXPECT_EQ(start_numbered_batch(opened_config(), c.resume), c.start) << batch_refs.reason;
        // The next run (a load starts the program's state afresh): refused again, or on an order of its own.
        load_batch(c.start == BatchStart::unknown ? c.config : kFurther);
        ASSERT_EQ(open_log("batch.csv"), 1) << log_error();
        EXPECT_EQ(start_numbered_batch(opened_config()), c.start) << batch_refs.reason;
        close_log();
        const auto logged = write_lines(text_of("batch.csv"));
        ASSERT_EQ(results_of(logged), c.results) << text_of("batch.csv");
        EXPECT_EQ(logged.back()[LOG_REASON], c.last_reason);
        for (const auto& f : logged) {
            EXPECT_EQ(addresses_of(f), joined(kFirst));
            EXPECT_EQ(f[LOG_SEQUENCE], "1");
            EXPECT_EQ(f[LOG_ORDER], config_);
            EXPECT_EQ(f[LOG_RUN] + f[LOG_CABLE] + f[LOG_HOST], "") << "nothing the journal does not know";
        }
    }
}

// A run on another cable that was killed while this run goes on: the
// unknown outcome goes into the log with this run's next hand-out, under the
// killed run's name, once; this run's own pager in flight is no unknown.
TEST_F(JournalSteps, AnotherCablesRunGoneMidRunIsLoggedWithTheNextHandOut)
{
    std::filesystem::remove("batch.csv");
    load_batch(kFirst);
    set_log_cable("sim:this.bin");
    ASSERT_EQ(open_log("batch.csv"), 1) << log_error();
    ASSERT_EQ(start_numbered_batch(opened_config()), BatchStart::go);
    ASSERT_EQ(journal_before_transfer(opened_config()), 1) << batch_refs.reason;
    EXPECT_TRUE(write_lines(text_of("batch.csv")).empty()) << "this run's own pager in flight";
    // That pager was another cable's, whose run is gone.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    BatchJournal journal;
    uint8_t refused = 0;
    ASSERT_EQ(read_batch_journal(opened_config(), journal, refused), 1);
    ASSERT_EQ(journal.entry_count, 1u);
    JournalEntry& theirs = journal.entries[0];
    theirs.pid = gone;
    std::snprintf(theirs.cable, sizeof theirs.cable, "sim:other.bin");
    std::snprintf(theirs.note, sizeof theirs.note, "run=shop9-%d-20270102T000000", static_cast<int>(gone));
    ASSERT_EQ(write_batch_journal(opened_config(), journal), 1) << batch_refs.reason;
    batch_refs.in_flight = NO_SEQUENCE;

    for (int step = 0; step < 2; ++step) {
        ASSERT_EQ(journal_before_transfer(opened_config()), 1) << batch_refs.reason;
        ASSERT_EQ(journal_after_transfer(opened_config(), 0), 1) << batch_refs.reason;
    }
    close_log();
    const auto logged = write_lines(text_of("batch.csv"));
    ASSERT_EQ(results_of(logged), std::vector<std::string>{"unknown"}) << text_of("batch.csv");
    EXPECT_EQ(logged[0][LOG_CABLE], "sim:other.bin");
    EXPECT_EQ(logged[0][LOG_RUN], "shop9-" + std::to_string(gone) + "-20270102T000000");
    EXPECT_EQ(logged[0][LOG_HOST], platform::host_name());
    EXPECT_EQ(logged[0][LOG_SEQUENCE], "1");
    EXPECT_EQ(addresses_of(logged[0]), joined(kFirst));
    EXPECT_NE(logged[0][LOG_REASON].find("(process " + std::to_string(gone) + " on "), std::string::npos)
        << logged[0][LOG_REASON];
}

}  // namespace
}  // namespace tvx::test
