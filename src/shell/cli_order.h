// The command line's side of the shared order store: --create-order, and
// --write with --order, which draws the pager's number from the store
// instead of numbering from CONFIG and its journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "production/failure.h"
#include "production/order.h"
#include "production/order_store_pg.h"
#include "shell/cli.h"

namespace tvx {

// The order a --write draws from: the store, the claim of the pager being
// written and who this station is. A default-constructed value holds no
// connection and no claim, as at program start.
struct OrderRunState {
    OrderStore store;
    OrderClaim claim;
    uint8_t claim_open = 0;       // 1 from the claim until its outcome is recorded or kept locally
    uint8_t step_added = 0;       // 1 once the shutdown step that records an interruption is in place
    std::string station;          // this machine's name
    std::string run;              // this run, as the production log names it (host, process, start)
};
extern OrderRunState order_run;

// What the command line says of the order.
struct OrderChoices {
    std::string url;              // --order: a libpq connection string
    std::string name;             // --order-name
    std::string log_file;         // --log: the local journal of outcomes goes beside it
};

// True when a connection string carries a password (a command line is no
// place for one: any user can read it).
bool conninfo_has_password(const std::string& conninfo);

// --create-order NAME CONFIG: the order made from CONFIG (loaded as --write
// would load it) in the store at `url`, of `size` pagers and `rule`.
Failure cli_create_order(const std::string& name, const char* config, const std::string& url, uint32_t size,
                         ReuseRule rule);
// The part of --write --order before the cable: CONFIG loaded and checked as
// for --write, the order opened and CONFIG found to be its configuration,
// outcomes kept locally sent, and a claim of this station and cable left
// without an outcome settled by --resume (or refused without it).
Failure prepare_order_write(const char* config, const WriteChoices& choices, const OrderChoices& order);
// --write --order on the cable: the power checked, then write_order_pager().
Failure cli_order_write(const char* config);
// One pager of the order, once seated and powered: a number claimed, the
// pager written with its addresses and verified (`verified` 1), the outcome
// recorded. With a `label` (a batch: any text not "") the result line is
// "pager SEQUENCE of SIZE: ..."; without one the sequence is said on
// standard error. `ended` 1 when the order had no free number: nothing was
// written.
Failure write_order_pager(const char* label, uint8_t* verified, uint8_t* ended);
// 1 once prepare_order_write() has opened an order for this run.
bool order_run_active();
// "order JOB-17: 23 of 40 ok, 1 failed; this run: 5 ok", from the store; its length.
size_t format_store_summary(char* out, size_t size, uint32_t run_ok);
// Whether the order still has a number no run holds (true when that cannot
// be read); when not, `said` tells whether the order is complete or how many
// numbers other runs still hold.
bool order_has_free_number(std::string& said);

}  // namespace tvx
