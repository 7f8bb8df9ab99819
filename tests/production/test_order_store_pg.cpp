// The shared order store against a PostgreSQL server of the test's own:
// initdb and pg_ctl in a temporary folder, listening on a Unix socket in it
// only, run as the postgres user where the test runs as root, started once
// for the suite and stopped at its end (a watchdog process stops it too when
// the test process dies first). Stations are real processes (fork), killed
// for real; the server is stopped and started for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <memory>
#include <set>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "model/config_text.h"
#include "production/order.h"
#include "production/order_store_pg.h"
#include "shell/child_run.h"
#include "support/pg_server.h"


namespace tvx::test {
namespace {

// --- The server -------------------------------------------------------------

PgServer server;

constexpr const char* PORT = PG_SERVER_PORT;

bool start_server() { return start_pg_server(server); }

bool stop_server() { return stop_pg_server(server); }

std::string conninfo(const std::string& db = "postgres", const std::string& user = "postgres")
{
    return pg_conninfo(server, db, user);
}

// First thing in a station process: it does not keep the watchdog from
// seeing the test end, and it ends with the test.
void become_station() { become_pg_client(server); }

class OrderStorePg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = PgServer{};
        if (!store_available()) {
            server.skip = "built without libpq";
            return;
        }
        // One role that must give its password; everyone else is trusted.
        make_pg_server(server, "/tmp/tvx-pg-XXXXXX", "local all pwuser scram-sha-256\nlocal all all trust\n");
    }

    static void TearDownTestSuite()
    {
        end_pg_server(server);
        server = PgServer{};
    }

    void SetUp() override
    {
        if (!server.skip.empty()) GTEST_SKIP() << server.skip;
        ASSERT_TRUE(server.running || start_server());
        // A database of the test's own.
        db_ = "t_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::transform(db_.begin(), db_.end(), db_.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        admin("DROP DATABASE IF EXISTS " + db_);
        admin("CREATE DATABASE " + db_);
        // In the server's folder, so that the watchdog clears it too.
        pending_dir_ = server.dir + "/pending-" + db_;
        ASSERT_EQ(mkdir(pending_dir_.c_str(), 0700), 0);
    }

    // A statement as the superuser (set-up only: the store's own never come here).
    static void admin(const std::string& sql, const std::string& db = "postgres")
    {
        const std::string cmd = server.bin + "/psql -X -q -v ON_ERROR_STOP=1 '" + conninfo(db) + "' -c \"" + sql +
                                "\" >>" + server.dir + "/tools.out 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << sql;
    }
    static std::string admin_value(const std::string& sql, const std::string& db)
    {
        const std::string cmd = server.bin + "/psql -X -At '" + conninfo(db) + "' -c \"" + sql + "\" 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
            pclose(p);
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    bool connected(OrderStore& store, std::string& why, const std::string& user = "postgres")
    {
        store.pending_dir = pending_dir_;
        store.retry_delay_ms = 20;
        return connect(store, conninfo(db_, user), why);
    }

    Order order_of(const std::string& name, uint32_t size, ReuseRule rule = ReuseRule::reuse)
    {
        Record r;
        r.wri_format = 1;
        const char* pns[4] = {"2004000", "2004800", "2005600", "2006400"};
        for (int k = 0; k < 4; ++k) std::memcpy(r.address[k].pn, pns[k], 8);
        Order order;
        order.name = name;
        order.size = size;
        order.rule = rule;
        encode_config(r, order.config);
        return order;
    }

    // Creates the order and opens it in a store of its own.
    void open_new(OrderStore& store, const Order& order)
    {
        std::string why;
        ASSERT_TRUE(connected(store, why)) << why;
        ASSERT_TRUE(create_order(store, order, why)) << why;
        ASSERT_TRUE(open_order(store, order.name, why)) << why;
    }

    std::string db_;
    std::string pending_dir_;
};

uint32_t claim_one(OrderStore& store, OrderClaim& claim, const char* station = "bench-1")
{
    std::string why;
    const ClaimResult r = claim_next(store, station, "/dev/parport0", "run-1", claim, why);
    EXPECT_EQ(r, ClaimResult::claimed) << why;
    return r == ClaimResult::claimed ? claim.sequence : 0;
}

// --- Stations -----------------------------------------------------------------

TEST_F(OrderStorePg, FourStationsDrawEveryNumberOnce)
{
    {
        OrderStore setup;
        open_new(setup, order_of("o100", 100));
    }
    constexpr int STATIONS = 4;
    // Connected first, then all let go at once: the claims race.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[STATIONS];
    for (int s = 0; s < STATIONS; ++s) {
        pids[s] = fork();
        ASSERT_GE(pids[s], 0);
        if (pids[s] == 0) {
            become_station();
            close(ready[0]);
            close(go[1]);
            // A station: its own connection, claims until the order is empty.
            OrderStore store;
            std::string why;
            if (!connected(store, why) || !open_order(store, "o100", why)) _exit(10);
            char c = 'r';
            if (write(ready[1], &c, 1) != 1) _exit(15);
            while (read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            const std::string station = "station-" + std::to_string(s);
            for (;;) {
                OrderClaim claim;
                const ClaimResult r = claim_next(store, station, "cable-" + std::to_string(s), "run", claim, why);
                if (r == ClaimResult::empty) break;
                if (r != ClaimResult::claimed) _exit(11);
                char want[4][8];
                if (!addresses_of_sequence(store.base, claim.sequence, want, why) ||
                    std::memcmp(want, claim.addresses, sizeof want) != 0) {
                    _exit(12);
                }
                if (record_outcome(store, claim, ClaimOutcome::verified, "", why) != RecordResult::recorded) _exit(13);
            }
            _exit(0);
        }
    }
    close(ready[1]);
    close(go[0]);
    for (int s = 0; s < STATIONS; ++s) {
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "a station did not connect";
    }
    close(go[1]);
    close(ready[0]);
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station exit " << WEXITSTATUS(status);
    }
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "o100", why)) << why;
    std::vector<OrderAttempt> all;
    ASSERT_TRUE(attempts(store, all, why)) << why;
    ASSERT_EQ(all.size(), 100u);
    std::set<uint32_t> sequences;
    std::set<std::string> stations;
    for (const OrderAttempt& a : all) {
        EXPECT_TRUE(sequences.insert(a.sequence).second) << "sequence " << a.sequence << " twice";
        EXPECT_EQ(a.outcome, "verified");
        stations.insert(a.station);
        char want[4][8];
        ASSERT_TRUE(addresses_of_sequence(store.base, a.sequence, want, why));
        EXPECT_EQ(a.addresses, std::string(want[0]) + " " + want[1] + " " + want[2] + " " + want[3]);
    }
    EXPECT_EQ(*sequences.begin(), 1u);
    EXPECT_EQ(*sequences.rbegin(), 100u);
    // Four stations let go together share the order (on a busy machine one may come late to it).
    EXPECT_GE(stations.size(), 2u) << "the stations drew numbers side by side";
    OrderClaim none;
    EXPECT_EQ(claim_next(store, "late", "c", "r", none, why), ClaimResult::empty);
}

