// The price of one connection per statement: 1,000 one-row SELECTs through
// EKDBExecute against the same statements on one libpq connection.
// Prints "db_statement ratio=X", our time over the peer's.
#include "foundation/ekdb.h"
#include "benchdb.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <string>

namespace {

const int kStatements = 1000;

std::string Statement(int i)
{
    // The ids cycle through the four rows made by Setup: i = 5 asks for id 2.
    return "SELECT id, name, port FROM camera WHERE id = " + std::to_string(1 + i % 4);
}

bool Setup(PGconn* conn)
{
    // Sent as one string, the two statements run in a single transaction and the status is that of
    // the last. Deleting first keeps rows left with these ids from clashing with the insert.
    PGresult* res = PQexec(conn,
                           "DELETE FROM camera WHERE id BETWEEN 1 AND 4; "
                           "INSERT INTO camera (id, name, port) VALUES "
                           "(1, 'one', 80), (2, 'two', 81), (3, 'three', 82), (4, 'four', 83)");
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    return ok;
}

void Cleanup(PGconn* conn)
{
    PQclear(PQexec(conn, "DELETE FROM camera WHERE id BETWEEN 1 AND 4"));
}

} // namespace

int main(int argc, char** argv)
{
    BenchDbArgs args;
    if (!BenchDbSetUp(argc, argv, args))
        return 2;

    PGconn* conn = BenchDbConnect(args);
    if (PQstatus(conn) != CONNECTION_OK || !Setup(conn)) {
        // The message belongs to the connection, so it is printed before PQfinish, which is due
        // even when connecting failed.
        fprintf(stderr, "db_statement: cannot reach the database: %s\n", PQerrorMessage(conn));
        PQfinish(conn);
        return 1;
    }

    // Port plus name length over the four rows is 83 + 84 + 87 + 87 = 341, so 250 passes over them
    // should give 85250 on both sides.
    long checksum = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kStatements; ++i) {
        __tag_DBResult* raw = nullptr;
        if (EKDBExecute(Statement(i), &raw) != 0) {
            fprintf(stderr, "db_statement: statement failed\n");
            return 1;
        }
        EKDBResultPtr result(raw);
        int row = 0;
        if (KYVODBNumRows(result.get()) == 1 && KYVODBFetchRow(result.get(), &row) == 0)
            checksum += EKDBFieldInt(result.get(), row, "port") + EKDBFieldText(result.get(), row, "name").size();
    }
    double ours = BenchSeconds(std::chrono::steady_clock::now() - start);

    long peerChecksum = 0;
    // The connection was opened before either loop, so this span holds statements only, while ours
    // includes whatever EKDBExecute does to connect.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kStatements; ++i) {
        PGresult* res = PQexec(conn, Statement(i).c_str());
        // Columns go by their place in the SELECT list: 1 is name and 2 is port. The values live
        // inside the result and must be read before PQclear.
        if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1)
            peerChecksum += strtol(PQgetvalue(res, 0, 2), nullptr, 10) + strlen(PQgetvalue(res, 0, 1));
        PQclear(res);
    }
    double peer = BenchSeconds(std::chrono::steady_clock::now() - start);

    Cleanup(conn);
    PQfinish(conn);
    // Differing sums mean that the two sides did not read the same rows, so no ratio is printed.
    if (checksum != peerChecksum) {
        fprintf(stderr, "db_statement: results differ (%ld against %ld)\n", checksum, peerChecksum);
        return 1;
    }
    printf("db_statement ratio=%.2f\n", peer > 0 ? ours / peer : 0.0);
    return 0;
}
