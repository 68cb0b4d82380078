/*
 * Moves the SMS settings between an object in memory and the single row of their table. Reload
 * hands the fetched row to PutRowIntoClassMember, which overwrites the members column by column.
 * Save goes the other way: it cuts the texts, escapes them and runs one SQL text that deletes the
 * old row and inserts the new one. The setters change memory only, so a new value is stored only
 * once Save has returned 0.
 */
#include "notify/notificationsms.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "platform/utf8cut.h"

NotificationSMS::NotificationSMS(NOTIFICATION_SMS_METHOD method, std::string provider,
                                 std::string username, std::string password,
                                 std::string phone1code, std::string phone1num,
                                 std::string phone2code, std::string phone2num, bool needinterval,
                                 int interval)
    : method(method), provider(std::move(provider)), username(std::move(username)),
      password(std::move(password)), phone1code(std::move(phone1code)),
      phone1num(std::move(phone1num)), phone2code(std::move(phone2code)),
      phone2num(std::move(phone2num)), needinterval(needinterval), interval(interval)
{
}

int NotificationSMS::Reload()
{
    int rows = EKDBReloadOnlyRow(gszTableNotificationSMS, [this](__tag_DBResult* result, int row) {
        PutRowIntoClassMember(result, static_cast<unsigned int>(row));
    });
    // Zero and negative counts both end in -1, while a count above 1 is logged and still returns
    // 0.
    if (rows <= 0)
        EKLOGERR("Execute failed");
    if (rows > 1)
        EKLOGERR("More than one notification entry");
    // A failed statement is a failure, never an empty setting.
    return rows <= 0 ? -1 : 0;
}

void NotificationSMS::PutRowIntoClassMember(__tag_DBResult* result, unsigned int row)
{
    // The fields are read by column name, so the order of the columns in the table does not
    // matter.
    int r = static_cast<int>(row);
    method = static_cast<NOTIFICATION_SMS_METHOD>(EKDBFieldInt(result, r, "type"));
    provider = EKDBFieldText(result, r, "server");
    username = EKDBFieldText(result, r, "username");
    password = EKDBFieldText(result, r, "password");
    phone1code = EKDBFieldText(result, r, "phone1code");
    phone1num = EKDBFieldText(result, r, "phone1num");
    phone2code = EKDBFieldText(result, r, "phone2code");
    phone2num = EKDBFieldText(result, r, "phone2num");
    needinterval = EKDBFieldBool(result, r, "needinterval");
    interval = EKDBFieldInt(result, r, "interval");
}

// Shortens the members themselves, so the getters return the cut texts afterwards, even when the
// save then fails. A phone1code of 0012345 becomes 00123.
void NotificationSMS::Validate()
{
    CutUtf8(username, 128);
    CutUtf8(password, 128);
    CutUtf8(phone1code, 5);
    CutUtf8(phone1num, 50);
    CutUtf8(phone2code, 5);
    CutUtf8(phone2num, 50);
}

int NotificationSMS::Save()
{
    // The cut has to come before the escaping: escaping can lengthen a text, and a cut through an
    // escaped character would break the SQL literal.
    Validate();
    // The escaped copies follow the order of the list below: t[0] is the provider, t[3]
    // phone1code, t[6] phone2num. A further text needs a larger array, a list entry and a '%s' in
    // the matching place.
    std::string t[7];
    if (!EKDBEscapeAll(
            {&provider, &username, &password, &phone1code, &phone1num, &phone2code, &phone2num},
            t))
        return -1;
    std::string sql;
    if (EKDBFormat(sql,
                   "DELETE FROM notificationsms; "
                   "INSERT INTO %s (type, server, username, password, phone1code, phone1num, "
                   "phone2code, phone2num, needinterval, interval) VALUES (%d, '%s', '%s', "
                   "'%s','%s', '%s', '%s', '%s', '%d', %d);",
                   gszTableNotificationSMS, static_cast<int>(method), t[0].c_str(), t[1].c_str(),
                   t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str(), t[6].c_str(),
                   needinterval ? 1 : 0, interval) != 0)
        return -1;
    // One text, one transaction: a failed insert keeps the stored row. The
    // lock makes two saves that meet run one after the other, so the table
    // keeps one row, the later one.
    return EKDBExecute(EKDBLockNameSql(gszTableNotificationSMS, 0) + " " + sql) == 0 ? 0 : -1;
}
