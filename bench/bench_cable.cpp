// Cable timing benchmark: the write with verification and the read of the
// command flow, against the virtual pager.
//
// - Virtual clock: wall time per operation (median of 20), and the ticks the
//   operation waited, which is its ideal duration on a real cable.
// - Real clock: elapsed time against that ideal, the overshoot of every wait
//   past its deadline, CPU time per second of elapsed time, and whether the
//   system granted SCHED_FIFO.
//
// tvx-bench [--json] [--real-runs N] [--virtual-runs N]
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "model/image.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "cable/transfer.h"
#include "sim/virtual_pager.h"

namespace {

using namespace tvx;
using Clock = std::chrono::steady_clock;

// Zero real_runs skips the real-clock part altogether, while virtual_runs must be at least 1
// because its ticks are the ideal the real runs are held against.
struct Options {
    bool json = false;
    int real_runs = 3;
    int virtual_runs = 20;
};

// An image unlike a blank pager everywhere, so that every byte is written
// and read back for real.
void fill_image()
{
    // The values run from 0 to 250 and neighbours always differ: i = 0 gives 11, i = 1 gives 48, i
    // = 7 gives 270 % 251 = 19. The pattern repeats only after 251 bytes.
    for (int i = 0; i < IMAGE_SIZE; ++i) buffers.databufout[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    uint8_t* arrays[] = {buffers.warray1.data(), buffers.warray2.data(), buffers.warray3.data()};
    for (int n = 0; n < 3; ++n) {
        // Each array has a one at every third place, shifted by n: the first at 0, 3, 6, the
        // second at 2, 5, 8, the third at 1, 4, 7. No place is set in two arrays, so arrays taken
        // for one another would differ.
        for (int i = 0; i < ARRAY_SIZE; ++i) arrays[n][i] = static_cast<uint8_t>((i + n) % 3 == 0);
    }
}

// A pager that already holds the image, so that a read has something to
// bring back and a write rewrites every byte with the same values.
void load_image(sim::VirtualPager& pager)
{
    std::array<uint8_t, IMAGE_SIZE> image{};
    std::memcpy(image.data(), buffers.databufout.data(), IMAGE_SIZE);
    pager.set_eeprom(image);
    const uint8_t* arrays[] = {buffers.warray1.data(), buffers.warray2.data(), buffers.warray3.data()};
    for (int n = 0; n < 3; ++n) {
        sim::DecoderArray bits{};
        std::memcpy(bits.data(), arrays[n], ARRAY_SIZE);
        // The pager numbers its decoder arrays from 1, hence n + 1.
        pager.set_decoder_array(n + 1, bits);
    }
}

struct Operation {
    const char* name;
    const char* key;   // in the JSON
    bool (*run)();
};

bool run_write() { return write_pager() == 1; }
bool run_read()
{
    // A return of 1 is not enough here: the bytes brought back must also equal those fill_image
    // put in databufout, which load_image copied into the pager.
    return read_pager() == 1 && buffers.databufin == buffers.databufout;
}

// main walks this table by index and keeps its results in arrays of two, so another entry needs
// those arrays and the loops over k enlarged as well.
const Operation OPERATIONS[] = {
    {"write + verify", "write_verify", run_write},
    {"read", "read", run_read},
};

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// User and system time of the whole process so far, all threads included; only the difference of
// two calls means anything for one operation.
double cpu_seconds()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Nearest rank on a sorted copy, without interpolation; v is taken by value so the caller's order
// stays. With 20 values and q = 0.5 the index is 9.5 + 0.5 = 10, the upper of the two middle
// values. No values give T{}, that is 0 for numbers.
template <typename T>
T quantile(std::vector<T> v, double q)
{
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    const auto index = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(index, v.size() - 1)];
}

struct VirtualResult {
    double median_wall_ms = 0;
    uint64_t ticks = 0;      // the sum of the waits
    bool correct = true;
};

struct RealResult {
    std::vector<double> elapsed_s;
    double ideal_s = 0;
    double ratio_median = 0;
    double ratio_max = 0;
    double overshoot_median_us = 0;
    double overshoot_p99_us = 0;
    double overshoot_max_us = 0;
    size_t waits = 0;
    double cpu_per_s = 0;
    bool correct = true;
};

// Clock, pager and buffers are set up once and shared by all runs, so the first run too meets a
// pager that already holds the image.
VirtualResult measure_virtual(const Operation& op, int runs)
{
    platform::VirtualClock clock;
    platform::install_clock(&clock);
    sim::VirtualPager pager;
    platform::set_port_backend(&pager);
    fill_image();
    load_image(pager);

    VirtualResult r;
    std::vector<double> wall_ms;
    for (int i = 0; i < runs; ++i) {
        const uint64_t t0 = clock.now();
        const auto start = Clock::now();
        // The operation stands before r.correct so that && cannot skip it: after a failure the
        // later runs are still carried out and timed.
        r.correct = op.run() && r.correct;
        wall_ms.push_back(seconds_between(start, Clock::now()) * 1e3);
        // Each run overwrites the count, so the last run's ticks are kept; main hands them to
        // measure_real as the ideal.
        r.ticks = clock.now() - t0;
    }
    r.median_wall_ms = quantile(wall_ms, 0.5);
    // The installed backend and clock are locals of this function, so both must be taken out
    // before it returns.
    platform::set_port_backend(nullptr);
    platform::install_clock(nullptr);
    return r;
}

// Needs at least one run and the tick count of an earlier measure_virtual of the same operation;
// main sees to both.
RealResult measure_real(const Operation& op, int runs, uint64_t ideal_ticks, bool& fifo)
{
    platform::RealClock clock;
    std::vector<platform::WaitRecord> waits;
    // Room for 70000 waits per run, 210000 for the default three, is taken beforehand so that the
    // observer does not reallocate in the middle of a timed operation. More waits than that still
    // fit, at the cost of a reallocation.
    waits.reserve(static_cast<size_t>(runs) * 70000);
    clock.set_wait_observer([&waits](const platform::WaitRecord& w) { waits.push_back(w); });
    platform::install_clock(&clock);
    sim::VirtualPager pager;
    platform::set_port_backend(&pager);
    fill_image();
    load_image(pager);

    RealResult r;
    r.ideal_s = static_cast<double>(ideal_ticks) / TICK_HZ;
    double cpu = 0;
    double elapsed = 0;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        clock.relax();   // as between two commands: real-time is taken again at the first wait
        // CPU time is read outside the span between start and its end, so the getrusage calls do
        // not count as elapsed time.
        const double cpu0 = cpu_seconds();
        const auto start = Clock::now();
        r.correct = op.run() && r.correct;
        const double s = seconds_between(start, Clock::now());
        cpu += cpu_seconds() - cpu0;
        elapsed += s;
        r.elapsed_s.push_back(s);
        // 1.0 means the operation took exactly its waits; 1.02 means two percent more.
        ratios.push_back(s / r.ideal_s);
    }
    clock.relax();
    fifo = clock.realtime_granted();

