// Statements whose result is one row: a lookup, and the log line of a failed
// EKDBInsertReturningId (foundation/ekdb.h). Nothing here logs: the caller
// names the failure.
#ifndef EKVANE_FOUNDATION_EKDBROW_H
#define EKVANE_FOUNDATION_EKDBROW_H

#include "foundation/ekdb.h"

#include <string>

// The line to log for a failed EKDBInsertReturningId: executeFailed for a
// failed statement, "Failed to get result" or "Failed to get id" otherwise.
const char* EKDBInsertFailureText(int result, const char* executeFailed);

// Runs a query that must give exactly one row: 0 with the result and the
// row's index; -1 when the statement failed; 1 when it gave no row or several.
int EKDBQueryOneRow(const std::string& sql, EKDBResultPtr& result, int& row);

#endif
