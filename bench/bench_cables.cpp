// Cables benchmark: one order programmed on several cables side by side, the
// real program against the virtual pager in real time.
//
// For each number of cables K (1, 2 and 4 by default) a fresh order of N
// pagers is made with --import, and K runs of
//     torvexa-prog --sim cable-k.bin --sim-swap MS --log order.csv --batch ORDER.CFG --order-size N
// are started together (each its own virtual cable, all sharing ORDER.CFG's
// journal); each run takes the pagers it draws until the order is complete.
// Then the same with stations that share an order in PostgreSQL: a server of
// the benchmark's own (initdb, pg_ctl, a Unix socket in a temporary folder),
// the order made with --create-order, and K runs of
//     torvexa-prog --sim station-k/cable.bin --sim-swap MS --log station-k/station.csv
//                  --batch ORDER.CFG --order URL --order-name NAME
// each with its own folder and log, as on machines of their own.
//
// For each it prints the pagers (and how the runs split them), the elapsed
// wall time from the start until every run has ended, the time until the last
// pager's result line, pagers per hour, the machine time per pager (the CPU
// time, user and system, of the runs, from wait4; for the stations also the
// server's, from /proc in its clock ticks), and the speed-up against one
// cable of the same journal, else of the file journal. The ideal is the busiest
// run's waits: the cable's start and end sequences, and per pager the write's
// and verification's waits, the half second seated, and the virtual
// technician's swap between two pagers.
//
// An order counts only when every number is given once: the result lines, the
// production log (address 1 and sequence of each verified write) and, for the
// stations, the store's attempts must each hold sequences 1 to N exactly once
// with address 1 of sequence n the order's first plus n - 1.
//
// tvx-bench-cables [--json] [--pagers N] [--swap MS] [--cables LIST] [--stations LIST] [--keep]
//   LIST: numbers of cables, e.g. 1,2,4; --stations none leaves the store out.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "production/order_store_pg.h"
#include "shell/batch.h"
#include "shell/cli.h"
#include "support/pg_server.h"

namespace {

using namespace tvx;
using Clock = std::chrono::steady_clock;

// The order: INCRE1, address 1 from FIRST_ADDRESS on; the references lie
// where address 1 never runs.
constexpr uint32_t FIRST_ADDRESS = 2004096;
const char* const ORDER_TEXT =
    "Write format: INCRE1\nAddress 1 PN: 2004096\nAddress 2 PN: 1000000\nAddress 3 PN: 1000024\nAddress 4 PN: 1000048\n";
constexpr double TARGET_SPEEDUP = 3.9;

struct Options {
    bool json = false;
    bool keep = false;
    int pagers = 40;
    int swap_ms = 1000;
    std::vector<int> cables = {1, 2, 4};
    std::vector<int> stations = {4};
};

// --- The machine --------------------------------------------------------------

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string model = line.substr(colon + 1);
        model.erase(0, model.find_first_not_of(" \t"));
        return model;
    }
    return "unknown";
}

// --- Running the program ------------------------------------------------------

