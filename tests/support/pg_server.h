// A PostgreSQL server of one's own, for the order store's tests and the
// station benchmark: initdb and pg_ctl in a new temporary folder, listening
// on a Unix socket in it only (no TCP), run as the postgres user where we
// are root. A watchdog process stops it and clears its folder when the
// process that made it dies first.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tvx::test {

inline constexpr const char* PG_SERVER_PORT = "5439";

struct PgServer {
    std::string bin;      // where initdb, pg_ctl and postgres are
    std::string dir;      // the folder of it all: data/, the socket, the log
    std::string port = PG_SERVER_PORT;   // the socket's number (in dir, so no clash with another server)
    bool as_postgres = false;
    bool running = false;
    pid_t watchdog = -1;
    int watchdog_pipe = -1;
    std::string skip;     // why there is no server; "" when it runs
};

// The folder of initdb, pg_ctl and postgres: from PATH, else the newest of
// /usr/lib/postgresql/*/bin; "" when there is none.
std::string find_pg_server_bin();

// Makes a cluster in a new folder from `dir_template` (for mkdtemp, e.g.
// "/tmp/tvx-pg-XXXXXX") with `hba` as its pg_hba.conf, and starts it. True
// when it runs; otherwise server.skip says why not.
bool make_pg_server(PgServer& server, const std::string& dir_template, const std::string& hba);

bool start_pg_server(PgServer& server);
bool stop_pg_server(PgServer& server);

// Stops the server, and waits for the watchdog to clear its folder.
void end_pg_server(PgServer& server);

// Runs a program of the server (as the postgres user where we are root),
// its output appended to tools.out in the server's folder; its exit status.
int run_pg_tool(const PgServer& server, const std::vector<std::string>& args);

// A libpq connection string to the server's socket.
std::string pg_conninfo(const PgServer& server, const std::string& db = "postgres",
                        const std::string& user = "postgres");

// First thing in a forked client process: it does not keep the watchdog
// from seeing its maker end, and it ends with its maker (SIGKILL).
void become_pg_client(const PgServer& server);

}  // namespace tvx::test
