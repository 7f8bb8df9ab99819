// The journal of an order numbered from one configuration file: the file
// beside it (CONFIG.refs) is the order's record, shared by every run that
// numbers from CONFIG, one per cable. It keeps what a configuration file has
// no room for (the numbering references: a load takes them afresh from the
// addresses it finds, which walks each following address out of its block),
// the order's settings (its size, the rule for a failed pager's number), the
// next sequence number to hand out with its addresses, the counts so far,
// and one entry per pager in flight, naming the run that has it:
//   writing       handed out, the transfer under way (a dead run's: unknown);
//   verified      verified and on disk, its result line maybe not yet seen;
//   interrupted   a signal the program handles stopped the write: written again;
//   free          given back (a failed pager under "reuse"): handed out again, lowest first.
// Settled outcomes leave the list; the production log keeps the history. An
// unknown outcome is a line of the log too: the first run that finds it with
// a log open writes one ("unknown", under the dead run's name, cable and
// sequence) and marks the entry so that no later run writes another, and
// the run that settles it writes one more ("ok" for --resume next, "fail"
// for --resume again); neither where the dead run's own line of that pager
// is in the log already.
//
// The file has a fixed size and is rewritten in place under its own flock,
// flushed at every step: its blocks are allocated when the order starts, so
// the step after a verified transfer needs no room on the disk. Each run
// re-reads it under the lock before it changes it. CONFIG is saved after
// each recorded outcome with the addresses of the lowest sequence not handed
// out, so a load of CONFIG alone still gives the next pager's addresses.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "model/numbering.h"
#include "production/config_file.h"
#include "production/order.h"

