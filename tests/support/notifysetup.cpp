/*
 * Prepares the stored settings, text files and local peers that notification tests send through,
 * and waits for the sending threads. The fixture opens the database first, then has the peers
 * write rows that carry their own port numbers, so mail and SMS end up at the sink and the
 * gateway. Counts are read only after a wait, since sends run on other threads.
 */
#include "support/notifysetup.h"

#include "notify/ekmail.h"
#include "notify/eksms.h"
#include "notify/notification.h"
#include "notify/notificationsms.h"
#include "notify/smsprovider.h"
#include "platform/kyvolog.h"
#include "platform/kyvomail.h"
#include "platform/kyvosms.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <chrono>
#include <dirent.h>

bool InstallNotifyTexts(const std::string& lang)
{
    std::string from = std::string(EKVANE_SOURCE_DIR) + "/platform/texts";
    DIR* dir = opendir(from.c_str());
    if (!dir)
        return false;
    bool ok = true;
    int copied = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // A bare ".conf" has 5 characters and is skipped; the size test also keeps size() - 5 from
        // wrapping below zero.
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".conf") != 0)
            continue;
        ok = ok && WriteFile(std::string(EKSysPath(EK_PATH_TEXTS_DIR)) + "/" + name,
                             ReadFile(from + "/" + name));
        ++copied;
    }
    closedir(dir);
    if (!lang.empty())
        ok = ok && WriteFile(EKSysPath(EK_PATH_KYVOINFO_CONF), "maillang=" + lang + "\n");
    // A folder without a single .conf file counts as a failure, not as nothing to do.
    return ok && copied > 0;
}

bool StoreMailSettings(const StoredMail& mail)
{
    Notification row(static_cast<NOTIFICATIONMETHOD>(mail.method), "127.0.0.1", mail.port,
                     mail.needauth, mail.user, mail.password, mail.ssl, false, mail.email,
                     mail.email2);
    return row.Save() == 0;
}

bool StoreSmsSettings(const StoredSms& sms)
{
    NotificationSMS row(static_cast<NOTIFICATION_SMS_METHOD>(sms.method), sms.provider, sms.user,
                        sms.password, sms.phone1code, sms.phone1num, sms.phone2code,
                        sms.phone2num, false, 0);
    // Old provider rows go even when no new one follows, so an empty templ leaves the settings
    // naming a provider that has no row.
    if (row.Save() != 0 || !TestSql("DELETE FROM smsprovider"))
        return false;
    if (sms.templ.empty())
        return true;
    SMSProvider provider(sms.provider, sms.port, "", sms.templ, sms.sepchar, sms.ssl);
    return provider.Save() == 0;
}

bool WaitForNotifySenders(int timeoutMs)
{
    // One deadline covers all three waits: with 15000 ms given and 4000 spent on mail, the SMS
    // senders get about 11000. Once it has passed, left() gives 0, never a negative time.
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        return static_cast<int>(ms.count() > 0 ? ms.count() : 0);
    };
    // The sender threads start the platform's sends, so they are awaited first.
    return EKMailSenderWaitIdle(left()) && EKSmsSenderWaitIdle(left()) &&
           KYVOSmsWaitForSends(left());
}

NotifyPeers::NotifyPeers()
{
    gateway.Route("GET", "/", LoopbackHttpReply::Ok("OK"));
}

bool NotifyPeers::Install()
{
    StoredMail mail;
    mail.port = sink.Port();
    StoredSms sms;
    sms.templ = "http://127.0.0.1:" + std::to_string(gateway.port()) + "/sms?m=%MESSAGE%";
    return sink.Started() && gateway.listening() && InstallNotifyTexts() &&
           StoreMailSettings(mail) && StoreSmsSettings(sms);
}

size_t NotifyPeers::Mails()
{
    // A time-out marks the test as failed but still returns the count so far.
    EXPECT_TRUE(WaitForNotifySenders(15000));
    return sink.Count();
}

size_t NotifyPeers::Texts()
{
    EXPECT_TRUE(WaitForNotifySenders(15000));
    return gateway.requests().size();
}

void NotifyPeersTest::SetUp()
{
    // Each ASSERT leaves SetUp on failure. The tables are emptied before Install, which would
    // otherwise lose the rows it saves.
    ASSERT_TRUE(UseTestDatabase());
    ASSERT_TRUE(TruncateAllTables());
    ASSERT_TRUE(peers_.Install());
    camera_.SetName("Lobby");
    KYVOMailSetTimeouts(3000, 5000);
    KYVOSmsSetTimeouts(3000, 5000);
    // Cleared last, so lines logged during the setup don't count in a test.
    EKPlatformSyslogClear();
    KYVOLogClear();
}

void NotifyPeersTest::TearDown()
{
    // Waits before the settings are restored, so a send still running doesn't have them changed
    // under it.
    EXPECT_TRUE(WaitForNotifySenders(kWaitMs));
    KYVOMailSetTimeouts(10000, 60000);
    KYVOSmsSetTimeouts(10000, 60000);
    KYVOMailSetCAFile("");
    KYVOSmsSetCAFile("");
    KYVOMailSetSystem(nullptr);
    KYVOSmsSetSystem(nullptr);
}

std::string NotifyPeersTest::GatewayUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(gateway_.port()) + path;
}

int NotifyPeersTest::CountLines(const std::string& text) const
{
    int n = 0;
    // Counts lines, not occurrences: a line holding text twice adds one.
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}
