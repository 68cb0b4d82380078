// The e-mail notification settings: the only row of table notification. It
// says where notification mails get their server from: nowhere (off), the
// system's own mail settings, or the server, credentials and addresses held
// here.
#ifndef EKVANE_NOTIFY_NOTIFICATION_H
#define EKVANE_NOTIFY_NOTIFICATION_H

#include "platform/ekabi.h"

#include <string>

struct __tag_DBResult;

enum NOTIFICATIONMETHOD : int {
    NOTIFICATION_NONE = 0,
    NOTIFICATION_SYSTEM = 1,
    NOTIFICATION_OWN_SERVER = 2,
};

class Notification {
public:
    Notification(NOTIFICATIONMETHOD method, std::string server, int port, bool needauth,
                 std::string username, std::string password, bool needssl, bool sendtestmail,
                 std::string email, std::string email2);

    NOTIFICATIONMETHOD GetMethod() const { return method; }
    void SetMethod(NOTIFICATIONMETHOD value) { method = value; }
    std::string GetServer() const { return server; }
    void SetServer(std::string value) { server = std::move(value); }
    int GetPort() const { return port; }
    void SetPort(int value) { port = value; }
    bool NeedAuth() const { return needauth; }
    void SetAuth(bool value) { needauth = value; }
    std::string GetUserName() const { return username; }
    void SetUserName(std::string value) { username = std::move(value); }
    std::string GetPassword() const { return password; }
    void SetPassword(std::string value) { password = std::move(value); }
    bool GetSSL() const { return needssl; }
    void SetSSL(bool value) { needssl = value; }
    bool GetSendTestMail() const { return sendtestmail; }
    void SetSendTestMail(bool value) { sendtestmail = value; }
    std::string GetEmailAddr() const { return email; }
    void SetEmailAddr(std::string value) { email = std::move(value); }
    std::string GetEmailAddr2() const { return email2; }
    void SetEmailAddr2(std::string value) { email2 = std::move(value); }

    // 0 when the record holds the row (also when the statement failed and the
    // record was kept); -1 when the table has no row.
    int Reload();
    void PutRowIntoClassMember(__tag_DBResult* result, unsigned int row);
    // Cuts the texts to their column limits, at a character boundary.
    void Validate();
    // Replaces the row in one transaction, so a failed insert keeps the old
    // row. 0 or -1.
    int Save();
    void Dump() {}

private:
    NOTIFICATIONMETHOD method;
    std::string server;
    int port;
    bool needauth;
    std::string username;
    std::string password;
    bool needssl;
    bool sendtestmail;
    std::string email;
    std::string email2;
};

#endif