TEST_F(OrderStorePg, KilledStationLeavesItsClaimUnsettled)
{
    {
        OrderStore setup;
        open_new(setup, order_of("o5", 5));
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const time_t before = std::time(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        become_station();
        close(fds[0]);
        OrderStore store;
        std::string why;
        OrderClaim claim;
        if (!connected(store, why) || !open_order(store, "o5", why) ||
            claim_next(store, "bench-7", "/dev/parport1", "run-77", claim, why) != ClaimResult::claimed) {
            _exit(1);
        }
        const uint32_t seq = claim.sequence;
        if (write(fds[1], &seq, sizeof seq) != sizeof seq) _exit(2);
        for (;;) pause();   // the pager being written, for ever
    }
    close(fds[1]);
    uint32_t seq = 0;
    ASSERT_EQ(read(fds[0], &seq, sizeof seq), static_cast<ssize_t>(sizeof seq));
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(seq, 1u);

    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "o5", why)) << why;
    std::vector<OrderAttempt> open;
    ASSERT_TRUE(unsettled_claims(store, open, why)) << why;
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].sequence, 1u);
    EXPECT_EQ(open[0].station, "bench-7");
    EXPECT_EQ(open[0].cable, "/dev/parport1");
    EXPECT_EQ(open[0].run, "run-77");
    EXPECT_EQ(open[0].outcome, "");
    // The server's clock and ours: the same machine.
    struct tm at {};
    ASSERT_NE(strptime(open[0].claimed.c_str(), "%Y-%m-%dT%H:%M:%SZ", &at), nullptr) << open[0].claimed;
    const time_t claimed = timegm(&at);
    EXPECT_GE(claimed, before - 2);
    EXPECT_LE(claimed, std::time(nullptr) + 2);

    // Nobody else gets the number while it is unsettled.
    OrderClaim next;
    EXPECT_EQ(claim_one(store, next), 2u);
    // "again": the pager did not take it, so it goes out once more.
    ASSERT_TRUE(settle_claim(store, open[0].id, ClaimVerdict::again, why)) << why;
    EXPECT_FALSE(settle_claim(store, open[0].id, ClaimVerdict::next, why)) << "settled once only";
    OrderClaim again;
    EXPECT_EQ(claim_one(store, again), 1u);
    // "next": it holds its addresses, so the number is spent.
    ASSERT_TRUE(settle_claim(store, again.id, ClaimVerdict::next, why)) << why;
    ASSERT_TRUE(settle_claim(store, next.id, ClaimVerdict::next, why)) << why;
    OrderClaim third;
    EXPECT_EQ(claim_one(store, third), 3u);
    ASSERT_TRUE(unsettled_claims(store, open, why));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].id, third.id);
}

