/*
 * Keeps the central management settings as one database row, and a yes/no switch in a system
 * configuration file. The two halves share no state: the row passes through the fields by Reload
 * and Save, and setters touch memory until Save, while the switch goes to the file at each call.
 */
#include "access/ekgeneric.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "platform/syspaths.h"
#include "platform/utf8cut.h"
#include "platform/zumtconf.h"

#include <cstring>

namespace {
const char* kPQEnableKey = "runpelqua";
}

EKGeneric::EKGeneric(GENERIC_CENTRAL_MODE mode, std::string key)
    : centralEnable(false), centralMode(mode), centralKey(std::move(key))
{
}

void EKGeneric::PutRowIntoClassMember(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    centralEnable = EKDBFieldBool(result, r, "central_enable");
    centralMode = static_cast<GENERIC_CENTRAL_MODE>(EKDBFieldInt(result, r, "central_mode"));
    centralKey = EKDBFieldText(result, r, "central_key");
}

void EKGeneric::Validate()
{
    CutUtf8(centralKey, EK_GENERIC_KEY_LIMIT);
}

int EKGeneric::Reload()
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableEKGeneric, &raw) != 0) {
        EKLOGERR("Execute failed");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    // A table without a row fails like a broken statement, before any field is touched.
    if (!result || KYVODBFetchRow(result.get(), &row) != 0) {
        EKLOGERR("Execute failed");
        return -1;
    }
    PutRowIntoClassMember(result.get(), static_cast<unsigned int>(row));
    return 0;
}

int EKGeneric::Save()
{
    // The cut precedes the escaping, because the limit counts the key's own bytes and a later cut
    // could split an escape sequence. The object keeps the shortened key.
    Validate();
    std::string key;
    if (EKDBEscapeString(centralKey, key) != 0)
        return -1;
    // One text: the server runs both statements in one transaction, so the
    // row is never left deleted when the insert fails.
    std::string sql;
    if (EKDBFormat(sql,
                   "DELETE FROM EKGeneric;"
                   "INSERT INTO %s (central_enable, central_mode, central_key)VALUES ('%d', %d, "
                   "'%s');",
                   gszTableEKGeneric, centralEnable ? 1 : 0, static_cast<int>(centralMode),
                   key.c_str()) != 0)
        return -1;
    // The lock makes two saves that meet run one after the other, so the
    // table keeps one row, the later one.
    return EKDBExecute(EKDBLockNameSql(gszTableEKGeneric, 0) + " " + sql) == 0 ? 0 : -1;
}

bool EKGeneric::GetPQEnableFromKyvoInfo()
{
    char value[8];
    memset(value, 0, sizeof(value));
    // A missing key and a failed read both count as switched off.
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_CONF), kPQEnableKey, value, sizeof(value),
                            0) <= 0)
        return false;
    // The match is exact: YES or 1 also reads as off.
    return strcmp(value, "yes") == 0;
}

int EKGeneric::SetPQEnableToKyvoInfo(bool enable)
{
    if (ZUMTFileSetKeyValue(EKSysPath(EK_PATH_KYVOINFO_CONF), kPQEnableKey, enable ? "yes" : "no",
                            ZUMT_KV_LINE_QUOTED) == -1) {
        EKLOGERR("Set PQ enable failed. (%d)", enable ? 1 : 0);
        return -1;
    }
    return 0;
}
