#include "platform/kyvodb.h"

#include "platform/ekclock.h"
#include "platform/ekprocesslocal.h"
#include "platform/syslogsink.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <syslog.h>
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
// so one connection per set of settings is kept for it, by each process: a
// forked child's copy is the parent's session (which the child's PQfinish
// would end), and its copy of the mutex, held while connecting, may be
// locked by a thread the child does not have.
struct EscapeConnection {
    std::mutex mutex;
    PGconn* conn = nullptr;
    std::string key;
};
EKProcessLocal<EscapeConnection> gEscape;
std::mutex gSettingsMutex;
std::string gLastHost, gLastUser, gLastPass, gLastDb;

std::string SettingsKey(const std::string& host, const std::string& user,
                        const std::string& pass, const std::string& db)
{
    return host + '\n' + user + '\n' + pass + '\n' + db;
}

} // namespace

namespace {

std::atomic<int> gConnectSeconds{KYVO_DB_CONNECT_SECONDS};
std::atomic<int> gLockTimeoutMs{KYVO_DB_LOCK_TIMEOUT_MS};
std::atomic<int> gStatementTimeoutMs{KYVO_DB_STATEMENT_TIMEOUT_MS};

// What the server says besides results (a VACUUM skipping a table it may not
// touch, a deprecation) belongs in our log, not on the host's stderr.
std::string OneLine(const char* message)
{
    std::string text(message ? message : "");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void LogNotice(void*, const char* message)
{
    EKPlatformSyslog(LOG_NOTICE, "kyvodb: server notice: " + OneLine(message));
}

// The connection when it is open, its notices routed to the log; null (and
// freed) otherwise.
PGconn* OpenedOrNull(PGconn* conn)
{
    if (conn && PQstatus(conn) != CONNECTION_OK) {
        EKPlatformSyslog(LOG_ERR, "kyvodb: connection failed: " + OneLine(PQerrorMessage(conn)));
        PQfinish(conn);
        return nullptr;
    }
    if (conn)
        PQsetNoticeProcessor(conn, LogNotice, nullptr);
    return conn;
}

// A server whose slots are all taken (53300) or that is starting up or
// shutting down (57P03) refuses at once, and a moment later it may take the
// connection. libpq keeps no SQLSTATE for a refused connect, so the server's
// own texts tell these refusals.
bool RefusedForNow(const char* message)
{
    static const char* const kTexts[] = {
        "too many clients already",                   // 53300
        "remaining connection slots are reserved",    // 53300
        "too many connections for",                   // 53300, a database's or role's limit
        "the database system is starting up",         // 57P03
        "the database system is shutting down",       // 57P03
        "the database system is not yet accepting",   // 57P03
        "the database system is not accepting",       // 57P03
        "the database system is in recovery mode",    // 57P03
    };
    std::string text(message ? message : "");
    for (const char* known : kTexts) {
        if (text.find(known) != std::string::npos)
            return true;
    }
    return false;
}

const long long kFirstRetryPauseUs = 50000;
const long long kLastRetryPauseUs = 500000;

// Connects, and while the server refuses for now, waits with a growing pause
// and tries again until the connect bound has passed; then the connection or
// null, as OpenedOrNull.
template <class Connect> PGconn* ConnectWithinBound(Connect connect)
{
    long long deadline = EKMonotonicMicros() + 1000000LL * gConnectSeconds.load();
    long long pauseUs = kFirstRetryPauseUs;
    bool logged = false;
    for (;;) {
        PGconn* conn = connect();
        if (!conn || PQstatus(conn) == CONNECTION_OK || !RefusedForNow(PQerrorMessage(conn)))
            return OpenedOrNull(conn);
        long long left = deadline - EKMonotonicMicros();
        if (left <= 0)
            return OpenedOrNull(conn);
        if (!logged) {
            EKPlatformSyslog(LOG_WARNING, "kyvodb: server refuses connections for now, trying again: " +
                                              OneLine(PQerrorMessage(conn)));
            logged = true;
        }
        PQfinish(conn);
        EKSleepMicros(std::min(pauseUs, left));
        pauseUs = std::min(2 * pauseUs, kLastRetryPauseUs);
    }
}

std::string ConnectTimeoutText()
{
    // libpq takes whole seconds and treats 1 as 2.
    int seconds = gConnectSeconds.load();
    return std::to_string(seconds < 2 ? 2 : seconds);
}

bool Failed(const PGresult* res)
{
    ExecStatusType status = PQresultStatus(res);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY;
}

// The libpq result of a whole text: the first failed one, else the last one;
// null when the reply did not come within the bound or the link broke.
PGresult* RunWithin(PGconn* conn, const char* sql, int waitMs)
{
    if (!PQsendQuery(conn, sql))
        return nullptr;
    // The server ends a statement past statement_timeout itself; this wait
    // is for a server that no longer answers at all. It counts only the
    // time polled without a byte arriving.
    long long quietMs = 0;
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(conn)) {
            if (quietMs >= waitMs) {
                PQclear(kept);
                return nullptr;
            }
            pollfd pfd = {PQsocket(conn), POLLIN, 0};
            int slice = static_cast<int>(std::min<long long>(waitMs - quietMs, 1000));
            int ready = poll(&pfd, 1, slice);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                PQclear(kept);
                return nullptr;
            }
            if (ready == 0) {
                quietMs += slice;
                continue;
            }
            if (!PQconsumeInput(conn)) {
                PQclear(kept);
                return nullptr;
            }
        }
        PGresult* res = PQgetResult(conn);
        if (!res)
            return kept;
        if (kept && Failed(kept)) {
            PQclear(res);
        } else {
            PQclear(kept);
            kept = res;
        }
    }
}

} // namespace

