// The shared order store: an order kept in PostgreSQL, so that several
// stations (each a batch on its own cable, on one machine or many) draw its
// sequence numbers without two pagers ever getting one. A number is claimed
// in one short transaction; the pager is written and verified outside any
// transaction; the outcome is recorded in another. A run that dies between
// the two leaves its claim unsettled, with its station, cable, run and time,
// until an operator says what became of the pager.
//
// When the server cannot be reached to record an outcome, the outcome goes
// to a small local journal (pending_file_name()) and is sent by
// flush_pending(); until then no further number is claimed.
//
// The connection string is libpq's (keywords or a postgresql:// URI), so
// PGSERVICE, ~/.pgpass and TLS settings work as with psql. It is never said
// anywhere: messages name the server by host and database only, and any
// password it carries is cut out of the server's and libpq's words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "production/order.h"

struct pg_conn;

namespace tvx {

// The version of the tables this program reads and writes (tvx_schema).
inline constexpr int ORDER_SCHEMA_VERSION = 1;

enum class ClaimOutcome : uint8_t { verified, failed, interrupted };

// The operator's word on an unsettled claim, as --resume gives it.
enum class ClaimVerdict : uint8_t {
    again,   // the pager does not hold the number's addresses: the number is free again
    next,    // it holds them: the number counts as verified
};

// One number claimed by this run.
struct OrderClaim {
    int64_t id = 0;           // the attempt's row
    uint32_t sequence = 0;
    char addresses[4][8] = {};   // the addresses of the sequence
};

// One attempt at a number, as the report and the settling of claims see it.
struct OrderAttempt {
    int64_t id = 0;
    uint32_t sequence = 0;
    std::string station, cable, run;
    std::string claimed;      // when, as the server says it (ISO 8601, UTC)
    std::string outcome;      // verified, failed, interrupted; "" while unknown
    std::string reason;       // why it failed; "" otherwise
    std::string addresses;    // the four addresses written, space separated; "" before an outcome
    std::string verdict;      // again or next when an operator settled it; else ""
};

struct PgConnClose {
    void operator()(pg_conn* conn) const;
};

// One station's link to the store and the order it numbers from.
struct OrderStore {
    std::unique_ptr<pg_conn, PgConnClose> conn;
    std::string conninfo;     // kept to connect again; never said
    std::string password;     // the one the connection string carries, to cut out of messages; "" when none
    std::string server;       // "host/dbname" for messages
    Order order;              // the order open; its name "" when none
    Record base;              // the order's configuration decoded: sequence 1
    std::string pending_dir = ".";   // where the local journal of outcomes goes
    std::string claim_prefix;        // this process's claims' tokens start so (host, process, time)
    uint32_t claims_made = 0;
    int tries = 5;            // statement tries across a lost connection, serialization failure or deadlock
    int retry_delay_ms = 200; // before the second try; doubled for each further one
};

// 1 when the program was built with libpq; else every call below refuses
// with STORE_MISSING.
bool store_available();
inline constexpr const char* STORE_MISSING =
    "built without PostgreSQL support (install libpq-dev and rebuild)";

// Connects with a libpq connection string; false with `why`.
bool connect(OrderStore& store, const std::string& conninfo, std::string& why);
// Creates the order (and the tables, where the database has none yet);
// refused when the order exists, check_order() refuses it, or the database
// holds tables of another schema version.
bool create_order(OrderStore& store, const Order& order, std::string& why);
// Opens the order named so, for claims and reports.
bool open_order(OrderStore& store, const std::string& name, std::string& why);

enum class ClaimResult : uint8_t {
    claimed,   // `claim` holds the number and its addresses
    empty,     // every number is verified, discarded or claimed by a run still to record it
    pending,   // an outcome is still in the local journal: flush_pending() first
    failed,    // the server refused or could not be reached (`why`)
};
// Claims the lowest free number of the open order (never claimed, or failed
// or interrupted under "reuse") for `station`, `cable` and `run`.
ClaimResult claim_next(OrderStore& store, const std::string& station, const std::string& cable,
                       const std::string& run, OrderClaim& claim, std::string& why);

enum class RecordResult : uint8_t {
    recorded,   // on the server
    pending,    // the server could not be reached: in the local journal (`why` says so)
    failed,     // neither (`why`)
};
// Records what became of the pager of `claim`: the addresses written (the
// claim's) and, unless verified, why.
RecordResult record_outcome(OrderStore& store, const OrderClaim& claim, ClaimOutcome outcome,
                            const std::string& reason, std::string& why);
// The local journal of the open order: its file's name.
std::string pending_file_name(const OrderStore& store);
// 1 when outcomes wait in the local journal.
bool has_pending(const OrderStore& store);
// Sends the outcomes of the local journal to the server and empties it;
// true when nothing is left pending.
bool flush_pending(OrderStore& store, std::string& why);

// The claims of the open order whose outcome never came, oldest first.
bool unsettled_claims(OrderStore& store, std::vector<OrderAttempt>& out, std::string& why);
// Settles an unsettled claim with the operator's verdict.
bool settle_claim(OrderStore& store, int64_t claim_id, ClaimVerdict verdict, std::string& why);
// Every attempt at the open order's numbers, by sequence, then time.
bool attempts(OrderStore& store, std::vector<OrderAttempt>& out, std::string& why);

// Where an order stands: its numbers by state, and the attempts that did
// not verify.
struct OrderProgress {
    uint32_t free = 0;          // never given, or given back (a failure under "reuse", --resume again)
    uint32_t claimed = 0;       // being written, or claimed by a run that left no outcome
    uint32_t verified = 0;
    uint32_t spent = 0;         // failed under "discard": never given again
    uint32_t failed = 0;        // attempts that failed or were cut short
};
// The open order's progress, in one read.
bool order_progress(OrderStore& store, OrderProgress& out, std::string& why);

const char* outcome_name(ClaimOutcome outcome);

}  // namespace tvx
