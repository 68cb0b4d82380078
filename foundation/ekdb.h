// Database access: one connection per statement, escaping, the connection
// settings and the table names of the record classes.
#ifndef EKVANE_FOUNDATION_EKDB_H
#define EKVANE_FOUNDATION_EKDB_H

#include "platform/ekabi.h"

#include "platform/kyvodb.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

// Connection settings, read at every connect. Null host: the local server.
extern const char* gszDBHost;
extern const char* gszDBUser;
extern const char* gszDBPass;
extern const char* gszDBName;

extern const char* gszTableCamera;
extern const char* gszTableEvent;
extern const char* gszTableMotion;
extern const char* gszTableNotification;
extern const char* gszTableStatus;
extern const char* gszTableAccount;
extern const char* gszTableSmsProvider;
extern const char* gszTableNotificationSMS;
extern const char* gszTableNotificationFilter;
extern const char* gszTableLayout;
extern const char* gszTableLayoutCamera;
extern const char* gszTableEKGeneric;
extern const char* gszTableSlaveNQ;
extern const char* gszTablePatrol;
extern const char* gszTablePatrolPresetData;
extern const char* gszTableEmap;
extern const char* gszTableEmapItem;
extern const char* gszTableGuard;
extern const char* gszTableGuardSchedule;
extern const char* gszTablePreset;
extern const char* gszTableEventExport;
extern const char* gszTableEventMount;
extern const char* gszTablePrivilege;

pg_conn* EKDBConnect();
void EKDBClose(pg_conn* connection);

// Runs one SQL text on a connection of its own. 0 or -1. On success the result
// goes to the caller through result (when not null), who frees it with
// KYVODBFreeResult; on failure result is not written.
int EKDBExecute(std::string sql, __tag_DBResult** result);
int EKDBExecute(std::string sql);

// Runs a query and hands each row, in order, to each: 0, or -1 when the
// statement failed (each not called). Rows stop at the first that cannot be
// fetched.
int EKDBForEachRow(const std::string& sql, const std::function<void(__tag_DBResult*, int)>& each);

// Runs an insert "... RETURNING id" and reads the id of its one row: 0;
// EK_DB_INSERT_FAILED when the statement fails (or sql is empty),
// EK_DB_INSERT_NO_ROW when the result has not exactly one row,
// EK_DB_INSERT_NO_ID when that row cannot be fetched or holds no id above 0
// (id is written only on success). Callers log their own
// message for each.
enum {
    EK_DB_INSERT_FAILED = -1,
    EK_DB_INSERT_NO_ROW = -2,
    EK_DB_INSERT_NO_ID = -3,
};
int EKDBInsertReturningId(const std::string& sql, int& id);

// VACUUM (FULL ANALYZE when full) of the whole database: 0, or -1. While
// another VACUUM of the library runs on the database it gives 0 at once and
// runs none.
int EKDBVacuumDatabase(bool full);

// The form of the recorder's database that this library's statements are
// written for: the version that platform/sql/ekvane.sql records in table
// ekschema.
const int EK_DB_SCHEMA_VERSION = 4;

// The form of the database: the version its table ekschema records, or,
// for a database made before that record, the form told by what it holds
// as the schema file tells it (0 for an empty one); -1 when it cannot be
// read (logged).
int EKDBSchemaVersion();
// Whether the database needs no upgrade: its form is EK_DB_SCHEMA_VERSION
// or later. False too when the form cannot be read.
bool EKDBSchemaIsCurrent();
// Whether the database has no such table (or the table no such column,
// when column is not null): true only when the catalogue says so, false
// when it has it or the catalogue cannot be read.
bool EKDBSchemaLacks(const char* table, const char* column = nullptr);
// Logs that a road works around what the database lacks (a table, or a
// column "table.column") and that the database needs the schema upgrade.
void EKDBLogNeedsUpgrade(const char* lacking, const char* road);

// Statements that open a text (whose statements run as one transaction) to
// serialize it against every other text that rewrites the same record: the
// later one then sees, and replaces, what the earlier one wrote.
// The row of table whose column equals id, locked until the text ends (FOR
// NO KEY UPDATE, or FOR UPDATE when the row goes); the text fails when there
// is no such row, so nothing is written for a record deleted meanwhile.
std::string EKDBLockRowSql(const char* table, const char* column, int id, bool forDelete = false);
// A lock of the text's own, named by table and key, for records without a
// row to lock (a one-row table, a set of rows without a parent).
std::string EKDBLockNameSql(const char* table, int key);

// The escaped text without quotes; empty on failure (and for an empty text).
std::string EKDBEscapeString(std::string text);

// The checked form: 0 with the escaped text (its quotes doubled), -1 when
// the text cannot be escaped (65,536 bytes or longer, a NUL byte, or not
// UTF-8). An empty text escapes to the empty text. No server is asked: the
// statement connections run with client_encoding UTF8 and
// standard_conforming_strings on.
int EKDBEscapeString(const std::string& text, std::string& escaped);

// The checked form for several texts, each into out[0], out[1], ...: true, or
// false at the first text that cannot be escaped.
bool EKDBEscapeAll(std::initializer_list<const std::string*> texts, std::string* out);

// The size of the buffer that a record class formats one statement into.
const size_t EK_SQL_BUFFER_SIZE = 16384;

// Formats a statement as into a buffer of EK_SQL_BUFFER_SIZE bytes: 0, or -1
// (logged) when the text would not fit, so a statement is never run cut.
int EKDBFormat(std::string& sql, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reading a row by column name: integers in base 10 (null reads 0), booleans
// true exactly when the text begins with 't', texts copied (null reads "").
int EKDBFieldInt(__tag_DBResult* result, int row, const char* column);
long long EKDBFieldInt64(__tag_DBResult* result, int row, const char* column);
bool EKDBFieldBool(__tag_DBResult* result, int row, const char* column);
std::string EKDBFieldText(__tag_DBResult* result, int row, const char* column);

// Owns a result and frees it with KYVODBFreeResult.
struct EKDBResultFree {
    void operator()(__tag_DBResult* result) const;
};
typedef std::unique_ptr<__tag_DBResult, EKDBResultFree> EKDBResultPtr;

#endif
