// Programs one pager, for every front end alike, so that the editor's F1,
// --write and --batch give a pager the same traffic, journal steps, log
// line and saved configuration.
#include "production/program_pager.h"

#include <cstdio>

#include "production/pager_io.h"
#include "production/production_log.h"

namespace tvx {

PagerOutcome program_pager(const OpenConfig* config, const PagerSteps& steps)
{
    PagerOutcome outcome;
    // On record before the pager is touched: a kill from here on leaves a
    // journal that says which pager's outcome to check.
    if (config != nullptr && !journal_before_transfer(*config)) {
        if (batch_refs.order_complete || batch_refs.numbering_ended) outcome.result = PagerResult::no_number;
        outcome.kept = 0;
        std::snprintf(outcome.record_reason, sizeof outcome.record_reason, "%s", batch_refs.reason);
        return outcome;
    }
    // The log's line names the order and the pager's place in it, whichever
    // way the write ends (an order in the store has named them already).
    if (config != nullptr) {
        set_log_order(config->name.c_str());
        set_log_sequence(batch_refs.handed != NO_SEQUENCE ? batch_refs.handed + 1 : 0);
    }
    if (steps.before_write != nullptr) steps.before_write();
    write_start();
    if (steps.before_verify != nullptr) steps.before_verify();
    outcome.pager = write_finish();
    if (steps.after_verify != nullptr) steps.after_verify();
    // A read after this write is no pager of the order.
    set_log_order(nullptr);
    set_log_sequence(0);
    const bool same = outcome.pager.status == EXIT_DONE;
    outcome.result = same ? PagerResult::verified : PagerResult::failed;
    // The next pager's number: the journal, then CONFIG (in the form it was loaded in).
    if (config != nullptr && !journal_after_transfer(*config, same ? 1 : 0)) {
        outcome.kept = 0;
        std::snprintf(outcome.record_reason, sizeof outcome.record_reason, "%s", batch_refs.reason);
    }
    return outcome;
}

void pager_outcome_seen(const OpenConfig* config)
{
    if (config != nullptr) journal_outcome_seen(*config);
}

}  // namespace tvx