TEST_F(OrderStorePg, ServerStoppedAndStartedInTheMiddle)
{
    OrderStore store;
    open_new(store, order_of("o10", 10));
    store.tries = 2;
    std::string why;
    OrderClaim claim;
    ASSERT_EQ(claim_one(store, claim), 1u);
    ASSERT_EQ(record_outcome(store, claim, ClaimOutcome::verified, "", why), RecordResult::recorded) << why;

    // No server: a claim fails and takes nothing.
    ASSERT_TRUE(stop_server());
    OrderClaim lost;
    EXPECT_EQ(claim_next(store, "bench-1", "c", "r", lost, why), ClaimResult::failed);
    EXPECT_FALSE(why.empty());
    ASSERT_TRUE(start_server());
    ASSERT_EQ(claim_one(store, claim), 2u);

    // The server goes away while the pager is written: its outcome waits locally.
    ASSERT_TRUE(stop_server());
    EXPECT_EQ(record_outcome(store, claim, ClaimOutcome::verified, "", why), RecordResult::pending);
    EXPECT_NE(why.find(pending_file_name(store)), std::string::npos) << why;
    EXPECT_TRUE(has_pending(store));
    ASSERT_TRUE(start_server());
    // Up again, but no number before the outcome is in.
    EXPECT_EQ(claim_next(store, "bench-1", "c", "r", lost, why), ClaimResult::pending);
    // A second run of the same station (a new process) sees it too.
    OrderStore other;
    ASSERT_TRUE(connected(other, why)) << why;
    ASSERT_TRUE(open_order(other, "o10", why)) << why;
    EXPECT_EQ(claim_next(other, "bench-1", "c", "r", lost, why), ClaimResult::pending);
    ASSERT_TRUE(flush_pending(store, why)) << why;
    EXPECT_FALSE(has_pending(store));
    ASSERT_TRUE(flush_pending(store, why)) << "nothing left is fine";
    ASSERT_EQ(claim_one(store, claim), 3u);
    ASSERT_EQ(record_outcome(store, claim, ClaimOutcome::verified, "", why), RecordResult::recorded) << why;

    std::vector<OrderAttempt> all;
    ASSERT_TRUE(attempts(store, all, why)) << why;
    ASSERT_EQ(all.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i].sequence, i + 1);
        EXPECT_EQ(all[i].outcome, "verified");
    }
}

TEST_F(OrderStorePg, FailedNumberReusedOrDiscardedByTheRule)
{
    struct Case {
        ReuseRule rule;
        ClaimOutcome outcome;
        uint32_t next;   // the number the next claim gets
    };
    const Case cases[] = {
        {ReuseRule::reuse, ClaimOutcome::failed, 1},
        {ReuseRule::reuse, ClaimOutcome::interrupted, 1},
        {ReuseRule::discard, ClaimOutcome::failed, 2},
        {ReuseRule::discard, ClaimOutcome::interrupted, 2},
        {ReuseRule::reuse, ClaimOutcome::verified, 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "rule" + std::to_string(i++);
        OrderStore store;
        open_new(store, order_of(name, 3, c.rule));
        EXPECT_EQ(store.order.rule, c.rule);
        std::string why;
        OrderClaim first;
        ASSERT_EQ(claim_one(store, first), 1u);
        ASSERT_EQ(record_outcome(store, first, c.outcome, "EEPROM byte 100 differs", why), RecordResult::recorded) << why;
        // Recorded once: the same outcome again agrees, another is refused.
        EXPECT_EQ(record_outcome(store, first, c.outcome, "EEPROM byte 100 differs", why), RecordResult::recorded);
        EXPECT_EQ(record_outcome(store, first, c.outcome == ClaimOutcome::verified ? ClaimOutcome::failed
                                                                                    : ClaimOutcome::verified, "", why),
                  RecordResult::failed);
        OrderClaim second;
        EXPECT_EQ(claim_one(store, second), c.next) << name;
        std::vector<OrderAttempt> all;
        ASSERT_TRUE(attempts(store, all, why)) << why;
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].outcome, outcome_name(c.outcome));
        EXPECT_EQ(all[0].reason, c.outcome == ClaimOutcome::verified ? "" : "EEPROM byte 100 differs");
    }
}

