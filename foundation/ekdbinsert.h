// Running an insert that hands back the new row's id ("... RETURNING id").
#ifndef EKVANE_FOUNDATION_EKDBINSERT_H
#define EKVANE_FOUNDATION_EKDBINSERT_H

#include <string>

enum EKDB_INSERT_RESULT {
    EKDB_INSERT_OK = 0,
    EKDB_INSERT_EXECUTE_FAILED = 1, // the statement failed
    EKDB_INSERT_NO_RESULT = 2,      // the result did not hold exactly one row
    EKDB_INSERT_NO_ID = 3,          // the row could not be fetched or held no id above 0
};

// Runs sql and reads the column id of its one row into id (written only on
// success). Logs nothing: the caller names the failure.
EKDB_INSERT_RESULT EKDBInsertReturningId(const std::string& sql, int& id);

#endif
