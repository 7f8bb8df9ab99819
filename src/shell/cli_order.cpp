// --create-order and --write --order. A number is claimed only once the
// pager is seated and powered, so a run that stops before it takes none;
// from the claim to the recorded outcome, a signal the program handles
// records the pager as interrupted, and only a run that dies unhandled
// leaves an unsettled claim behind.
#include "shell/cli_order.h"

#include <cstring>
#include <unistd.h>

#include "model/config_text.h"
#include "model/encoder.h"
#include "model/messages.h"
#include "model/numbering.h"
#include "model/record.h"
#include "cable/transfer.h"
#include "platform/record_file.h"
#include "platform/shutdown.h"
#include "production/pager_io.h"
#include "production/production_log.h"

#ifdef TVX_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace tvx {

OrderRunState order_run;

namespace {

constexpr const char* PROGRAM = "torvexa-prog";

// The local journal goes beside the production log, where the shop keeps
// its records, else into the working directory.
std::string pending_dir_of(const std::string& log_file)
{
    const size_t slash = log_file.rfind('/');
    if (log_file.empty() || slash == std::string::npos) return ".";
    return slash == 0 ? "/" : log_file.substr(0, slash);
}

Failure store_failure(const std::string& why) { return failure_of(EXIT_USAGE, why.c_str()); }

std::string addresses_said(const char addresses[4][8])
{
    std::string out;
    for (int k = 0; k < 4; ++k) out += (k > 0 ? " " : "") + std::string(addresses[k]);
    return out;
}

// What the operator does about a claim of this station that has no outcome.
std::string unsettled_words(const OrderAttempt& a)
{
    char addresses[4][8] = {};
    std::string why;
    const bool known = addresses_of_sequence(order_run.store.base, a.sequence, addresses, why);
    return "order " + order_run.store.order.name + ": sequence " + std::to_string(a.sequence) + " (claimed " +
           a.claimed + " by " + a.station + " on " + a.cable + ") has no outcome" +
           (known ? "; the pager should hold " + addresses_said(addresses) : std::string()) +
           ": read it, then --resume again (it does not hold them) or --resume next (it does)";
}

// Why a claim of this station has no outcome, for its log line.
std::string found_words(const OrderAttempt& a)
{
    return "a run was stopped while writing it (claimed " + a.claimed + " by " + a.run +
           ") before its outcome was on record: check it with --verify then run again with --resume again if it "
           "differs or --resume next if it is the same";
}

// A log line for a claim of this station left without an outcome: the
// claim's run, cable and station in place of this run's. Once found, a
// later run finds the line there (log_holds_write) and writes it no more.
void log_unsettled_claim(const OrderAttempt& a, const char* result, const char* reason)
{
    if (std::strcmp(result, "unknown") == 0 && log_holds_write(a.run.c_str(), a.sequence, "unknown")) return;
    char addresses[4][8] = {};
    std::string why;
    if (!addresses_of_sequence(order_run.store.base, a.sequence, addresses, why)) return;
    JournalPager pager;
    pager.cable = a.cable.c_str();
    pager.run = a.run.c_str();
    pager.host = a.station.c_str();
    pager.sequence = a.sequence;
    pager.addresses = addresses;
    // The write format and the addresses' activity are the order's.
    const Record kept = record;
    record = order_run.store.base;
    if (!log_journal_pager(result, reason, order_run.store.order.name.c_str(), pager)) {
        std::fprintf(stderr, "%s: %s: no line for sequence %u: %s\n", PROGRAM, log_name(),
                     static_cast<unsigned>(a.sequence), log_error());
    }
    record = kept;
}

// A signal the program handles ends it from inside the transfer: the claim
// is recorded as interrupted on the way out (or kept locally), not left open.
void record_interruption()
{
    if (!order_run.claim_open) return;
    order_run.claim_open = 0;
    order_run.store.tries = 1;
    const int signo = platform::pending_signal();
    const std::string reason = std::string("interrupted by signal ") + std::to_string(signo) + " during the write";
    std::string why;
    const RecordResult r = record_outcome(order_run.store, order_run.claim, ClaimOutcome::interrupted, reason, why);
    if (r != RecordResult::recorded) std::fprintf(stderr, "%s: %s\n", PROGRAM, why.c_str());
}

}  // namespace

bool conninfo_has_password(const std::string& conninfo)
{
#ifdef TVX_HAVE_LIBPQ
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) PQfreemem(error);
    if (options == nullptr) return conninfo.find("password") != std::string::npos || conninfo.find('@') != std::string::npos;
    bool has = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0') has = true;
    }
    PQconninfoFree(options);
    return has;