TEST_F(OrderStorePg, BadOrderNamesRefusedBeforeAnyStatement)
{
    const char* names[] = {"o'17", "o\"17", "o17; DROP TABLE tvx_order", "o17)--", "\xc3\xa4rger", "o 17", "",
                           "o\\17", "o17\n"};
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    OrderStore unconnected;
    for (const char* name : names) {
        EXPECT_FALSE(create_order(store, order_of(name, 5), why)) << name;
        EXPECT_NE(why.find("order name"), std::string::npos) << why;
        EXPECT_FALSE(open_order(store, name, why)) << name;
        EXPECT_NE(why.find("order name"), std::string::npos) << why;
        // Before the connection is even looked at.
        EXPECT_FALSE(open_order(unconnected, name, why));
        EXPECT_NE(why.find("order name"), std::string::npos) << why;
    }
    // Nothing reached the database: not even the tables were made.
    EXPECT_EQ(admin_value("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'tvx%'", db_), "0");
}

TEST_F(OrderStorePg, TablesOfAnotherVersionRefused)
{
    struct Case {
        const char* setup;
        const char* said;
    };
    const Case cases[] = {
        {"CREATE TABLE tvx_schema (version integer); INSERT INTO tvx_schema VALUES (2)", "schema version 2"},
        {"CREATE TABLE tvx_schema (version integer)", "schema version (none)"},
        {"CREATE TABLE tvx_order (name text)", "has a table tvx_order but no tvx_schema"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string db = db_ + "_" + std::to_string(i++);
        admin("DROP DATABASE IF EXISTS " + db);
        admin("CREATE DATABASE " + db);
        admin(c.setup, db);
        OrderStore store;
        store.pending_dir = pending_dir_;
        std::string why;
        ASSERT_TRUE(connect(store, conninfo(db), why)) << why;
        EXPECT_FALSE(create_order(store, order_of("o5", 5), why));
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_FALSE(open_order(store, "o5", why));
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_EQ(admin_value("SELECT count(*) FROM pg_tables WHERE tablename = 'tvx_attempt'", db), "0");
    }
    // Our own: made once, then taken as they are; an order made twice is refused.
    OrderStore store;
    open_new(store, order_of("o5", 5));
    std::string why;
    EXPECT_FALSE(create_order(store, order_of("o5", 5), why));
    EXPECT_NE(why.find("order o5 exists"), std::string::npos) << why;
    EXPECT_TRUE(create_order(store, order_of("o6", 5), why)) << why;
    EXPECT_FALSE(open_order(store, "o7", why));
    EXPECT_NE(why.find("no order o7"), std::string::npos) << why;
}

TEST_F(OrderStorePg, PasswordNeverInAMessage)
{
    admin("CREATE ROLE pwuser LOGIN PASSWORD 'right-one'");
    const std::string secret = "Sekr3t-PW";
    const std::string socket = server.dir;
    const std::vector<std::string> strings = {
        // Refused by the server.
        "host=" + socket + " port=" + PORT + " dbname=" + db_ + " user=pwuser password=" + secret,
        "postgresql://pwuser:" + secret + "@/" + db_ + "?host=" + socket + "&port=" + PORT,
        // No server there.
        "host=" + socket + " port=1 dbname=" + db_ + " user=pwuser password=" + secret,
        // The password where the server's words quote something else.
        "host=" + socket + " port=" + PORT + " dbname=" + secret + " user=postgres password=" + secret,
        // Not a connection string at all: libpq would quote it.
        "host=" + socket + " password=" + secret + " junk",
        "postgresql://pwuser:" + secret + "@[/nowhere",
    };
    for (const std::string& s : strings) {
        OrderStore store;
        store.pending_dir = pending_dir_;
        std::string why;
        EXPECT_FALSE(connect(store, s, why)) << "index " << (&s - strings.data());
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find(secret), std::string::npos) << why;
        EXPECT_EQ(store.server.find(secret), std::string::npos) << store.server;
    }
    // The right password: it works, and later trouble does not say it either.
    OrderStore store;
    store.pending_dir = pending_dir_;
    store.tries = 1;
    std::string why;
    ASSERT_TRUE(connect(store, "host=" + socket + " port=" + PORT + " dbname=" + db_ + " user=pwuser password=right-one",
                        why)) << why;
    EXPECT_EQ(store.server, socket + "/" + db_);
    EXPECT_FALSE(create_order(store, order_of("right-one", 5), why)) << "pwuser may not create tables in public";
    EXPECT_EQ(why.find("right-one"), std::string::npos) << why;
}

