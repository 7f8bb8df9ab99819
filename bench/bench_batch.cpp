// Batch benchmark: what a shop pays per pager beyond the pager's own waits,
// for one --batch run and for a shell loop of --write, both the real program
// against the virtual pager in real time.
//
// - --batch CONFIG --count N with --sim-swap MS: the ideal per pager is the
//   write's and verification's waits, the half second POWER DETECT must hold
//   before a pager counts as seated, and the virtual technician's swap (the
//   pager taken out MS after the transfer, the next seated MS later; the first
//   pager is in from the start and the last is not waited for).
// - N runs of --write CONFIG: the ideal per pager is the write's and
//   verification's waits alone.
// Both ideals also hold the cable's start and end sequences of each run (the
// decoder's reset waits, about 0.31 s each): fixed waits of the cable, once
// per --batch and once per --write, shown on a line of their own.
// The machine time per pager is the elapsed time over that ideal, divided by
// N: the program's start, the poll's lateness and everything else that is
// no wait.
//
// tvx-bench-batch [--json] [--pagers N] [--swap MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "model/record.h"
#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "shell/batch.h"
#include "shell/cli.h"
#include "production/config_file.h"
#include "shell/program_state.h"

namespace {

using namespace tvx;
using Clock = std::chrono::steady_clock;

struct Options {
    bool json = false;
    int pagers = 3;
    int swap_ms = 1000;
};

// Runs the program with `args` in the current folder, its output thrown
// away; its exit status, or -1.
int run_program(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        null = std::freopen("/dev/null", "w", stderr);
        (void)null;
        std::vector<std::string> copy = args;
        std::string program = TVX_PROGRAM;
        std::vector<char*> argv = {program.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh INCRE1 configuration and a blank pager.
bool fresh_files()
{
    std::filesystem::remove("pager.bin");
    std::filesystem::remove("BENCH.CFG");
    std::filesystem::remove("BENCH.CFG.refs");
    reset_program_state();
    const char* numbers[] = {"2004000", "2004024", "2004048", "2004072"};
    for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, numbers[a], 7);
    record.wri_format = 1;
    return save_config_file("BENCH.CFG") == 1;
}

// One decoder reset as the cable's start and end sequence (and every transfer) waits it.
double reset_wait_s()
{
    return static_cast<double>(RESET_WAIT_REPEATS) * (RESET_LOW_TICKS + RESET_HIGH_TICKS) / TICK_HZ;
}

// The start and end sequence of one run of the program with the cable.
double run_sequences_s() { return 2.0 * reset_wait_s(); }

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
    double elapsed_s = 0;
    double ideal_s = 0;
    bool ok = false;
};

Result time_batch(const Options& o, double waits_s)
{
    Result r;
    if (!fresh_files()) return r;
    const auto start = Clock::now();
    const int status = run_program({"--sim", "pager.bin", "--sim-swap", std::to_string(o.swap_ms), "--batch",
                                    "BENCH.CFG", "--count", std::to_string(o.pagers)});
    r.elapsed_s = seconds_since(start);
    const double settle_s = static_cast<double>(SEAT_STEADY_TICKS) / TICK_HZ;
    r.ideal_s = run_sequences_s() + o.pagers * (waits_s + settle_s) + (o.pagers - 1) * 2.0 * o.swap_ms / 1000.0;
    r.ok = status == EXIT_DONE;
    return r;
}

Result time_write_loop(const Options& o, double waits_s)
{
    Result r;
    if (!fresh_files()) return r;
    r.ok = true;
    const auto start = Clock::now();
    for (int n = 0; n < o.pagers; ++n) {
        if (run_program({"--sim", "pager.bin", "--write", "BENCH.CFG"}) != EXIT_DONE) r.ok = false;
    }
    r.elapsed_s = seconds_since(start);
    r.ideal_s = o.pagers * (run_sequences_s() + waits_s);
    return r;
}

bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if ((a == "--pagers" || a == "--swap") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value <= 0) return false;
            (a == "--pagers" ? o.pagers : o.swap_ms) = value;
        } else {
            return false;
        }
    }
    return o.swap_ms >= 1000;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: tvx-bench-batch [--json] [--pagers N] [--swap MS (from 1000)]\n");
        return 2;
    }
    char tmpl[] = "/tmp/tvx-bench-batch-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr || chdir(dir) != 0) {
        std::perror("tvx-bench-batch: scratch folder");
        return 1;
    }
    const double waits_s = static_cast<double>(count_transfer_ticks(1)) / TICK_HZ;
    const Result batch_run = time_batch(options, waits_s);
    const Result loop_run = time_write_loop(options, waits_s);
    std::filesystem::remove_all(dir);

    const double n = options.pagers;
    const auto per_pager = [n](const Result& r) { return (r.elapsed_s - r.ideal_s) / n; };
    if (options.json) {
        std::printf("{\"version\":\"%s\",\"pagers\":%d,\"swap_ms\":%d,\"write_waits_s\":%.4f,\"run_sequences_s\":%.4f,"
                    "\"batch\":{\"ok\":%s,\"elapsed_s\":%.4f,\"ideal_s\":%.4f,\"machine_s_per_pager\":%.4f},"
                    "\"write_loop\":{\"ok\":%s,\"elapsed_s\":%.4f,\"ideal_s\":%.4f,\"machine_s_per_pager\":%.4f}}\n",
                    TVX_VERSION, options.pagers, options.swap_ms, waits_s, run_sequences_s(), batch_run.ok ? "true" : "false",
                    batch_run.elapsed_s, batch_run.ideal_s, per_pager(batch_run), loop_run.ok ? "true" : "false",
                    loop_run.elapsed_s, loop_run.ideal_s, per_pager(loop_run));
    } else {
        std::printf("torvexa-prog %s batch benchmark: %d pagers on the virtual pager in real time\n\n", TVX_VERSION,
                    options.pagers);
        std::printf("  write and verify waits per pager: %.3f s; --sim-swap %d ms\n", waits_s, options.swap_ms);
        std::printf("  the cable's start and end sequences per run: %.3f s\n\n", run_sequences_s());
        std::printf("  %-12s %10s %10s %22s\n", "run", "elapsed s", "ideal s", "machine s per pager");
        std::printf("  %-12s %10.3f %10.3f %22.3f\n", "--batch", batch_run.elapsed_s, batch_run.ideal_s,
                    per_pager(batch_run));
        std::printf("  %-12s %10.3f %10.3f %22.3f\n", "--write loop", loop_run.elapsed_s, loop_run.ideal_s,
                    per_pager(loop_run));
        std::printf("\n  (ideal: the waits, the start and end sequences of each run, and for --batch the half\n"
                    "  second seated and the swap; --batch's machine time per pager is %.1f %% of the waits)\n",
                    100.0 * per_pager(batch_run) / waits_s);
        if (!batch_run.ok || !loop_run.ok) std::printf("\nWARNING: a pager did not verify\n");
    }
    return batch_run.ok && loop_run.ok ? 0 : 1;
}
