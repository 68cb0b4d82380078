/*
 * Runs an insert through EKDBExecute and reads the new id from its single row, with a distinct
 * code for each stage that can fail; id changes only after every check has passed.
 */
#include "foundation/ekdbinsert.h"

#include "foundation/ekdb.h"

EKDB_INSERT_RESULT EKDBInsertReturningId(const std::string& sql, int& id)
{
    __tag_DBResult* raw = nullptr;
    if (sql.empty() || EKDBExecute(sql, &raw) != 0)
        return EKDB_INSERT_EXECUTE_FAILED;
    EKDBResultPtr result(raw);
    if (!result || KYVODBNumRows(result.get()) != 1)
        return EKDB_INSERT_NO_RESULT;
    int row = 0;
    if (KYVODBFetchRow(result.get(), &row) != 0)
        return EKDB_INSERT_NO_ID;
    int value = EKDBFieldInt(result.get(), row, "id");
    if (value < 1)
        return EKDB_INSERT_NO_ID;
    id = value;
    return EKDB_INSERT_OK;
}
