/*
 * Runs SQL text against PostgreSQL and turns the answers into plain C++ values. Statements go
 * through EKDBExecute, which opens a connection, runs the text, closes the connection and hands
 * over a result that the helpers wrap in EKDBResultPtr; no session state, such as a lock, lives on
 * from one call to the next. The vacuum alone keeps a connection across two statements, because
 * its lock depends on it. Text values have to be escaped before they reach EKDBFormat, which
 * copies them as they are.
 */
#include "foundation/ekdb.h"

#include "foundation/ekdiag.h"
#include "platform/utf8cut.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

// Only the pointer is kept, so a string assigned to one of these settings has to outlive every
// later connect.
const char* gszDBHost = nullptr;
const char* gszDBUser = "admin";
const char* gszDBPass = nullptr;
const char* gszDBName = "ekvane";

const char* gszTableCamera = "camera";
const char* gszTableEvent = "event";
const char* gszTableMotion = "motion";
const char* gszTableNotification = "notification";
const char* gszTableStatus = "camerastatus";
const char* gszTableAccount = "account";
const char* gszTableSmsProvider = "smsprovider";
const char* gszTableNotificationSMS = "notificationsms";
const char* gszTableNotificationFilter = "notificationfilter";
const char* gszTableLayout = "layout";
const char* gszTableLayoutCamera = "layoutcamera";
const char* gszTableEKGeneric = "ekgeneric";
const char* gszTableSlaveNQ = "slavenq";
const char* gszTablePatrol = "patrol";
// The SQL built here puts names in without double quotes, so PostgreSQL folds this one to
// patrolpresetdata; quoting it would look for a different table.
const char* gszTablePatrolPresetData = "patrolPresetData";
const char* gszTableEmap = "emap";
const char* gszTableEmapItem = "emapItem";
const char* gszTableGuard = "guard";
const char* gszTableGuardSchedule = "guardSchedule";
const char* gszTablePreset = "preset";
const char* gszTableEventExport = "eventexport";
const char* gszTableEventMount = "eventmount";
const char* gszTablePrivilege = "privilege";

namespace {
// Exclusive: a text of 65535 bytes passes, one of 65536 is refused.
const size_t kEscapeLimit = 65536;
} // namespace

pg_conn* EKDBConnect()
{
    // The rules EKDBEscapeString relies on.
    return KYVODBConnectUtf8(gszDBHost, gszDBUser, gszDBPass, gszDBName);
}

void EKDBClose(pg_conn* connection)
{
    KYVODBClose(connection);
}

int EKDBExecute(std::string sql, __tag_DBResult** result)
{
    // The server would see the text only up to a NUL byte: refuse it rather
    // than run a statement cut short.
    if (sql.find('\0') != std::string::npos) {
        EKLOGERR("Statement holds a NUL byte at %zu", sql.find('\0'));
        return -1;
    }
    __tag_DBResult* local = nullptr;
    pg_conn* connection = EKDBConnect();
    if (!connection)
        return -1;
    int rc = KYVODBExecute(connection, sql.c_str(), &local) == 0 ? 0 : -1;
    // A result is freed here when the statement failed or the caller passed no pointer. After a
    // success that gave no result, *result stays as it was, which is why callers start from
    // nullptr.
    if (local) {
        if (rc == 0 && result)
            *result = local;
        else
            KYVODBFreeResult(local);
    }
    EKDBClose(connection);
    return rc;
}

int EKDBExecute(std::string sql)
{
    return EKDBExecute(sql, nullptr);
}

int EKDBForEachRow(const std::string& sql, const std::function<void(__tag_DBResult*, int)>& each)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0)
        return -1;
    EKDBResultPtr result(raw);
    int rows = result ? KYVODBNumRows(result.get()) : 0;
    int row = 0;
    // The statement's connection is closed by now, so each may run statements of its own without
    // holding two. The result is freed on return, so each has to copy what it wants to keep.
    for (int i = 0; i < rows && KYVODBFetchRow(result.get(), &row) == 0; ++i)
        each(result.get(), row);
    return 0;
}

int EKDBInsertReturningId(const std::string& sql, int& id)
{
    __tag_DBResult* raw = nullptr;
    if (sql.empty() || EKDBExecute(sql, &raw) != 0)
        return EK_DB_INSERT_FAILED;
    // The statement has succeeded by this point, so a failure below can leave a row inserted;
    // repeating the insert could then add a second one.
    EKDBResultPtr result(raw);
    if (!result || KYVODBNumRows(result.get()) != 1)
        return EK_DB_INSERT_NO_ROW;
    int row = 0;
    if (KYVODBFetchRow(result.get(), &row) != 0)
        return EK_DB_INSERT_NO_ID;
    int value = EKDBFieldInt(result.get(), row, "id");
    // A null id reads as 0, so this one test covers it together with a text that holds no number.
    if (value < 1)
        return EK_DB_INSERT_NO_ID;
    id = value;
    return 0;
}

