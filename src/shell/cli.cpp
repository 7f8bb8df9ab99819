// The commands without the editor. Each runs the cable sequence of F1 or F2
// through the same functions as the editor (shell/pager_io), prints one
// result line on standard output and says everything else on standard
// error, naming the file or the device and the reason.
#include "shell/cli.h"

#include <cstring>
#include <ctime>

#include "cable/at24c01.h"
#include "cable/buffers.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"
#include "model/address_problem.h"
#include "model/config_image.h"
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/cable_lines.h"
#include "platform/atomic_replace.h"
#include "platform/clock.h"
#include "platform/path_lookup.h"
#include "platform/port.h"
#include "screen/message.h"
#include "production/journal.h"
#include "production/config_file.h"
#include "production/pager_io.h"
#include "production/production_log.h"
#include "production/program_pager.h"
#include "production/config_texts.h"
#include "production/verdict.h"

namespace tvx {

CliState cli;

namespace {

constexpr const char* PROGRAM = "torvexa-prog";

// A result line stands alone, so a script reading it line by line gets it at once.
void print_result(const char* result, const char* reason)
{
    if (reason != nullptr && reason[0] != '\0') {
        std::fprintf(stdout, "%s%s: %s\n", cli.result_label, result, reason);
    } else {
        std::fprintf(stdout, "%s%s\n", cli.result_label, result);
    }
    flush_standard_output();
}

// A command that otherwise went well still ends in EXIT_FILE when a file of
// the run (the log, the state file, the trace) could not be written.
Failure done_status()
{
    return status_only((pager_io.log_write_failed != 0 || cable_files_failed() != 0) ? EXIT_FILE : EXIT_DONE);
}

}  // namespace

Failure refuse_addresses(const char* name, uint8_t result, const char* lead)
{
    char problem[200];
    describe_address_problem(address_problem_of(result), record, problem, sizeof problem);
    char reason[320];
    std::snprintf(reason, sizeof reason, "%s%s", lead, problem);
    return failure_of(EXIT_REFUSED, name, reason);
}

namespace {

// The first sentence of the correction offer, without its question.
Failure refuse_drops(const char* name)
{
    char reason[160];
    std::snprintf(reason, sizeof reason, "%s (--correct-drops corrects the lengths)", message_words(MSG_CORRECT_WRITE));
    return failure_of(EXIT_REFUSED, name, reason);
}


// A loaded configuration as F4 takes it, then the drop check of F1. After a
// load the editor stands on the page's first field, so submode is 0 here.
Failure take_config(const char* config, const WriteChoices& choices, ConfigHold hold, uint8_t for_write)
{
    const Failure loaded = cli_load(config, hold, choices.sets);
    if (loaded.status != EXIT_DONE) return loaded;
    // As F1: a value outside its list is refused before the drops are looked at.
    FieldRef bad{};
    if (for_write) {
        const Failure refused = check_values_for_write(&bad);
        if (refused.status != EXIT_DONE) return failure_of(refused.status, config, refused.reason);
    }
    if (!chk_pboxlength(0)) {
        if (!choices.correct_drops) return refuse_drops(config);
        correct_pboxlength(0);
    }
    return {};
}

// A numbered batch saves CONFIG and its journal back after every pager: one
// that cannot be replaced where it is would fail after the first pager's
// write, its number given and not kept, so it is found out before the cable.
// A journal that cannot be replaced is the journal's to refuse (it is written
// before the transfer, and names what to do with it): then CONFIG is not
// looked at here.
Failure refuse_unreplaceable(const OpenConfig& config)
{
    std::string why;
    const std::string& path = config.path;
    if (!platform::can_replace(config.journal, why)) return {};
    if (platform::can_replace(path, why)) return {};
    char reason[sizeof Failure{}.reason];
    std::snprintf(reason, sizeof reason, "%s cannot be replaced here: %s; copy it to a folder you can write",
                  path.c_str(), why.c_str());
    return failure_of(EXIT_FILE, reason);
}

}  // namespace

void print_journal_notice()
{
    if (batch_refs.notice[0] == '\0') return;
    // One line per notice, each with the program's name.
    const char* at = batch_refs.notice;
    while (*at != '\0') {
        const char* end = std::strchr(at, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        std::fprintf(stderr, "%s: %.*s\n", PROGRAM, static_cast<int>(length), at);
        at += length;
        if (*at == '\n') ++at;
    }
    batch_refs.notice[0] = '\0';
}

Failure take_and_encode(const char* config, const WriteChoices& choices, ConfigHold hold, uint8_t for_write)
{
    const Failure taken = take_config(config, choices, hold, for_write);
    if (taken.status != EXIT_DONE) return taken;
    // A numbered batch goes on where its journal says, or refuses to guess.
    if (hold == ConfigHold::numbering && incrementing_format()) {
        // The order's record is its journal, locked step by step: CONFIG is
        // not held past its load, so several runs (one per cable) share it.
        // Let go before the journal is locked: a run saving CONFIG back takes
        // the journal's lock, then CONFIG's, and the two are taken in that
        // order only, or two runs could each wait for the other's.
        release_config_hold();
        const BatchStart start = start_numbered_batch(opened_config(), choices.resume, choices.order_size,
                                                      choices.order_rule ? &*choices.order_rule : nullptr);
        switch (start) {
        case BatchStart::go: break;
        case BatchStart::unknown:
        case BatchStart::refused: return failure_of(EXIT_REFUSED, batch_refs.reason);
        case BatchStart::not_saved: return failure_of(EXIT_FILE, batch_refs.reason);
        }
        // After the journal's own refusals, which name what to do with it.
        const Failure unsaved = refuse_unreplaceable(opened_config());
        if (unsaved.status != EXIT_DONE) return unsaved;
        print_journal_notice();
    } else if (hold == ConfigHold::none && choices.verifying && incrementing_format()) {
        // --verify compares with the pager this cable's last run left unknown, where there is one.
        journal_unknown_for_verify(opened_config());
    }
    const uint8_t result = encode_for_write();
    if (result != ENC_OK) return refuse_addresses(config, result, "");
    return {};
}

namespace {

// --- Progress -------------------------------------------------------------

constexpr int64_t REDRAW_NS = 100'000'000;   // at most ten lines a second

int64_t coarse_now_ns()
{
    // The coarse clock is read from memory, no system call: cheap enough for every line change.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void draw_progress()
{
    char line[64];
    const uint64_t waited = clock_now_ticks() - cli.progress_start;
    format_progress(line, sizeof line, cli.progress_phase, progress_percent(waited, cli.progress_total));
    std::fprintf(stderr, "\r%s\033[K", line);
    cli.progress_shown = 1;
}

// After a port write, between line changes: never inside a wait.
void progress_after_write(uint16_t address, uint8_t value)
{
    // The decoder's lines first move when the EEPROM write is over.
    constexpr uint8_t DECODER_LINES = LINE_CLOCK.mask | LINE_MHZ_ENABLE.mask;
    if (cli.progress_phase == PHASE_EEPROM && address == PORT_DATA && (value & DECODER_LINES) != 0) {
        cli.progress_phase = PHASE_ARRAYS;
    }
    const int64_t now = coarse_now_ns();
    if (now - cli.progress_drawn_ns < REDRAW_NS) return;
    cli.progress_drawn_ns = now;
    draw_progress();
}

void progress_begin(uint8_t phase, uint8_t with_write)
{
    if (!cli.progress) return;
    cli.progress_total = count_transfer_ticks(with_write);
    cli.progress_phase = phase;
    cli.progress_start = clock_now_ticks();
    cli.progress_drawn_ns = coarse_now_ns() - REDRAW_NS;
    cli.progress_shown = 0;
    set_port_write_hook(progress_after_write);
}

void progress_phase_now(uint8_t phase) { cli.progress_phase = phase; }

void progress_end()
{
    if (!cli.progress) return;
    set_port_write_hook(nullptr);
    if (cli.progress_shown) std::fputs("\r\033[K", stderr);
    cli.progress_shown = 0;
}

// A read with its progress line: `read` is read_configuration for --read,
// read_answered for --verify (which judges what it got by comparing); its result.
Failure read_with_progress(const char* command, Failure (*read)(const char*))
{
    progress_begin(PHASE_READ, 0);
    const Failure answered = read(command);
    progress_end();
    return answered;
}

// The reason is the result line's: nothing is left to say on standard error.
// The way on follows the result line, on standard error, where it is known.
Failure pager_failed(const Failure& failed)
{
    print_result("fail", failed.reason);
    if (pager_io.next_step[0] == '\0') return status_only(failed.status);
    return failure_of(failed.status, pager_io.next_step);
}

}  // namespace

void clear_progress_line() { progress_end(); }

uint64_t count_transfer_ticks(uint8_t with_write)
{
    // A dry run on a port and a clock of its own: the program's cable sees
    // nothing of it, and what it leaves in the read buffers and the cable's
    // records of the last transfer is put back.
    const ConfigImage kept = ConfigImage::read(buffers);
    const EepromBusState bus = eeprom_bus;
    const TransferState last = transfer;
    platform::NoCablePort no_cable;
    platform::VirtualClock counter;
    const CableLink dry_run{&no_cable, &counter};
    if (with_write) {
        write_pager(dry_run);
    } else {
        read_pager(dry_run);
    }
    kept.put_read(buffers);
    eeprom_bus = bus;
    transfer = last;
    return counter.now();
}

int progress_percent(uint64_t waited, uint64_t total)
{
    if (total == 0) return 0;
    const uint64_t percent = waited * 100 / total;
    // 100 is said by the result line, not by a transfer still running.
    return percent > 99 ? 99 : static_cast<int>(percent);
}

size_t format_progress(char* out, size_t size, uint8_t phase, int percent)
{
    static constexpr const char* PHASES[4] = {"EEPROM write", "decoder arrays", "verify", "read"};
    const char* name = phase < 4 ? PHASES[phase] : "";
    // A long device or state file name is cut: the line must stay one line.
    const int n = std::snprintf(out, size, "%.40s: %s %3d%%", cable_name(), name, percent);
    if (n < 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

void print_result_note()
{
    if (pager_io.result_note[0] == '\0') return;
    std::fprintf(stderr, "%s: %s\n", PROGRAM, pager_io.result_note);
    // Said once: a batch's pagers each say theirs, and its end does not repeat the last.
    pager_io.result_note[0] = '\0';
}

Failure cli_load(const char* file, ConfigHold hold, const std::vector<std::string>& sets)
{
    // As F4 right after start: on top of the defaults.
    initram();
    if (load_config_file(file, hold)) {
        const Failure changed = apply_text_changes(file, sets);
        if (changed.status != EXIT_DONE) return changed;
        conv_databufin();
        if (hold != ConfigHold::none) hold_config_while_numbering();
        if (incrementing_format()) get_init_frame();
        return {};
    }
    if (config_load.busy) return failure_of(EXIT_USAGE, busy_refusal(file));
    return failure_of(EXIT_REFUSED, file, config_load.reason);
}

Failure cli_show(const char* file) { return show_config_text(file, stdout); }

void cli_cable_start()
{
    reset_5001();
    release_pin();
}

void cli_cable_end() { reset_5001(); }

Failure prepare_write(const char* config, const WriteChoices& choices)
{
    // A write may number a batch: no other run may take the same numbers.
    return take_and_encode(config, choices, ConfigHold::numbering, 1);
}

Failure prepare_verify(const char* config, const WriteChoices& choices)
{
    // What --write would refuse to write, --verify refuses to compare with.
    WriteChoices verifying = choices;
    verifying.verifying = true;
    return take_and_encode(config, verifying, ConfigHold::none, 1);
}

Failure cli_write(const OpenConfig& config)
{
    if (!check_power("write")) return no_power_failure();
    uint8_t verified = 0;
    return write_one_pager(incrementing_format() ? &config : nullptr, "", &verified);
}

namespace {

// The label stands before every result line of one write, whichever way it ends.
struct ResultLabel {
    explicit ResultLabel(const char* label) { cli.result_label = label; }
    ~ResultLabel() { cli.result_label = ""; }
    ResultLabel(const ResultLabel&) = delete;
    ResultLabel& operator=(const ResultLabel&) = delete;
};

// The progress line follows the write through its steps.
void progress_of_write() { progress_begin(PHASE_EEPROM, 1); }
void progress_of_verify() { progress_phase_now(PHASE_VERIFY); }

}  // namespace

Failure write_one_pager(const OpenConfig* numbered_from, const char* label, uint8_t* verified)
{
    const ResultLabel labelled(label);
    *verified = 0;
    PagerSteps steps;
    steps.before_write = progress_of_write;
    steps.before_verify = progress_of_verify;
    steps.after_verify = progress_end;
    const PagerOutcome outcome = program_pager(numbered_from, steps);
    if (outcome.result == PagerResult::no_number) {
        // The order's end is no failure; a number that does not encode is refused as --write refuses it.
        if (batch_refs.order_complete) return failure_of(EXIT_DONE, outcome.record_reason);
        return failure_of(EXIT_REFUSED, outcome.record_reason);
    }
    if (outcome.result == PagerResult::not_started) {
        Failure failure = failure_of(EXIT_FILE, outcome.record_reason);
        std::snprintf(failure.reason, sizeof failure.reason, "%s; nothing written", outcome.record_reason);
        return failure;
    }
    const uint8_t same = outcome.result == PagerResult::verified ? 1 : 0;
    *verified = same;
    // In an order of a known size a batch's line names the pager's place in it.
    char order_label[48];
    if (numbered_from != nullptr && label[0] != '\0' && batch_refs.order_size != 0 && batch_refs.handed != NO_SEQUENCE) {
        std::snprintf(order_label, sizeof order_label, "pager %u of %u: ", static_cast<unsigned>(batch_refs.handed + 1),
                      static_cast<unsigned>(batch_refs.order_size));
        cli.result_label = order_label;
    }

    Failure failure;
    if (!same) {
        failure = pager_failed(outcome.pager);
    } else {
        // The number the pager now answers to, for the label: "ok" stays the first word.
        char result[BATCH_REFS_TEXT_MAX + 32];
        if (outcome.kept || outcome.record_reason[0] == '\0' || std::strncmp(outcome.record_reason, "verified", 8) != 0) {
            std::snprintf(result, sizeof result, "ok %.7s", pager_io.written_address);
        } else {
            // Its outcome is not on disk: the line says so, and what the operator must do.
            std::snprintf(result, sizeof result, "ok %.7s (%s)", pager_io.written_address, outcome.record_reason);
        }
        print_result(result, nullptr);
        // Only now that its line is out does the journal let go of the pager.
        if (!standard_output_failed()) pager_outcome_seen(numbered_from);
        failure = done_status();
        print_journal_notice();
    }
    if (!outcome.kept) {
        // A failed pager stays the news; a verified one whose next addresses are not kept is a file failure.
        return failure_of(failure.status == EXIT_DONE ? EXIT_FILE : failure.status, outcome.record_reason);
    }
    return failure;
}


Failure cli_read(const char* out, uint8_t force)
{
    if (!force && fileexist(out)) return failure_of(EXIT_FILE, out, "exists; --force replaces it");
    // As --write: a configuration another run numbers from is refused before the cable.
    if (force && config_held_elsewhere(out)) return failure_of(EXIT_USAGE, busy_refusal(out));
    if (!check_power("read")) return no_power_failure();

    const Failure read = read_with_progress("read", read_configuration);
    if (read.status != EXIT_DONE) return pager_failed(read);
    conv_databufin();
    // As after F2: numbering follows the addresses just read.
    if (incrementing_format()) get_init_frame();
    log_result("read", "ok", "");
    // F3 saves only what it could write to a pager.
    const uint8_t result = conv_databufout();
    if (result != ENC_OK) return refuse_addresses(out, result, "not written, the pager holds no configuration to save: ");
    // Without --force the name is taken only if it is still free when the
    // file is complete: of two reads racing for one OUT, one fails.
    if (!save_config_file(out, force ? 0 : 1)) {
        // Another run numbering from OUT would save over what this read saved.
        if (config_load.busy) return failure_of(EXIT_USAGE, busy_refusal(out));
        const char* why = file_failure_reason(out);
        return failure_of(EXIT_FILE, out, std::strcmp(why, "exists") == 0 ? "exists; --force replaces it" : why);
    }
    print_result("ok", nullptr);
    return done_status();
}

Failure cli_verify(const OpenConfig& config)
{
    if (!check_power("verify")) return no_power_failure();

    const Failure read = read_with_progress("verify", read_answered);
    if (read.status != EXIT_DONE) return pager_failed(read);
    // As F1 would encode it now: the carried bits from this read.
    encode_for_write();
    const Failure compared = compare_with_read();
    const uint8_t same = compared.status == EXIT_DONE ? 1 : 0;
    // In an order the line names it, as its write lines do.
    set_log_order(incrementing_format() ? config.name.c_str() : nullptr);
    log_result("verify", same ? "same" : "differs", compared.reason);
    set_log_order(nullptr);
    print_result(same ? "same" : "differs", compared.reason);
    // The result names the first difference; a few lines more say what else
    // differs, as --diff says it: a foreign or empty pager differs nearly everywhere.
    if (!same) {
        char prefix[4200];
        std::snprintf(prefix, sizeof prefix, "torvexa-prog: %s -> pager: ", config.name.c_str());
        char verdict[(VERDICT_FIELDS_NAMED + 2) * (sizeof prefix + 160)];
        format_verdict(ConfigImage::written(buffers).to_bytes(), ConfigImage::read(buffers).to_bytes(), prefix,
                       verdict, sizeof verdict);
        std::fputs(verdict, stderr);
        std::fflush(stderr);
    }
    return same ? done_status() : status_only(EXIT_PAGER_FAILED);
}

}  // namespace tvx
