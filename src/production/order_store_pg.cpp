// The shared order store on PostgreSQL (libpq). Every statement goes with
// its values as parameters, so no value ever becomes SQL; an order's name is
// checked before any statement is sent all the same, because it also names
// the local journal's file.
//
// Tables (schema version 1, created by the first create_order):
//   tvx_schema   one row: the version
//   tvx_order    name, the 370-byte configuration, size, rule
//   tvx_number   one row per sequence: free, claimed, verified or spent
//   tvx_attempt  one row per claim: station, cable, run, time, outcome
// A claim takes the lowest free row with FOR UPDATE SKIP LOCKED, marks it
// claimed and inserts the attempt in one transaction: two stations never
// lock the same row, and a row once claimed is not free to anyone until its
// outcome (or an operator's verdict) frees it.
#include "production/order_store_pg.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "model/config_text.h"

#ifdef TVX_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace tvx {

const char* outcome_name(ClaimOutcome outcome)
{
    // There is no default case, so a compiler can warn about an enumerator left out; the return
    // after the switch covers a value outside the enum. These words are stored in tvx_attempt and
    // in the journal, and both the table's CHECK and parse_pending have to accept them.
    switch (outcome) {
    case ClaimOutcome::verified: return "verified";
    case ClaimOutcome::failed: return "failed";
    case ClaimOutcome::interrupted: return "interrupted";
    }
    return "failed";
}

std::string pending_file_name(const OrderStore& store)
{
    // The order's name is part of the file name, so orders sharing one directory keep separate
    // journals. A name that passed valid_order_name holds no slash and cannot lead out of
    // pending_dir.
    return store.pending_dir + "/torvexa-order-" + store.order.name + ".pending";
}

bool has_pending(const OrderStore& store)
{
    if (store.order.name.empty()) return false;
    struct stat st {};
    // A journal of size 0 counts as nothing pending, because flush_pending empties the file and
    // leaves it in place. A file that cannot be examined counts as nothing pending as well.
    return ::stat(pending_file_name(store).c_str(), &st) == 0 && st.st_size > 0;
}

#ifndef TVX_HAVE_LIBPQ

void PgConnClose::operator()(pg_conn*) const {}
bool store_available() { return false; }
// In a build without libpq the calls that report a reason share this form: the comma expression
// sets `why` first and then yields false.
bool connect(OrderStore&, const std::string&, std::string& why) { return why = STORE_MISSING, false; }
bool create_order(OrderStore&, const Order&, std::string& why) { return why = STORE_MISSING, false; }
bool open_order(OrderStore&, const std::string&, std::string& why) { return why = STORE_MISSING, false; }
ClaimResult claim_next(OrderStore&, const std::string&, const std::string&, const std::string&, OrderClaim&,
                       std::string& why)
{
    why = STORE_MISSING;
    return ClaimResult::failed;
}
RecordResult record_outcome(OrderStore&, const OrderClaim&, ClaimOutcome, const std::string&, std::string& why)
{
    why = STORE_MISSING;
    return RecordResult::failed;
}
bool flush_pending(OrderStore&, std::string& why) { return why = STORE_MISSING, false; }
bool unsettled_claims(OrderStore&, std::vector<OrderAttempt>&, std::string& why) { return why = STORE_MISSING, false; }
bool settle_claim(OrderStore&, int64_t, ClaimVerdict, std::string& why) { return why = STORE_MISSING, false; }
bool attempts(OrderStore&, std::vector<OrderAttempt>&, std::string& why) { return why = STORE_MISSING, false; }
bool order_progress(OrderStore&, OrderProgress&, std::string& why) { return why = STORE_MISSING, false; }

#else

void PgConnClose::operator()(pg_conn* conn) const
{
    if (conn != nullptr) PQfinish(conn);
}

bool store_available() { return true; }

namespace {

// --- Words ----------------------------------------------------------------

// libpq's and the server's words, one line, with the password (if the
// connection string had one) cut out wherever it shows.
std::string scrubbed(const OrderStore& store, const char* text)
{
    // A null text becomes an empty string, as constructing a std::string from a null pointer is
    // undefined.
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    if (!store.password.empty()) {
        for (size_t at = s.find(store.password); at != std::string::npos; at = s.find(store.password, at)) {
            s.replace(at, store.password.size(), "***");
        }
    }
    return s;
}

std::string store_name(const OrderStore& store)
{
    // The server's name is empty until connect has got as far as asking libpq for host and
    // database, so earlier messages fall back to the general words.
    return store.server.empty() ? std::string("the order store") : "order store " + store.server;
}

// --- Statements -------------------------------------------------------------

struct ResultClear {
    // Owning the result this way frees it on each early return of the transaction bodies.
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// The kind of failure decides what in_transaction does next: lost and retry lead to another try
// while tries remain, refused ends the work at once.
enum class Trouble : uint8_t {
    none,
    lost,        // the connection is gone (or the server is going down or starting)
    retry,       // serialization failure or deadlock: the transaction may go again
    refused,     // anything else the server said no to
};

Trouble trouble_of(PGconn* conn, const PGresult* r)
{
    // The connection's state is asked first: once it is bad, running the transaction again needs a
    // reconnect, whatever code came with the result.
    if (PQstatus(conn) == CONNECTION_BAD) return Trouble::lost;
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state == nullptr) return Trouble::lost;   // no answer at all
    const std::string s = state;
    // The SQLSTATEs for a serialization failure and a deadlock. The server has aborted the
    // transaction, and the same statements may succeed on a new run.
    if (s == "40001" || s == "40P01") return Trouble::retry;
    // Class 08 holds the connection exceptions; the 57P codes are a shutdown by the administrator,
    // a crash shutdown and a server not yet accepting connections. Waiting and reconnecting can
    // cure these, so they count as lost even while the socket still looks open.
    if (s.compare(0, 2, "08") == 0 || s == "57P01" || s == "57P02" || s == "57P03") return Trouble::lost;
    return Trouble::refused;
}

// One transaction's statements: the first failure stops it and is kept.
struct Tx {
    explicit Tx(OrderStore& s) : store(s) {}
    OrderStore& store;
    Trouble trouble = Trouble::none;
    std::string error;
    std::string sqlstate;

