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
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "screen/message.h"
#include "shell/batch_refs.h"
#include "shell/config_file.h"
#include "shell/pager_io.h"
#include "shell/text_commands.h"

namespace tvx {

char cli_cable[256] = "none";
uint8_t cli_progress = 0;

namespace {

constexpr const char* PROGRAM = "torvexa-prog";

// A failure's reason and the run's notes after it, for the callers that
// want an exit status alone.
int said(const Failure& failure)
{
    print_failure(failure, stderr);
    print_result_note();
    return failure.status;
}

// What goes before the result line: "" for one command, "pager 3: " in a batch.
const char* result_label = "";

// A result line stands alone, so a script reading it line by line gets it at once.
void print_result(const char* result, const char* reason)
{
    if (reason != nullptr && reason[0] != '\0') {
        std::fprintf(stdout, "%s%s: %s\n", result_label, result, reason);
    } else {
        std::fprintf(stdout, "%s%s\n", result_label, result);
    }
    flush_standard_output();
}

// A command that otherwise went well still ends in EXIT_FILE when a file of
// the run (the log, the state file, the trace) could not be written.
Failure done_status()
{
    return status_only((pager_io.log_write_failed != 0 || cable_files_failed() != 0) ? EXIT_FILE : EXIT_DONE);
}

// The addresses fail the encoder: its message and the address it names,
// after `lead` (what the refusal means for the file, may be "").
Failure refuse_addresses(const char* name, uint8_t result, const char* lead)
{
    uint8_t index = 0;
    const uint8_t message = address_error(result, &index);
    char reason[200];
    if (result >= ENC_FRAME_PAIR) {
        std::snprintf(reason, sizeof reason, "%saddresses %d and %d: %s", lead, index + 1, index + 2,
                      message_words(message));
    } else {
        std::snprintf(reason, sizeof reason, "%saddress %d: %s", lead, index + 1, message_words(message));
    }
    return failure_of(EXIT_REFUSED, name, reason);
}

// The first sentence of the correction offer, without its question.
Failure refuse_drops(const char* name)
{
    char reason[160];
    std::snprintf(reason, sizeof reason, "%s (--correct-drops corrects the lengths)", message_words(MSG_CORRECT_WRITE));
    return failure_of(EXIT_REFUSED, name, reason);
}

Failure no_power() { return failure_of(EXIT_NO_POWER, cli_cable, message_words(MSG_NO_POWER)); }

// A loaded configuration as F4 takes it, then the drop check of F1. After a
// load the editor stands on the page's first field, so submode is 0 here.
Failure take_config(const char* config, uint8_t correct_drops, ConfigHold hold, uint8_t for_write)
{
    const Failure loaded = cli_load(config, hold);
    if (loaded.status != EXIT_DONE) return loaded;
    // As F1: a value outside its list is refused before the drops are looked at.
    FieldRef bad{};
    if (for_write) {
        const Failure refused = check_values_for_write(&bad);
        if (refused.status != EXIT_DONE) return failure_of(refused.status, config, refused.reason);
    }
    if (!chk_pboxlength(0)) {
        if (!correct_drops) return refuse_drops(config);
        correct_pboxlength(0);
    }
    return {};
}

// CONFIG loaded as `hold` says, its drops checked and encoded.
Failure take_and_encode(const char* config, uint8_t correct_drops, ConfigHold hold, uint8_t for_write)
{
    const Failure taken = take_config(config, correct_drops, hold, for_write);
    if (taken.status != EXIT_DONE) return taken;
    // A numbered batch goes on where its journal says, or refuses to guess.
    if (hold == ConfigHold::numbering && incrementing_format()) {
        switch (start_numbered_batch(config)) {
        case BatchStart::go: break;
        case BatchStart::unknown:
        case BatchStart::refused: return failure_of(EXIT_REFUSED, batch_refs.reason);
        case BatchStart::not_saved: return failure_of(EXIT_FILE, batch_refs.reason);
        }
        if (batch_refs.notice[0] != '\0') std::fprintf(stderr, "%s: %s\n", PROGRAM, batch_refs.notice);
    }
    const uint8_t result = encode_for_write();
    if (result != ENC_OK) return refuse_addresses(config, result, "");
    return {};
}

// CONFIG loaded, checked and encoded for `command`; refused before the cable
// is touched, since a bad file (or one another run is numbering) is no pager's business.
Failure config_ready(const char* config, uint8_t correct_drops, const char* command)
{
    // A write may number a batch: no other run may take the same numbers.
    const bool write = std::strcmp(command, "write") == 0;
    const ConfigHold hold = write ? ConfigHold::numbering : ConfigHold::none;
    return take_and_encode(config, correct_drops, hold, write ? 1 : 0);
}

// --- Progress -------------------------------------------------------------

constexpr int64_t REDRAW_NS = 100'000'000;   // at most ten lines a second

uint8_t progress_phase = PHASE_EEPROM;
uint64_t progress_start = 0;     // clock ticks when the transfer began
uint64_t progress_total = 1;     // ticks the whole transfer waits
int64_t progress_drawn_ns = 0;   // when the line was last drawn
uint8_t progress_shown = 0;      // 1 once a line is on the terminal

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
    const uint64_t waited = clock_now_ticks() - progress_start;
    format_progress(line, sizeof line, progress_phase, progress_percent(waited, progress_total));
    std::fprintf(stderr, "\r%s\033[K", line);
    progress_shown = 1;
}

// After a port write, between line changes: never inside a wait.
void progress_after_write(uint16_t address, uint8_t value)
{
    // The decoder's lines first move when the EEPROM write is over.
    constexpr uint8_t DECODER_LINES = LINE_CLOCK.mask | LINE_MHZ_ENABLE.mask;
    if (progress_phase == PHASE_EEPROM && address == PORT_DATA && (value & DECODER_LINES) != 0) {
        progress_phase = PHASE_ARRAYS;
    }
    const int64_t now = coarse_now_ns();
    if (now - progress_drawn_ns < REDRAW_NS) return;
    progress_drawn_ns = now;
    draw_progress();
}

void progress_begin(uint8_t phase, uint8_t with_write)
{
    if (!cli_progress) return;
    progress_total = count_transfer_ticks(with_write);
    progress_phase = phase;
    progress_start = clock_now_ticks();
    progress_drawn_ns = coarse_now_ns() - REDRAW_NS;
    progress_shown = 0;
    set_port_write_hook(progress_after_write);
}

void progress_phase_now(uint8_t phase) { progress_phase = phase; }

void progress_end()
{
    if (!cli_progress) return;
    set_port_write_hook(nullptr);
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = 0;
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
Failure pager_failed(const Failure& failed)
{
    print_result("fail", failed.reason);
    return status_only(failed.status);
}

}  // namespace

void clear_progress_line() { progress_end(); }

uint64_t count_transfer_ticks(uint8_t with_write)
{
    // A dry run on a port and a clock of its own: the program's cable sees
    // nothing of it, and what it leaves in the read buffers and the cable's
    // records of the last transfer is put back.
    ReadBuffers kept;
    keep_read_buffers(kept);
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
    restore_read_buffers(kept);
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
    const int n = std::snprintf(out, size, "%.40s: %s %3d%%", cli_cable, name, percent);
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

Failure cli_load(const char* file, ConfigHold hold)
{
    // As F4 right after start: on top of the defaults.
    initram();
    if (load_config_file(file, hold)) {
        const Failure changed = apply_text_changes(file);
        if (changed.status != EXIT_DONE) return changed;
        conv_databufin();
        if (hold != ConfigHold::none) hold_config_while_numbering();
        if (incrementing_format()) get_init_frame();
        return {};
    }
    if (config_load.busy) {
        char reason[400];
        std::snprintf(reason, sizeof reason, "%s is in use by another run", file);
        return failure_of(EXIT_USAGE, reason);
    }
    return failure_of(EXIT_REFUSED, file, config_load.reason);
}

Failure cli_show(const char* file) { return show_config_text(file, stdout); }

Failure cli_run(const char* write_config, const char* read_out, const char* verify_config, uint8_t force,
                uint8_t correct_drops)
{
    // Said before any file is looked at: nothing of the run can go on without a cable.
    if (!cable_present()) return failure_of(EXIT_USAGE, NO_CABLE_REASON);
    Failure failure;
    if (write_config != nullptr || verify_config != nullptr) {
        const char* config = write_config != nullptr ? write_config : verify_config;
        failure = config_ready(config, correct_drops, write_config != nullptr ? "write" : "verify");
        if (failure.status != EXIT_DONE) {
            release_config_hold();
            return failure;
        }
    }
    cli_cable_start();
    if (write_config != nullptr) {
        failure = cli_write(write_config, correct_drops);
    } else if (read_out != nullptr) {
        failure = cli_read(read_out, force);
    } else if (verify_config != nullptr) {
        failure = cli_verify(verify_config, correct_drops);
    }
    cli_cable_end();
    // Saved back (or not to be): the next run may number on.
    release_config_hold();
    return failure;
}

int cli_cable_present() { return cable_present() ? EXIT_DONE : said(failure_of(EXIT_USAGE, NO_CABLE_REASON)); }

void cli_cable_start()
{
    reset_5001();
    release_pin();
}

void cli_cable_end() { reset_5001(); }

int cli_take_config(const char* config, uint8_t correct_drops, ConfigHold hold, uint8_t for_write)
{
    return said(take_and_encode(config, correct_drops, hold, for_write));
}

int cli_refuse_addresses(const char* config, uint8_t result, const char* lead)
{
    return said(refuse_addresses(config, result, lead));
}

namespace {
Failure write_loaded(const char* config, const char* label, uint8_t* verified);
}  // namespace

Failure cli_write(const char* config, uint8_t correct_drops)
{
    (void)correct_drops;   // taken with the configuration, before the cable
    if (!check_power("write")) return no_power();
    uint8_t verified = 0;
    return write_loaded(config, "", &verified);
}

namespace {

// The label stands before every result line of one write, whichever way it ends.
struct ResultLabel {
    explicit ResultLabel(const char* label) { result_label = label; }
    ~ResultLabel() { result_label = ""; }
    ResultLabel(const ResultLabel&) = delete;
    ResultLabel& operator=(const ResultLabel&) = delete;
};

Failure write_loaded(const char* config, const char* label, uint8_t* verified)
{
    const ResultLabel labelled(label);
    *verified = 0;
    // On record before the pager is touched: a kill from here on leaves a
    // journal that says which pager's outcome to check.
    const uint8_t numbered = incrementing_format();
    if (numbered && !journal_before_transfer(config)) {
        Failure failure = failure_of(EXIT_FILE, batch_refs.reason);
        std::snprintf(failure.reason, sizeof failure.reason, "%s; nothing written", batch_refs.reason);
        return failure;
    }

    progress_begin(PHASE_EEPROM, 1);
    write_start();
    progress_phase_now(PHASE_VERIFY);
    const Failure written = write_finish();
    progress_end();
    const uint8_t same = written.status == EXIT_DONE ? 1 : 0;
    *verified = same;
    // The next pager's number: the journal, then CONFIG (in the form it was loaded in).
    const uint8_t journaled = numbered ? journal_after_transfer(config, same) : 1;

    Failure failure;
    if (!same) {
        failure = pager_failed(written);
    } else {
        // The number the pager now answers to, for the label: "ok" stays the first word.
        char result[16];
        std::snprintf(result, sizeof result, "ok %.7s", pager_io.written_address);
        print_result(result, nullptr);
        failure = done_status();
        if (batch_refs.notice[0] != '\0') std::fprintf(stderr, "%s: %s\n", PROGRAM, batch_refs.notice);
    }
    if (!journaled) {
        // A failed pager stays the news; a verified one whose next addresses are not kept is a file failure.
        return failure_of(failure.status == EXIT_DONE ? EXIT_FILE : failure.status, batch_refs.reason);
    }
    return failure;
}

}  // namespace

int cli_write_loaded(const char* config, const char* label, uint8_t* verified)
{
    return said(write_loaded(config, label, verified));
}

Failure cli_read(const char* out, uint8_t force)
{
    if (!force && fileexist(out)) return failure_of(EXIT_FILE, out, "exists; --force replaces it");
    if (!check_power("read")) return no_power();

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
        const char* why = file_failure_reason(out);
        return failure_of(EXIT_FILE, out, std::strcmp(why, "exists") == 0 ? "exists; --force replaces it" : why);
    }
    print_result("ok", nullptr);
    return done_status();
}

Failure cli_verify(const char* config, uint8_t correct_drops)
{
    (void)correct_drops;   // taken with the configuration, before the cable
    if (!check_power("verify")) return no_power();

    const Failure read = read_with_progress("verify", read_answered);
    if (read.status != EXIT_DONE) return pager_failed(read);
    // As F1 would encode it now: the carried bits from this read.
    encode_for_write();
    const Failure compared = compare_with_read();
    const uint8_t same = compared.status == EXIT_DONE ? 1 : 0;
    log_result("verify", same ? "same" : "differs", compared.reason);
    print_result(same ? "same" : "differs", compared.reason);
    // The result names the first difference; every setting that differs follows, as --diff says it.
    if (!same) print_verify_differences(config, stderr);
    return same ? done_status() : status_only(EXIT_PAGER_FAILED);
}

}  // namespace tvx