// A station needs no more than the grants the README names: it reads the
// order, claims and records, and may not create orders.
TEST_F(OrderStorePg, StationRoleNeedsOnlyItsGrants)
{
    {
        OrderStore setup;
        open_new(setup, order_of("o3", 3));
    }
    admin("CREATE ROLE station LOGIN");
    admin("GRANT SELECT ON tvx_schema, tvx_order TO station;"
          " GRANT SELECT, UPDATE ON tvx_number TO station;"
          " GRANT SELECT, INSERT, UPDATE ON tvx_attempt TO station;"
          " GRANT USAGE ON SEQUENCE tvx_attempt_id_seq TO station",
          db_);
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why, "station")) << why;
    ASSERT_TRUE(open_order(store, "o3", why)) << why;
    OrderClaim claim;
    ASSERT_EQ(claim_one(store, claim), 1u);
    ASSERT_EQ(record_outcome(store, claim, ClaimOutcome::failed, "no answer", why), RecordResult::recorded) << why;
    ASSERT_EQ(claim_one(store, claim), 1u);
    std::vector<OrderAttempt> rows;
    ASSERT_TRUE(unsettled_claims(store, rows, why)) << why;
    EXPECT_EQ(rows.size(), 1u);
    ASSERT_TRUE(settle_claim(store, claim.id, ClaimVerdict::next, why)) << why;
    ASSERT_TRUE(attempts(store, rows, why)) << why;
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_FALSE(create_order(store, order_of("o4", 3), why));
    EXPECT_NE(why.find("permission denied"), std::string::npos) << why;
}

// A station's working folder for the program's own runs: the order's
// configuration B.CFG made from a text there, as a shop makes it; the
// test's own folder is back when it goes.
struct StationFolder {
    explicit StationFolder(const std::string& dir)
    {
        if (getcwd(here, sizeof here) == nullptr || chdir(dir.c_str()) != 0) return;
        {
            std::ofstream text("b.txt");
            text << "Write format: INCRE1\nAddress 1 PN: 2004000\nAddress 2 PN: 2004800\n"
                    "Address 3 PN: 2005600\nAddress 4 PN: 2006400\n";
        }
        ready = Child({"--import", "b.txt", "B.CFG"}).wait().status == 0;
    }
    ~StationFolder()
    {
        if (here[0] != '\0') {
            EXPECT_EQ(chdir(here), 0);
        }
    }
    StationFolder(const StationFolder&) = delete;
    StationFolder& operator=(const StationFolder&) = delete;
    char here[PATH_MAX] = "";
    bool ready = false;
};

// The program itself: an order made from a configuration file, then pagers
// written from it one --write at a time, as a station's script would.
TEST_F(OrderStorePg, CommandLineCreatesAndWritesFromAnOrder)
{
    const StationFolder folder(pending_dir_);
    ASSERT_TRUE(folder.ready);
    const std::string url = conninfo(db_);
    const auto run = [](const std::vector<std::string>& args) { return Child(args).wait(); };
    const ChildOutcome made = run({"--create-order", "O17", "B.CFG", "--order", url, "--order-size", "3",
                                   "--order-rule", "discard"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "ok\n");
    const ChildOutcome again = run({"--create-order", "O17", "B.CFG", "--order", url, "--order-size", "3"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("order O17 exists"), std::string::npos) << again.err;

    const std::vector<std::string> write = {"--sim", "pager.bin", "--fast", "--write", "B.CFG", "--order", url,
                                            "--order-name", "O17", "--log", "shop.csv"};
    const ChildOutcome first = run(write);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "ok 2004000\n");
    EXPECT_NE(first.err.find("order O17: sequence 1 verified"), std::string::npos) << first.err;
    // A pager that fails: under "discard" its number is gone.
    std::vector<std::string> faulty = write;
    faulty.insert(faulty.begin() + 3, {"--sim-fault", "stuck-bit"});
    const ChildOutcome failed = run(faulty);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(failed.out.rfind("fail: ", 0), 0u) << failed.out;
    const ChildOutcome third = run(write);
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out, "ok 2004002\n");
    const ChildOutcome empty = run(write);
    EXPECT_EQ(empty.status, 4);
    EXPECT_NE(empty.err.find("no free number"), std::string::npos) << empty.err;
    // CONFIG must be the order's own.
    std::vector<std::string> other = write;
    other.insert(other.end(), {"--set", "Write format=INCRE2"});
    const ChildOutcome refused = run(other);
    EXPECT_EQ(refused.status, 4);
    EXPECT_NE(refused.err.find("Write format: INCRE1 -> INCRE2"), std::string::npos) << refused.err;

    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "O17", why)) << why;
    std::vector<OrderAttempt> all;
    ASSERT_TRUE(attempts(store, all, why)) << why;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].outcome, "verified");
    EXPECT_EQ(all[1].outcome, "failed");
    EXPECT_FALSE(all[1].reason.empty());
    EXPECT_EQ(all[2].outcome, "verified");
    EXPECT_EQ(all[2].cable, "sim:pager.bin");

    // A password on the command line is refused, and not said back.
    for (const std::string& secret_url : std::vector<std::string>{url + " password=Sekr3t-PW", "postgresql://u:Sekr3t-PW@/x?host=/tmp"}) {
        const ChildOutcome pw = run({"--create-order", "O18", "B.CFG", "--order", secret_url, "--order-size", "3"});
        EXPECT_EQ(pw.status, 2);
        EXPECT_NE(pw.err.find("~/.pgpass"), std::string::npos) << pw.err;
        EXPECT_EQ(pw.err.find("Sekr3t-PW"), std::string::npos) << pw.err;
    }
}

