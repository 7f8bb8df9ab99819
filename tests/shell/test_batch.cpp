// --batch in-process: the virtual pager on a clock that plays the technician
// (seating and taking out pagers as virtual time passes), the production log
// and the command's output captured; and the POWER DETECT watch on its own.
#include "session.h"
#include "shell/child_run.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <set>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <tuple>
#include <sstream>
#include <vector>

#include "platform/shutdown.h"
#include "shell/batch.h"
#include "shell/parse_args.h"
#include "shell/cli.h"
#include "production/failure.h"
#include "production/production_log.h"
#include "production/config_texts.h"

namespace tvx::test {
namespace {

constexpr uint64_t SECOND = TICK_HZ;

// Virtual time, with the technician acting after every wait: the program's
// own waits (the transfer's and the poll's) are what moves time on.
class TechnicianClock final : public platform::Clock {
public:
    // Reading the time does not move it; it advances only in wait, so what happens in a test
    // depends on the waits made and not on the machine's speed.
    uint64_t now() const override { return ticks_; }
    void wait(uint32_t ticks) override
    {
        ticks_ += ticks;
        // The time is advanced first, so act sees the tick at which the wait ended. With no act
        // set, time just passes.
        if (act) act(ticks_);
    }
    // A lambda stored here may hold references to a test's locals, so nothing may wait on this
    // clock once they are gone.
    std::function<void(uint64_t)> act;

private:
    uint64_t ticks_ = 0;
};

struct BatchRun {
    int status = -1;
    std::vector<std::string> out;   // the lines on standard output
    std::string err;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at each comma and knows nothing of quotes, so a quoted reason holding a comma comes out
// as two fields and shifts those after it.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

class Batch : public Session {
protected:
    void SetUp() override
    {
        Session::SetUp();
        platform::install_clock(&technician_);
        reset_keeping_log();
    }

    // The program state as at start, with the batch's log open as the
    // command line opens it before a command (the reset closes it).
    static void reset_keeping_log()
    {
        reset_program_state();
        set_log_cable("sim:pager.bin");
        ASSERT_EQ(open_log("batch.csv"), 1) << log_error();
    }
    void TearDown() override
    {
        close_log();
        platform::clear_shutdown_steps();
        Session::TearDown();
    }

    // The defaults in INCRE1 with address 1 at `first` and three followers in
    // blocks of their own, saved as F3 saves them.
    void save_incre1(const char* name, const char* first = "2004000", const char* second = "2004024")
    {
        reset_keeping_log();
        const char* numbers[] = {first, second, "2004048", "2004072"};
        for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
        record.wri_format = 1;
        ASSERT_EQ(save_config_file(name), 1);
        reset_keeping_log();
    }

    // A batch as the command line runs it, with the given words.
    BatchRun run_batch_words(const std::vector<std::string>& words)
    {
        // A fresh pager (start_pager) is a fresh program, whose log is closed.
        if (!log_is_open()) {
            set_log_cable("sim:pager.bin");
            EXPECT_EQ(open_log("batch.csv"), 1) << log_error();
        }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        BatchRun run;
        const Failure failure = run_words(words);
        print_failure(failure, stderr);
        run.status = failure.status;
        run.out = lines_of(::testing::internal::GetCapturedStdout());
        run.err = ::testing::internal::GetCapturedStderr();
        return run;
    }

    BatchRun run_batch(const char* config, uint32_t count, uint8_t correct_drops = 0,
                       std::vector<std::string> sets = {})
    {
        std::vector<std::string> words = {"--batch", config};
        if (count != 0) words.insert(words.end(), {"--count", std::to_string(count)});
        if (correct_drops) words.push_back("--correct-drops");
        for (const std::string& set : sets) words.insert(words.end(), {"--set", set});
        return run_batch_words(words);
    }

    // The production log's write lines, each split in its fields.
    static std::vector<std::vector<std::string>> logged_writes()
    {
        std::ifstream in("batch.csv");
        std::vector<std::vector<std::string>> writes;
        for (std::string line; std::getline(in, line);) {
            auto fields = fields_of(line);
            // Callers index up to field 6: field 3 is the outcome, 4 the reason and 6 the number.
            // Shorter lines are left out, so the callers' size checks also catch a line cut short.
            if (fields.size() > 6 && fields[2] == "write") writes.push_back(fields);
        }
        return writes;
    }

    // Address 1 of the configuration file as a load gives it.
    static std::string address1_of(const char* name)
    {
        reset_keeping_log();
        if (cli_load(name).status != EXIT_DONE) return "(refused)";
        return std::string(record.address[0].pn, 7);
    }

    // Ctrl-C (or a kill) once, when virtual time passes `at`.
    void interrupt_after(uint64_t at, int signo)
    {
        // act runs after every wait, so interrupted_ keeps the signal to one request. This takes
        // the place of any act set before.
        technician_.act = [this, at, signo](uint64_t now) {
            if (now <= at || interrupted_) return;
            interrupted_ = true;
            platform::request_shutdown(signo);
        };
    }

