// The command line and database of the benchmarks that use the test cluster:
// "--db-host SOCKET_FOLDER" and "--root FOLDER" in pairs, the library and a
// peer libpq connection both on the "ekvane" database as "admin".
#ifndef EKVANE_BENCH_BENCHDB_H
#define EKVANE_BENCH_BENCHDB_H

#include "foundation/ekdb.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <string>

struct BenchDbArgs {
    const char* host = nullptr;
    std::string root;
};

// Reads the arguments and points the library at the database: false (usage
// printed) for an unknown option.
inline bool BenchDbSetUp(int argc, char** argv, BenchDbArgs& args)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--db-host") == 0) {
            args.host = argv[i + 1];
        } else if (strcmp(argv[i], "--root") == 0) {
            args.root = argv[i + 1];
        } else {
            fprintf(stderr, "usage: %s --db-host SOCKET_FOLDER --root FOLDER\n", argv[0]);
            return false;
        }
    }
    gszDBHost = args.host;
    gszDBUser = "admin";
    gszDBName = "ekvane";
    return true;
}

// The peer's connection, as the library's settings name it.
inline PGconn* BenchDbConnect(const BenchDbArgs& args)
{
    return PQsetdbLogin(args.host, nullptr, nullptr, nullptr, "ekvane", "admin", nullptr);
}

// Runs sql on conn; false (the server's message printed after name) on failure.
inline bool BenchExec(PGconn* conn, const std::string& sql, const char* name)
{
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    if (!ok)
        fprintf(stderr, "%s: %s", name, PQerrorMessage(conn));
    PQclear(res);
    return ok;
}

inline double BenchSeconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

#endif