#else
    return conninfo.find("password") != std::string::npos;
#endif
}

Failure cli_create_order(const std::string& name, const char* config, const std::string& url, uint32_t size,
                         ReuseRule rule)
{
    if (!store_available()) return failure_of(EXIT_USAGE, STORE_MISSING);
    std::string why;
    if (!valid_order_name(name, why)) return failure_of(EXIT_USAGE, why.c_str());
    const Failure taken = take_and_encode(config, WriteChoices{}, ConfigHold::none, 1);
    if (taken.status != EXIT_DONE) return taken;
    Order order;
    order.name = name;
    order.size = size;
    order.rule = rule;
    // As F3 would save it: the order's configuration is the same whatever form CONFIG had.
    encode_config(record, order.config);
    if (!check_order(order, why)) return failure_of(EXIT_REFUSED, config, why.c_str());
    OrderStore store;
    if (!connect(store, url, why) || !create_order(store, order, why)) return store_failure(why);
    std::fprintf(stdout, "ok\n");
    flush_standard_output();
    return {};
}

Failure prepare_order_write(const char* config, const WriteChoices& choices, const OrderChoices& chosen)
{
    if (!store_available()) return failure_of(EXIT_USAGE, STORE_MISSING);
    // Loaded as --write loads it, but CONFIG numbers nothing: the order does.
    const Failure taken = take_and_encode(config, choices, ConfigHold::none, 1);
    if (taken.status != EXIT_DONE) return taken;
    if (!incrementing_format()) {
        return failure_of(EXIT_REFUSED, config, "the write format is not INCRE1 or INCRE2, so it is no order's configuration");
    }
    OrderRunState& run = order_run;
    run.station = platform::host_name();
    // The run as the production log names it, so that the store's attempts and the log's lines meet.
    if (log_run()[0] == '\0') start_log_run();
    run.run = log_run();
    run.store.pending_dir = pending_dir_of(chosen.log_file);
    std::string why;
    if (!connect(run.store, chosen.url, why) || !open_order(run.store, chosen.name, why)) return store_failure(why);

    // The pagers of an order all get its settings: CONFIG must be them.
    ConfigBytes mine{};
    encode_config(record, mine);
    char differences[1024] = "";
    if (config_differences(run.store.order.config, mine, differences, sizeof differences) > 0) {
        char* end = std::strchr(differences, '\n');
        if (end != nullptr) *end = '\0';
        const std::string reason = "not the configuration of order " + run.store.order.name + " (" + differences + ")";
        return failure_of(EXIT_REFUSED, config, reason.c_str());
    }
    if (!flush_pending(run.store, why)) return store_failure(why);

    std::vector<OrderAttempt> open;
    if (!unsettled_claims(run.store, open, why)) return store_failure(why);
    for (const OrderAttempt& a : open) {
        if (a.station != run.station || a.cable != cable_name()) continue;
        // On record in this station's log too, once: when found, and when settled.
        // A line the stopped run wrote itself about that pager is not repeated.
        bool logged_by_its_run = false;
        for (const char* result : {"ok", "fail", "interrupted"}) {
            logged_by_its_run = logged_by_its_run || log_holds_write(a.run.c_str(), a.sequence, result) != 0;
        }
        if (!logged_by_its_run) log_unsettled_claim(a, "unknown", found_words(a).c_str());
        if (choices.resume == ResumeChoice::none) return failure_of(EXIT_REFUSED, unsettled_words(a).c_str());
        const ClaimVerdict verdict = choices.resume == ResumeChoice::again ? ClaimVerdict::again : ClaimVerdict::next;
        if (!settle_claim(run.store, a.id, verdict, why)) return store_failure(why);
        if (!logged_by_its_run) {
            log_unsettled_claim(a, verdict == ClaimVerdict::again ? "fail" : "ok",
                                verdict == ClaimVerdict::again
                                    ? "unknown outcome settled by --resume again: the pager does not hold its "
                                      "addresses; its number is free again"
                                    : "unknown outcome settled by --resume next: the pager holds its addresses");
        }
    }
    if (!run.step_added) {
        platform::add_shutdown_step(record_interruption);
        run.step_added = 1;
    }
    return {};
}