    TechnicianClock technician_;
    bool interrupted_ = false;
};

TEST_F(Batch, ThreePagersInIncre1GetThreeNumbersThreeLogLinesAndConfigHoldsTheFourth)
{
    save_incre1("B.CFG");
    // With a swap time of 1000 ms new pagers keep coming; without one the same pager stays in, as
    // in APagerLeftInIsWrittenOnce.
    pager_->set_swap(1000);
    const BatchRun run = run_batch("B.CFG", 3);
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    EXPECT_EQ(run.out, (std::vector<std::string>{"pager 1: ok 2004000", "pager 2: ok 2004001", "pager 3: ok 2004002",
                                                 "batch: 3 ok (2004000-2004002), 0 failed"}));
    const auto writes = logged_writes();
    ASSERT_EQ(writes.size(), 3u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i][3], "ok");
        EXPECT_EQ(writes[i][6], "200400" + std::to_string(i)) << "log line " << i + 1;
    }
    EXPECT_EQ(address1_of("B.CFG"), "2004003");
    EXPECT_TRUE(pager_->seated()) << "the third pager is still in: --count ends without waiting for it";
}

TEST_F(Batch, EachPagerGetsTheTrafficOfWriteTickForTick)
{
    save_incre1("B.CFG");
    // The write alone: from the decoder reset before RESET first falls from
    // high (the start sequence leaves it high) to the last access that leaves it high.
    const auto transfer_of = [](const std::vector<platform::PortEvent>& events) {
        size_t falls = 0;
        uint8_t data = 0x00;
        for (; falls < events.size(); ++falls) {
            const auto& e = events[falls];
            if (!e.is_write || e.address != PORT_DATA) continue;
            if ((data & 0x01) != 0 && (e.value & 0x01) == 0) break;
            data = e.value;
        }
        // Back to the first access after the last status read before it: the poll's or the power check's.
        size_t first = falls;
        while (first > 0 && !(events[first - 1].address == PORT_STATUS && !events[first - 1].is_write)) --first;
        size_t last = events.size();
        while (last > first && !(events[last - 1].is_write && (events[last - 1].value & 0x01) != 0 &&
                                 events[last - 1].address == PORT_DATA)) {
            --last;
        }
        std::vector<std::tuple<uint64_t, bool, uint16_t, uint8_t>> slice;
        for (size_t i = first; i < last; ++i) {
            const auto& e = events[i];
            slice.emplace_back(e.tick - events[first].tick, e.is_write, e.address, e.value);
        }
        return slice;
    };

    platform::RecordingPort by_write(*pager_);
    platform::set_port_backend(&by_write);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_words({"--write", "B.CFG"}).status, EXIT_DONE);
    ::testing::internal::GetCapturedStdout();
    const auto written = transfer_of(by_write.events());

    save_incre1("B.CFG");
    start_pager(sim::Fault::none);
    platform::install_clock(&technician_);
    platform::RecordingPort by_batch(*pager_);
    platform::set_port_backend(&by_batch);
    const BatchRun run = run_batch("B.CFG", 1);
    ASSERT_EQ(run.status, EXIT_DONE) << run.err;
    const auto batched = transfer_of(by_batch.events());

    EXPECT_GT(written.size(), 10000u);
    size_t same = 0;
    while (same < written.size() && same < batched.size() && written[same] == batched[same]) ++same;
    EXPECT_EQ(same, written.size()) << "the first access that differs";
    EXPECT_EQ(batched.size(), written.size());
    if (same < written.size() && same < batched.size()) {
        const auto& [t1, w1, a1, v1] = written[same];
        const auto& [t2, w2, a2, v2] = batched[same];
        ADD_FAILURE() << "write: " << t1 << " " << w1 << " " << a1 << " " << int{v1} << "; batch: " << t2 << " " << w2
                      << " " << a2 << " " << int{v2};
    }
    const auto log = logged_writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log[0].begin() + 1, log[0].end()),
              std::vector<std::string>(log[1].begin() + 1, log[1].end()))
        << "the same log line but for its time";
}

TEST_F(Batch, APagerLeftInIsWrittenOnce)
{
    save_incre1("B.CFG");
    interrupt_after(120 * SECOND, SIGINT);
    const BatchRun run = run_batch("B.CFG", 0);
    EXPECT_EQ(run.status, 128 + SIGINT) << "ended by Ctrl-C between pagers, as the signal ends a run";
    EXPECT_EQ(run.out, (std::vector<std::string>{"pager 1: ok 2004000", "batch: 1 ok (2004000), 0 failed"}));
    EXPECT_NE(run.err.find("the batch ends on SIGINT"), std::string::npos) << run.err;
    EXPECT_EQ(logged_writes().size(), 1u);
    EXPECT_EQ(address1_of("B.CFG"), "2004001");
    EXPECT_EQ(platform::pending_signal(), 0) << "the signal was taken, not left to end the program";
}

TEST_F(Batch, APagerTakenOutMidWriteFailsAndItsNumberGoesToTheNext)
{
    save_incre1("B.CFG");
    pager_->set_swap(1000);   // the new pager comes a second after the first was pulled
    bool pulled = false;
    uint64_t writing_since = 0;
    // The first wait during the write marks its start; pulling only when more than a second has
    // passed puts the removal well inside the transfer. A start of 0 means none noted yet.
    technician_.act = [&](uint64_t now) {
        if (!batch.writing) return;
        if (writing_since == 0) writing_since = now;
        if (!pulled && now > writing_since + SECOND) {
            pulled = true;
            pager_->take_out();
        }
    };
    // The count is of verified pagers: the failed first one does not use it up, so a second is
    // written. The exit status still reports the failure.
    const BatchRun run = run_batch("B.CFG", 1);
    EXPECT_TRUE(pulled);
    EXPECT_EQ(run.status, EXIT_PAGER_FAILED);
    ASSERT_EQ(run.out.size(), 3u) << run.err;
    EXPECT_EQ(run.out[0].rfind("pager 1: fail: ", 0), 0u) << run.out[0];
    EXPECT_NE(run.out[0].find("POWER DETECT low"), std::string::npos) << run.out[0];
    EXPECT_EQ(run.out[1], "pager 2: ok 2004000");
    EXPECT_EQ(run.out[2], "batch: 1 ok (2004000), 1 failed");
    const auto writes = logged_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0][3], "fail");
    EXPECT_NE(writes[0][4].find("POWER DETECT low"), std::string::npos) << writes[0][4];
    EXPECT_EQ(writes[0][6], "2004000");
    EXPECT_EQ(writes[1][3], "ok");
    EXPECT_EQ(writes[1][6], "2004000");
    EXPECT_EQ(address1_of("B.CFG"), "2004001");
}

