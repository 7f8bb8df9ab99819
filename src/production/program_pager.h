// Programs one pager: the one sequence of the editor's F1, --write and each
// pager of --batch. The record is checked and encoded before (the front end
// shows a refusal in its own way); here the pager's number goes on record,
// the pager is written and verified, the production log gets its line and,
// in a numbered batch, the outcome and the next addresses go to disk. The
// front end shows the outcome: the editor paints it, the command line prints it.
#pragma once

#include <cstdint>

#include "production/journal.h"
#include "production/failure.h"

namespace tvx {

enum class PagerResult : uint8_t {
    verified,      // written and read back the same
    failed,        // written, and it did not verify (or the transfer failed)
    not_started,   // the journal could not say "writing": nothing was written
    no_number,     // the order is complete, or its next number does not encode: nothing was written
};

// What became of one pager.
struct PagerOutcome {
    PagerResult result = PagerResult::not_started;
    Failure pager;                            // the pager's failure and why (failed)
    uint8_t kept = 1;                         // the journal (and CONFIG) hold this pager's outcome
    char record_reason[BATCH_REFS_TEXT_MAX] = {};   // why not kept, or why not started; "" otherwise
};

// What the front end does between the steps: each may be nullptr.
struct PagerSteps {
    void (*before_write)() = nullptr;    // the writes are about to start
    void (*before_verify)() = nullptr;   // the writes are done, the read-back starts
    void (*after_verify)() = nullptr;    // the transfer is over, its outcome not yet on record
};

// Writes and verifies the pager with the record as encoded. `config` is the
// opened configuration a numbered batch keeps its record beside (its journal
// and the save-back of the next addresses), or nullptr when nothing numbers:
// then the pager gets the number the journal hands out (the record holds it
// after), and its outcome is on disk before this returns. With no `config`
// the log's order and sequence stay as the caller set them (an order in the
// shared store), and are cleared after the transfer either way.
PagerOutcome program_pager(const OpenConfig* config, const PagerSteps& steps);
// Once the front end has shown a verified pager's result (printed its line,
// painted "ok!"): the journal lets go of it. Nothing when `config` is nullptr.
void pager_outcome_seen(const OpenConfig* config);

}  // namespace tvx