namespace tvx {

// What the operator says of the pager whose write was cut short.
enum class ResumeChoice : uint8_t {
    none,    // not said: a run refuses to number on
    again,   // it does not hold its addresses (--verify says it differs): write them again
    next,    // it holds them (--verify says same): the batch goes on with the next
};

enum class EntryState : uint8_t { writing, verified, interrupted, free };
// What a failed or interrupted pager's number becomes.

inline constexpr size_t JOURNAL_ENTRIES_MAX = 48;
// The journal's fixed size on disk: its text, padded.
inline constexpr size_t JOURNAL_FILE_SIZE = 16384;
inline constexpr uint32_t NO_SEQUENCE = UINT32_MAX;

// One pager in flight: its number, its addresses, the run that has it.
struct JournalEntry {
    uint32_t sequence = 0;
    EntryState state = EntryState::writing;
    char addresses[4][8] = {};
    char host[64] = {};
    int32_t pid = 0;
    uint64_t start = 0;        // the run's process start (0: unknown)
    int64_t time = 0;          // when it took this state (seconds since the epoch)
    char cable[96] = {};
    char note[96] = {};        // interrupted: how far the write got; writing: the log's name of its run
                               // ("run=RUN"), with "logged " before it once the log says its outcome is unknown
};

// One state of the journal.
struct BatchJournal {
    Numbering refs;                 // the frames and references (current_frame is not kept)
    char first[4][8] = {};          // the addresses of sequence 0
    uint32_t order_size = 0;        // pagers the order is of; 0 when no size was given
    ReuseRule reuse = ReuseRule::reuse;
    uint32_t next = 0;              // the next sequence never handed out
    char next_addresses[4][8] = {}; // its addresses
    uint32_t verified = 0;          // pagers verified in the order
    uint32_t failed = 0;            // attempts that did not verify (failed, interrupted)
    uint32_t last = NO_SEQUENCE;    // the highest sequence verified
    char last_address[8] = {};      // its address 1
    char config[4][8] = {};         // the addresses CONFIG was last saved with by a step of the order
    char config_before[4][8] = {};  // those before, until the run that saved CONFIG knows it on disk; "" when none
    uint8_t earlier_form = 0;       // taken up from an earlier form: CONFIG may stand at its sequence 0 to config_max
    uint32_t config_max = 0;
    uint32_t entry_count = 0;
    JournalEntry entries[JOURNAL_ENTRIES_MAX];
};

// Room for the journal's name: a configuration name as long as the system takes, and ".refs".
inline constexpr size_t BATCH_REFS_NAME_MAX = PATH_MAX + 8;
// Room for a notice or a reason: it may name the configuration twice.
inline constexpr size_t BATCH_REFS_TEXT_MAX = 3 * PATH_MAX;

// The journal module's state: the pager this run has in flight, the order
// as the last step left it, and what the last call had to say.
struct BatchRefsState {
    BatchJournal order;             // the journal as this run last read or wrote it
    OpenConfig in_flight_config;    // the configuration of the pager in flight
    uint32_t in_flight = NO_SEQUENCE;   // its sequence, from the hand-out until its outcome is on record
    uint32_t unseen = NO_SEQUENCE;      // a verified pager whose result line is not yet out
    uint32_t handed = NO_SEQUENCE;      // the sequence of the last pager handed out
    Record config_record;           // CONFIG's settings as this run last loaded or saved them
    uint8_t config_known = 0;       // 1 once config_record holds them
    uint32_t order_size = 0;        // the order's size (0: none), as the last step found it
    uint32_t run_ok = 0;            // pagers this run verified
    uint8_t order_complete = 0;     // 1 when the last hand-out found the order's end
    uint8_t damaged = 0;            // 1 when the journal read holds today's tag but does not read back whole
    uint8_t config_saved = 0;       // 1 once this run's last save of CONFIG is on disk, until the journal says so
    char saved_config[4][8] = {};   // the addresses of that save
    uint8_t numbering_ended = 0;    // the encoder's refusal when the next number does not encode; 0 otherwise
    char notice[BATCH_REFS_TEXT_MAX] = {};          // what the operator must hear besides the result; "" when nothing
    char reason[BATCH_REFS_TEXT_MAX] = {};          // why the last call refused or failed
    char brief[BATCH_REFS_TEXT_MAX] = {};           // the notice or reason in short, for a line of the editor; "" when none
    uint8_t editor_numbers = 0;     // 1 while the editor's F1 numbers from the configuration it loaded
    uint8_t not_kept = 0;           // 1 once the editor could not keep a pager's record on disk in this run
    char text[JOURNAL_FILE_SIZE + 2] = {};          // the journal's bytes as last read or written, and room to see it longer
};
extern BatchRefsState batch_refs;

// How a numbered run may start.
enum class BatchStart : uint8_t {
    go,          // the record holds the addresses to write and the references to number on
    unknown,     // the last write was cut short and no --resume was given: refuse (exit 4)
    refused,     // the journal is not one this run may take, or the order cannot be numbered: refuse (exit 4)
    not_saved,   // the journal or CONFIG could not be written (exit 5)
};

// Reads `config`'s journal (any form: today's, and the earlier one-line and
// step forms, taken up as the same order); 1 when there is one to take, 0
// when there is none (missing, or not a journal: `refused` clear) or when it
// may not be taken (`refused` set, batch_refs.reason says why).
uint8_t read_batch_journal(const OpenConfig& config, BatchJournal& journal, uint8_t& refused);
// Rewrites `config`'s journal in place with `journal`, allocating its fixed
// size first; 1 once it is on disk, else batch_refs.reason says why.
uint8_t write_batch_journal(const OpenConfig& config, const BatchJournal& journal);
// The journal text of `journal`, without its padding; its length, 0 when it does not fit.
size_t journal_text(const BatchJournal& journal, char* out, size_t size);

// At the start of a run that numbers from `config` (loaded, its references
// taken afresh), under the journal's lock: takes up the order the journal
// holds when CONFIG is one of its pagers (else starts an order from CONFIG),
// says what the last runs left (a verified pager to label, an interrupted
// one written again) and refuses an unknown outcome unless `resume` says
// what it was. `order_size` (0: not given) starts or confirms the order's
// size, `rule` (nullptr: not given) the rule for a failed pager's number of
// a new order, or confirms it; an order that cannot be numbered to its end
// is refused. The record then holds the next pager's addresses.
BatchStart start_numbered_batch(const OpenConfig& config, ResumeChoice resume = ResumeChoice::none,
                                uint32_t order_size = 0, const ReuseRule* rule = nullptr);
// What start_numbered_batch(config) would refuse (unknown or refused, with
// batch_refs.reason and brief set), without changing the order (it only puts
// the unknown outcomes it finds into the log, as a start does); go when it
// would not refuse. The editor asks this before it lets go of what it holds.
BatchStart numbered_batch_refusal(const OpenConfig& config, ResumeChoice resume = ResumeChoice::none);
// Right before the transfer, under the lock: the lowest number free, else
// the next, handed out to this run and on disk, the record holding its
// addresses, encoded. 0 when nothing may be written: the order is complete
// (order_complete), the number does not encode (numbering_ended), or the
// journal could not be written (reason).
uint8_t journal_before_transfer(const OpenConfig& config);
// After the transfer, under the lock: the outcome on disk (verified: an
// entry until its result line is out; failed: the number given back or
// discarded), then CONFIG saved with the lowest number not handed out, which
// the record then holds. 1 when all of it is on disk, else 0 with
// batch_refs.reason naming the file and what the next run will do.
uint8_t journal_after_transfer(const OpenConfig& config, uint8_t verified);
// Once the result line of a verified pager is out (the editor's "ok!"
// painted): its entry leaves the journal.
void journal_outcome_seen(const OpenConfig& config);
// From the shutdown path: the pager in flight, stopped by signal `signo`,
// goes on record as interrupted with `how_far`; 1 when it is on disk.
uint8_t journal_interrupted(int signo, const char* how_far);

// For --verify: when the journal holds a pager whose outcome is unknown
// (its run gone) on this cable, the record takes its addresses, so the
// comparison is with what that write would have left; 1 then. The unknown
// outcomes it finds go into the log, as a start's do.
uint8_t journal_unknown_for_verify(const OpenConfig& config);

// The editor numbers from the configuration it loaded (held, an incrementing
// format), so its F1 keeps each pager's record there as --write does; 0
// when the editor's record is no longer the file's.
void number_editor_from_loaded(uint8_t numbers);
// The configuration the editor's F1 keeps the record in: the one it loaded
// while it is still held and the format still increments; else nullptr.
const OpenConfig* editor_numbered_config();

// For the editor's save: an order starting at the record's addresses beside
// `config`; 1 on success, else batch_refs.reason says why.
uint8_t save_batch_refs(const OpenConfig& config);

// "order: 40 of 40 ok (2004000-2004039), 2 failed; this run: 12 ok" for
// the order as the last step left it; its length.
size_t format_order_summary(char* out, size_t size);
// As the journal stood at this run's last step: how many of the order's
// numbers are neither verified nor being written (UINT32_MAX for an order
// without a size), and whether a pager of another run was in flight.
uint32_t order_numbers_left();
uint8_t order_shared_now();

}  // namespace tvx