bool EKDBEscapeAll(std::initializer_list<const std::string*> texts, std::string* out)
{
    for (const std::string* text : texts) {
        // On failure the earlier outputs are already written: if the second of three texts is
        // refused, out[0] is set while out[1] and out[2] keep their old values. The caller's array
        // needs one element per text.
        if (EKDBEscapeString(*text, *out++) != 0)
            return false;
    }
    return true;
}

int EKDBVacuumDatabase(bool full)
{
    // Every camera's rotation ends here at the same hour. VACUUMs of one
    // database wait for each other, each on a connection slot; the one that
    // runs does the work of all, so the others go at once. The session lock
    // is the connection's and goes with it.
    pg_conn* connection = EKDBConnect();
    if (!connection)
        return -1;
    __tag_DBResult* raw = nullptr;
    // Sent on this connection and not through EKDBExecute, which would close its connection and
    // drop the lock before the VACUUM began. The try form answers at once instead of waiting.
    int rc = KYVODBExecute(connection, "SELECT pg_try_advisory_lock(hashtext('vacuum'), 0) AS taken",
                           &raw);
    EKDBResultPtr result(raw);
    int row = 0;
    if (rc != 0 || !result || KYVODBFetchRow(result.get(), &row) != 0) {
        EKDBClose(connection);
        return -1;
    }
    if (!EKDBFieldBool(result.get(), row, "taken")) {
        EKSYSLOG(LOG_NOTICE, "Another VACUUM of the database runs; this one is left out");
        EKDBClose(connection);
        return 0;
    }
    // VACUUM cannot run inside a transaction block, so it is sent as a statement of its own,
    // covered by the session lock rather than by a transaction's lock.
    rc = KYVODBExecute(connection, full ? "VACUUM FULL ANALYZE" : "VACUUM", nullptr) == 0 ? 0 : -1;
    EKDBClose(connection);
    return rc;
}

int EKDBSchemaVersion()
{
    // A database made before table ekschema is told by what it holds, as the
    // schema file's first statement tells it.
    __tag_DBResult* raw = nullptr;
    // The CASE tests the newest form first, since the first match wins: a database with camera and
    // motion.id but no event_start gives 2, not 1. to_regclass gives null for a missing relation,
    // so asking about one raises no error.
    if (EKDBExecute("SELECT to_regclass('ekschema') IS NOT NULL AS recorded, CASE "
                    "WHEN to_regclass('event_start') IS NOT NULL THEN 3 "
                    "WHEN EXISTS (SELECT FROM pg_attribute WHERE attrelid = to_regclass('motion') "
                    "AND attname = 'id' AND NOT attisdropped) THEN 2 "
                    "WHEN to_regclass('camera') IS NOT NULL THEN 1 ELSE 0 END AS form",
                    &raw) != 0) {
        EKLOGERR("Cannot read the form of the database");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    if (!result || KYVODBFetchRow(result.get(), &row) != 0) {
        EKLOGERR("Cannot read the form of the database");
        return -1;
    }
    int form = EKDBFieldInt(result.get(), row, "form");
    if (!EKDBFieldBool(result.get(), row, "recorded"))
        return form;
    result.reset();
    raw = nullptr;
    // Asked separately, because naming ekschema in the first statement would make that statement
    // fail on a database without the table.
    if (EKDBExecute("SELECT max(version) AS version FROM ekschema", &raw) != 0) {
        EKLOGERR("Cannot read the form of the database");
        return -1;
    }
    result.reset(raw);
    // max over an empty table still gives one row, holding null; the form told by the contents
    // then stands.
    if (!result || KYVODBFetchRow(result.get(), &row) != 0 ||
        !KYVODBFetchField(result.get(), row, "version"))
        return form;
    return EKDBFieldInt(result.get(), row, "version");
}

bool EKDBSchemaIsCurrent()
{
    return EKDBSchemaVersion() >= EK_DB_SCHEMA_VERSION;
}

bool EKDBSchemaLacks(const char* table, const char* column)
{
    std::string sql;
    // The names go in unescaped, so they must be plain identifiers from the program. If the table
    // itself is missing, to_regclass is null, no attribute matches and the column counts as
    // lacking. The table-only format has one %s and ignores the extra argument.
    if (EKDBFormat(sql,
                   column ? "SELECT NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = "
                            "to_regclass('%s') AND attname = '%s' AND NOT attisdropped) AS lacks"
                          : "SELECT to_regclass('%s') IS NULL AS lacks",
                   table, column ? column : "") != 0)
        return false;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0)
        return false;
    EKDBResultPtr result(raw);
    int row = 0;
    return result && KYVODBFetchRow(result.get(), &row) == 0 &&
           EKDBFieldBool(result.get(), row, "lacks");
}

