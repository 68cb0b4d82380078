#include "platform/kyvodb.h"

#include "platform/zumtexec.h"

#include <cctype>
#include <cstring>
#include <libpq-fe.h>
#include <mutex>
#include <string>
#include <vector>

// A result copies the server's reply: column names folded to lower case and
// every value as text or null. It owns its memory, so it outlives its
// connection.
struct __tag_DBResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> values;
    std::vector<std::vector<bool>> nulls;
    int nextRow = 0;
};

namespace {

std::string Lower(const char* text)
{
    std::string out(text ? text : "");
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

__tag_DBResult* CopyResult(PGresult* res)
{
    __tag_DBResult* result = new __tag_DBResult();
    int fields = PQnfields(res);
    int rows = PQntuples(res);
    result->columns.reserve(fields);
    for (int f = 0; f < fields; ++f)
        result->columns.push_back(Lower(PQfname(res, f)));
    result->values.resize(rows);
    result->nulls.resize(rows);
    for (int r = 0; r < rows; ++r) {
        result->values[r].resize(fields);
        result->nulls[r].resize(fields);
        for (int f = 0; f < fields; ++f) {
            bool isNull = PQgetisnull(res, r, f) != 0;
            result->nulls[r][f] = isNull;
            if (!isNull)
                result->values[r][f].assign(PQgetvalue(res, r, f), PQgetlength(res, r, f));
        }
    }
    return result;
}

// Escaping needs a connection's encoding and quoting rules but sends nothing,
// so one connection per set of settings is kept for it.
std::mutex gEscapeMutex;
PGconn* gEscapeConn = nullptr;
std::string gEscapeKey;
std::string gLastHost, gLastUser, gLastPass, gLastDb;

std::string SettingsKey(const std::string& host, const std::string& user,
                        const std::string& pass, const std::string& db)
{
    return host + '\n' + user + '\n' + pass + '\n' + db;
}

} // namespace

namespace {

// libpq makes its socket without close-on-exec and marks it a few calls
// later: no program starts in between.
template <class Connect> PGconn* ConnectMarked(Connect connect)
{
    ZUMTForeignDescriptorHold hold;
    return connect();
}

// The connection when it is open; null (and freed) otherwise.
PGconn* OpenedOrNull(PGconn* conn)
{
    if (conn && PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

} // namespace

pg_conn* KYVODBConnect(const char* host, const char* user, const char* password,
                       const char* database)
{
    return OpenedOrNull(ConnectMarked(
        [&] { return PQsetdbLogin(host, nullptr, nullptr, nullptr, database, user, password); }));
}

pg_conn* KYVODBConnectUtf8(const char* host, const char* user, const char* password,
                           const char* database)
{
    const char* keywords[] = {"host", "dbname", "user", "password", "client_encoding",
                              "options", nullptr};
    const char* values[] = {host, database, user, password, "UTF8",
                            "-c standard_conforming_strings=on", nullptr};
    return OpenedOrNull(ConnectMarked([&] { return PQconnectdbParams(keywords, values, 0); }));
}

int KYVODBExecute(pg_conn* connection, const char* sql, __tag_DBResult** result)
{
    if (!connection || !sql)
        return -1;
    PGresult* res = PQexec(connection, sql);
    if (!res)
        return -1;
    ExecStatusType status = PQresultStatus(res);
    int rc = (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) ? 0 : -1;
    if (result)
        *result = CopyResult(res);
    PQclear(res);
    return rc;
}

int KYVODBNumRows(__tag_DBResult* result)
{
    return result ? static_cast<int>(result->values.size()) : 0;
}

int KYVODBFetchRow(__tag_DBResult* result, int* row)
{
    if (!result || !row || result->nextRow >= static_cast<int>(result->values.size()))
        return -1;
    *row = result->nextRow++;
    return 0;
}

const char* KYVODBFetchField(__tag_DBResult* result, int row, const char* column)
{
    if (!result || !column || row < 0 || row >= static_cast<int>(result->values.size()))
        return nullptr;
    std::string name = Lower(column);
    for (size_t f = 0; f < result->columns.size(); ++f) {
        if (result->columns[f] == name)
            return result->nulls[row][f] ? nullptr : result->values[row][f].c_str();
    }
    return nullptr;
}

void KYVODBFreeResult(__tag_DBResult* result)
{
    delete result;
}

int KYVODBEscapeString(char* output, const char* input, size_t length)
{
    if (!output || !input)
        return -1;
    std::lock_guard<std::mutex> lock(gEscapeMutex);
    std::string key = SettingsKey(gLastHost, gLastUser, gLastPass, gLastDb);
    if (!gEscapeConn || key != gEscapeKey) {
        if (gEscapeConn)
            PQfinish(gEscapeConn);
        gEscapeConn = ConnectMarked([] {
            return PQsetdbLogin(gLastHost.empty() ? nullptr : gLastHost.c_str(), nullptr, nullptr,
                                nullptr, gLastDb.empty() ? nullptr : gLastDb.c_str(),
                                gLastUser.empty() ? nullptr : gLastUser.c_str(),
                                gLastPass.empty() ? nullptr : gLastPass.c_str());
        });
        gEscapeKey = key;
        if (gEscapeConn && PQstatus(gEscapeConn) != CONNECTION_OK) {
            PQfinish(gEscapeConn);
            gEscapeConn = nullptr;
        }
    }
    if (!gEscapeConn)
        return -1;
    int error = 0;
    size_t written = PQescapeStringConn(gEscapeConn, output, input, length, &error);
    if (error)
        return -1;
    return static_cast<int>(written);
}

void KYVODBEscapeSettings(const char* host, const char* user, const char* password,
                          const char* database)
{
    std::lock_guard<std::mutex> lock(gEscapeMutex);
    gLastHost = host ? host : "";
    gLastUser = user ? user : "";
    gLastPass = password ? password : "";
    gLastDb = database ? database : "";
}

void KYVODBClose(pg_conn* connection)
{
    if (connection)
        PQfinish(connection);
}