    std::vector<double> overshoot_us;
    overshoot_us.reserve(waits.size());
    for (const auto& w : waits) overshoot_us.push_back(static_cast<double>(w.overshoot_ns) / 1e3);
    r.waits = waits.size();
    r.ratio_median = quantile(ratios, 0.5);
    // Dereferencing the result is valid only because runs is at least 1.
    r.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    r.overshoot_median_us = quantile(overshoot_us, 0.5);
    r.overshoot_p99_us = quantile(overshoot_us, 0.99);
    // A quantile of 1.0 picks the last sorted value, the maximum, and unlike max_element it also
    // copes with no waits at all.
    r.overshoot_max_us = quantile(overshoot_us, 1.0);
    // Total over total, so longer runs weigh more than in a mean of the single ratios.
    r.cpu_per_s = cpu / elapsed;
    platform::set_port_backend(nullptr);
    platform::install_clock(nullptr);
    return r;
}

bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if ((a == "--real-runs" || a == "--virtual-runs") && i + 1 < argc) {
            const int n = std::atoi(argv[++i]);
            // Zero is accepted for --real-runs alone, where it means no real-clock part.
            if (n < 0 || (a == "--virtual-runs" && n < 1)) return false;
            (a == "--real-runs" ? o.real_runs : o.virtual_runs) = n;
        } else {
            // Also reached when --real-runs or --virtual-runs is the last argument and has no
            // value after it.
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: tvx-bench [--json] [--real-runs N] [--virtual-runs N]\n");
        return 2;
    }

    VirtualResult virt[2];
    RealResult real[2];
    bool fifo = false;
    bool correct = true;
    for (int k = 0; k < 2; ++k) {
        // The virtual runs come first because their ticks are the ideal of the real ones.
        virt[k] = measure_virtual(OPERATIONS[k], options.virtual_runs);
        correct = correct && virt[k].correct;
    }
    if (options.real_runs > 0) {
        for (int k = 0; k < 2; ++k) {
            bool granted = false;
            real[k] = measure_real(OPERATIONS[k], options.real_runs, virt[k].ticks, granted);
            // One operation that was granted SCHED_FIFO is enough for the report to say granted.
            fifo = fifo || granted;
            correct = correct && real[k].correct;
        }
    }

    if (options.json) {
        std::printf("{\"version\":\"%s\",\"correct\":%s,\"virtual_clock\":{\"runs\":%d", TVX_VERSION,
                    correct ? "true" : "false", options.virtual_runs);
        for (int k = 0; k < 2; ++k) {
            std::printf(",\"%s\":{\"median_wall_ms\":%.4f,\"ideal_ticks\":%" PRIu64 "}", OPERATIONS[k].key,
                        virt[k].median_wall_ms, virt[k].ticks);
        }
        std::printf("}");
        // With no real runs the real_clock object is left out of the JSON rather than filled with
        // zeros.
        if (options.real_runs > 0) {
            std::printf(",\"real_clock\":{\"runs\":%d,\"sched_fifo\":%s", options.real_runs, fifo ? "true" : "false");
            for (int k = 0; k < 2; ++k) {
                const RealResult& r = real[k];
                std::printf(",\"%s\":{\"elapsed_s\":[", OPERATIONS[k].key);
                for (size_t i = 0; i < r.elapsed_s.size(); ++i) std::printf("%s%.6f", i ? "," : "", r.elapsed_s[i]);
                std::printf("],\"ideal_s\":%.6f,\"elapsed_over_ideal_median\":%.5f,\"elapsed_over_ideal_max\":%.5f,"
                            "\"waits\":%zu,\"overshoot_us\":{\"median\":%.3f,\"p99\":%.3f,\"max\":%.3f},"
                            "\"cpu_s_per_s\":%.4f}",
                            r.ideal_s, r.ratio_median, r.ratio_max, r.waits, r.overshoot_median_us,
                            r.overshoot_p99_us, r.overshoot_max_us, r.cpu_per_s);
            }
            std::printf("}");
        }
        std::printf("}\n");
        return correct ? 0 : 1;
    }

    std::printf("torvexa-prog %s cable benchmark, virtual pager\n\n", TVX_VERSION);
    std::printf("virtual clock (median of %d)\n", options.virtual_runs);
    std::printf("  %-16s %12s %14s\n", "operation", "wall ms", "ticks waited");
    for (int k = 0; k < 2; ++k) {
        std::printf("  %-16s %12.3f %14" PRIu64 "\n", OPERATIONS[k].name, virt[k].median_wall_ms, virt[k].ticks);
    }
    if (options.real_runs > 0) {
        std::printf("\nreal clock (%d runs each; SCHED_FIFO %s)\n", options.real_runs, fifo ? "granted" : "not granted");
        std::printf("  %-16s %10s %10s %15s %26s %9s\n", "operation", "ideal s", "elapsed s", "elapsed/ideal",
                    "overshoot us med/p99/max", "CPU s/s");
        for (int k = 0; k < 2; ++k) {
            const RealResult& r = real[k];
            // The lowest ratio is worked out here from the shortest run, as only the median and
            // highest are stored; the ideal is the same for all runs, so the shortest run has the
            // lowest ratio.
            std::printf("  %-16s %10.4f %10.4f %7.5f-%7.5f %8.2f/%7.2f/%9.2f %9.4f\n", OPERATIONS[k].name, r.ideal_s,
                        quantile(r.elapsed_s, 0.5), quantile(r.elapsed_s, 0.0) / r.ideal_s, r.ratio_max,
                        r.overshoot_median_us, r.overshoot_p99_us, r.overshoot_max_us, r.cpu_per_s);
        }
        std::printf("  (elapsed/ideal: lowest-highest of the runs; %zu and %zu waits)\n", real[0].waits, real[1].waits);
    }
    if (!correct) std::printf("\nWARNING: an operation did not read back what was written\n");
    return correct ? 0 : 1;
}