// A write cut short: by a signal the program handles (the claim recorded as
// interrupted), or by SIGKILL (the claim left open, and the next run on the
// cable refuses until the operator says what became of the pager).
TEST_F(OrderStorePg, CommandLineWriteCutShort)
{
    const StationFolder folder(pending_dir_);
    ASSERT_TRUE(folder.ready);
    const std::string url = conninfo(db_);
    const auto run = [](const std::vector<std::string>& args) { return Child(args).wait(); };
    ASSERT_EQ(run({"--create-order", "O17", "B.CFG", "--order", url, "--order-size", "9"}).status, 0);
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "O17", why)) << why;

    // In real time on the virtual pager a write lasts long enough to be cut.
    const std::vector<std::string> slow = {"--sim", "pager.bin", "--write", "B.CFG", "--order", url, "--order-name", "O17"};
    const auto cut_with = [&](int signo) {
        Child child(slow);
        std::vector<OrderAttempt> open;
        for (int i = 0; i < 500 && open.empty(); ++i) {
            usleep(10'000);
            EXPECT_TRUE(unsettled_claims(store, open, why)) << why;
        }
        EXPECT_EQ(open.size(), 1u) << "the claim is on record while the pager is written";
        kill(child.pid(), signo);
        return child.wait();
    };
    const ChildOutcome stopped = cut_with(SIGINT);
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    std::vector<OrderAttempt> all;
    ASSERT_TRUE(attempts(store, all, why)) << why;
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].outcome, "interrupted");
    EXPECT_NE(all[0].reason.find("signal 2"), std::string::npos) << all[0].reason;

    const ChildOutcome killed = cut_with(SIGKILL);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    std::vector<std::string> fast = slow;
    fast.insert(fast.begin() + 2, "--fast");
    const ChildOutcome refused = run(fast);
    EXPECT_EQ(refused.status, 4);
    // Reused: the interrupted sequence 1 went out again and is the one left open.
    EXPECT_NE(refused.err.find("sequence 1 (claimed"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("should hold 2004000 2004800 2005600 2006400"), std::string::npos) << refused.err;
    fast.insert(fast.end(), {"--resume", "next"});
    const ChildOutcome resumed = run(fast);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "ok 2004001\n");
    ASSERT_TRUE(attempts(store, all, why)) << why;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].sequence, 1u);
    EXPECT_EQ(all[1].verdict, "next");
    EXPECT_EQ(all[2].sequence, 2u);
    EXPECT_EQ(all[2].outcome, "verified");
}

