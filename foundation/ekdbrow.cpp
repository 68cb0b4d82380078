/*
 * Builds one-row lookups on EKDBExecute, leaving logging to the caller and ownership of a result
 * in an EKDBResultPtr.
 */
#include "foundation/ekdbrow.h"

const char* EKDBInsertFailureText(int result, const char* executeFailed)
{
    switch (result) {
    case 0:
        return "";
    case EK_DB_INSERT_FAILED:
        return executeFailed;
    case EK_DB_INSERT_NO_ROW:
        return "Failed to get result";
    // Any code not named above, not just EK_DB_INSERT_NO_ID, gets the id message.
    default:
        break;
    }
    return "Failed to get id";
}

int EKDBQueryOneRow(const std::string& sql, EKDBResultPtr& result, int& row)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0)
        return -1;
    // This frees whatever the caller's pointer held before; a failed statement returns earlier and
    // leaves it alone.
    result.reset(raw);
    if (!result || KYVODBNumRows(result.get()) != 1 || KYVODBFetchRow(result.get(), &row) != 0)
        return 1;
    return 0;
}

int EKDBQueryById(const char* table, int id, EKDBResultPtr& result, int& row)
{
    return EKDBQueryOneRow(std::string("SELECT * FROM ") + table + " WHERE id = " +
                               std::to_string(id),
                           result, row);
}

int EKDBReloadOnlyRow(const char* table, const std::function<void(__tag_DBResult*, int)>& put)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + table, &raw) != 0)
        return -1;
    EKDBResultPtr result(raw);
    int rows = result ? KYVODBNumRows(result.get()) : 0;
    int row = 0;
    // Without an ORDER BY the server decides which row comes first, so a returned count above 1
    // tells the caller that the choice was arbitrary.
    if (rows <= 0 || KYVODBFetchRow(result.get(), &row) != 0)
        return 0;
    put(result.get(), row);
    return rows;
}