TEST_F(Batch, NormalFormatClonesAndLeavesConfigAsItWas)
{
    reset_keeping_log();
    ASSERT_EQ(save_config_file("N.CFG"), 1);
    std::ifstream before_in("N.CFG", std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(before_in), std::istreambuf_iterator<char>()};
    pager_->set_swap(1000);
    const BatchRun run = run_batch("N.CFG", 3);
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    ASSERT_EQ(run.out.size(), 4u);
    const std::string address(record.address[0].pn, 7);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.out[i], "pager " + std::to_string(i + 1) + ": ok " + address);
    EXPECT_EQ(run.out[3], "batch: 3 ok (" + address + "), 0 failed");
    std::ifstream after_in("N.CFG", std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(after_in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(after, before);
    EXPECT_EQ(logged_writes().size(), 3u);
}

TEST_F(Batch, EndsWhenConfigCanGiveNoNextNumberAndSaysWhy)
{
    // Address 2 follows in the block address 1 runs into: the next number meets it.
    save_incre1("B.CFG", "2004016", "2004024");
    pager_->set_swap(1000);
    const BatchRun run = run_batch("B.CFG", 0, 1);
    EXPECT_EQ(run.status, EXIT_DONE) << "every pager written verified";
    EXPECT_EQ(run.out, (std::vector<std::string>{"pager 1: ok 2004016", "batch: 1 ok (2004016), 0 failed"}));
    EXPECT_NE(run.err.find("B.CFG: the batch ends, no next number: address 1 would be 2004017, which address 2 has"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(logged_writes().size(), 1u);
    // The next run writes no pager, and counts none as failed.
    const BatchRun next = run_batch("B.CFG", 0, 1);
    EXPECT_EQ(next.status, EXIT_REFUSED);
    EXPECT_EQ(next.out, (std::vector<std::string>{"batch: 0 ok, 0 failed"}));
    EXPECT_NE(next.err.find("B.CFG: no next number: address 1 (2004017) has the address bits of address 2"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(logged_writes().size(), 1u);
}

TEST_F(Batch, EndsWhenAddress1LeavesItsRangeAndSaysWhy)
{
    // The last number of the first range; the next is in no range.
    save_incre1("B.CFG", "2007663", "2004031");
    pager_->set_swap(1000);
    const BatchRun run = run_batch("B.CFG", 0, 1);
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    ASSERT_EQ(run.out.size(), 2u) << run.err;
    EXPECT_EQ(run.out[0], "pager 1: ok 2007663");
    EXPECT_NE(run.err.find("B.CFG: the batch ends, no next number (address 1 would be 2007664): address 1 (2007664) is no pager "
                           "address"),
              std::string::npos)
        << run.err;
}

TEST_F(Batch, CtrlCWhileWaitingForAPagerEndsWithTheSummary)
{
    save_incre1("B.CFG");
    pager_->take_out();
    interrupt_after(5 * SECOND, SIGTERM);
    const BatchRun run = run_batch("B.CFG", 0);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.out, (std::vector<std::string>{"batch: 0 ok, 0 failed"}));
    EXPECT_NE(run.err.find("the batch ends on SIGTERM"), std::string::npos) << run.err;
    EXPECT_TRUE(logged_writes().empty());
    EXPECT_EQ(address1_of("B.CFG"), "2004000");
}

// An order of ten over three runs: the first sets its size and stops after
// three (--count is this run's), the second is stopped by Ctrl-C between
// pagers, the third ends at the order's end. Each line names the pager's
// place in the order, each summary the whole order; CONFIG and the journal
// end at the eleventh number with nothing in flight.
TEST_F(Batch, AnOrderOfTenOverThreeRunsWithACtrlCInTheMiddle)
{
    save_incre1("B.CFG");
    pager_->set_swap(1000);
    const auto batch_run = [](std::vector<std::string> more) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::vector<std::string> words = {"--batch", "B.CFG"};
        words.insert(words.end(), more.begin(), more.end());
        BatchRun run;
        const Failure failure = run_words(words);
        print_failure(failure, stderr);
        run.status = failure.status;
        run.out = lines_of(::testing::internal::GetCapturedStdout());
        run.err = ::testing::internal::GetCapturedStderr();
        return run;
    };
    const BatchRun first = batch_run({"--order-size", "10", "--count", "3"});
    EXPECT_EQ(first.status, EXIT_DONE) << first.err;
    EXPECT_EQ(first.out, (std::vector<std::string>{"pager 1 of 10: ok 2004000", "pager 2 of 10: ok 2004001",
                                                   "pager 3 of 10: ok 2004002",
                                                   "order: 3 of 10 ok (2004000-2004002), 0 failed; this run: 3 ok"}));
    EXPECT_EQ(address1_of("B.CFG"), "2004003");

    // Ctrl-C once the second pager of this run is verified, while it waits for it to be taken out.
    technician_.act = [this](uint64_t) {
        if (interrupted_ || batch.ok < 2 || batch.writing) return;
        interrupted_ = true;
        platform::request_shutdown(SIGINT);
    };
    const BatchRun second = batch_run({});
    technician_.act = nullptr;
    EXPECT_EQ(second.status, 128 + SIGINT) << second.err;
    EXPECT_EQ(second.out, (std::vector<std::string>{"pager 4 of 10: ok 2004003", "pager 5 of 10: ok 2004004",
                                                    "order: 5 of 10 ok (2004000-2004004), 0 failed; this run: 2 ok"}));
    EXPECT_NE(second.err.find("the batch ends on SIGINT"), std::string::npos) << second.err;

    const BatchRun third = batch_run({});
    EXPECT_EQ(third.status, EXIT_DONE) << third.err;
    EXPECT_EQ(third.out, (std::vector<std::string>{"pager 6 of 10: ok 2004005", "pager 7 of 10: ok 2004006",
                                                   "pager 8 of 10: ok 2004007", "pager 9 of 10: ok 2004008",
                                                   "pager 10 of 10: ok 2004009",
                                                   "order: 10 of 10 ok (2004000-2004009), 0 failed; this run: 5 ok"}));
    EXPECT_NE(third.err.find("B.CFG: the order of 10 pagers is complete"), std::string::npos) << third.err;

    const auto writes = logged_writes();
    ASSERT_EQ(writes.size(), 10u);
    for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i][6], std::to_string(2004000 + i)) << i;
    EXPECT_EQ(address1_of("B.CFG"), "2004010");
    std::ifstream in("B.CFG.refs");
    const std::string journal{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(journal.find("\norder 10 reuse\nnext 10 2004010 "), std::string::npos) << journal;
    EXPECT_NE(journal.find("\ncounts 10 0\nlast 9 2004009\n"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("\npager\t"), std::string::npos) << "nothing in flight: " << journal;

    // A fourth run has nothing left to write.
    const BatchRun fourth = batch_run({});
    EXPECT_EQ(fourth.status, EXIT_DONE) << fourth.err;
    EXPECT_EQ(fourth.out, (std::vector<std::string>{"order: 10 of 10 ok (2004000-2004009), 0 failed; this run: 0 ok"}));
    EXPECT_EQ(logged_writes().size(), 10u);
}

// Before its first pager, a batch whose numbering cannot reach the order's
// end is refused, naming where it ends and why, with references that reach it.
TEST_F(Batch, AnOrderItsNumberingCannotReachIsRefusedBeforeAnyPager)
{
    struct Case {
        const char* what;
        const char* second;       // address 2 (address 1 is 2004000, 3 and 4 as save_incre1 has them)
        const char* size;
        int status;
        const char* words;        // what the refusal says, or "" for none
    };
    const Case cases[] = {
        {"the defaults' address 2 in the next block", "2004008", "40", EXIT_REFUSED,
         "B.CFG: an order of 40 pagers cannot be numbered from 2004000: the numbering ends after 1 (2004000-2004000), "
         "then address 1 (2004001) has the address bits of address 2 (2004001)"},
        {"address 1 climbing into address 2's block", "2004032", "40", EXIT_REFUSED,
         "B.CFG: an order of 40 pagers cannot be numbered from 2004000: the numbering ends after 25 "
         "(2004000-2004024), then address 1 (2004025) has the address bits of address 2 (2004025)"},
        {"address 2 in a block of its own", "2004024", "10", EXIT_DONE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("B.CFG.refs");
        std::filesystem::remove("batch.csv");
        save_incre1("B.CFG", "2004000", c.second);
        pager_->set_swap(1000);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const Failure failure = run_words({"--batch", "B.CFG", "--order-size", c.size, "--count", "1"});
        print_failure(failure, stderr);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure.status, c.status) << err;
        if (c.status == EXIT_REFUSED) {
            EXPECT_NE(err.find(c.words), std::string::npos) << err;
            EXPECT_NE(err.find(", for one, reach it"), std::string::npos) << err;
            EXPECT_EQ(out, "");
            EXPECT_TRUE(logged_writes().empty());
            EXPECT_EQ(address1_of("B.CFG"), "2004000");
        } else {
            EXPECT_EQ(out, "pager 1 of 10: ok 2004000\norder: 1 of 10 ok (2004000), 0 failed; this run: 1 ok\n");
        }
    }
}

TEST_F(Batch, APagerSeatedForLessThanHalfASecondIsNotWritten)
{
    save_incre1("B.CFG");
    pager_->take_out();
    // In for 0.4 s, out for 0.4 s, then in to stay.
    technician_.act = [this](uint64_t now) {
        const uint64_t ms = now * 1000 / TICK_HZ;
        // The 400 ms slots alternate: out for 0 to 399, in for 400 to 799, and so on. The slot
        // from 2800 is an in one, so the pager is in for good from then.
        if (ms < 3000) {
            (ms / 400) % 2 == 1 ? pager_->seat_blank() : pager_->take_out();
        } else {
            // This runs after each further wait, during the write too, so seating a pager that is
            // already in must not disturb it.
            pager_->seat_blank();
        }
        if (now > 60 * SECOND && !interrupted_) {
            interrupted_ = true;
            platform::request_shutdown(SIGINT);
        }
    };
    const BatchRun run = run_batch("B.CFG", 0);
    ASSERT_EQ(run.out.size(), 2u) << run.err;
    EXPECT_EQ(run.out[0], "pager 1: ok 2004000");
    ASSERT_EQ(logged_writes().size(), 1u);
}

// An order whose failed numbers are discarded gives a failed pager's number
// to no other pager; the journal keeps the rule, and a run that says another is refused.
TEST_F(Batch, AnOrderThatDiscardsFailedNumbersNeverGivesThemAgain)
{
    save_incre1("B.CFG");
    start_pager(sim::Fault::stuck_bit);
    platform::install_clock(&technician_);
    pager_->set_swap(1000);
    const BatchRun failed = run_batch_words({"--batch", "B.CFG", "--count", "1", "--order-rule", "discard"});
    EXPECT_EQ(failed.status, EXIT_PAGER_FAILED) << failed.err;
    ASSERT_FALSE(failed.out.empty());
    // Ten failures in a row end it, 2004000-2004009 each failed once.
    EXPECT_EQ(failed.out[0].rfind("pager 1: fail: ", 0), 0u) << failed.out[0];
    EXPECT_EQ(failed.out.size(), 11u);

    start_pager(sim::Fault::none);
    platform::install_clock(&technician_);
    pager_->set_swap(1000);
    const BatchRun next = run_batch_words({"--batch", "B.CFG", "--count", "1"});
    EXPECT_EQ(next.status, EXIT_DONE) << next.err;
    ASSERT_FALSE(next.out.empty());
    EXPECT_EQ(next.out[0], "pager 1: ok 2004010") << "the failed numbers are given to no pager";

    const BatchRun other = run_batch_words({"--batch", "B.CFG", "--order-rule", "reuse"});
    EXPECT_EQ(other.status, EXIT_REFUSED);
    EXPECT_NE(other.err.find("the order's failed numbers are discarded; --order-rule reuse does not change it"),
              std::string::npos)
        << other.err;
}

// A pager that never shows power looks like no pager: after a minute the
// batch says once what to check, and goes on waiting.
TEST_F(Batch, AMinuteWithoutAPagerIsSaidOnce)
{
    save_incre1("B.CFG");
    start_pager(sim::Fault::unpowered);
    platform::install_clock(&technician_);
    interrupt_after(150 * TICK_HZ, SIGINT);
    const BatchRun run = run_batch("B.CFG", 1);
    EXPECT_EQ(run.status, 128 + SIGINT);
    const std::string notice = "no pager seen for a minute: is it seated in the cable, and is its battery charged?";
    const size_t at = run.err.find(notice);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(notice, at + 1), std::string::npos) << "said once";
}

TEST_F(Batch, SetChangesTheLoadedConfigurationAsForWrite)
{
    save_incre1("B.CFG");
    pager_->set_swap(1000);
    const BatchRun run = run_batch("B.CFG", 2, 0, {"Address 1 PN=2004096"});
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    EXPECT_EQ(run.out, (std::vector<std::string>{"pager 1: ok 2004096", "pager 2: ok 2004097",
                                                 "batch: 2 ok (2004096-2004097), 0 failed"}));
    EXPECT_EQ(address1_of("B.CFG"), "2004098") << "saved back with the change and the next number";
}

TEST_F(Batch, OnATerminalTheOperatorIsToldWhatToDoAndHearsEachResult)
{
    pager_->set_swap(1000);
    for (const uint8_t terminal : {1, 0}) {
        save_incre1("B.CFG");
        cli.progress = terminal;
        const BatchRun run = run_batch("B.CFG", 2);
        cli.progress = 0;
        ASSERT_EQ(run.status, EXIT_DONE) << run.err;
        const bool told = run.err.find("\rSeat pager 1 (2004000)\033[K") != std::string::npos &&
                          run.err.find("\rRemove pager 1\033[K") != std::string::npos &&
                          run.err.find("\rSeat pager 2 (2004001)\033[K") != std::string::npos;
        EXPECT_EQ(told, terminal == 1) << ::testing::PrintToString(run.err.substr(0, 200));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\a'), terminal == 1 ? 2 : 0) << "one bell per result";
        EXPECT_EQ(run.out.size(), 3u) << "standard output has the results and the summary either way";
    }
}

// While another cable has a pager of the order in flight, that cable may
// take the number this one would get: the prompt names none, so that no
// label is made for a number the pager may not get.
TEST_F(Batch, WhileAnotherCableSharesTheOrderTheSeatPromptNamesNoNumber)
{
    save_incre1("B.CFG");
    // The other cable, in real time: its pager is in flight for seconds.
    test::Child other({"--sim", "other.bin", "--write", "B.CFG"});
    for (int waited = 0; waited < 4000; ++waited) {
        std::ifstream in("B.CFG.refs");
        const std::string journal{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (journal.find("\twriting\t") != std::string::npos) break;
        usleep(1000);
    }
    pager_->set_swap(1000);
    cli.progress = 1;
    const BatchRun run = run_batch("B.CFG", 1);
    cli.progress = 0;
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    EXPECT_NE(run.err.find("\rSeat pager 1\033[K"), std::string::npos) << ::testing::PrintToString(run.err.substr(0, 200));
    EXPECT_EQ(run.err.find("\rSeat pager 1 ("), std::string::npos) << ::testing::PrintToString(run.err.substr(0, 200));
    EXPECT_EQ(run.out.front(), "pager 1: ok 2004001") << "the other cable has 2004000";
    EXPECT_EQ(other.wait().status, EXIT_DONE);
}

TEST_F(Batch, TenPagersFailedInARowEndTheBatch)
{
    save_incre1("B.CFG");
    start_pager(sim::Fault::stuck_bit);
    platform::install_clock(&technician_);
    pager_->set_swap(1000);
    // The limit of three verified pagers is not reached, as the stuck bit fails each one; the
    // tenth failure in a row ends the batch, giving ten result lines and the summary.
    const BatchRun run = run_batch("B.CFG", 3);
    EXPECT_EQ(run.status, EXIT_PAGER_FAILED);
    ASSERT_EQ(run.out.size(), 11u) << run.err;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(run.out[i].rfind("pager " + std::to_string(i + 1) + ": fail: ", 0), 0u);
    EXPECT_EQ(run.out[10], "batch: 0 ok, 10 failed");
    EXPECT_NE(run.err.find("10 pagers in a row failed"), std::string::npos) << run.err;
    EXPECT_EQ(logged_writes().size(), 10u);
    EXPECT_EQ(address1_of("B.CFG"), "2004000") << "no number used up";
}

TEST_F(Batch, AVerifiedPagerStartsTheFailuresInARowAgain)
{
    save_incre1("B.CFG");
    pager_->set_swap(1000);
    // Pagers 10 and 20 stay in; every other is pulled a second into its write.
    uint32_t pulled_for = 0;
    uint64_t writing_since = 0;
    technician_.act = [&](uint64_t now) {
        if (!batch.writing) {
            writing_since = 0;
            return;
        }
        if (writing_since == 0) writing_since = now;
        // pulled_for makes the removal happen once per pager. Pagers 1 to 9 fail, 10 passes, 11 to
        // 19 fail and 20 passes: 18 failures, nine at most in a row. Were the run of failures not
        // restarted at 10, pager 11 would be the tenth and end the batch.
        if (batch.pager % 10 != 0 && pulled_for != batch.pager && now > writing_since + SECOND) {
            pulled_for = batch.pager;
            pager_->take_out();
        }
    };
    const BatchRun run = run_batch("B.CFG", 2);
    EXPECT_EQ(run.status, EXIT_PAGER_FAILED);
    ASSERT_FALSE(run.out.empty()) << run.err;
    EXPECT_EQ(run.out.back(), "batch: 2 ok (2004000-2004001), 18 failed") << run.err;
}

TEST_F(Batch, AConfigRefusedStopsBeforeAnyPager)
{
    const BatchRun missing = run_batch("NONE.CFG", 0);
    EXPECT_EQ(missing.status, EXIT_REFUSED);
    EXPECT_TRUE(missing.out.empty()) << "no summary for a batch that never began";
    EXPECT_NE(missing.err.find("NONE.CFG"), std::string::npos) << missing.err;
    EXPECT_TRUE(logged_writes().empty());
}

TEST(BatchDeathTest, CtrlCDuringATransferCountsThePagerFailedAndStillSummarises)
{
    char tmpl[] = "/tmp/tvx-batch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    EXPECT_EXIT(
        {
            // Standard output to where the death test can read it.
            dup2(2, 1);
            if (chdir(dir.c_str()) != 0) std::exit(99);
            reset_program_state();
            ASSERT_EQ(save_config_file("B.CFG"), 1);
            sim::VirtualPager pager;
            TechnicianClock clock;
            platform::set_port_backend(&pager);
            platform::install_clock(&clock);
            clock.act = [&clock](uint64_t) {
                if (batch.writing && clock.now() > 2 * SECOND && platform::pending_signal() == 0) {
                    platform::request_shutdown(SIGINT);
                }
            };
            run_words({"--batch", "B.CFG"});
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "pager 1: fail: interrupted by SIGINT\nbatch: 0 ok, 1 failed\n");
    std::filesystem::remove_all(dir);
}

// A signal in the cable's start sequence, before the batch looks for its
// first pager, still ends it with the summary, in 128 + the signal number
// (through the program's way out: no "the batch ends" line of its own).
TEST(BatchDeathTest, ASignalDuringTheStartSequenceStillSummarises)
{
    char tmpl[] = "/tmp/tvx-batch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            if (chdir(dir.c_str()) != 0) std::exit(99);
            reset_program_state();
            ASSERT_EQ(save_config_file("B.CFG"), 1);
            sim::VirtualPager pager;
            TechnicianClock clock;
            platform::set_port_backend(&pager);
            platform::install_clock(&clock);
            clock.act = [](uint64_t) {
                if (batch.running && batch.pager == 0 && platform::pending_signal() == 0) {
                    platform::request_shutdown(SIGTERM);
                }
            };
            run_words({"--batch", "B.CFG"});
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "^batch: 0 ok, 0 failed\n$");
    std::filesystem::remove_all(dir);
}

// The program itself, in a scratch folder with an INCRE1 configuration.
class BatchProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tvx-batch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the import reads it.
        std::ofstream(dir_ + "/B.TXT") << "Address 1 PN: 2004000\nAddress 2 PN: 2004024\nAddress 3 PN: 2004048\n"
                                          "Address 4 PN: 2004072\nWrite format: INCRE1\n";
        ASSERT_EQ(wait_for(spawn({"--import", "B.TXT", "B.CFG"})), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts the program in the folder, its standard output to `out` there
    // (or to the descriptor `out_fd`), standard error to `err`.
    pid_t spawn(std::vector<std::string> args, const char* out = "out.txt", const char* err = "err.txt",
                int out_fd = -1)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            // Codes 126 and 127 mark a failed chdir or exec, and _exit leaves without running the
            // parent's exit handlers or flushing its buffers a second time.
            if (chdir(dir_.c_str()) != 0) _exit(126);
            // A given descriptor wins, and out may then be null.
            const int to = out_fd >= 0 ? out_fd : open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int error = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(to, 1);
            dup2(error, 2);
            std::string program = TVX_PROGRAM;
            std::vector<char*> argv = {program.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }
    static int wait_for(pid_t pid)
    {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        // Death by signal n and an exit status of 128 + n give the same result here, so callers
        // cannot tell them apart.
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    std::string read_all(const char* name) const
    {
        std::ifstream in(dir_ + "/" + name);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The log's write lines, whole: a reason may hold a comma.
    std::vector<std::string> logged_writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& line : lines_of(read_all("batch.csv"))) {
            if (line.find(",write,") != std::string::npos) writes.push_back(line);
        }
        return writes;
    }

    std::string dir_;
};

// In real time, interrupted while it writes the first pager (seated at once,
// written after half a second, for 2.8 s): the pager is logged as
// interrupted and the batch still sums up.
TEST_F(BatchProgram, SigintDuringATransferLogsThePagerInterruptedAndEndsIn130)
{
    const pid_t pid = spawn({"--sim", "pager.bin", "--log", "batch.csv", "--batch", "B.CFG"});
    // The write should run from about 0.5 s to 3.3 s; 1.8 s is near its middle, with room for a
    // slow start.
    usleep(1'800'000);
    kill(pid, SIGINT);
    EXPECT_EQ(wait_for(pid), 128 + SIGINT);

    EXPECT_EQ(read_all("out.txt"), "pager 1: fail: interrupted by SIGINT\nbatch: 0 ok, 1 failed\n");
    EXPECT_NE(read_all("err.txt").find("partly written"), std::string::npos) << read_all("err.txt");
    const auto writes = logged_writes();
    ASSERT_EQ(writes.size(), 1u) << read_all("batch.csv");
    EXPECT_NE(writes[0].find(",write,interrupted,\"SIGINT during "), std::string::npos) << writes[0];
    EXPECT_NE(writes[0].find(",INCRE1,2004000,"), std::string::npos) << "the number it was being given: " << writes[0];
}

// The batch holds CONFIG only to take up its order and the journal only for
// a step: a second run on another cable shares the order while the batch
// runs (also while it only waits), and the two never give one number twice.
TEST_F(BatchProgram, ASecondRunOnTheConfigurationSharesTheOrderWhileTheBatchRuns)
{
    const pid_t pid = spawn({"--sim", "pager.bin", "--fast", "--log", "batch.csv", "--batch", "B.CFG"});
    usleep(300'000);
    const int second = wait_for(spawn({"--sim", "other.bin", "--fast", "--log", "batch.csv", "--write", "B.CFG"},
                                      "out2.txt", "err2.txt"));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid), 128 + SIGTERM) << "ended between pagers by the signal, the one pager verified";
    EXPECT_EQ(second, EXIT_DONE) << read_all("err2.txt");
    // Which run got the first number depends on which took the journal first; never both the same.
    const std::string by_write = read_all("out2.txt");
    const std::string by_batch = read_all("out.txt");
    const bool batch_first = by_write == "ok 2004001\n";
    EXPECT_EQ(by_write, batch_first ? "ok 2004001\n" : "ok 2004000\n") << read_all("err2.txt");
    EXPECT_EQ(by_batch, batch_first ? "pager 1: ok 2004000\nbatch: 1 ok (2004000), 0 failed\n"
                                    : "pager 1: ok 2004001\nbatch: 1 ok (2004001), 0 failed\n");
    EXPECT_EQ(logged_writes().size(), 2u) << "the pager left in is written once, the second run wrote its own";
}

// A cable whose order's last number is being written on another cable ends
// at once, rather than ask for a pager that could get no number.
TEST_F(BatchProgram, ARunEndsWhenTheOrdersLastNumberIsOnAnotherCable)
{
    // In real time, the first cable's pager stays in flight for seconds.
    const pid_t slow = spawn({"--sim", "p0.bin", "--sim-swap", "1000", "--log", "batch.csv", "--batch", "B.CFG",
                              "--order-size", "2", "--count", "1"},
                             "slow-out.txt", "slow-err.txt");
    for (int waited = 0; waited < 4000 && read_all("B.CFG.refs").find("\twriting\t") == std::string::npos; ++waited) {
        usleep(1000);
    }
    const int fast = wait_for(spawn({"--sim", "p1.bin", "--fast", "--sim-swap", "1000", "--log", "batch.csv", "--batch",
                                     "B.CFG"}));
    EXPECT_EQ(fast, EXIT_DONE) << read_all("err.txt");
    EXPECT_EQ(read_all("out.txt"), "pager 2 of 2: ok 2004001\norder: 1 of 2 ok (2004000-2004001), 0 failed; this run: 1 ok\n");
    EXPECT_NE(read_all("err.txt").find("B.CFG: the order's other numbers are being written on other cables; this run ends"),
              std::string::npos)
        << read_all("err.txt");
    EXPECT_EQ(wait_for(slow), EXIT_DONE) << read_all("slow-err.txt");
    EXPECT_EQ(read_all("slow-out.txt").rfind("pager 1 of 2: ok 2004000\n", 0), 0u) << read_all("slow-out.txt");
    EXPECT_EQ(logged_writes().size(), 2u);
}

// Four batches on one configuration, one per cable (each its own virtual
// pager), share an order of 100: each takes its numbers from the journal
// under its lock, 25 each, and no number goes to two pagers.
class OrderOnFourCables : public BatchProgram {
protected:
    void SetUp() override
    {
        BatchProgram::SetUp();
        // Addresses 2-4 in blocks of their own far past address 1: an order of 100 reaches its end.
        std::ofstream(dir_ + "/ORDER.TXT") << "Address 1 PN: 2004000\nAddress 2 PN: 2004128\nAddress 3 PN: "
                                               "2004144\nAddress 4 PN: 2004160\nWrite format: INCRE1\n";
        ASSERT_EQ(wait_for(spawn({"--import", "ORDER.TXT", "ORDER.CFG"})), 0);
    }
    pid_t spawn_cable(int cable, int serial, const std::vector<std::string>& more)
    {
        std::vector<std::string> args = {"--sim", "p" + std::to_string(cable) + ".bin", "--fast", "--sim-swap", "1000",
                                         "--log", "batch.csv", "--batch", "ORDER.CFG", "--order-size", "100"};
        args.insert(args.end(), more.begin(), more.end());
        const std::string tag = std::to_string(cable) + "-" + std::to_string(serial);
        outs_.push_back("out" + tag + ".txt");
        errs_.push_back("err" + tag + ".txt");
        return spawn(args, outs_.back().c_str(), errs_.back().c_str());
    }
    // The addresses 1 of every write line of the log that verified.
    std::vector<std::string> verified_numbers() const
    {
        std::vector<std::string> numbers;
        for (const std::string& line : logged_writes()) {
            if (line.find(",write,ok,") == std::string::npos) continue;
            numbers.push_back(fields_of(line)[6]);
        }
        return numbers;
    }
    // The numbers the operator's --resume next took as verified: a run killed
    // after its pager verified and before its log line had none on record.
    std::set<std::string> resumed_as_verified() const
    {
        std::set<std::string> numbers;
        const std::string mark = "as --resume next says, the last run verified ";
        for (const std::string& name : errs_) {
            const std::string err = read_all(name.c_str());
            for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
                numbers.insert(err.substr(at + mark.size(), 7));
            }
        }
        return numbers;
    }
    void expect_the_order_complete()
    {
        std::vector<std::string> logged = verified_numbers();
        std::sort(logged.begin(), logged.end());
        const auto twice = std::adjacent_find(logged.begin(), logged.end());
        std::string story;
        if (twice != logged.end()) {
            // The log's lines of that number, and what every run said, to tell how it came twice.
            for (const std::string& line : logged_writes()) {
                if (line.find("," + *twice + ",") != std::string::npos) story += line + "\n";
            }
            for (size_t k = 0; k < errs_.size(); ++k) {
                story += "-- " + errs_[k] + ":\n" + read_all(errs_[k].c_str()) + read_all(outs_[k].c_str());
            }
        }
        EXPECT_EQ(twice, logged.end()) << "a number logged verified twice:\n" << story;
        std::set<std::string> numbers(logged.begin(), logged.end());
        for (const std::string& n : resumed_as_verified()) numbers.insert(n);
        std::set<std::string> order;
        for (int k = 0; k < 100; ++k) order.insert(std::to_string(2004000 + k));
        std::vector<std::string> missing;
        std::vector<std::string> beyond;
        std::set_difference(order.begin(), order.end(), numbers.begin(), numbers.end(), std::back_inserter(missing));
        std::set_difference(numbers.begin(), numbers.end(), order.begin(), order.end(), std::back_inserter(beyond));
        EXPECT_TRUE(missing.empty()) << "numbers skipped: " << ::testing::PrintToString(missing);
        EXPECT_TRUE(beyond.empty()) << "numbers past the order: " << ::testing::PrintToString(beyond);
        const std::string journal = read_all("ORDER.CFG.refs");
        EXPECT_NE(journal.find("\nnext 100 2004100 "), std::string::npos) << journal;
        EXPECT_NE(journal.find("\ncounts 100 "), std::string::npos) << journal;
        EXPECT_NE(journal.find("\nlast 99 2004099\n"), std::string::npos) << journal;
        EXPECT_EQ(journal.find("\npager\t"), std::string::npos) << "nothing in flight, nothing unknown: " << journal;
        ASSERT_EQ(wait_for(spawn({"--show", "ORDER.CFG"}, "show.txt", "show-err.txt")), 0);
        EXPECT_NE(read_all("show.txt").find("Address 1 PN: 2004100\n"), std::string::npos) << read_all("show.txt");
    }
    std::vector<std::string> outs_;
    std::vector<std::string> errs_;
};