Failure write_order_pager(const char* label, uint8_t* verified, uint8_t* ended)
{
    OrderRunState& run = order_run;
    *verified = 0;
    *ended = 0;
    std::string why;
    // An outcome kept locally when the server was away goes first: no number before it.
    if (has_pending(run.store) && !flush_pending(run.store, why)) return store_failure(why);
    OrderClaim claim;
    switch (claim_next(run.store, run.station, cable_name(), run.run, claim, why)) {
    case ClaimResult::claimed: break;
    case ClaimResult::empty: *ended = 1; return failure_of(EXIT_REFUSED, why.c_str());
    case ClaimResult::pending:
    case ClaimResult::failed: return store_failure(why);
    }
    run.claim = claim;
    run.claim_open = 1;
    for (int k = 0; k < 4; ++k) std::memcpy(record.address[k].pn, claim.addresses[k], sizeof record.address[k].pn);
    const uint8_t encoded = encode_for_write();
    if (encoded != ENC_OK) {
        // The order was checked whole when it was made: only a damaged one gets here.
        const Failure refused = refuse_addresses(run.store.order.name.c_str(), encoded, "");
        run.claim_open = 0;
        record_outcome(run.store, claim, ClaimOutcome::failed, refused.reason, why);
        return refused;
    }
    // A batch's line names the pager's place in the order.
    char order_label[48] = "";
    if (label[0] != '\0') {
        std::snprintf(order_label, sizeof order_label, "pager %u of %u: ", static_cast<unsigned>(claim.sequence),
                      static_cast<unsigned>(run.store.order.size));
    }
    // No CONFIG to number from: the order keeps the record, and the log's
    // line names the order and the pager's sequence in it.
    set_log_order(run.store.order.name.c_str());
    set_log_sequence(claim.sequence);
    const Failure written = write_one_pager(nullptr, order_label, verified);
    const std::string reason =
        *verified ? std::string() : (transfer_fail_reason()[0] != '\0' ? transfer_fail_reason() : "did not verify");
    run.claim_open = 0;
    const RecordResult recorded = record_outcome(
        run.store, claim, *verified ? ClaimOutcome::verified : ClaimOutcome::failed, reason, why);
    if (label[0] == '\0') {
        std::fprintf(stderr, "%s: order %s: sequence %u %s\n", PROGRAM, run.store.order.name.c_str(),
                     static_cast<unsigned>(claim.sequence), *verified ? "verified" : "failed");
    }
    switch (recorded) {
    case RecordResult::recorded: break;
    case RecordResult::pending: std::fprintf(stderr, "%s: %s\n", PROGRAM, why.c_str()); break;
    case RecordResult::failed:
        // The claim stays open: the next run on this cable asks what became of the pager.
        if (written.status != EXIT_DONE) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, why.c_str());
            return written;
        }
        return failure_of(EXIT_FILE, why.c_str());
    }
    return written;
}

Failure cli_order_write(const char* /*config*/)
{
    if (!check_power("write")) return no_power_failure();
    uint8_t verified = 0;
    uint8_t ended = 0;
    return write_order_pager("", &verified, &ended);
}

bool order_run_active() { return !order_run.store.order.name.empty(); }

size_t format_store_summary(char* out, size_t size, uint32_t run_ok)
{
    OrderRunState& run = order_run;
    OrderProgress progress;
    std::string why;
    int n = 0;
    if (order_progress(run.store, progress, why)) {
        n = std::snprintf(out, size, "order %s: %u of %u ok, %u failed; this run: %u ok", run.store.order.name.c_str(),
                          static_cast<unsigned>(progress.verified), static_cast<unsigned>(run.store.order.size),
                          static_cast<unsigned>(progress.failed), static_cast<unsigned>(run_ok));
    } else {
        n = std::snprintf(out, size, "order %s: this run: %u ok (the order's progress cannot be read: %s)",
                          run.store.order.name.c_str(), static_cast<unsigned>(run_ok), why.c_str());
    }
    if (n < 0 || size == 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

bool order_has_free_number(std::string& said)
{
    OrderProgress progress;
    std::string why;
    // Unreadable: the next claim says why.
    if (!order_progress(order_run.store, progress, why)) return true;
    const std::string& name = order_run.store.order.name;
    if (progress.claimed == 0) {
        said = "order " + name + " is complete: " + std::to_string(progress.verified) + " of " +
               std::to_string(order_run.store.order.size) + " verified" +
               (progress.spent != 0 ? ", " + std::to_string(progress.spent) + " numbers discarded" : std::string());
    } else {
        said = "order " + name + " has no free number: " + std::to_string(progress.claimed) +
               (progress.claimed == 1 ? " is" : " are") + " being written on other cables (or wait to be settled)";
    }
    return progress.free != 0;
}

}  // namespace tvx
