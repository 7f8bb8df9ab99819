// The batch loop. Every pager goes through the write of --write
// (write_one_pager), so a batch gives each pager the same traffic, log line
// and saved CONFIG as a shell loop of --write would, and stops where --write
// would refuse. What is added is the wait for the pager: POWER DETECT read
// through the status register, which changes no line of the cable.
#include "shell/batch.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "cable/pcf5001.h"
#include "model/encoder.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/shutdown.h"
#include "production/journal.h"
#include "shell/cli.h"
#include "shell/cli_order.h"
#include "production/config_file.h"
#include "production/failure.h"
#include "production/pager_io.h"

namespace tvx {

BatchState batch;

namespace {

constexpr const char* PROGRAM = "torvexa-prog";

// What the operator is to do now, on a terminal only; the next line drawn
// (progress, result, summary) replaces it. A pager to seat is named with the
// number it is to get, so its label can be ready.
void say_to_operator(const char* what, uint32_t pager, const char* address)
{
    if (!cli.progress) return;
    if (address != nullptr) {
        std::fprintf(stderr, "\r%s pager %u (%.7s)\033[K", what, static_cast<unsigned>(pager), address);
    } else {
        std::fprintf(stderr, "\r%s pager %u\033[K", what, static_cast<unsigned>(pager));
    }
}

void clear_operator_line()
{
    if (cli.progress) std::fputs("\r\033[K", stderr);
}

void ring_bell()
{
    if (cli.progress) std::fputc('\a', stderr);
}

// "SIGINT", as every "interrupted" names its signal.
const char* signal_name(int signo, char (&out)[24])
{
    const char* name = sigabbrev_np(signo);
    if (name != nullptr) {
        std::snprintf(out, sizeof out, "SIG%s", name);
    } else {
        std::snprintf(out, sizeof out, "signal %d", signo);
    }
    return out;
}

// A numbered order of a known size sums up the whole order; any other batch this run.
void print_summary()
{
    char line[BATCH_REFS_TEXT_MAX];
    if (batch.from_store) {
        format_store_summary(line, sizeof line, batch.ok);
    } else if (batch_refs.order_size != 0 && batch.numbered) {
        format_order_summary(line, sizeof line);
    } else {
        format_batch_summary(line, sizeof line, batch);
    }
    std::fprintf(stdout, "%s\n", line);
    flush_standard_output();
    batch.running = 0;
}

// A signal during a transfer ends the program from inside the transfer (the
// line change in progress finished, the cable put idle by the steps added
// before this one); the pager cut short counts as failed, and the batch
// still says how far it got.
void stop_in_transfer()
{
    if (!batch.running) return;
    clear_operator_line();
    if (batch.writing) {
        char name[24];
        char label[48];
        if (batch.from_store) {
            std::snprintf(label, sizeof label, "pager %u of %u", static_cast<unsigned>(order_run.claim.sequence),
                          static_cast<unsigned>(order_run.store.order.size));
        } else if (batch_refs.order_size != 0 && batch_refs.in_flight != NO_SEQUENCE) {
            std::snprintf(label, sizeof label, "pager %u of %u", static_cast<unsigned>(batch_refs.in_flight + 1),
                          static_cast<unsigned>(batch_refs.order_size));
        } else {
            std::snprintf(label, sizeof label, "pager %u", static_cast<unsigned>(batch.pager));
        }
        std::fprintf(stdout, "%s: fail: interrupted by %s\n", label, signal_name(platform::pending_signal(), name));
        ++batch.failed;
        // The journal records it on the way out, after this line: the order counts it now.
        if (batch_refs.in_flight != NO_SEQUENCE) ++batch_refs.order.failed;
        batch.writing = 0;
    }
    print_summary();
}

// Why CONFIG can number no further: the address the next address 1 runs
// into, or else the refusal --write would give for it.
void say_no_next_number(const OpenConfig& config, uint8_t encoded)
{
    const char* next = record.address[0].pn;
    for (int k = 1; k < 4; ++k) {
        if (std::memcmp(record.address[k].pn, next, 7) != 0) continue;
        std::fprintf(stderr, "%s: %s: the batch ends, no next number: address 1 would be %.7s, which address %d has\n",
                     PROGRAM, config.name.c_str(), next, k + 1);
        return;
    }
    char lead[96];
    std::snprintf(lead, sizeof lead, "the batch ends, no next number (address 1 would be %.7s): ", next);
    print_failure(refuse_addresses(config.name.c_str(), encoded, lead), stderr);
}

// An order in the store whose numbers are all given out ends the batch.
void say_order_taken()
{
    std::string said;
    if (order_has_free_number(said)) said = "order " + order_run.store.order.name + " has no free number";
    std::fprintf(stderr, "%s: %s\n", PROGRAM, said.c_str());
}

void note_verified()
{
    if (batch.ok == 0) std::memcpy(batch.first_ok, pager_io.written_address, sizeof batch.first_ok);
    std::memcpy(batch.last_ok, pager_io.written_address, sizeof batch.last_ok);
    batch.first_ok[7] = '\0';
    batch.last_ok[7] = '\0';
    ++batch.ok;
}

}  // namespace

uint8_t seat_watch_sample(SeatWatch& watch, uint8_t level, uint64_t now, uint8_t wanted)
{
    level = level != 0 ? 1 : 0;
    if (!watch.sampled || level != watch.level) {
        watch.sampled = 1;
        watch.level = level;
        watch.since = now;
    }
    return (watch.level == (wanted != 0 ? 1 : 0) && now - watch.since >= SEAT_STEADY_TICKS) ? 1 : 0;
}

uint8_t wait_for_pager(uint8_t wanted, int* signo)
{
    SeatWatch watch;
    const uint64_t since = clock_now_ticks();
    bool told = false;
    for (;;) {
        *signo = platform::take_pending_signal();
        if (*signo != 0) return 0;
        const uint64_t now = clock_now_ticks();
        if (seat_watch_sample(watch, power_detect(), now, wanted)) return 1;
        // A pager seated but never seen powered looks like no pager at all: said once, on the way on.
        if (wanted && !told && now - since >= NO_PAGER_NOTICE_TICKS) {
            told = true;
            clear_operator_line();
            std::fprintf(stderr, "%s: no pager seen for a minute: is it seated in the cable, and is its battery "
                                 "charged? (the batch goes on waiting; Ctrl-C ends it)\n",
                         PROGRAM);
        }
        platform::clock().idle(SEAT_POLL_TICKS);
    }
}

size_t format_batch_summary(char* out, size_t size, const BatchState& state)
{
    int n = 0;
    if (state.ok == 0) {
        n = std::snprintf(out, size, "batch: 0 ok, %u failed", static_cast<unsigned>(state.failed));
    } else if (std::strcmp(state.first_ok, state.last_ok) == 0) {
        // NORMAL format: every pager got the same addresses.
        n = std::snprintf(out, size, "batch: %u ok (%s), %u failed", static_cast<unsigned>(state.ok), state.first_ok,
                          static_cast<unsigned>(state.failed));
    } else {
        n = std::snprintf(out, size, "batch: %u ok (%s-%s), %u failed", static_cast<unsigned>(state.ok),
                          state.first_ok, state.last_ok, static_cast<unsigned>(state.failed));
    }
    if (n < 0 || size == 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

Failure prepare_batch(const char* config, const WriteChoices& choices, const OrderChoices* order)
{
    batch = BatchState{};
    if (order != nullptr) {
        // The summary's step goes first, so that the order's own step (added
        // by its preparation, and so run before it) has recorded a pager cut
        // short by the time the summary counts the order.
        batch.running = 1;
        batch.from_store = 1;
        batch.numbered = 1;
        platform::add_shutdown_step(stop_in_transfer);
        return prepare_order_write(config, choices, *order);
    }
    // Held while the order is taken up; from then on the journal's lock,
    // step by step, keeps the numbers apart between runs.
    const Failure prepared = take_and_encode(config, choices, ConfigHold::numbering, 1);
    if (prepared.status != EXIT_DONE) return prepared;
    batch.numbered = incrementing_format();
    // From here a signal (in the cable's start sequence, too) still ends in the summary.
    batch.running = 1;
    platform::add_shutdown_step(stop_in_transfer);
    return prepared;
}

Failure run_batch(const OpenConfig& config, uint32_t count)
{
    batch.running = 1;
    int status = EXIT_DONE;
    int signo = 0;
    for (;;) {
        ++batch.pager;
        // From the store the pager's number is known only once it is claimed;
        // in an order another cable is working on too, only once it is handed
        // out (the other may take this one first): no label to prepare then.
        const bool number_known = !batch.from_store && !(batch.numbered && order_shared_now());
        say_to_operator("Seat", batch.pager, number_known ? record.address[0].pn : nullptr);
        if (!wait_for_pager(1, &signo)) break;
        clear_operator_line();

        char label[32];
        std::snprintf(label, sizeof label, "pager %u: ", static_cast<unsigned>(batch.pager));
        uint8_t verified = 0;
        uint8_t ended = 0;
        batch.writing = 1;
        const Failure written = batch.from_store ? write_order_pager(label, &verified, &ended)
                                                 : write_one_pager(incrementing_format() ? &config : nullptr, label, &verified);
        batch.writing = 0;
        if (ended) {
            // The last free number went to another cable while this one waited for its pager.
            --batch.pager;
            say_order_taken();
            break;
        }
        if (batch_refs.order_complete) {
            // No pager was written: the order came to its end in another run's hands.
            --batch.pager;
            print_failure(written, stderr);
            break;
        }
        if (batch_refs.numbering_ended) {
            // No pager was written either: the journal's next number does not encode.
            --batch.pager;
            print_failure(written, stderr);
            status = written.status;
            break;
        }
        print_failure(written, stderr);
        print_result_note();
        ring_bell();
        if (verified) {
            note_verified();
            batch.failed_in_a_row = 0;
        } else {
            ++batch.failed;
            ++batch.failed_in_a_row;
        }
        // A pager that could not be recorded, or a CONFIG that does not hold
        // the next number, must not be followed by another.
        if (written.status != EXIT_DONE && written.status != EXIT_PAGER_FAILED) {
            status = written.status;
            break;
        }
        // The result lines are what the shop labels pagers by: none may go unseen.
        if (standard_output_failed()) {
            std::fprintf(stderr, "%s: the batch ends: its result lines cannot be written to standard output\n",
                         PROGRAM);
            break;
        }
        if (count != 0 && batch.ok >= count) break;
        if (batch.from_store) {
            // The server went away: no number may be claimed before that outcome is in.
            if (has_pending(order_run.store)) {
                std::fprintf(stderr, "%s: the batch ends: the order store did not answer; the outcome is kept in %s "
                                     "and sent by the next run on this station, once the server answers\n",
                             PROGRAM, pending_file_name(order_run.store).c_str());
                status = EXIT_USAGE;
                break;
            }
            std::string said;
            if (!order_has_free_number(said)) {
                std::fprintf(stderr, "%s: %s\n", PROGRAM, said.c_str());
                break;
            }
        } else if (batch.numbered && batch_refs.order_size != 0 && batch_refs.order.verified >= batch_refs.order_size) {
            std::fprintf(stderr, "%s: %s: the order of %u %s is complete\n", PROGRAM, config.name.c_str(),
                         static_cast<unsigned>(batch_refs.order_size), batch_refs.order_size == 1 ? "pager" : "pagers");
            break;
        }
        // The order's last numbers are on other cables: a pager seated here would get none.
        if (batch.numbered && batch_refs.order_size != 0 && order_numbers_left() == 0) {
            std::fprintf(stderr, "%s: %s: the order's other numbers are being written on other cables; this run ends\n",
                         PROGRAM, config.name.c_str());
            break;
        }
        // One failure after another is no bad pager: a hands-free batch must
        // not go on writing (and logging) failures with nobody looking.
        if (batch.failed_in_a_row >= FAILURES_IN_A_ROW_LIMIT) {
            std::fprintf(stderr, "%s: the batch ends: %u pagers in a row failed; check the cable, the pagers and %s\n",
                         PROGRAM, static_cast<unsigned>(batch.failed_in_a_row), config.name.c_str());
            break;
        }
        // The addresses the last pager advanced, refused as --write would
        // refuse them: said while that pager is still in the operator's hand.
        // (An order in the store was checked whole when it was made.)
        const uint8_t encoded = batch.from_store ? ENC_OK : encode_for_write();
        if (encoded != ENC_OK) {
            say_no_next_number(config, encoded);
            break;
        }
        say_to_operator("Remove", batch.pager, nullptr);
        if (!wait_for_pager(0, &signo)) break;
    }
    clear_operator_line();
    char name[24];
    if (signo != 0) std::fprintf(stderr, "%s: the batch ends on %s\n", PROGRAM, signal_name(signo, name));
    print_summary();
    // Ended by a signal, it ends as the signal would: the order keeps its progress.
    if (signo != 0) return status_only(128 + signo);
    if (status != EXIT_DONE) return status_only(status);
    return status_only(batch.failed != 0 ? EXIT_PAGER_FAILED : EXIT_DONE);
}

}  // namespace tvx
