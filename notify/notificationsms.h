// The SMS notification settings: the only row of table notificationsms. It
// says where notification SMS get their gateway from: nowhere (off), the
// system's own SMS settings, or the SMS provider it names with the account
// held here; and the two phones that receive them.
#ifndef EKVANE_NOTIFY_NOTIFICATIONSMS_H
#define EKVANE_NOTIFY_NOTIFICATIONSMS_H

#include "platform/ekabi.h"

#include <string>

struct __tag_DBResult;

enum NOTIFICATION_SMS_METHOD : int {
    NOTIFICATION_SMS_NONE = 0,
    NOTIFICATION_SMS_SYSTEM = 1,
    NOTIFICATION_SMS_PROVIDER = 2,
};

class NotificationSMS {
public:
    NotificationSMS(NOTIFICATION_SMS_METHOD method, std::string provider, std::string username,
                    std::string password, std::string phone1code, std::string phone1num,
                    std::string phone2code, std::string phone2num, bool needinterval,
                    int interval);

    NOTIFICATION_SMS_METHOD GetMethod() const { return method; }
    void SetMethod(NOTIFICATION_SMS_METHOD value) { method = value; }
    std::string GetProvider() const { return provider; }
    void SetProvider(std::string value) { provider = std::move(value); }
    std::string GetUserName() const { return username; }
    void SetUserName(std::string value) { username = std::move(value); }
    std::string GetPassword() const { return password; }
    void SetPassword(std::string value) { password = std::move(value); }
    std::string GetPhone1Code() const { return phone1code; }
    void SetPhone1Code(std::string value) { phone1code = std::move(value); }
    std::string GetPhone1Num() const { return phone1num; }
    void SetPhone1Num(std::string value) { phone1num = std::move(value); }
    std::string GetPhone2Code() const { return phone2code; }
    void SetPhone2Code(std::string value) { phone2code = std::move(value); }
    std::string GetPhone2Num() const { return phone2num; }
    void SetPhone2Num(std::string value) { phone2num = std::move(value); }
    bool GetNeedInterval() const { return needinterval; }
    void SetNeedInterval(bool value) { needinterval = value; }
    int GetInterval() const { return interval; }
    void SetInterval(int value) { interval = value; }

    // 0 when the record holds the row (also when the statement failed and the
    // record was kept); -1 (logged) when the table has no row.
    int Reload();
    void PutRowIntoClassMember(__tag_DBResult* result, unsigned int row);
    // Cuts the account and phone texts to their column limits, at a
    // character boundary; the provider name is kept whole.
    void Validate();
    // Replaces the row in one transaction, so a failed insert keeps the old
    // row. 0 or -1 (also for a statement too long to run).
    int Save();
    void Dump() {}

private:
    NOTIFICATION_SMS_METHOD method;
    std::string provider;
    std::string username;
    std::string password;
    std::string phone1code;
    std::string phone1num;
    std::string phone2code;
    std::string phone2num;
    bool needinterval;
    int interval;
};

#endif
