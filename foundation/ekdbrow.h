// Statements whose result is one row: a lookup, a lookup by id, the reload of
// a table holding a single record, and the log line of a failed
// EKDBInsertReturningId (foundation/ekdb.h). Nothing here logs: the caller
// names the failure.
#ifndef EKVANE_FOUNDATION_EKDBROW_H
#define EKVANE_FOUNDATION_EKDBROW_H

#include "platform/ekabi.h"

#include "foundation/ekdb.h"

#include <functional>
#include <string>

// The line to log for a failed EKDBInsertReturningId: executeFailed for a
// failed statement, "Failed to get result" or "Failed to get id" otherwise.
const char* EKDBInsertFailureText(int result, const char* executeFailed);

// Runs a query that must give exactly one row: 0 with the result and the
// row's index; -1 when the statement failed; 1 when it gave no row or several.
int EKDBQueryOneRow(const std::string& sql, EKDBResultPtr& result, int& row);

// EKDBQueryOneRow on "SELECT * FROM table WHERE id = id".
int EKDBQueryById(const char* table, int id, EKDBResultPtr& result, int& row);

// Reads a table whose record is its only row and hands the first row to put:
// the number of rows (put called when above 0), 0 also when the first cannot
// be fetched, or -1 when the statement failed (put not called).
int EKDBReloadOnlyRow(const char* table, const std::function<void(__tag_DBResult*, int)>& put);

#endif