// Stations as the shop runs them: four batches (each its own cable) draw
// one order of 40 from the store, each pager's number claimed, written and
// recorded; a station killed with SIGKILL leaves its claim to settle, and
// --report reads the order back from the store.
TEST_F(OrderStorePg, FourBatchStationsShareAnOrderAndTheReportReadsIt)
{
    const StationFolder folder(pending_dir_);
    ASSERT_TRUE(folder.ready);
    const std::string url = conninfo(db_);
    const auto run = [](const std::vector<std::string>& args) { return Child(args).wait(); };
    ASSERT_EQ(run({"--create-order", "O40", "B.CFG", "--order", url, "--order-size", "40"}).status, 0);
    const auto station = [&](int cable, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--sim", "p" + std::to_string(cable) + ".bin", "--fast", "--sim-swap", "1000",
                                         "--log", "station" + std::to_string(cable) + ".csv", "--batch", "B.CFG",
                                         "--order", url, "--order-name", "O40"};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<Child>(args);
    };
    // The order's size and rule are the store's.
    const ChildOutcome sized = run({"--sim", "p9.bin", "--batch", "B.CFG", "--order", url, "--order-name", "O40",
                                    "--order-size", "10"});
    EXPECT_EQ(sized.status, 2);
    EXPECT_NE(sized.err.find("--create-order gives them"), std::string::npos) << sized.err;

    // The first 8 numbers on four stations, two each.
    std::vector<std::unique_ptr<Child>> first;
    for (int cable = 0; cable < 4; ++cable) first.push_back(station(cable, {"--count", "2"}));
    std::set<std::string> numbers;
    size_t ok_lines = 0;
    const auto count_ok = [&](const ChildOutcome& done) {
        for (size_t at = done.out.find(": ok "); at != std::string::npos; at = done.out.find(": ok ", at + 1)) {
            numbers.insert(done.out.substr(at + 5, 7));
            ++ok_lines;
        }
    };
    for (auto& c : first) {
        const ChildOutcome done = c->wait();
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_NE(done.out.find(" of 40: ok 200400"), std::string::npos) << done.out;
        EXPECT_NE(done.out.find("; this run: 2 ok"), std::string::npos) << done.out;
        count_ok(done);
    }
    EXPECT_EQ(numbers.size(), 8u);

    // A station killed while it writes: its claim stays open, the others go on.
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "O40", why)) << why;
    OrderAttempt killed_claim;
    {
        std::unique_ptr<Child> doomed = station(0, {});
        std::vector<OrderAttempt> open;
        for (int i = 0; i < 1000 && open.empty(); ++i) {
            usleep(2'000);
            ASSERT_TRUE(unsettled_claims(store, open, why)) << why;
        }
        ASSERT_EQ(open.size(), 1u);
        kill(doomed->pid(), SIGKILL);
        EXPECT_EQ(doomed->wait().status, 128 + SIGKILL);
        killed_claim = open[0];
    }
    // Until it is settled, that cable's station refuses; the other three take the rest.
    const ChildOutcome refused = run({"--sim", "p0.bin", "--fast", "--log", "station0.csv", "--batch", "B.CFG",
                                      "--order", url, "--order-name", "O40"});
    EXPECT_EQ(refused.status, 4);
    EXPECT_NE(refused.err.find("has no outcome"), std::string::npos) << refused.err;
    std::vector<std::unique_ptr<Child>> rest;
    for (int cable = 1; cable < 4; ++cable) rest.push_back(station(cable, {}));
    for (auto& c : rest) {
        const ChildOutcome done = c->wait();
        EXPECT_EQ(done.status, 0) << done.err;
        // The last to end sees the order complete bar the claim left open; the others may see numbers in flight.
        EXPECT_NE(done.err.find("order O40 has no free number: "), std::string::npos) << done.err;
        count_ok(done);
    }
    // The operator found the pager without its addresses: that number goes out once more.
    const ChildOutcome again = run({"--sim", "p0.bin", "--fast", "--sim-swap", "1000", "--log", "station0.csv",
                                    "--batch", "B.CFG", "--order", url, "--order-name", "O40", "--resume", "again"});
    EXPECT_EQ(again.status, 0) << again.err;
    count_ok(again);
    EXPECT_NE(again.out.find("order O40: 40 of 40 ok, 1 failed; this run: 1 ok"), std::string::npos) << again.out;
    EXPECT_NE(again.err.find("order O40 is complete: 40 of 40 verified"), std::string::npos) << again.err;
    EXPECT_EQ(ok_lines, 40u);
    EXPECT_EQ(numbers.size(), 40u) << "every number of the order given once";
    // The killed station's pager is on its log: once when found, once when
    // settled; or, where the kill came after its own line, by that line alone.
    {
        std::ifstream in("station0.csv");
        const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string own = ",O40," + killed_claim.run + "," + std::to_string(killed_claim.sequence) + ",";
        const bool logged_itself = log.find(",write,ok,,") != std::string::npos &&
                                   log.find(own) != std::string::npos &&
                                   log.find(",write,unknown,") == std::string::npos;
        if (!logged_itself) {
            const size_t found = log.find(",write,unknown,a run was stopped while writing it");
            EXPECT_NE(found, std::string::npos) << log;
            EXPECT_EQ(log.find(",write,unknown,", found + 1), std::string::npos) << "found once: " << log;
            EXPECT_NE(log.find(",write,fail,unknown outcome settled by --resume again"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find(",write,fail,unknown outcome settled"), std::string::npos) << "not repeated: " << log;
        }
        EXPECT_NE(log.find(",O40,"), std::string::npos) << log;
    }
    EXPECT_EQ(*numbers.begin(), "2004000");
    EXPECT_EQ(*numbers.rbegin(), "2004039");

    const ChildOutcome report = run({"--report", "O40", "--order", url});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("order O40 in "), std::string::npos) << report.out;
    EXPECT_NE(report.out.find(": 41 pagers\nverified 40, failed 0, interrupted 1, unknown 0\n"), std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("address 1 verified: first 2004000, last 2004039"), std::string::npos) << report.out;
    const ChildOutcome csv = run({"--report", "O40", "--order", url, "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("sequence,address1,address2,address3,address4,time,result,run,cable,host\n1,2004000,2004800,"
                            "2005600,2006400,",
                            0),
              0u)
        << csv.out;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 42);
    // Each station's own log names the order and the sequence: it reports its share by itself.
    const ChildOutcome local = run({"--report", "O40", "--log", "station1.csv"});
    EXPECT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.out.find("order O40 in station1.csv: "), std::string::npos) << local.out;
    EXPECT_EQ(local.out.find("gaps in the sequence: none"), std::string::npos) << "one station has a share only";
    const ChildOutcome unknown = run({"--report", "NO-SUCH", "--order", url});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
}