void KYVODBSetBounds(int connectSeconds, int lockTimeoutMs, int statementTimeoutMs)
{
    gConnectSeconds = connectSeconds > 0 ? connectSeconds : KYVO_DB_CONNECT_SECONDS;
    gLockTimeoutMs = lockTimeoutMs > 0 ? lockTimeoutMs : KYVO_DB_LOCK_TIMEOUT_MS;
    gStatementTimeoutMs = statementTimeoutMs > 0 ? statementTimeoutMs : KYVO_DB_STATEMENT_TIMEOUT_MS;
}

void KYVODBGetBounds(int* connectSeconds, int* lockTimeoutMs, int* statementTimeoutMs)
{
    if (connectSeconds)
        *connectSeconds = gConnectSeconds.load();
    if (lockTimeoutMs)
        *lockTimeoutMs = gLockTimeoutMs.load();
    if (statementTimeoutMs)
        *statementTimeoutMs = gStatementTimeoutMs.load();
}

pg_conn* KYVODBConnect(const char* host, const char* user, const char* password,
                       const char* database)
{
    std::string timeout = ConnectTimeoutText();
    const char* keywords[] = {"host", "dbname", "user", "password", "connect_timeout", nullptr};
    const char* values[] = {host, database, user, password, timeout.c_str(), nullptr};
    return ConnectWithinBound([&] { return PQconnectdbParams(keywords, values, 0); });
}

pg_conn* KYVODBConnectUtf8(const char* host, const char* user, const char* password,
                           const char* database)
{
    std::string timeout = ConnectTimeoutText();
    std::string options = "-c standard_conforming_strings=on -c lock_timeout=" +
                          std::to_string(gLockTimeoutMs.load()) + " -c statement_timeout=" +
                          std::to_string(gStatementTimeoutMs.load());
    const char* keywords[] = {"host", "dbname", "user", "password", "client_encoding",
                              "options", "connect_timeout", nullptr};
    const char* values[] = {host, database, user, password, "UTF8", options.c_str(),
                            timeout.c_str(), nullptr};
    return ConnectWithinBound([&] { return PQconnectdbParams(keywords, values, 0); });
}

int KYVODBExecute(pg_conn* connection, const char* sql, __tag_DBResult** result)
{
    if (!connection || !sql)
        return -1;
    // A margin past the server's own bound, for the reply to travel.
    int waitMs = gStatementTimeoutMs.load() + 1000 * gConnectSeconds.load();
    PGresult* res = RunWithin(connection, sql, waitMs);
    if (!res) {
        EKPlatformSyslog(LOG_ERR, "kyvodb: no reply within " + std::to_string(waitMs) +
                                      " ms: " + OneLine(PQerrorMessage(connection)));
        return -1;
    }
    ExecStatusType status = PQresultStatus(res);
    int rc = (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) ? 0 : -1;
    if (rc != 0) {
        // The state only: a server's message may quote the values of a row.
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        std::string code = state ? state : "";
        const char* what = code == "57014"   ? " (past the statement bound or cancelled)"
                           : code == "55P03" ? " (past the lock bound)"
                           : code == "57P01" ? " (session ended by the server)"
                                             : "";
        EKPlatformSyslog(LOG_ERR, "kyvodb: statement failed, SQLSTATE " + code + what);
    }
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
    std::string host, user, pass, db;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        host = gLastHost;
        user = gLastUser;
        pass = gLastPass;
        db = gLastDb;
    }
    EscapeConnection& escape = gEscape.Get();
    std::lock_guard<std::mutex> lock(escape.mutex);
    std::string key = SettingsKey(host, user, pass, db);
    if (!escape.conn || key != escape.key) {
        if (escape.conn)
            PQfinish(escape.conn);
        escape.conn = KYVODBConnect(host.empty() ? nullptr : host.c_str(),
                                    user.empty() ? nullptr : user.c_str(),
                                    pass.empty() ? nullptr : pass.c_str(),
                                    db.empty() ? nullptr : db.c_str());
        escape.key = key;
    }
    if (!escape.conn)
        return -1;
    int error = 0;
    size_t written = PQescapeStringConn(escape.conn, output, input, length, &error);
    if (error)
        return -1;
    return static_cast<int>(written);
}

void KYVODBEscapeSettings(const char* host, const char* user, const char* password,
                          const char* database)
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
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