TEST_F(OrderOnFourCables, FourBatchesOfTwentyFiveShareAnOrderOfOneHundred)
{
    std::vector<pid_t> runs;
    for (int cable = 0; cable < 4; ++cable) runs.push_back(spawn_cable(cable, 0, {"--count", "25"}));
    for (size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(wait_for(runs[k]), EXIT_DONE) << read_all(errs_[k].c_str());
    size_t ok_lines = 0;
    for (const std::string& out : outs_) {
        const auto lines = lines_of(read_all(out.c_str()));
        for (const std::string& line : lines) ok_lines += line.find(": ok 200") != std::string::npos ? 1 : 0;
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("; this run: 25 ok"), std::string::npos) << lines.back();
    }
    EXPECT_EQ(ok_lines, 100u);
    expect_the_order_complete();
}

// The same with kill -9 of a random run at a random moment, again and
// again, each run started again on its cable; a run whose pager was left
// unknown is settled as the operator would: --verify, then --resume.
TEST_F(OrderOnFourCables, KillsOfRandomRunsAtRandomMomentsLoseNoNumberAndGiveNoneTwice)
{
    const unsigned seed = static_cast<unsigned>(::time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<pid_t> runs(4);
    std::vector<size_t> last_run(4);   // each cable's last run, in errs_
    int serial = 0;
    for (int cable = 0; cable < 4; ++cable) {
        runs[cable] = spawn_cable(cable, serial++, {});
        last_run[cable] = errs_.size() - 1;
    }
    // This cable's pager whose outcome its killed run left unknown, as the journal says.
    const auto unknown_on = [this](int cable) {
        const std::string journal = read_all("ORDER.CFG.refs");
        return journal.find("\twriting\t") != std::string::npos &&
               journal.find("\tsim:p" + std::to_string(cable) + ".bin\t") != std::string::npos;
    };
    int kills = 0;
    int settled = 0;
    std::vector<bool> done(4, false);
    for (int round = 0; round < 400 && std::count(done.begin(), done.end(), true) < 4; ++round) {
        usleep(2'000 + random() % 30'000);
        const int cable = static_cast<int>(random() % 4);
        if (kills < 12 && !done[cable]) {
            kill(runs[cable], SIGKILL);
            ++kills;
        }
        for (int c = 0; c < 4; ++c) {
            if (done[c]) continue;
            int wstatus = 0;
            if (waitpid(runs[c], &wstatus, WNOHANG) != runs[c]) continue;
            if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) {
                done[c] = true;
                continue;
            }
            std::vector<std::string> more;
            if (unknown_on(c)) {
                const int same = wait_for(spawn({"--sim", "p" + std::to_string(c) + ".bin", "--fast", "--verify",
                                                 "ORDER.CFG"},
                                                "verify.txt", "verify-err.txt"));
                more = {"--resume", same == 0 ? "next" : "again"};
                ++settled;
            }
            runs[c] = spawn_cable(c, serial++, more);
            last_run[c] = errs_.size() - 1;
        }
    }
    for (int c = 0; c < 4; ++c) {
        if (!done[c]) {
            EXPECT_EQ(wait_for(runs[c]), EXIT_DONE) << "cable " << c << ", its last run said:\n"
                                                    << read_all(errs_[last_run[c]].c_str());
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("settled", settled);
    expect_the_order_complete();
}

// A batch whose result lines cannot reach their reader stops after the pager
// whose line was lost, rather than program pagers nobody can label.
TEST_F(BatchProgram, AClosedStandardOutputEndsTheBatchAfterThatPager)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // With no reader left from the start, the first result line already fails.
    close(pipe_fds[0]);
    const pid_t pid = spawn({"--sim", "pager.bin", "--fast", "--sim-swap", "1000", "--log", "batch.csv", "--batch",
                             "B.CFG"},
                            nullptr, "err.txt", pipe_fds[1]);
    close(pipe_fds[1]);
    EXPECT_EQ(wait_for(pid), EXIT_BROKEN_PIPE);
    EXPECT_NE(read_all("err.txt").find("cannot be written to standard output"), std::string::npos)
        << read_all("err.txt");
    // More pagers keep coming and no count is given, so a single log line shows that the lost
    // output ended the batch.
    EXPECT_EQ(logged_writes().size(), 1u);
}

struct WatchCase {
    const char* name;
    std::vector<std::pair<uint64_t, uint8_t>> readings;   // (millisecond, POWER DETECT)
    uint8_t wanted;
    int settled_at;   // index of the reading that settles, -1 none
};

class SeatWatchCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SeatWatchCases, SettlesOnlyAfterHalfASecondWithoutABreak)
{
    SeatWatch watch;
    int settled = -1;
    const auto& readings = GetParam().readings;
    for (size_t i = 0; i < readings.size(); ++i) {
        const uint64_t tick = readings[i].first * TICK_HZ / 1000;
        // The sample stands on the left of && so the watch sees each reading, even after it has
        // settled; only the first settling index is kept.
        if (seat_watch_sample(watch, readings[i].second, tick, GetParam().wanted) && settled < 0) {
            settled = static_cast<int>(i);
        }
    }
    EXPECT_EQ(settled, GetParam().settled_at);
}