// The server goes away while a station's batch writes a pager: the outcome
// is kept beside the station's log, the batch claims no further number and
// ends saying why, and the next run sends the outcome before its first claim.
TEST_F(OrderStorePg, BatchStationKeepsAnOutcomeWhileTheServerIsAway)
{
    const StationFolder folder(pending_dir_);
    ASSERT_TRUE(folder.ready);
    const std::string url = conninfo(db_);
    const auto run = [](const std::vector<std::string>& args) { return Child(args).wait(); };
    ASSERT_EQ(run({"--create-order", "O5", "B.CFG", "--order", url, "--order-size", "5"}).status, 0);
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "O5", why)) << why;

    // In real time, so that the server can be stopped while the pager is written.
    Child station({"--sim", "p.bin", "--sim-swap", "1000", "--log", "shop.csv", "--batch", "B.CFG", "--order", url,
                   "--order-name", "O5"});
    std::vector<OrderAttempt> open;
    for (int i = 0; i < 500 && open.empty(); ++i) {
        usleep(10'000);
        ASSERT_TRUE(unsettled_claims(store, open, why)) << why;
    }
    ASSERT_EQ(open.size(), 1u);
    ASSERT_TRUE(stop_server());
    const ChildOutcome ended = station.wait();
    ASSERT_TRUE(start_server());
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_NE(ended.out.find("pager 1 of 5: ok 2004000"), std::string::npos) << ended.out;
    EXPECT_NE(ended.err.find("the batch ends: the order store did not answer; the outcome is kept in"),
              std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.out.find("pager 2 "), std::string::npos) << "no number claimed while the outcome waits";

    const ChildOutcome next = run({"--sim", "p.bin", "--fast", "--sim-swap", "1000", "--log", "shop.csv", "--batch",
                                   "B.CFG", "--order", url, "--order-name", "O5", "--count", "1"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("pager 2 of 5: ok 2004001"), std::string::npos) << next.out;
    std::vector<OrderAttempt> all;
    ASSERT_TRUE(attempts(store, all, why)) << why;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].outcome, "verified");
    EXPECT_EQ(all[1].outcome, "verified");
}

// Ctrl-C while a station's batch writes: the pager is on record as
// interrupted before the summary counts the order, and under "reuse" the
// next pager gets its number, with no --resume.
TEST_F(OrderStorePg, BatchStationCutShortByCtrlC)
{
    const StationFolder folder(pending_dir_);
    ASSERT_TRUE(folder.ready);
    const std::string url = conninfo(db_);
    ASSERT_EQ(Child({"--create-order", "O5", "B.CFG", "--order", url, "--order-size", "5"}).wait().status, 0);
    OrderStore store;
    std::string why;
    ASSERT_TRUE(connected(store, why)) << why;
    ASSERT_TRUE(open_order(store, "O5", why)) << why;
    Child station({"--sim", "p.bin", "--sim-swap", "1000", "--batch", "B.CFG", "--order", url, "--order-name", "O5"});
    std::vector<OrderAttempt> open;
    for (int i = 0; i < 500 && open.empty(); ++i) {
        usleep(10'000);
        ASSERT_TRUE(unsettled_claims(store, open, why)) << why;
    }
    ASSERT_EQ(open.size(), 1u);
    kill(station.pid(), SIGINT);
    const ChildOutcome stopped = station.wait();
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_EQ(stopped.out, "pager 1 of 5: fail: interrupted by SIGINT\norder O5: 0 of 5 ok, 1 failed; this run: 0 ok\n");
    const ChildOutcome next = Child({"--sim", "p.bin", "--fast", "--sim-swap", "1000", "--batch", "B.CFG", "--order",
                                     url, "--order-name", "O5", "--count", "1"})
                                  .wait();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "pager 1 of 5: ok 2004000\norder O5: 1 of 5 ok, 1 failed; this run: 1 ok\n");
}

}  // namespace
}  // namespace tvx::test