std::vector<char*> argv_of(std::string& program, std::vector<std::string>& args)
{
    std::vector<char*> argv = {program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs the program with `args` to its end; its exit status (128 + n after
// signal n), its standard output in `out`, standard error in `err`.
int run_program(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr)
{
    int pipes[2][2];
    if (pipe2(pipes[0], O_CLOEXEC) != 0) return -1;
    if (pipe2(pipes[1], O_CLOEXEC) != 0) {
        close(pipes[0][0]);
        close(pipes[0][1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipes[0][1], 1);
        dup2(pipes[1][1], 2);
        std::string program = TVX_PROGRAM;
        std::vector<std::string> copy = args;
        execv(program.c_str(), argv_of(program, copy).data());
        _exit(127);
    }
    close(pipes[0][1]);
    close(pipes[1][1]);
    std::string text[2];
    struct pollfd fds[2] = {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
    int open_fds = 2;
    while (pid > 0 && open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                text[k].append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    if (out != nullptr) *out = text[0];
    if (err != nullptr) *err = text[1];
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the program takes --batch with --order: its help says so on the
// lines of --order.
bool batch_takes_order()
{
    std::string help;
    if (run_program({"--help"}, &help) != 0) return false;
    const size_t from = help.find("  --order URL");
    if (from == std::string::npos) return false;
    const size_t to = help.find("\n  --", from + 1);
    return help.substr(from, to == std::string::npos ? std::string::npos : to - from).find("--batch") !=
           std::string::npos;
}

// One run of a cable, started with the others and watched to its end.
struct Cable {
    pid_t pid = -1;
    int out_fd = -1;
    std::string partial;               // standard output after the last line end
    std::vector<std::string> lines;    // its result lines
    double last_result_s = 0;          // when its last "pager ...: ok" or "fail" line came
    double ended_s = 0;                // when its standard output closed
    int status = -1;
    double cpu_s = 0;                  // user + system, from wait4
    std::string err_file;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpu_seconds(const struct rusage& ru)
{
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Starts one run per argument list, all let go at once; reads their result
// lines as they come; waits for every one. The time from the release.
double run_together(const std::vector<std::vector<std::string>>& runs, const std::vector<std::string>& err_files,
                    const tvx::test::PgServer* server, std::vector<Cable>& cables)
{
    cables.assign(runs.size(), Cable{});
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) return -1;
    // Those started before a failure are let go and waited for: no run is left behind.
    const auto give_up = [&](size_t started) {
        close(go[0]);
        close(go[1]);
        for (size_t k = 0; k < started; ++k) {
            kill(cables[k].pid, SIGTERM);
            close(cables[k].out_fd);
            waitpid(cables[k].pid, nullptr, 0);
        }
        return -1.0;
    };
    for (size_t k = 0; k < runs.size(); ++k) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return give_up(k);
        cables[k].err_file = err_files[k];
        const pid_t pid = fork();
        if (pid == 0) {
            if (server != nullptr) tvx::test::become_pg_client(*server);
            // A run must not outlive the benchmark: it ends as on Ctrl-C, its pager recorded.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(go[1]);
            char c;
            while (read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            const int null = open("/dev/null", O_RDONLY);
            const int err = open(err_files[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(out[1], 1);
            if (err >= 0) dup2(err, 2);
            std::string program = TVX_PROGRAM;
            std::vector<std::string> copy = runs[k];
            execv(program.c_str(), argv_of(program, copy).data());
            _exit(127);
        }
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            return give_up(k);
        }
        cables[k].pid = pid;
        cables[k].out_fd = out[0];
    }
    close(go[0]);
    const auto start = Clock::now();
    close(go[1]);   // every run reads the end of the pipe at once

    std::vector<struct pollfd> fds;
    for (Cable& c : cables) fds.push_back({c.out_fd, POLLIN, 0});
    size_t open_fds = fds.size();
    while (open_fds > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            Cable& c = cables[k];
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            const double now = seconds_since(start);
            if (n > 0) {
                c.partial.append(buf, static_cast<size_t>(n));
                for (size_t end = c.partial.find('\n'); end != std::string::npos; end = c.partial.find('\n')) {
                    const std::string line = c.partial.substr(0, end);
                    c.partial.erase(0, end + 1);
                    c.lines.push_back(line);
                    if (line.rfind("pager ", 0) == 0) c.last_result_s = now;
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                c.ended_s = now;
                --open_fds;
            }
        }
    }
    double elapsed = 0;
    for (Cable& c : cables) {
        int wstatus = 0;
        struct rusage ru {};
        if (wait4(c.pid, &wstatus, 0, &ru) == c.pid) {
            c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            c.cpu_s = cpu_seconds(ru);
        }
        elapsed = std::max(elapsed, c.ended_s);
    }
    return elapsed;
}

// --- The checks ---------------------------------------------------------------

// One verified pager as a source has it: its sequence in the order and its address 1.
struct Pager {
    long sequence = 0;
    long address1 = 0;
};

// "" when `pagers` holds sequences 1 to n exactly once, each with its own
// address 1; else what is wrong.
std::string check_once(const std::vector<Pager>& pagers, int n)
{
    std::map<long, int> seen;
    std::set<long> addresses;
    std::ostringstream wrong;
    for (const Pager& p : pagers) {
        if (p.sequence < 1 || p.sequence > n) wrong << "sequence " << p.sequence << " is not of the order; ";
        if (++seen[p.sequence] == 2) wrong << "sequence " << p.sequence << " given twice; ";
        if (p.address1 != static_cast<long>(FIRST_ADDRESS) + p.sequence - 1) {
            wrong << "sequence " << p.sequence << " has address 1 " << p.address1 << "; ";
        }
        if (!addresses.insert(p.address1).second) wrong << "address " << p.address1 << " given twice; ";
    }
    int missing = 0;
    for (long s = 1; s <= n; ++s) missing += seen.count(s) == 0 ? 1 : 0;
    if (missing != 0) wrong << missing << " sequences never verified; ";
    std::string text = wrong.str();
    if (text.size() >= 2) text.resize(text.size() - 2);
    return text;
}

// The verified pagers of the runs' result lines, "pager S of N: ok NUMBER".
std::vector<Pager> pagers_of_result_lines(const std::vector<Cable>& cables, int& failed)
{
    std::vector<Pager> out;
    failed = 0;
    for (const Cable& c : cables) {
        for (const std::string& line : c.lines) {
            unsigned seq = 0, size = 0;
            char number[16] = {};
            if (std::sscanf(line.c_str(), "pager %u of %u: ok %15s", &seq, &size, number) == 3) {
                out.push_back({static_cast<long>(seq), std::strtol(number, nullptr, 10)});
            } else if (line.rfind("pager ", 0) == 0 && line.find(": fail") != std::string::npos) {
                ++failed;
            }
        }
    }
    return out;
}

// One CSV line split into its fields ("..." quoted, "" inside for a quote).
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                fields.back() += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

// The verified writes of production logs: their sequence and address 1.
// False when a log cannot be read or lacks a column.
bool pagers_of_logs(const std::vector<std::string>& logs, std::vector<Pager>& out, std::string& why)
{
    for (const std::string& log : logs) {
        std::ifstream in(log);
        std::string line;
        if (!std::getline(in, line)) {
            why = log + ": no header";
            return false;
        }
        const std::vector<std::string> header = csv_fields(line);
        const auto column = [&](const char* name) {
            const auto at = std::find(header.begin(), header.end(), name);
            return at == header.end() ? -1 : static_cast<int>(at - header.begin());
        };
        const int command = column("command"), result = column("result"), address1 = column("address1"),
                  sequence = column("sequence");
        if (command < 0 || result < 0 || address1 < 0 || sequence < 0) {
            why = log + ": no command, result, address1 or sequence column";
            return false;
        }
        const size_t need = static_cast<size_t>(std::max({command, result, address1, sequence}));
        while (std::getline(in, line)) {
            const std::vector<std::string> f = csv_fields(line);
            if (f.size() <= need) continue;
            if (f[static_cast<size_t>(command)] != "write" || f[static_cast<size_t>(result)] != "ok") continue;
            out.push_back({std::strtol(f[static_cast<size_t>(sequence)].c_str(), nullptr, 10),
                           std::strtol(f[static_cast<size_t>(address1)].c_str(), nullptr, 10)});
        }
    }
    return true;
}

// The verified attempts of the order in the store.
bool pagers_of_store(const std::string& conninfo, const std::string& name, const std::string& scratch,
                     std::vector<Pager>& out, std::string& why)
{
    OrderStore store;
    store.pending_dir = scratch;
    std::vector<OrderAttempt> all;
    if (!connect(store, conninfo, why) || !open_order(store, name, why) || !attempts(store, all, why)) return false;
    for (const OrderAttempt& a : all) {
        if (a.outcome != "verified") continue;
        out.push_back({static_cast<long>(a.sequence), std::strtol(a.addresses.c_str(), nullptr, 10)});
    }
    return true;
}

// --- The server's machine time ------------------------------------------------

// User and system time of a process (and of its children it reaped), in seconds.
double process_cpu_s(pid_t pid, bool with_reaped)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(paren + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    // After the name: state(3) ppid(4) ... utime(14) stime(15) cutime(16) cstime(17).
    if (f.size() < 15) return 0;
    double ticks = std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr);
    if (with_reaped) ticks += std::strtod(f[13].c_str(), nullptr) + std::strtod(f[14].c_str(), nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t parent_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(text.substr(paren + 2));
    std::string state;
    long ppid = -1;
    fields >> state >> ppid;
    return static_cast<pid_t>(ppid);
}

// The server's machine time so far: the postmaster, the processes it runs,
// and the connections' processes it reaped.
double server_cpu_s(const tvx::test::PgServer& server)
{
    std::ifstream pidfile(server.dir + "/data/postmaster.pid");
    long postmaster = 0;
    if (!(pidfile >> postmaster) || postmaster <= 0) return 0;
    double total = process_cpu_s(static_cast<pid_t>(postmaster), true);
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* e = readdir(proc)) {
            const long pid = std::strtol(e->d_name, nullptr, 10);
            if (pid > 0 && parent_of(static_cast<pid_t>(pid)) == postmaster) {
                total += process_cpu_s(static_cast<pid_t>(pid), false);
            }
        }
        closedir(proc);
    }
    return total;
}

// --- One order on K cables ------------------------------------------------------

struct Result {
    std::string journal;       // "file" or "store"
    int cables = 0;
    bool ran = false;
    bool ok = false;           // every run ended 0 and every number was given once
    std::string problem;       // what was wrong; "" when ok
    std::vector<int> split;    // pagers verified per run
    int failed = 0;            // result lines of failed pagers
    double elapsed_s = 0;      // until every run has ended
    double last_result_s = 0;  // until the last result line
    double ideal_s = 0;
    double cpu_s = 0;          // of the runs
    double server_cpu_s = -1;  // of the PostgreSQL server, for the store
    std::string checked;       // the sources the numbers were checked in
};

bool write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The cable's start and end sequence of one run: a decoder reset each.
double run_sequences_s()
{
    return 2.0 * RESET_WAIT_REPEATS * (RESET_LOW_TICKS + RESET_HIGH_TICKS) / TICK_HZ;
}

// A write's and its verification's waits.
double transfer_waits_s() { return static_cast<double>(count_transfer_ticks(1)) / TICK_HZ; }

// The half second a batch waits for a pager seated (or taken out).
double settle_s() { return static_cast<double>(SEAT_STEADY_TICKS) / TICK_HZ; }

// The waits of one run of the program that writes `pagers` pagers: the last
// one's removal is not waited for.
double ideal_run_s(const Options& o, int pagers)
{
    return run_sequences_s() + pagers * (transfer_waits_s() + settle_s()) + (pagers - 1) * 2.0 * o.swap_ms / 1000.0;
}

Result run_order(const Options& o, const std::string& scratch, int k, const tvx::test::PgServer* server)
{
    Result r;
    r.journal = server != nullptr ? "store" : "file";
    r.cables = k;
    r.ideal_s = ideal_run_s(o, (o.pagers + k - 1) / k);
    const std::string dir = scratch + "/" + r.journal + "-" + std::to_string(k);
    const std::string name = "BENCH-" + std::to_string(k);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !write_text(dir + "/order.txt", ORDER_TEXT)) {
        r.problem = dir + ": cannot be made";
        return r;
    }
    const std::string config = dir + "/ORDER.CFG";
    std::string err;
    if (run_program({"--import", dir + "/order.txt", config}, nullptr, &err) != 0) {
        r.problem = "--import: " + err;
        return r;
    }
    const std::string url = server != nullptr ? tvx::test::pg_conninfo(*server) : "";
    if (server != nullptr &&
        run_program({"--create-order", name, config, "--order", url, "--order-size", std::to_string(o.pagers)},
                    nullptr, &err) != 0) {
        r.problem = "--create-order: " + err;
        return r;
    }

    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> err_files, logs;
    for (int c = 0; c < k; ++c) {
        const std::string swap = std::to_string(o.swap_ms);
        if (server == nullptr) {
            runs.push_back({"--sim", dir + "/cable-" + std::to_string(c) + ".bin", "--sim-swap", swap, "--log",
                            dir + "/order.csv", "--batch", config, "--order-size", std::to_string(o.pagers)});
            err_files.push_back(dir + "/cable-" + std::to_string(c) + ".err");
        } else {
            const std::string station = dir + "/station-" + std::to_string(c);
            std::filesystem::create_directories(station, ec);
            runs.push_back({"--sim", station + "/cable.bin", "--sim-swap", swap, "--log", station + "/station.csv",
                            "--batch", config, "--order", url, "--order-name", name});
            err_files.push_back(station + "/station.err");
            logs.push_back(station + "/station.csv");
        }
    }
    if (server == nullptr) logs.push_back(dir + "/order.csv");

    const double server_before = server != nullptr ? server_cpu_s(*server) : 0;
    std::vector<Cable> cables;
    r.elapsed_s = run_together(runs, err_files, server, cables);
    if (server != nullptr) r.server_cpu_s = server_cpu_s(*server) - server_before;
    r.ran = r.elapsed_s >= 0;

    std::ostringstream problem;
    for (const Cable& c : cables) {
        r.cpu_s += c.cpu_s;
        r.last_result_s = std::max(r.last_result_s, c.last_result_s);
        int ok = 0;
        for (const std::string& line : c.lines) ok += line.find(": ok ") != std::string::npos ? 1 : 0;
        r.split.push_back(ok);
        if (c.status != 0) {
            std::ifstream in(c.err_file);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::replace(text.begin(), text.end(), '\r', '\n');
            const size_t cut = text.size() > 300 ? text.size() - 300 : 0;
            problem << "a run ended " << c.status << " (" << c.err_file << ": ..." << text.substr(cut) << "); ";
        }
    }
    const std::vector<Pager> said = pagers_of_result_lines(cables, r.failed);
    const std::string lines_wrong = check_once(said, o.pagers);
    if (!lines_wrong.empty()) problem << "result lines: " << lines_wrong << "; ";
    r.checked = "result lines";
    std::vector<Pager> logged;
    std::string why;
    if (!pagers_of_logs(logs, logged, why)) {
        problem << "log: " << why << "; ";
    } else {
        const std::string log_wrong = check_once(logged, o.pagers);
        if (!log_wrong.empty()) problem << "production log: " << log_wrong << "; ";
        r.checked += ", production log";
    }
    if (server != nullptr) {
        std::vector<Pager> stored;
        if (!pagers_of_store(url, name, dir, stored, why)) {
            problem << "store: " << why << "; ";
        } else {
            const std::string store_wrong = check_once(stored, o.pagers);
            if (!store_wrong.empty()) problem << "the store's attempts: " << store_wrong << "; ";
            r.checked += ", the store's attempts";
        }
    }
    r.problem = problem.str();
    if (r.problem.size() >= 2) r.problem.resize(r.problem.size() - 2);
    r.ok = r.ran && r.problem.empty();
    return r;
}

// --- Output ---------------------------------------------------------------------

std::string split_text(const std::vector<int>& split)
{
    std::string s;
    for (const int n : split) s += (s.empty() ? "" : "+") + std::to_string(n);
    return s;
}

std::string json_text(const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The run of the same journal with one cable; else the file journal's.
const Result* baseline_of(const std::vector<Result>& results, const Result& r)
{
    const Result* file_one = nullptr;
    for (const Result& b : results) {
        if (b.cables != 1 || !b.ok) continue;
        if (b.journal == r.journal) return &b;
        if (b.journal == "file") file_one = &b;
    }
    return file_one;
}

bool parse_list(const char* text, std::vector<int>& out)
{
    out.clear();
    if (std::strcmp(text, "none") == 0) return true;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        const long k = std::strtol(part.c_str(), &end, 10);
        if (end == part.c_str() || *end != '\0' || k < 1 || k > 16) return false;
        out.push_back(static_cast<int>(k));
    }
    return !out.empty();
}

bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--keep") {
            o.keep = true;
        } else if ((a == "--pagers" || a == "--swap") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value <= 0) return false;
            (a == "--pagers" ? o.pagers : o.swap_ms) = value;
        } else if (a == "--cables" && i + 1 < argc) {
            if (!parse_list(argv[++i], o.cables)) return false;
        } else if (a == "--stations" && i + 1 < argc) {
            if (!parse_list(argv[++i], o.stations)) return false;
        } else {
            return false;
        }
    }
    return o.swap_ms >= 1000 && o.pagers <= 1000000;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: tvx-bench-cables [--json] [--pagers N] [--swap MS (from 1000)] [--cables LIST]\n"
                             "                        [--stations LIST|none] [--keep]   (LIST: e.g. 1,2,4)\n");
        return 2;
    }
    char tmpl[] = "/tmp/tvx-bench-cables-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) {
        std::perror("tvx-bench-cables: scratch folder");
        return 1;
    }
    const std::string scratch = made;
    const int nproc = processors();
    const std::string cpu = cpu_model();

    std::vector<Result> results;
    for (const int k : options.cables) {
        if (!options.json) std::fprintf(stderr, "tvx-bench-cables: %d pagers on %d cable(s), file journal...\n",
                                        options.pagers, k);
        results.push_back(run_order(options, scratch, k, nullptr));
    }

    // The stations: only where the program takes --batch with --order, and a server can be made.
    std::string store_skip;
    tvx::test::PgServer server;
    if (!options.stations.empty()) {
        if (!store_available()) {
            store_skip = "built without libpq";
        } else if (!batch_takes_order()) {
            store_skip = "this torvexa-prog takes --order with --write only, not with --batch";
        } else if (!tvx::test::make_pg_server(server, "/tmp/tvx-bench-pg-XXXXXX", "local all all trust\n")) {
            store_skip = server.skip;
        }
    }
    if (!options.stations.empty() && store_skip.empty()) {
        for (const int k : options.stations) {
            if (!options.json) std::fprintf(stderr, "tvx-bench-cables: %d pagers on %d station(s), PostgreSQL...\n",
                                            options.pagers, k);
            results.push_back(run_order(options, scratch, k, &server));
        }
    }
    tvx::test::end_pg_server(server);
    if (options.keep) {
        std::fprintf(stderr, "tvx-bench-cables: kept %s\n", scratch.c_str());
    } else {
        std::filesystem::remove_all(scratch);
    }

    bool all_ok = true;
    for (const Result& r : results) all_ok = all_ok && r.ok;
    const auto speedup = [&](const Result& r) {
        const Result* b = baseline_of(results, r);
        return b != nullptr && r.ok && r.elapsed_s > 0 ? b->elapsed_s / r.elapsed_s : 0.0;
    };
    // The same, until the last pager's result line: without the runs' ends.
    const auto last_speedup = [&](const Result& r) {
        const Result* b = baseline_of(results, r);
        return b != nullptr && r.ok && r.last_result_s > 0 ? b->last_result_s / r.last_result_s : 0.0;
    };
    const auto ideal_speedup = [&](const Result& r) {
        const Result* b = baseline_of(results, r);
        return b != nullptr && r.ideal_s > 0 ? b->ideal_s / r.ideal_s : 0.0;
    };
    const Result* four = nullptr;
    for (const Result& r : results) {
        if (r.journal == "file" && r.cables == 4) four = &r;
    }
    const double four_speedup = four != nullptr ? speedup(*four) : 0.0;
    const double four_last_speedup = four != nullptr ? last_speedup(*four) : 0.0;
    const double n = options.pagers;

    if (options.json) {
        std::printf("{\"version\":\"%s\",\"machine\":{\"nproc\":%d,\"cpu\":%s},\"pagers\":%d,\"swap_ms\":%d,\"runs\":[",
                    TVX_VERSION, nproc, json_text(cpu).c_str(), options.pagers, options.swap_ms);
        for (size_t i = 0; i < results.size(); ++i) {
            const Result& r = results[i];
            std::string split;
            for (const int s : r.split) split += (split.empty() ? "" : ",") + std::to_string(s);
            std::printf("%s{\"journal\":\"%s\",\"cables\":%d,\"ok\":%s,\"problem\":%s,\"split\":[%s],\"failed\":%d,"
                        "\"elapsed_s\":%.3f,\"last_result_s\":%.3f,\"ideal_s\":%.3f,\"pagers_per_hour\":%.1f,"
                        "\"cpu_s_per_pager\":%.4f,\"server_cpu_s_per_pager\":%s,\"speedup\":%.3f,\"speedup_to_last\":%.3f,"
                        "\"ideal_speedup\":%.3f}",
                        i == 0 ? "" : ",", r.journal.c_str(), r.cables, r.ok ? "true" : "false",
                        json_text(r.problem).c_str(), split.c_str(), r.failed, r.elapsed_s, r.last_result_s, r.ideal_s,
                        r.elapsed_s > 0 ? n * 3600.0 / r.elapsed_s : 0.0, r.cpu_s / n,
                        r.server_cpu_s >= 0 ? std::to_string(r.server_cpu_s / n).c_str() : "null", speedup(r),
                        last_speedup(r), ideal_speedup(r));
        }
        std::printf("],\"store_skipped\":%s,\"speedup_4_cables\":%.3f,\"speedup_4_cables_to_last\":%.3f,"
                    "\"reaches_%.1f\":%s}\n",
                    store_skip.empty() ? "null" : json_text(store_skip).c_str(), four_speedup, four_last_speedup,
                    TARGET_SPEEDUP, four_speedup >= TARGET_SPEEDUP ? "true" : "false");
        return all_ok ? 0 : 1;
    }

    std::printf("torvexa-prog %s cables benchmark: one order of %d pagers on the virtual pager in real time\n",
                TVX_VERSION, options.pagers);
    std::printf("machine: %d processors (nproc), CPU %s\n\n", nproc, cpu.c_str());
    std::printf("  per pager: write and verify waits %.3f s, seated %.3f s, --sim-swap %d ms (out, then in);\n"
                "  per run: the cable's start and end sequences %.3f s\n\n",
                transfer_waits_s(), settle_s(), options.swap_ms, run_sequences_s());
    std::printf("  %-7s %6s %6s %-12s %9s %8s %8s %8s %10s %10s %8s %6s %6s\n", "journal", "cables", "pagers",
                "split", "elapsed s", "last s", "ideal s", "pagers/h", "CPU ms/pgr", "srv ms/pgr", "speed-up", "last",
                "ideal");
    for (const Result& r : results) {
        char server_ms[16] = "-";
        if (r.server_cpu_s >= 0) std::snprintf(server_ms, sizeof server_ms, "%.1f", 1000.0 * r.server_cpu_s / n);
        char up[16] = "-";
        if (speedup(r) > 0) std::snprintf(up, sizeof up, "%.2fx", speedup(r));
        char last_up[16] = "-";
        if (last_speedup(r) > 0) std::snprintf(last_up, sizeof last_up, "%.2fx", last_speedup(r));
        char ideal_up[16] = "-";
        if (ideal_speedup(r) > 0) std::snprintf(ideal_up, sizeof ideal_up, "%.2fx", ideal_speedup(r));
        int verified = 0;
        for (const int s : r.split) verified += s;
        std::printf("  %-7s %6d %6d %-12s %9.1f %8.1f %8.1f %8.0f %10.1f %10s %8s %6s %6s\n", r.journal.c_str(),
                    r.cables, verified, split_text(r.split).c_str(), r.elapsed_s, r.last_result_s, r.ideal_s,
                    r.elapsed_s > 0 ? n * 3600.0 / r.elapsed_s : 0.0, 1000.0 * r.cpu_s / n, server_ms, up, last_up,
                    ideal_up);
    }
    std::printf("\n  (elapsed: from the start until every run has ended; last: until the last pager's result line;\n"
                "  ideal: the busiest run's waits; CPU: user and system time of the runs, srv: of the PostgreSQL\n"
                "  server; speed-up: elapsed of one cable of the same journal (else of the file journal) over\n"
                "  this one's, last: the same until the last result line; ideal: of the ideal times)\n\n");
    for (const Result& r : results) {
        if (r.ok) {
            std::printf("  %s, %d: every number of the order given once (%s)%s\n", r.journal.c_str(), r.cables,
                        r.checked.c_str(), r.failed != 0 ? (", " + std::to_string(r.failed) + " failed pagers written again").c_str() : "");
        } else {
            std::printf("  %s, %d: FAILED: %s\n", r.journal.c_str(), r.cables, r.problem.c_str());
        }
    }
    if (!store_skip.empty()) std::printf("  stations on PostgreSQL not run: %s\n", store_skip.c_str());
    if (four != nullptr) {
        std::printf("\n  4 cables against 1: %.2fx (%.2fx until the last result line); reaches %.1fx: %s\n",
                    four_speedup, four_last_speedup, TARGET_SPEEDUP, four_speedup >= TARGET_SPEEDUP ? "yes" : "no");
    }
    return all_ok ? 0 : 1;
}
