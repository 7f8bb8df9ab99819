/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder, runs it through pg_ctl, and sees
 * that it goes away with its maker. make_pg_server does the steps in order: find the programs,
 * make the folder, start the watchdog, run initdb, write pg_hba.conf, start the server. PgServer
 * carries the state between the calls. The watchdog is a forked child blocked on a pipe whose
 * write end the maker holds; closing that end, by end_pg_server or by the maker's death, makes it
 * stop the server and delete the folder.
 */
#include "support/pg_server.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvx::test {

std::string find_pg_server_bin()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    // Runs once for each PATH entry: for "/a:/b" start is 0, then 3, then 6, which is past the
    // size of 5. An empty entry is skipped.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const std::string initdb = dir + "/initdb";
        if (access(initdb.c_str(), X_OK) == 0 && access((dir + "/pg_ctl").c_str(), X_OK) == 0) {
            // pg_ctl finds postgres beside its real self, not beside a link to it.
            char real[PATH_MAX];
            if (realpath(initdb.c_str(), real) == nullptr) continue;
            std::string bin = real;
            bin.resize(bin.rfind('/'));
            if (access((bin + "/postgres").c_str(), X_OK) == 0) return bin;
        }
    }
    glob_t found{};
    std::string best;
    // glob sorts its paths as text and a later match replaces an earlier one, so 16 wins over 15.
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            std::string bin = found.gl_pathv[i];
            bin.resize(bin.rfind('/'));
            if (access((bin + "/pg_ctl").c_str(), X_OK) == 0 && access((bin + "/postgres").c_str(), X_OK) == 0) best = bin;
        }
    }
    globfree(&found);
    return best;
}