    // The statement with its parameters (text, none NULL); nullptr on failure.
    Result exec(const char* sql, const std::vector<std::string>& params = {})
    {
        // After a failure the later statements are not sent and yield nullptr too, so the first
        // error stays the one reported. It also means that a ROLLBACK after a failure needs a Tx
        // of its own.
        if (trouble != Trouble::none) return nullptr;
        std::vector<const char*> values;
        values.reserve(params.size());
        // The pointers refer to the strings in `params`, which outlive the call below. Values
        // travel as NUL-terminated text, so a string with a NUL inside would be cut there.
        for (const std::string& p : params) values.push_back(p.c_str());
        // With no parameter types given, the server infers them from the statement; where it could
        // not, or would infer another type, the SQL carries a cast such as $2::integer. The final
        // 0 asks for results as text, which is why callers parse numbers and compare booleans with
        // "t".
        Result r(PQexecParams(store.conn.get(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        // COMMAND_OK is the answer to a statement that returns no rows, TUPLES_OK to a SELECT or a
        // RETURNING clause, even with zero rows. Finding nothing is therefore a success here, and
        // callers must look at the row count.
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
        trouble = trouble_of(store.conn.get(), r.get());
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        sqlstate = state != nullptr ? state : "";
        const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // The primary message leaves out the server's detail and hint lines. Without one, as when
        // the connection broke, the connection's own message is used.
        error = scrubbed(store, primary != nullptr ? primary : PQerrorMessage(store.conn.get()));
        return nullptr;
    }
};

// An SQL NULL comes back as an empty string, so a caller that must tell the two apart has to ask
// PQgetisnull.
std::string value(const Result& r, int row, int column) { return PQgetvalue(r.get(), row, column); }

// Makes sure a connection stands; false when none could be made.
bool reconnect(OrderStore& store, std::string& why)
{
    // PQstatus reports what libpq last knew and sends nothing. A connection that has dropped
    // unnoticed passes here, fails at the next statement and is then reset on the following try.
    if (store.conn && PQstatus(store.conn.get()) == CONNECTION_OK) return true;
    if (store.conn) {
        // PQreset connects again with the parameters of the first connection, so connect need not
        // run again and the open order stays as it is.
        PQreset(store.conn.get());
        if (PQstatus(store.conn.get()) == CONNECTION_OK) return true;
        why = store_name(store) + ": " + scrubbed(store, PQerrorMessage(store.conn.get()));
        return false;
    }
    why = "not connected to an order store";
    return false;
}

void wait_before_try(const OrderStore& store, int tried)
{
    // The delay doubles with each further try until it has reached 5000 ms. A retry_delay_ms of
    // 500 gives 500, 1000, 2000, 4000 and 8000, then stays at 8000: the limit is tested before the
    // doubling, so the last step may overshoot it.
    int ms = store.retry_delay_ms;
    for (int i = 1; i < tried && ms < 5000; ++i) ms *= 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Callers depend on the difference between refused and lost: record_outcome keeps an outcome in
// the local journal for lost alone, and flush_pending puts a line back for lost alone.
enum class TxEnd : uint8_t {
    done,      // committed
    refused,   // the body or the server said no: `why`
    lost,      // the server could not be reached, try after try: `why`
};

// Runs `body` in a transaction, again on a lost connection (after
// reconnecting), a serialization failure or a deadlock, store.tries times
// at most. The body returns false to refuse (with `why`, the transaction
// rolled back) or when a statement failed (the Tx keeps why). A body that
// may run again after a commit whose answer was lost must find out itself
// that its work is done (claims carry a token, outcomes check the row).
TxEnd in_transaction(OrderStore& store, const std::function<bool(Tx&, std::string&)>& body, std::string& why)
{
    // Remembers how the latest try ended, for the verdict after the loop. It starts as lost, so a
    // loop that makes no try at all ends as lost too.
    Trouble last = Trouble::lost;
    for (int tried = 0; tried < store.tries; ++tried) {
        if (tried > 0) wait_before_try(store, tried);
        if (!reconnect(store, why)) {
            last = Trouble::lost;
            continue;
        }
        Tx tx(store);
        tx.exec("BEGIN ISOLATION LEVEL READ COMMITTED");
        // Fresh for each try, so words left by an earlier run of the body cannot show up as the
        // reason of this one.
        std::string refusal;
        const bool ok = tx.trouble == Trouble::none && body(tx, refusal);
        // If the connection breaks here, the commit may or may not have taken place. The body then
        // runs again, which is why claim_next looks for its token and put_outcome for an outcome
        // already stored.
        if (ok) tx.exec("COMMIT");
        if (ok && tx.trouble == Trouble::none) return TxEnd::done;
        if (tx.trouble == Trouble::none) {
            // The body's own refusal.
            tx.exec("ROLLBACK");
            why = refusal;
            return TxEnd::refused;
        }
        last = tx.trouble;
        why = store_name(store) + ": " + tx.error;
        // A statement the server turned down would fail the same way again, so no further try is
        // made. The ROLLBACK goes through a new Tx because the failed one sends nothing more, and
        // it leaves the connection ready for the next BEGIN.
        if (tx.trouble == Trouble::refused) {
            Tx end(store);
            end.exec("ROLLBACK");
            return TxEnd::refused;
        }
        // The aborted transaction has to be closed before the next try can begin one on the same
        // connection. After a loss nothing is sent: the server drops an open transaction when its
        // connection ends.
        if (tx.trouble == Trouble::retry) {
            Tx end(store);
            end.exec("ROLLBACK");
        }
    }
    // Conflicts to the last try count as refused, since the server did answer; `why` holds the
    // error of the latest try.
    return last == Trouble::retry ? TxEnd::refused : TxEnd::lost;
}

// --- Schema -----------------------------------------------------------------

const char* const SCHEMA_DDL[] = {
    "CREATE TABLE tvx_schema (version integer NOT NULL)",
    "CREATE TABLE tvx_order ("
    " name text PRIMARY KEY CHECK (name ~ '^[A-Za-z0-9._-]{1,64}$'),"
    " config bytea NOT NULL CHECK (octet_length(config) = 370),"
    " size integer NOT NULL CHECK (size BETWEEN 1 AND 1000000),"
    " rule text NOT NULL CHECK (rule IN ('reuse', 'discard')),"
    " created timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE tvx_number ("
    " order_name text NOT NULL REFERENCES tvx_order (name),"
    " sequence integer NOT NULL,"
    " state text NOT NULL DEFAULT 'free' CHECK (state IN ('free', 'claimed', 'verified', 'spent')),"
    " PRIMARY KEY (order_name, sequence))",
    "CREATE TABLE tvx_attempt ("
    " id bigserial PRIMARY KEY,"
    " order_name text NOT NULL,"
    " sequence integer NOT NULL,"
    " token text NOT NULL UNIQUE,"
    " station text NOT NULL,"
    " cable text NOT NULL,"
    " run text NOT NULL,"
    " claimed timestamptz NOT NULL DEFAULT now(),"
    " outcome text CHECK (outcome IN ('verified', 'failed', 'interrupted')),"
    " reason text NOT NULL DEFAULT '',"
    " addresses text NOT NULL DEFAULT '',"
    " recorded timestamptz,"
    " verdict text CHECK (verdict IN ('again', 'next')),"
    " FOREIGN KEY (order_name, sequence) REFERENCES tvx_number (order_name, sequence))",
    "CREATE INDEX tvx_attempt_unsettled ON tvx_attempt (order_name) WHERE outcome IS NULL",
    "INSERT INTO tvx_schema (version) VALUES (1)",
};

// Any one key of the program's own: creators of the tables wait for each other.
constexpr const char* SCHEMA_LOCK = "SELECT pg_advisory_xact_lock(7412250001)";

// Foreign covers two cases: tables that must be left alone, with `why` set, and a failed
// statement, with `why` untouched. In the second case in_transaction takes its words from the Tx.
enum class SchemaState : uint8_t { ours, absent, foreign };

// Whether the database holds our tables, none, or tables this program
// cannot take (`why`); a failed statement leaves the Tx's trouble set.
SchemaState schema_state(Tx& tx, std::string& why)
{
    // to_regclass yields NULL for a missing table where a plain SELECT from it would raise an
    // error, and an error would abort the transaction that create_order still needs for making the
    // tables.
    const Result found = tx.exec(
        "SELECT to_regclass('tvx_schema') IS NOT NULL, to_regclass('tvx_order') IS NOT NULL,"
        " to_regclass('tvx_number') IS NOT NULL, to_regclass('tvx_attempt') IS NOT NULL");
    if (!found) return SchemaState::foreign;
    const bool versioned = value(found, 0, 0) == "t";
    if (!versioned) {
        static constexpr const char* TABLES[4] = {"tvx_schema", "tvx_order", "tvx_number", "tvx_attempt"};
        // Column 0 was tvx_schema itself, known to be absent here. One of the other three is
        // enough to refuse, since creating the tables would collide with it.
        for (int column = 1; column < 4; ++column) {
            if (value(found, 0, column) != "t") continue;
            why = store_name(tx.store) + " has a table " + TABLES[column] +
                  " but no tvx_schema: not tables this program made, so it leaves them alone";
            return SchemaState::foreign;
        }
        return SchemaState::absent;
    }
    const Result versions = tx.exec("SELECT version FROM tvx_schema");
    if (!versions) return SchemaState::foreign;
    // Exactly one row is required: an empty version table or one with two rows is refused like a
    // wrong number. The comparison is made on text, as the result comes in text form.
    if (PQntuples(versions.get()) != 1 || value(versions, 0, 0) != std::to_string(ORDER_SCHEMA_VERSION)) {
        std::string said;
        for (int i = 0; i < PQntuples(versions.get()); ++i) said += (i > 0 ? ", " : "") + value(versions, i, 0);
        why = store_name(tx.store) + " holds order tables of schema version " + (said.empty() ? "(none)" : said) +
              "; this program reads version " + std::to_string(ORDER_SCHEMA_VERSION) +
              " only (a newer program made them, or they are not this program's)";
        return SchemaState::foreign;
    }
    return SchemaState::ours;
}

// Writes PostgreSQL's hex input form for bytea: a backslash, an x and two digits a byte, the high
// half first. The byte 0xA5 becomes a5, and 370 bytes give 742 characters with the prefix.
std::string hex_of(const ConfigBytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\\x";
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Reads what encode(config, 'hex') returns: lower-case digits without the \x that hex_of writes,
// so the two functions are not exact inverses. On a bad digit `out` is left partly filled.
bool bytes_of_hex(const std::string& hex, ConfigBytes& out)
{
    // Two digits a byte: 740 characters for the 370 bytes. This check also keeps the indexing
    // below within the string.
    if (hex.size() != 2 * out.size()) return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string addresses_text(const char addresses[4][8])
{
    std::string out;
    // At most 7 characters are read from each address, so a missing NUL does no harm, and an
    // address left empty gives an empty item between the spaces.
    for (int k = 0; k < 4; ++k) out += (k > 0 ? " " : "") + std::string(addresses[k], strnlen(addresses[k], 7));
    return out;
}

std::string no_order(const OrderStore& store) { return store_name(store) + ": no order is open"; }

// The new state of a number whose attempt ended so.
const char* number_state_after(ClaimOutcome outcome, ReuseRule rule)
{
    // A verified number is used up whatever the rule. The rule matters for failed and interrupted
    // alike: reuse makes the number free for the next claim, discard makes it spent.
    if (outcome == ClaimOutcome::verified) return "verified";
    return rule == ReuseRule::reuse ? "free" : "spent";
}

// The outcome onto the attempt and its number, in the transaction `tx`; a
// second call for the same outcome (a commit whose answer was lost) finds it
// done and agrees.
bool put_outcome(Tx& tx, const OrderStore& store, int64_t id, uint32_t sequence, ClaimOutcome outcome,
                 const std::string& reason, const std::string& addresses, std::string& why)
{
    const std::string name = outcome_name(outcome);
    // The condition outcome IS NULL lets the first outcome win: a later one matches no row and
    // changes nothing. RETURNING makes the match visible as a row count.
    const Result updated = tx.exec(
        "UPDATE tvx_attempt SET outcome = $2, reason = $3, addresses = $4, recorded = now()"
        " WHERE id = $1 AND order_name = $5 AND sequence = $6 AND outcome IS NULL RETURNING id",
        {std::to_string(id), name, reason, addresses, store.order.name, std::to_string(sequence)});
    if (!updated) return false;
    if (PQntuples(updated.get()) == 0) {
        const Result had = tx.exec("SELECT outcome, verdict FROM tvx_attempt WHERE id = $1 AND order_name = $2",
                                   {std::to_string(id), store.order.name});
        if (!had) return false;
        // The same outcome without a verdict is this call's own earlier work, so it counts as
        // done. A verdict means an operator settled the claim meanwhile, and that is refused even
        // when the outcome word is the same.
        if (PQntuples(had.get()) == 1 && value(had, 0, 0) == name && PQgetisnull(had.get(), 0, 1)) return true;
        why = store_name(store) + ": claim " + std::to_string(id) + " of order " + store.order.name +
              (PQntuples(had.get()) == 0 ? " does not exist"
                                         : " already has its outcome (" + value(had, 0, 0) +
                                               (PQgetisnull(had.get(), 0, 1) ? "" : ", settled " + value(had, 0, 1)) +
                                               ")");
        return false;
    }
    // The number moves on from 'claimed' alone. A number in another state matches no row, and exec
    // still reports success. Attempt and number change in one transaction, so no reader sees one
    // without the other.
    return static_cast<bool>(tx.exec(
        "UPDATE tvx_number SET state = $3 WHERE order_name = $1 AND sequence = $2 AND state = 'claimed'",
        {store.order.name, std::to_string(sequence), number_state_after(outcome, store.order.rule)}));
}

// --- The local journal ------------------------------------------------------

// One pending outcome a line: the claim, the sequence, the outcome, the
// addresses and the reason, tab-separated (the reason's tabs and line ends
// made spaces).
struct PendingLine {
    int64_t id = 0;
    uint32_t sequence = 0;
    ClaimOutcome outcome = ClaimOutcome::failed;
    std::string addresses, reason;
};

// Tabs separate the journal's fields and a newline ends its line, so either one inside a reason
// would break the line apart when it is read back.
std::string one_field(std::string s)
{
    for (char& c : s) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return s;
}

std::string pending_text(const PendingLine& p)
{
    // Six fields, the first a fixed word; parse_pending insists on that word and that count, so
    // the two have to change together. The newline at the end marks the line as completely
    // written.
    return "outcome\t" + std::to_string(p.id) + "\t" + std::to_string(p.sequence) + "\t" + outcome_name(p.outcome) +
           "\t" + one_field(p.addresses) + "\t" + one_field(p.reason) + "\n";
}

bool parse_pending(const std::string& line, PendingLine& p)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at each tab and keeps empty fields. A verified outcome has an empty reason, so its
    // line ends in a tab, and the empty last field still makes six.
    for (size_t tab = line.find('\t'); ; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 6 || fields[0] != "outcome") return false;
    char* end = nullptr;
    p.id = std::strtoll(fields[1].c_str(), &end, 10);
    // An empty field passes the test for trailing characters, as strtoll stops at its end at once,
    // but it yields 0 and is refused because ids must be positive.
    if (*end != '\0' || p.id <= 0) return false;
    const unsigned long seq = std::strtoul(fields[2].c_str(), &end, 10);
    // The range is checked on the wide type, before the cast to 32 bits could cut a large number
    // down to a valid-looking one.
    if (*end != '\0' || seq == 0 || seq > ORDER_SIZE_MAX) return false;
    p.sequence = static_cast<uint32_t>(seq);
    if (fields[3] == "verified") {
        p.outcome = ClaimOutcome::verified;
    } else if (fields[3] == "failed") {
        p.outcome = ClaimOutcome::failed;
    } else if (fields[3] == "interrupted") {
        p.outcome = ClaimOutcome::interrupted;
    } else {
        return false;
    }
    p.addresses = fields[4];
    p.reason = fields[5];
    return true;
}

// The journal's file, open and locked against other runs of this order on
// this machine; closed (and unlocked) with the object.
struct LockedFile {
    int fd = -1;
    explicit LockedFile(const std::string& name, int flags)
    {
        // O_CLOEXEC keeps the descriptor, and the lock that goes with it, out of programs this
        // process may start.
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
        // flock waits until another holder lets go. If locking fails the file is closed and fd is
        // -1 again, so fd >= 0 means both open and locked.
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~LockedFile()
    {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time and release the lock while the first
    // object still relied on it.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
};

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped. An
    // interruption by a signal is tried again; another error, or a write of nothing, ends it.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool keep_pending(const OrderStore& store, const PendingLine& p, std::string& why)
{
    const std::string name = pending_file_name(store);
    // O_APPEND puts the line after those already waiting, and O_CREAT makes the journal at the
    // first outcome that cannot be sent.
    LockedFile file(name, O_WRONLY | O_APPEND | O_CREAT);
    // The fsync comes before success is reported, since the caller tells its user that the outcome
    // is kept, and that should hold through a power failure too.
    if (file.fd < 0 || !write_all(file.fd, pending_text(p)) || ::fsync(file.fd) != 0) {
        why = name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// --- The store's calls ------------------------------------------------------

bool connect(OrderStore& store, const std::string& conninfo, std::string& why)
{
    // The old connection and its words go first, so a failed connect cannot leave the store
    // talking to the former server. The open order and claim_prefix are not touched.
    store.conn.reset();
    store.server.clear();
    store.password.clear();
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parse_error);
    if (options == nullptr) {
        // libpq's words would quote the string, password and all.
        if (parse_error != nullptr) PQfreemem(parse_error);
        why = "the order store's connection string is not one libpq takes (keyword=value pairs or a "
              "postgresql:// URI)";
        return false;
    }
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        // Taken from the parsed options, so key=value strings and URIs both work, and a URI's
        // percent escapes are already decoded. It has to be known before the first message passes
        // through scrubbed.
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) store.password = o->val;
    }
    PQconninfoFree(options);
    store.conninfo = conninfo;

    // Ours first, so that the string's own settings win.
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"10", "torvexa-prog", conninfo.c_str(), nullptr};
    // The 1 makes libpq expand the dbname value as a connection string. Later settings override
    // earlier ones, so a connect_timeout in the caller's string replaces the 10 seconds given
    // before it.
    store.conn.reset(PQconnectdbParams(keywords, values, 1));
    // libpq returns null when it cannot allocate the connection object. Other failures give an
    // object with a bad status, which is asked for its message further down.
    if (!store.conn) {
        why = "the order store: out of memory";
        return false;
    }
    const char* host = PQhost(store.conn.get());
    const char* db = PQdb(store.conn.get());
    // Set before the status check, so that the message for a failed connection can already name
    // the server. A missing or empty host is shown as localhost.
    store.server = scrubbed(store, (std::string(host != nullptr && host[0] != '\0' ? host : "localhost") + "/" +
                                    (db != nullptr ? db : "")).c_str());
    if (PQstatus(store.conn.get()) != CONNECTION_OK) {
        why = store_name(store) + ": " + scrubbed(store, PQerrorMessage(store.conn.get()));
        store.conn.reset();
        return false;
    }
    // A second connect on the same store keeps its prefix. The counter claims_made runs on as
    // well, so the tokens of one store do not repeat after reconnecting.
    if (store.claim_prefix.empty()) {
        char host_name[256] = "";
        // One byte less than the buffer, which starts out zeroed, so a name cut off at the limit
        // is still terminated.
        gethostname(host_name, sizeof host_name - 1);
        // Two stores of one process, or two processes of one pid in one
        // second, must not share tokens: a random part makes them apart.
        uint64_t salt = 0;
        // If the system gives no random bytes, or too few, the steady clock's count stands in for
        // them.
        if (getrandom(&salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) {
            salt = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        store.claim_prefix = std::string(host_name) + ":" + std::to_string(getpid()) + ":" +
                             std::to_string(static_cast<long long>(std::time(nullptr))) + ":" + std::to_string(salt);
    }
    return true;
}

bool create_order(OrderStore& store, const Order& order, std::string& why)
{
    // The whole order is walked before the server is asked for anything, so a configuration whose
    // addresses run out midway creates no rows.
    if (!check_order(order, why)) return false;
    if (!store.conn) {
        why = "not connected to an order store";
        return false;
    }
    const auto body = [&](Tx& tx, std::string& refusal) {
        // The lock comes before schema_state looks: otherwise two first creators could both find
        // no tables and both try to make them. It belongs to the transaction and ends with its
        // commit or rollback.
        if (!tx.exec(SCHEMA_LOCK)) return false;
        switch (schema_state(tx, refusal)) {
        case SchemaState::ours: break;
        case SchemaState::foreign: return false;
        case SchemaState::absent:
            // PostgreSQL can roll back table creation, and these statements share the transaction
            // with the order's own rows. A failure at one of them leaves no partial schema behind.
            for (const char* ddl : SCHEMA_DDL) {
                if (!tx.exec(ddl)) return false;
            }
            break;
        }
        // Looked up first for a readable refusal; the table's primary key would turn a duplicate
        // down as well, but in the server's words.
        const Result exists = tx.exec("SELECT 1 FROM tvx_order WHERE name = $1", {order.name});
        if (!exists) return false;
        if (PQntuples(exists.get()) != 0) {
            refusal = store_name(store) + ": order " + order.name + " exists";
            return false;
        }
        // The order's row has to come first because tvx_number refers to it. The second statement
        // makes one row a number, 1 to size, and the state column's default makes them free.
        return tx.exec("INSERT INTO tvx_order (name, config, size, rule) VALUES ($1, $2::bytea, $3, $4)",
                       {order.name, hex_of(order.config), std::to_string(order.size), reuse_rule_name(order.rule)}) &&
               tx.exec("INSERT INTO tvx_number (order_name, sequence) SELECT $1, generate_series(1, $2::integer)",
                       {order.name, std::to_string(order.size)});
    };
    return in_transaction(store, body, why) == TxEnd::done;
}

bool open_order(OrderStore& store, const std::string& name, std::string& why)
{
    if (!valid_order_name(name, why)) return false;
    if (!store.conn) {
        why = "not connected to an order store";
        return false;
    }
    // Filled inside the transaction and copied to the store after it has ended well, so a failed
    // open leaves the order opened before in place.
    Order order;
    const auto body = [&](Tx& tx, std::string& refusal) {
        switch (schema_state(tx, refusal)) {
        case SchemaState::ours: break;
        case SchemaState::foreign: return false;
        case SchemaState::absent:
            refusal = store_name(store) + " holds no orders (--create-order makes the first)";
            return false;
        }
        const Result found =
            tx.exec("SELECT encode(config, 'hex'), size, rule FROM tvx_order WHERE name = $1", {name});
        if (!found) return false;
        if (PQntuples(found.get()) != 1) {
            refusal = store_name(store) + ": no order " + name;
            return false;
        }
        order.name = name;
        order.size = static_cast<uint32_t>(std::strtoul(PQgetvalue(found.get(), 0, 1), nullptr, 10));
        // An unreadable configuration or an unknown rule refuses the order as a whole, since the
        // addresses of its numbers come from one and the fate of failed numbers from the other.
        if (!bytes_of_hex(value(found, 0, 0), order.config) || !parse_reuse_rule(PQgetvalue(found.get(), 0, 2), order.rule)) {
            refusal = store_name(store) + ": order " + name + " is damaged (its configuration or rule)";
            return false;
        }
        return true;
    };
    if (in_transaction(store, body, why) != TxEnd::done) return false;
    store.order = order;
    // The decoded record is kept as `base`, from which claim_next works out the addresses of its
    // sequences, so the configuration is decoded once per open.
    store.base = Record{};
    decode_config(order.config, store.base);
    return true;
}

ClaimResult claim_next(OrderStore& store, const std::string& station, const std::string& cable,
                       const std::string& run, OrderClaim& claim, std::string& why)
{
    if (store.order.name.empty()) {
        why = no_order(store);
        return ClaimResult::failed;
    }
    // An outcome still in the local journal means that the server shows a finished claim as open.
    // flush_pending has to send it before this store claims again.
    if (has_pending(store)) {
        why = pending_file_name(store) + " holds outcomes the order store does not have yet; no number is "
              "claimed before they are sent";
        return ClaimResult::pending;
    }
    // The same token on every try: a claim whose commit went through but
    // whose answer was lost is found again, not made twice.
    const std::string token = store.claim_prefix + ":" + std::to_string(++store.claims_made);
    bool empty = false;
    OrderClaim got;
    const auto body = [&](Tx& tx, std::string& refusal) {
        // Reset because the body may run more than once: a try that found no free number may lose
        // its connection, and the next one may get a number.
        empty = false;
        const Result earlier = tx.exec("SELECT id, sequence FROM tvx_attempt WHERE token = $1 AND order_name = $2",
                                       {token, store.order.name});
        if (!earlier) return false;
        // An earlier try did commit, so its attempt row is adopted and no second number is taken.
        // The addresses are not read here; they are worked out after the transaction.
        if (PQntuples(earlier.get()) == 1) {
            got.id = std::strtoll(PQgetvalue(earlier.get(), 0, 0), nullptr, 10);
            got.sequence = static_cast<uint32_t>(std::strtoul(PQgetvalue(earlier.get(), 0, 1), nullptr, 10));
            return true;
        }
        // The row lock lasts until commit or rollback. SKIP LOCKED makes a second station pass
        // over the row at once: with 5 and 6 free and 5 being claimed, it gets 6 without waiting.
        const Result free_one = tx.exec(
            "SELECT sequence FROM tvx_number WHERE order_name = $1 AND state = 'free'"
            " ORDER BY sequence LIMIT 1 FOR UPDATE SKIP LOCKED",
            {store.order.name});
        if (!free_one) return false;
        if (PQntuples(free_one.get()) == 0) {
            // A free number locked by another station's claim is not ours to
            // take, but one it lets go of (a rollback) would be: ask again.
            const Result any = tx.exec(
                "SELECT EXISTS (SELECT 1 FROM tvx_number WHERE order_name = $1 AND state = 'free')",
                {store.order.name});
            if (!any) return false;
            if (value(any, 0, 0) == "t") {
                // Set by hand, as no statement failed. It makes in_transaction roll back, wait and
                // run the body again; if this lasts through the final try, the result is failed
                // and not empty.
                tx.trouble = Trouble::retry;
                tx.error = "every free number is being claimed by another station";
                return false;
            }
            // Tells an order with nothing left to give apart from other refusals: both end as
            // refused, and this flag turns the one into ClaimResult::empty.
            empty = true;
            refusal = "order " + store.order.name + " has no free number";
            return false;
        }
        got.sequence = static_cast<uint32_t>(std::strtoul(PQgetvalue(free_one.get(), 0, 0), nullptr, 10));
        std::string not_given;
        // Checked before the first write, so a number without usable addresses is not marked
        // claimed and no attempt is stored for it.
        if (!addresses_of_sequence(store.base, got.sequence, got.addresses, not_given)) {
            refusal = "order " + store.order.name + ": " + not_given;
            return false;
        }
        if (!tx.exec("UPDATE tvx_number SET state = 'claimed' WHERE order_name = $1 AND sequence = $2",
                     {store.order.name, std::to_string(got.sequence)})) {
            return false;
        }
        // The attempt goes in with the same commit as the number's new state, so a claimed number
        // has an attempt to be settled by. The token is what a repeated try looks for.
        const Result inserted = tx.exec(
            "INSERT INTO tvx_attempt (order_name, sequence, token, station, cable, run)"
            " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
            {store.order.name, std::to_string(got.sequence), token, station, cable, run});
        if (!inserted) return false;
        got.id = std::strtoll(PQgetvalue(inserted.get(), 0, 0), nullptr, 10);
        return true;
    };
    switch (in_transaction(store, body, why)) {
    case TxEnd::done: break;
    case TxEnd::refused: return empty ? ClaimResult::empty : ClaimResult::failed;
    case TxEnd::lost: return ClaimResult::failed;
    }
    std::string not_given;
    // Needed for a claim found again by its token, whose addresses the body did not fill in. For a
    // fresh claim it gives the same result once more.
    if (!addresses_of_sequence(store.base, got.sequence, got.addresses, not_given)) {
        why = "order " + store.order.name + ": " + not_given;
        return ClaimResult::failed;
    }
    // The caller's claim is written on success alone; on the other returns it keeps its old
    // contents.
    claim = got;
    return ClaimResult::claimed;
}

RecordResult record_outcome(OrderStore& store, const OrderClaim& claim, ClaimOutcome outcome,
                            const std::string& reason, std::string& why)
{
    if (store.order.name.empty()) {
        why = no_order(store);
        return RecordResult::failed;
    }
    const std::string addresses = addresses_text(claim.addresses);
    // A verified pager has no reason to store, so one passed in is dropped. Other reasons are
    // flattened to one line already here, so the server gets the same text whether directly or by
    // way of the journal.
    const std::string said = outcome == ClaimOutcome::verified ? std::string() : one_field(reason);
    const auto body = [&](Tx& tx, std::string& refusal) {
        return put_outcome(tx, store, claim.id, claim.sequence, outcome, said, addresses, refusal);
    };
    // Refused means the server answered, so nothing goes into the journal; a lost server leads on
    // to the local copy below. The commit may still have gone through by then, and put_outcome
    // recognises that when the line is sent later.
    switch (in_transaction(store, body, why)) {
    case TxEnd::done: return RecordResult::recorded;
    case TxEnd::refused: return RecordResult::failed;
    case TxEnd::lost: break;
    }
    // Saved because keep_pending overwrites `why` when it fails, and the message should name both
    // troubles.
    const std::string lost = why;
    PendingLine p{claim.id, claim.sequence, outcome, addresses, said};
    if (!keep_pending(store, p, why)) {
        why = lost + "; and the outcome could not be kept locally: " + why;
        return RecordResult::failed;
    }
    why = lost + "; the outcome of sequence " + std::to_string(claim.sequence) + " is kept in " +
          pending_file_name(store) + " until the server has it";
    return RecordResult::pending;
}

bool flush_pending(OrderStore& store, std::string& why)
{
    if (store.order.name.empty()) {
        why = no_order(store);
        return false;
    }
    const std::string name = pending_file_name(store);
    // Opened without O_CREAT, so a missing journal shows as ENOENT and means there is nothing to
    // send. The lock is held from reading to rewriting, so a line that another run wants to append
    // waits and cannot fall between the two.
    LockedFile file(name, O_RDWR);
    if (file.fd < 0) {
        if (errno == ENOENT) return true;
        why = name + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    // Zero is the end of the file. A signal during the read is no error, and the loop simply asks
    // again.
    for (ssize_t n; (n = ::read(file.fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = name + ": " + std::strerror(errno);
            return false;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    std::string left;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A line cut short by a crash while it was written was never complete: nothing to send.
        if (end == std::string::npos) break;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        PendingLine p;
        if (!parse_pending(line, p)) continue;
        // Once one line could not be sent, those after it are kept without trying. An outage then
        // costs one round of waiting and not one a line, and the lines keep their order.
        if (!left.empty()) {
            left += line + "\n";
            continue;
        }
        const auto body = [&](Tx& tx, std::string& refusal) {
            return put_outcome(tx, store, p.id, p.sequence, p.outcome, p.reason, p.addresses, refusal);
        };
        const TxEnd end_of = in_transaction(store, body, why);
        // One the server refuses (settled by an operator meanwhile) stays there to be looked at, not sent again.
        if (end_of == TxEnd::lost) left += line + "\n";
    }
    // Emptied, not removed: a run waiting for the lock holds this very file.
    if (::ftruncate(file.fd, 0) != 0 || ::lseek(file.fd, 0, SEEK_SET) != 0 || !write_all(file.fd, left) ||
        ::fsync(file.fd) != 0) {
        // Reached when emptying, rewinding, writing or syncing fails. The rewind is needed because
        // reading has moved the position to the end, and writing from there would leave a gap of
        // zero bytes at the front.
        why = name + ": " + std::strerror(errno);
        return false;
    }
    if (!left.empty()) {
        // `why` already holds the words of the lost transaction, since a line is first put into
        // `left` right after one.
        why += "; " + name + " keeps the outcomes not sent";
        return false;
    }
    return true;
}

namespace {

// The column order is what read_attempts indexes by number, 0 to 9. NULL outcomes and verdicts
// become empty strings, and times are given in UTC whatever the session's time zone. Callers
// append further conditions and the ordering after the WHERE clause.
constexpr const char* ATTEMPT_COLUMNS =
    "SELECT id, sequence, station, cable, run,"
    " to_char(claimed AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " coalesce(outcome, ''), reason, addresses, coalesce(verdict, '') FROM tvx_attempt WHERE order_name = $1";

bool read_attempts(OrderStore& store, const std::string& sql, std::vector<OrderAttempt>& out, std::string& why)
{
    if (store.order.name.empty()) {
        why = no_order(store);
        return false;
    }
    std::vector<OrderAttempt> rows;
    const auto body = [&](Tx& tx, std::string&) {
        // A repeated try starts from an empty list; otherwise rows read before a lost connection
        // would appear twice.
        rows.clear();
        const Result r = tx.exec(sql.c_str(), {store.order.name});
        if (!r) return false;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            OrderAttempt a;
            a.id = std::strtoll(PQgetvalue(r.get(), i, 0), nullptr, 10);
            a.sequence = static_cast<uint32_t>(std::strtoul(PQgetvalue(r.get(), i, 1), nullptr, 10));
            a.station = value(r, i, 2);
            a.cable = value(r, i, 3);
            a.run = value(r, i, 4);
            a.claimed = value(r, i, 5);
            a.outcome = value(r, i, 6);
            a.reason = value(r, i, 7);
            a.addresses = value(r, i, 8);
            a.verdict = value(r, i, 9);
            rows.push_back(std::move(a));
        }
        return true;
    };
    if (in_transaction(store, body, why) != TxEnd::done) return false;
    // The caller's list is replaced after the transaction has ended well, so a failure leaves it
    // unchanged.
    out = std::move(rows);
    return true;
}

}  // namespace

bool unsettled_claims(OrderStore& store, std::vector<OrderAttempt>& out, std::string& why)
{
    // Oldest claim first, with the id deciding between equal times.
    return read_attempts(store, std::string(ATTEMPT_COLUMNS) + " AND outcome IS NULL ORDER BY claimed, id", out, why);
}

bool attempts(OrderStore& store, std::vector<OrderAttempt>& out, std::string& why)
{
    // By sequence first, so the attempts at one number stand together in the order they were made.
    return read_attempts(store, std::string(ATTEMPT_COLUMNS) + " ORDER BY sequence, claimed, id", out, why);
}

bool settle_claim(OrderStore& store, int64_t claim_id, ClaimVerdict verdict, std::string& why)
{
    if (store.order.name.empty()) {
        why = no_order(store);
        return false;
    }
    const bool again = verdict == ClaimVerdict::again;
    const auto body = [&](Tx& tx, std::string& refusal) {
        // "Again" closes the attempt as interrupted with a reason, "next" closes it as verified
        // with none. The verdict column marks the outcome as the operator's, which is how
        // put_outcome tells it from one the station recorded.
        const Result settled = tx.exec(
            "UPDATE tvx_attempt SET outcome = $3, verdict = $4, reason = $5, recorded = now()"
            " WHERE id = $1 AND order_name = $2 AND outcome IS NULL RETURNING sequence",
            {std::to_string(claim_id), store.order.name, again ? "interrupted" : "verified", again ? "again" : "next",
             again ? "outcome unknown; the operator found the pager without its addresses (again)" : ""});
        if (!settled) return false;
        // No row means that the id is unknown, belongs to another order or already has an outcome;
        // the message covers the three together.
        if (PQntuples(settled.get()) != 1) {
            refusal = store_name(store) + ": order " + store.order.name + " has no unsettled claim " +
                      std::to_string(claim_id);
            return false;
        }
        // "again" is the operator's word that the number goes to a pager once more, whatever the rule.
        return static_cast<bool>(tx.exec(
            "UPDATE tvx_number SET state = $3 WHERE order_name = $1 AND sequence = $2::integer AND state = 'claimed'",
            {store.order.name, value(settled, 0, 0), again ? "free" : "verified"}));
    };
    return in_transaction(store, body, why) == TxEnd::done;
}

bool order_progress(OrderStore& store, OrderProgress& out, std::string& why)
{
    if (store.order.name.empty()) {
        why = no_order(store);
        return false;
    }
    OrderProgress got;
    const auto body = [&](Tx& tx, std::string&) {
        // Cleared at each try, because a state without numbers has no row in the grouped result:
        // its count stays 0 by this reset and not by an assignment.
        got = OrderProgress{};
        const Result numbers = tx.exec(
            "SELECT state, count(*) FROM tvx_number WHERE order_name = $1 GROUP BY state", {store.order.name});
        if (!numbers) return false;
        for (int i = 0; i < PQntuples(numbers.get()); ++i) {
            const std::string state = value(numbers, i, 0);
            const auto n = static_cast<uint32_t>(std::strtoul(PQgetvalue(numbers.get(), i, 1), nullptr, 10));
            if (state == "free") got.free = n;
            if (state == "claimed") got.claimed = n;
            if (state == "verified") got.verified = n;
            if (state == "spent") got.spent = n;
        }
        // Counts attempts, not numbers: a number that failed twice and was then verified adds 2
        // here and 1 to verified. Under READ COMMITTED each statement sees its own moment, so an
        // outcome recorded between the two queries can show in this count alone.
        const Result failed = tx.exec(
            "SELECT count(*) FROM tvx_attempt WHERE order_name = $1 AND outcome IN ('failed', 'interrupted')",
            {store.order.name});
        if (!failed) return false;
        got.failed = static_cast<uint32_t>(std::strtoul(PQgetvalue(failed.get(), 0, 0), nullptr, 10));
        return true;
    };
    if (in_transaction(store, body, why) != TxEnd::done) return false;
    out = got;
    return true;
}

#endif

}  // namespace tvx