// In ABreakStartsTheHalfSecondAgain the level drops at 300 and is high again at 400, so 800 is
// only 400 ms in and 900, index 4, settles. With wanted 0 a low level is timed in the same way:
// low from 100 settles at 600, not at 599.
INSTANTIATE_TEST_SUITE_P(
    Readings, SeatWatchCases,
    ::testing::Values(
        WatchCase{"SeatedAfterHalfASecondHigh", {{0, 1}, {250, 1}, {499, 1}, {500, 1}}, 1, 3},
        WatchCase{"ABreakStartsTheHalfSecondAgain", {{0, 1}, {300, 0}, {400, 1}, {800, 1}, {900, 1}}, 1, 4},
        WatchCase{"NeverSeatedWhileLow", {{0, 0}, {1000, 0}, {5000, 0}}, 1, -1},
        WatchCase{"TakenOutAfterHalfASecondLow", {{0, 1}, {100, 0}, {599, 0}, {600, 0}}, 0, 3},
        WatchCase{"AFlickerIsNoRemoval", {{0, 0}, {200, 1}, {300, 0}, {700, 0}, {800, 0}}, 0, 4},
        WatchCase{"AnyNonZeroLevelIsHigh", {{0, 0x20}, {500, 1}}, 1, 1}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

TEST(BatchSummary, NamesTheRangeOrTheOneAddressAndTheFailures)
{
    struct Case {
        uint32_t ok, failed;
        const char* first;
        const char* last;
        const char* line;
    };
    // Equal first and last numbers, as when cloning, are printed once; with none verified the
    // parentheses go too.
    const Case cases[] = {
        {12, 1, "2004000", "2004011", "batch: 12 ok (2004000-2004011), 1 failed"},
        {3, 0, "2004000", "2004000", "batch: 3 ok (2004000), 0 failed"},
        {0, 2, "", "", "batch: 0 ok, 2 failed"},
    };
    for (const Case& c : cases) {
        BatchState state;
        state.ok = c.ok;
        state.failed = c.failed;
        std::snprintf(state.first_ok, sizeof state.first_ok, "%s", c.first);
        std::snprintf(state.last_ok, sizeof state.last_ok, "%s", c.last);
        char line[128];
        EXPECT_EQ(format_batch_summary(line, sizeof line, state), std::strlen(c.line));
        EXPECT_STREQ(line, c.line);
    }
}

}  // namespace
}  // namespace tvx::test