// Returns 127 where the program could not be executed, and -1 where the fork or the wait failed or
// a signal ended it.
int run_pg_tool(const PgServer& server, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    // initdb and the server refuse to run as root, so root goes through runuser.
    if (server.as_postgres) argv = {"runuser", "-u", "postgres", "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string out = server.dir + "/tools.out";
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> c;
        for (std::string& a : argv) c.push_back(a.data());
        c.push_back(nullptr);
        execvp(c[0], c.data());
        // _exit, not exit: the child must not flush the parent's copied stdio buffers or run its
        // exit handlers.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool start_pg_server(PgServer& server)
{
    // pg_ctl passes this string through a shell, which turns the two quotes into an empty value:
    // no TCP. fsync is off because the data need not survive a crash.
    const std::string options = "-k " + server.dir + " -c listen_addresses='' -p " + server.port +
                                " -c fsync=off -c max_connections=40";
    server.running = run_pg_tool(server, {server.bin + "/pg_ctl", "-D", server.dir + "/data", "-l",
                                          server.dir + "/server.log", "-w", "-t", "30", "-o", options, "start"}) == 0;
    return server.running;
}

// Fast mode ends open sessions instead of waiting for them. The data stays, so start_pg_server can
// start the same cluster again.
bool stop_pg_server(PgServer& server)
{
    const bool stopped = run_pg_tool(server, {server.bin + "/pg_ctl", "-D", server.dir + "/data", "-w", "-t", "30",
                                              "-m", "fast", "stop"}) == 0;
    if (stopped) server.running = false;
    return stopped;
}

std::string pg_conninfo(const PgServer& server, const std::string& db, const std::string& user)
{
    // libpq takes a host that begins with a slash as a socket folder. The values go in unquoted,
    // so they must hold no spaces.
    return "host=" + server.dir + " port=" + server.port + " dbname=" + db + " user=" + user;
}

namespace {

// Where the maker dies before its end, the server must not outlive it: a
// child waits for the pipe to close, then stops what is left.
void start_watchdog(PgServer& server)
{
    int fds[2];
    // Close-on-exec: the server and the tools must not hold it open.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        // With its own copy of the write end open, the child would never see the pipe close.
        close(fds[1]);
        char c;
        // Nothing is written to the pipe, so read returns 0 once the last copy of the write end is
        // closed.
        while (read(fds[0], &c, 1) < 0 && errno == EINTR) {
        }
        std::vector<std::string> argv;
        if (server.as_postgres) argv = {"runuser", "-u", "postgres", "--"};
        for (const char* a : {"pg_ctl", "-D", "", "-m", "immediate", "stop"}) argv.emplace_back(a);
        // Fourth from the end is the slot after -D, with or without the runuser prefix: 6 - 4 = 2,
        // or 10 - 4 = 6.
        argv[argv.size() - 4] = server.dir + "/data";
        argv[server.as_postgres ? 4 : 0] = server.bin + "/pg_ctl";
        const pid_t stopper = fork();
        if (stopper == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> c;
            for (std::string& a : argv) c.push_back(a.data());
            c.push_back(nullptr);
            execvp(c[0], c.data());
            _exit(127);
        }
        // The server must be down before its folder is deleted. After a normal end there is
        // nothing left to stop, and the result is ignored.
        waitpid(stopper, nullptr, 0);
        const std::string rm = "rm -rf '" + server.dir + "'";
        _exit(std::system(rm.c_str()) == 0 ? 0 : 1);
    }
    close(fds[0]);
    server.watchdog = pid;
    server.watchdog_pipe = fds[1];
}

}  // namespace

bool make_pg_server(PgServer& server, const std::string& dir_template, const std::string& hba)
{
    server.bin = find_pg_server_bin();
    if (server.bin.empty()) {
        server.skip = "no PostgreSQL server binaries (initdb, pg_ctl) in PATH or /usr/lib/postgresql/*/bin";
        return false;
    }
    server.as_postgres = geteuid() == 0;
    if (server.as_postgres && access("/usr/sbin/runuser", X_OK) != 0 && access("/sbin/runuser", X_OK) != 0) {
        server.skip = "running as root without runuser to start the server as postgres";
        return false;
    }
    std::string dir = dir_template;
    if (mkdtemp(dir.data()) == nullptr) {
        server.skip = "no temporary folder";
        return false;
    }
    server.dir = dir;
    // mkdtemp makes the folder 0700; other users must be able to reach the socket in it.
    chmod(dir.c_str(), 0755);
    if (server.as_postgres && std::system(("chown postgres '" + server.dir + "'").c_str()) != 0) {
        server.skip = "the postgres user cannot be given the server's folder";
        return false;
    }
    // Started before initdb, so that the folder is cleared even where a later step fails. After
    // such a failure end_pg_server still has to be called, or the process has to end.
    start_watchdog(server);
    if (run_pg_tool(server, {server.bin + "/initdb", "-D", server.dir + "/data", "-A", "trust", "-U", "postgres",
                             "--no-sync", "-E", "UTF8", "--locale=C"}) != 0) {
        server.skip = "initdb failed (see " + server.dir + "/tools.out)";
        return false;
    }
    {
        // The inner block closes the file before the server starts and reads it. It replaces the
        // rules initdb wrote.
        std::ofstream out(server.dir + "/data/pg_hba.conf", std::ios::trunc);
        out << hba;
    }
    if (!start_pg_server(server)) {
        server.skip = "the server did not start (see " + server.dir + "/server.log)";
        return false;
    }
    return true;
}

void end_pg_server(PgServer& server)
{
    if (server.running) stop_pg_server(server);
    // Wakes the watchdog; the waitpid below returns once the folder has been dealt with. A forked
    // process still holding the write end would block it.
    if (server.watchdog_pipe >= 0) close(server.watchdog_pipe);
    if (server.watchdog > 0) waitpid(server.watchdog, nullptr, 0);
    server.watchdog_pipe = -1;
    server.watchdog = -1;
}

// Closes only the client's copy of the pipe. Stopping the server remains the maker's job.
void become_pg_client(const PgServer& server)
{
    if (server.watchdog_pipe >= 0) close(server.watchdog_pipe);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

}  // namespace tvx::test
