// Statements whose result is one row: a lookup by id and an insert that
// hands back the new row's id ("... RETURNING id"). Nothing here logs: the
// caller names the failure.
#ifndef EKVANE_FOUNDATION_EKDBROW_H
#define EKVANE_FOUNDATION_EKDBROW_H

#include "foundation/ekdb.h"

#include <string>

enum EKDB_INSERT_RESULT {
    EKDB_INSERT_OK = 0,
    EKDB_INSERT_EXECUTE_FAILED = 1, // the statement failed
    EKDB_INSERT_NO_RESULT = 2,      // the result did not hold exactly one row
    EKDB_INSERT_NO_ID = 3,          // the row could not be fetched or held no id above 0
};

// Runs sql and reads the column id of its one row into id (written only on
// success).
EKDB_INSERT_RESULT EKDBInsertReturningId(const std::string& sql, int& id);

// The line to log for a failed insert: executeFailed for a failed
// statement, "Failed to get result" or "Failed to get id" otherwise.
const char* EKDBInsertFailureText(EKDB_INSERT_RESULT result, const char* executeFailed);

// Runs a query that must give exactly one row: 0 with the result and the
// row's index; -1 when the statement failed; 1 when it gave no row or several.
int EKDBQueryOneRow(const std::string& sql, EKDBResultPtr& result, int& row);

#endif
