#include "foundation/ekdbrow.h"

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

const char* EKDBInsertFailureText(EKDB_INSERT_RESULT result, const char* executeFailed)
{
    switch (result) {
    case EKDB_INSERT_OK:
        return "";
    case EKDB_INSERT_EXECUTE_FAILED:
        return executeFailed;
    case EKDB_INSERT_NO_RESULT:
        return "Failed to get result";
    case EKDB_INSERT_NO_ID:
        break;
    }
    return "Failed to get id";
}

int EKDBQueryOneRow(const std::string& sql, EKDBResultPtr& result, int& row)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0)
        return -1;
    result.reset(raw);
    if (!result || KYVODBNumRows(result.get()) != 1 || KYVODBFetchRow(result.get(), &row) != 0)
        return 1;
    return 0;
}
