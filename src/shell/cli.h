// The commands without the editor: --write, --read, --verify and --show,
// each one result line on standard output and an exit status for scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <optional>
#include <string>
#include <vector>

#include "production/journal.h"
#include "production/config_file.h"
#include "production/failure.h"

namespace tvx {

// Progress phases.
inline constexpr uint8_t PHASE_EEPROM = 0;    // the EEPROM write
inline constexpr uint8_t PHASE_ARRAYS = 1;    // the decoder array writes
inline constexpr uint8_t PHASE_VERIFY = 2;    // the read-back of a write
inline constexpr uint8_t PHASE_READ = 3;      // a read

// The command line's state: whether it draws the
// progress line and how far that line has got, and the label of the result
// lines being printed. A default-constructed value is the state at program start.
struct CliState {
    uint8_t progress = 0;        // 1 when the progress line is drawn (standard error is a terminal and no -q)
    uint8_t progress_phase = PHASE_EEPROM;
    uint64_t progress_start = 0;     // clock ticks when the transfer began
    uint64_t progress_total = 1;     // ticks the whole transfer waits
    int64_t progress_drawn_ns = 0;   // when the line was last drawn
    uint8_t progress_shown = 0;      // 1 once a line is on the terminal
    const char* result_label = "";   // before the result line: "" for one command, "pager 3: " in a batch
};
extern CliState cli;

// The commands return how they ended; the caller prints the failure's reason
// (print_failure), then the notes of the run (print_result_note). A result
// line on standard output is printed by the command itself. The functions
// that return an exit status alone have said everything already.

// What the command line says of a configuration it writes from, besides its name.
struct WriteChoices {
    std::vector<std::string> sets;                // --set LABEL=VALUE, in the order given
    ResumeChoice resume = ResumeChoice::none;     // --resume
    bool correct_drops = false;                   // --correct-drops
    uint32_t order_size = 0;                      // --order-size N; 0: not given
    std::optional<ReuseRule> order_rule;          // --order-rule, where given
    bool verifying = false;                       // for --verify: compared with the pager a killed run left
};

// The cable as the editor has it at its start.
void cli_cable_start();
// The cable as the editor leaves it at its end.
void cli_cable_end();
// CONFIG loaded as `hold` says, with the --set changes, its values checked when `for_write`, its
// drops checked (corrected when asked), a numbered batch taken up where its journal says, and
// encoded: EXIT_DONE, or the refusal. Nothing of the cable is touched.
Failure take_and_encode(const char* config, const WriteChoices& choices, ConfigHold hold, uint8_t for_write);
// The notices of the journal's last step (each a line of its own) on standard error, then forgotten.
void print_journal_notice();
// The part of --write before the cable: CONFIG taken for writing (held while it numbers a batch).
Failure prepare_write(const char* config, const WriteChoices& choices);
// The part of --verify before the cable: CONFIG taken as a write would encode it.
Failure prepare_verify(const char* config, const WriteChoices& choices);
// The commands after their preparation take the configuration it opened
// (opened_config()), never its name again.

// --write CONFIG, once prepared, on the cable: the power checked, then write and verify.
Failure cli_write(const OpenConfig& config);
// The refusal of addresses the encoder gave `result` for, after `lead` (what the refusal means
// for the file, may be ""), naming CONFIG; EXIT_REFUSED.
Failure refuse_addresses(const char* config, uint8_t result, const char* lead);
// The write of one pager, with the record encoded and the pager powered: the write and its
// verification with the progress line, the result line after `label` ("" or "pager 3: "), and
// when `numbered_from` is a configuration (a numbered batch), its journal and the next pager's
// addresses saved there; nullptr when nothing numbers from a file. *verified 1 when the pager verified.
Failure write_one_pager(const OpenConfig* numbered_from, const char* label, uint8_t* verified);
// --read OUT: read and save to OUT (an existing OUT only when `force`).
Failure cli_read(const char* out, uint8_t force);
// --verify CONFIG, once prepared: read and compare with what a write would leave.
Failure cli_verify(const OpenConfig& config);
// --show FILE: the configuration in FILE as its text form on stdout.
Failure cli_show(const char* file);
// Loads a configuration file as F4 does right after start (on the defaults); a refusal names the file.
// With ConfigHold::numbering an incrementing configuration stays held until release_config_hold();
// one held by another run is refused (EXIT_USAGE) with config_load.busy set.
Failure cli_load(const char* file, ConfigHold hold = ConfigHold::none, const std::vector<std::string>& sets = {});
// The notices of the log and the cable's files, said once the result is known, then forgotten
// (nothing when there are none).
void print_result_note();

// Takes the progress line off the terminal, if one is drawn (a command cut short by a signal).
void clear_progress_line();

// The clock ticks a whole write with verification (with_write 1) or a read
// waits: every wait of the sequence is fixed, so it is counted once on a
// virtual clock against no cable. The read buffers are kept.
uint64_t count_transfer_ticks(uint8_t with_write);
// The share of a transfer done, 0-99 while it runs, from the ticks waited.
int progress_percent(uint64_t waited, uint64_t total);
// The progress line of `phase` at `percent`, no line end; its length.
size_t format_progress(char* out, size_t size, uint8_t phase, int percent);

}  // namespace tvx
