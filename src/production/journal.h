// The journal of a batch numbered from one configuration file. A
// configuration file has no room for the numbering references, and a load
// takes them afresh from the addresses it finds, which walks each following
// address seven down per run and out of its block of eight. So the file
// beside it (CONFIG.refs) keeps them, together with the addresses CONFIG
// holds and the step the batch is at:
//   ready      CONFIG holds the next pager's addresses;
//   writing    the pager with CONFIG's addresses is being written;
//   verified   it verified, and CONFIG is about to hold the next addresses.
// The journal is replaced whole at each step, before the transfer and after
// it, and CONFIG only after "verified": wherever a run is killed, the next
// one finds the journal and CONFIG agreeing on what happened, completes an
// advance that was verified, and refuses to guess the outcome of a write
// that was cut short.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "model/numbering.h"
#include "production/config_file.h"

namespace tvx {

enum class JournalStep : uint8_t { ready, writing, verified };

// What the operator says of the pager whose write was cut short.
enum class ResumeChoice : uint8_t {
    none,    // not said: a run refuses to number on
    again,   // it does not hold its addresses (--verify says it differs): write them again
    next,    // it holds them (--verify says same): the batch goes on with the next
};

// One state of the journal.
struct BatchJournal {
    JournalStep step = JournalStep::ready;
    Numbering refs;                 // the frames and references (current_frame is not kept)
    char addresses[4][8] = {};      // the addresses CONFIG holds at this step
};

// Room for the journal's name: a configuration name as long as the system takes, and ".refs".
inline constexpr size_t BATCH_REFS_NAME_MAX = PATH_MAX + 8;
// Room for a notice or a reason: it may name the configuration twice.
inline constexpr size_t BATCH_REFS_TEXT_MAX = 3 * PATH_MAX;

// The journal module's state: the journal of the transfer under way, and what the last call had to say.
struct BatchRefsState {
    BatchJournal before;            // the journal of the transfer under way (its "writing" step)
    uint8_t transfer_journaled = 0; // 1 between journal_before_transfer and journal_after_transfer
    char notice[BATCH_REFS_TEXT_MAX] = {};          // what the operator must hear besides the result; "" when nothing
    char reason[BATCH_REFS_TEXT_MAX] = {};          // why the last call refused or failed
    char brief[BATCH_REFS_TEXT_MAX] = {};           // the notice or reason in short, for a line of the editor; "" when none
    uint8_t editor_numbers = 0;     // 1 while the editor's F1 numbers from the configuration it loaded
    uint8_t not_kept = 0;           // 1 once the editor could not keep a pager's record on disk in this run
};
extern BatchRefsState batch_refs;

// How a numbered run may start.
enum class BatchStart : uint8_t {
    go,          // the record holds the addresses to write and the references to number on
    unknown,     // the last write was cut short and no --resume was given: refuse (exit 4)
    refused,     // the journal is not one this run may take (a link, another user's file): refuse (exit 4)
    not_saved,   // an advance to complete could not be saved (exit 5)
};

// Reads `config`'s journal; 1 when there is one to take, 0 when there is
// none (missing, or not a journal: `refused` clear) or when it may not be
// taken (`refused` set, batch_refs.reason says why).
uint8_t read_batch_journal(const OpenConfig& config, BatchJournal& journal, uint8_t& refused);
// Replaces `config`'s journal by `journal`, whole or not at all; 1 on success, else batch_refs.reason says why.
uint8_t write_batch_journal(const OpenConfig& config, const BatchJournal& journal);
// The journal of the record and the numbering as they stand now, at `step`.
void journal_of_record(JournalStep step, BatchJournal& journal);

// At the start of a run that numbers from `config` (loaded, its references
// taken afresh): takes the journal's references when it belongs to the
// addresses loaded, completes an advance a killed run verified (saving
// CONFIG and the journal, notice set), and refuses a cut-short write's
// unknown outcome unless `resume` (the operator's word on it) says what it was.
BatchStart start_numbered_batch(const OpenConfig& config, ResumeChoice resume = ResumeChoice::none);
// What start_numbered_batch(config) would refuse (unknown or refused, with
// batch_refs.reason and brief set), without changing anything; go when it
// would not refuse. The editor asks this before it lets go of what it holds.
BatchStart numbered_batch_refusal(const OpenConfig& config, ResumeChoice resume = ResumeChoice::none);
// Right before the transfer: the journal says "writing" with the record's
// addresses; 1 when that is on disk (else nothing may be written).
uint8_t journal_before_transfer(const OpenConfig& config);
// After the transfer (the record advanced already when it verified): on a
// verified write the journal says "verified", CONFIG is saved with the next
// addresses, then the journal says "ready" with them; on a failed one the
// journal goes back to "ready". 1 when all of it is on disk, else 0 with
// batch_refs.reason naming the file and what the next run will do.
uint8_t journal_after_transfer(const OpenConfig& config, uint8_t verified);

// The editor numbers from the configuration it loaded (held, an incrementing
// format), so its F1 keeps each pager's record there as --write does; 0
// when the editor's record is no longer the file's.
void number_editor_from_loaded(uint8_t numbers);
// The configuration the editor's F1 keeps the record in: the one it loaded
// while it is still held and the format still increments; else nullptr.
const OpenConfig* editor_numbered_config();

// For the editor's save: the references and the current addresses beside
// `config` as a journal at "ready", replaced whole or not at all; 1 on
// success, else batch_refs.reason says why.
uint8_t save_batch_refs(const OpenConfig& config);

}  // namespace tvx