void EKDBLogNeedsUpgrade(const char* lacking, const char* road)
{
    EKLOGERR("The database has no %s: %s; it needs the schema upgrade (psql -f ekvane.sql)",
             lacking, road);
}

std::string EKDBLockRowSql(const char* table, const char* column, int id, bool forDelete)
{
    // For camera, id and 7 this gives "camera WHERE id = 7", used both as the query's source and
    // inside the quoted exception text, so a quote in either name would break the block. The
    // weaker lock still lets other transactions insert rows whose foreign key refers to this one;
    // FOR UPDATE blocks them.
    std::string where = std::string(table) + " WHERE " + column + " = " + std::to_string(id);
    return std::string("DO $$BEGIN PERFORM 1 FROM ") + where +
           (forDelete ? " FOR UPDATE" : " FOR NO KEY UPDATE") +
           "; IF NOT FOUND THEN RAISE EXCEPTION 'no row in " + where +
           "'; END IF; END$$;";
}

std::string EKDBLockNameSql(const char* table, int key)
{
    // The lock goes when its transaction ends, so this has to stand in the same text as the writes
    // it guards. Two names with equal hashes and the same key would only wait for each other.
    return std::string("SELECT pg_advisory_xact_lock(hashtext('") + table + "'), " +
           std::to_string(key) + ");";
}

int EKDBEscapeString(const std::string& text, std::string& escaped)
{
    if (text.size() >= kEscapeLimit) {
        EKLOGERR("String exceed 64k");
        return -1;
    }
    if (text.empty()) {
        escaped.clear();
        return 0;
    }
    // Escaping stops at a NUL byte, and a database text cannot hold one.
    if (text.find('\0') != std::string::npos) {
        EKLOGERR("Text holds a NUL byte at %zu", text.find('\0'));
        return -1;
    }
    // Every statement connection runs with client_encoding UTF8 and
    // standard_conforming_strings on (EKDBConnect): under those rules a
    // literal needs only its quotes doubled, and no server has to be asked.
    if (!IsUtf8(text.data(), text.size())) {
        EKLOGERR("Unable to escape a text of %zu bytes: not UTF-8", text.size());
        return -1;
    }
    std::string out;
    try {
        out.reserve(text.size() + 16);
        for (char c : text) {
            // O'Neil becomes O''Neil; a backslash stays single, as it has no special meaning in a
            // literal under standard_conforming_strings.
            if (c == '\'')
                out += '\'';
            out += c;
        }
    } catch (const std::bad_alloc&) {
        EKLOGERR("No available memory!");
        return -1;
    }
    // The output changes only once the whole text is done, so a failure leaves it untouched and
    // text and escaped may be the same string.
    escaped.swap(out);
    return 0;
}

std::string EKDBEscapeString(std::string text)
{
    std::string escaped;
    // A refused text and an empty one look alike to the caller; where that matters, the
    // two-argument form tells them apart.
    if (EKDBEscapeString(text, escaped) != 0)
        return std::string();
    return escaped;
}

int EKDBFormat(std::string& sql, const char* format, ...)
{
    char buffer[EK_SQL_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs without its NUL, so 16383 bytes is the
    // longest statement that fits. An escaped text can be far longer than that and is then refused
    // here.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
        EKLOGERR("Statement of %d bytes exceeds %zu bytes", length, sizeof(buffer));
        return -1;
    }
    sql.assign(buffer, length);
    return 0;
}

int EKDBFieldInt(__tag_DBResult* result, int row, const char* column)
{
    // Read wide and saturated, as a 32-bit strtol does, whatever long's width.
    long long value = EKDBFieldInt64(result, row, column);
    // A field of 3000000000 gives 2147483647 instead of wrapping to a negative number.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

long long EKDBFieldInt64(__tag_DBResult* result, int row, const char* column)
{
    const char* value = KYVODBFetchField(result, row, column);
    // Parsing stops at the first character that is not a digit: "12ab" reads 12 and "ab" reads 0,
    // the same as null.
    return value ? strtoll(value, nullptr, 10) : 0;
}

bool EKDBFieldBool(__tag_DBResult* result, int row, const char* column)
{
    const char* value = KYVODBFetchField(result, row, column);
    return value && value[0] == 't';
}

std::string EKDBFieldText(__tag_DBResult* result, int row, const char* column)
{
    const char* value = KYVODBFetchField(result, row, column);
    return value ? std::string(value) : std::string();
}

void EKDBResultFree::operator()(__tag_DBResult* result) const
{
    // EKDBResultPtr calls this only for a non-null pointer, so an empty one frees nothing.
    KYVODBFreeResult(result);
}
