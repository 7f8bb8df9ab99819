// The command line's side of the shared order store: --create-order, and
// --write with --order, which draws the pager's number from the store
// instead of numbering from CONFIG and its journal.
#pragma once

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
    std::string run;              // this run: host, process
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
// --write --order on the cable: the power checked, a number claimed, the
// pager written with its addresses and verified, the outcome recorded.
Failure cli_order_write(const char* config);

}  // namespace tvx
