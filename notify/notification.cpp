/*
 * Loads and stores the single row of mail settings. Reload copies the columns into the members
 * through PutRowIntoClassMember; Save cuts the texts, escapes them and replaces the row with one
 * SQL text. Changes made through the setters stay in memory until Save runs.
 */
#include "notify/notification.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "platform/utf8cut.h"

Notification::Notification(NOTIFICATIONMETHOD method, std::string server, int port, bool needauth,
                           std::string username, std::string password, bool needssl,
                           bool sendtestmail, std::string email, std::string email2)
    : method(method), server(std::move(server)), port(port), needauth(needauth),
      username(std::move(username)), password(std::move(password)), needssl(needssl),
      sendtestmail(sendtestmail), email(std::move(email)), email2(std::move(email2))
{
}

// An empty table gives -1 just as a failed statement does, while surplus rows are only logged and
// still give 0.
int Notification::Reload()
{
    int rows = EKDBReloadOnlyRow(gszTableNotification, [this](__tag_DBResult* result, int row) {
        PutRowIntoClassMember(result, static_cast<unsigned int>(row));
    });
    if (rows > 1)
        EKLOGERR("More than one notification entry");
    // A failed statement is a failure, never an empty setting.
    return rows <= 0 ? -1 : 0;
}

void Notification::PutRowIntoClassMember(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    // The enum is based on int, so a stored number outside 0 to 2 is kept as it is and comes back
    // from GetMethod.
    method = static_cast<NOTIFICATIONMETHOD>(EKDBFieldInt(result, r, "type"));
    server = EKDBFieldText(result, r, "server");
    port = EKDBFieldInt(result, r, "port");
    needauth = EKDBFieldBool(result, r, "needauth");
    username = EKDBFieldText(result, r, "username");
    password = EKDBFieldText(result, r, "password");
    needssl = EKDBFieldBool(result, r, "needssl");
    sendtestmail = EKDBFieldBool(result, r, "sendtestmail");
    email = EKDBFieldText(result, r, "email");
    email2 = EKDBFieldText(result, r, "email2");
}

void Notification::Validate()
{
    CutUtf8(server, 256);
    CutUtf8(username, 128);
    CutUtf8(password, 128);
    CutUtf8(email, 512);
    CutUtf8(email2, 512);
}

int Notification::Save()
{
    // Cutting must precede escaping: escapes can lengthen a text, and a later cut could split one.
    // The members themselves are shortened, so the object matches what is stored.
    Validate();
    // Filled in the order of the list below: 0 server, 1 username, 2 password, 3 email, 4 email2.
    // The format arguments rely on these positions.
    std::string texts[5];
    if (!EKDBEscapeAll({&server, &username, &password, &email, &email2}, texts))
        return -1;
    std::string sql;
    if (EKDBFormat(sql,
                   "DELETE FROM notification; "
                   "INSERT INTO notification (type, server, port, needauth, username, password, "
                   "needssl, sendtestmail, email, email2) VALUES (%d, '%s', %d, '%d', '%s', "
                   "'%s', '%d', '%d', '%s', '%s');",
                   static_cast<int>(method), texts[0].c_str(), port, needauth ? 1 : 0,
                   texts[1].c_str(), texts[2].c_str(), needssl ? 1 : 0, sendtestmail ? 1 : 0,
                   texts[3].c_str(), texts[4].c_str()) != 0)
        return -1;
    // One text, one transaction: a failed insert keeps the stored row. The
    // lock makes two saves that meet run one after the other, so the table
    // keeps one row, the later one.
    return EKDBExecute(EKDBLockNameSql(gszTableNotification, 0) + " " + sql) == 0 ? 0 : -1;
}
