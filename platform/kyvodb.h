// Stand-in for the platform's database library, over libpq. A result is a
// copy of the server's reply, so it stays readable after its connection is
// closed. Columns are found by name; a null or absent column gives null.
#ifndef EKVANE_PLATFORM_KYVODB_H
#define EKVANE_PLATFORM_KYVODB_H

#include "platform/ekabi.h"

#include <cstddef>

struct pg_conn;          // libpq's connection
struct __tag_DBResult;   // a statement's result rows

// The bounds of every connection: the connect (whole seconds, libpq's
// connect_timeout), a lock wait (lock_timeout) and a statement
// (statement_timeout) on the server; a reply that does not come within the
// statement bound plus the connect bound fails the statement on our side.
const int KYVO_DB_CONNECT_SECONDS = 10;
const int KYVO_DB_LOCK_TIMEOUT_MS = 10000;
const int KYVO_DB_STATEMENT_TIMEOUT_MS = 60000;

// Sets the bounds of the connections opened from now on; 0 or less restores
// a default.
void KYVODBSetBounds(int connectSeconds, int lockTimeoutMs, int statementTimeoutMs);
void KYVODBGetBounds(int* connectSeconds, int* lockTimeoutMs, int* statementTimeoutMs);

// A new connection, or null (logged). A null host stands for the local
// server. Server notices go to the log. A server that refuses for now (all
// its slots taken, starting up or shutting down) is asked again, after a
// pause of the clock seam, until the connect bound has passed.
pg_conn* KYVODBConnect(const char* host, const char* user, const char* password,
                       const char* database);

// The same, the session set to client_encoding UTF8,
// standard_conforming_strings on and the lock and statement bounds as it
// starts (no extra round trip).
pg_conn* KYVODBConnectUtf8(const char* host, const char* user, const char* password,
                           const char* database);

// Runs one SQL text (it may hold several statements, which then run as one
// transaction). 0 on success; anything else is failure (logged with the
// server's SQLSTATE). A result handle may be
// left behind on failure too: the caller frees whatever it gets.
int KYVODBExecute(pg_conn* connection, const char* sql, __tag_DBResult** result);

// Number of rows of the result; 0 for a statement without rows.
int KYVODBNumRows(__tag_DBResult* result);

// Moves to the next row and writes its index; 0 on success, -1 past the end.
int KYVODBFetchRow(__tag_DBResult* result, int* row);

// The text of the named column (unquoted names fold to lower case) in a row,
// or null when the value is null, the column is absent or the row is out of
// range.
const char* KYVODBFetchField(__tag_DBResult* result, int row, const char* column);

void KYVODBFreeResult(__tag_DBResult* result);

// Escapes length bytes of input for an SQL literal into output, which holds
// at least 2 * length + 1 bytes. The count of bytes written, or -1 when the
// input cannot be escaped (for example a broken multi-byte character) or no
// server is reachable to tell the escaping rules.
int KYVODBEscapeString(char* output, const char* input, size_t length);

// The server whose escaping rules KYVODBEscapeString follows, given as to
// KYVODBConnect.
void KYVODBEscapeSettings(const char* host, const char* user, const char* password,
                          const char* database);

void KYVODBClose(pg_conn* connection);

#endif
