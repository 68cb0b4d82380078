// What the notification tests set up around the senders: the shipped texts
// under the test root, stored mail and SMS settings pointing at the test
// peers, and a bounded wait for every sending thread.
#ifndef EKVANE_TESTS_SUPPORT_NOTIFYSETUP_H
#define EKVANE_TESTS_SUPPORT_NOTIFYSETUP_H

#include "camera/camera.h"
#include "support/loopbackserver.h"
#include "support/mailpeers.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <string>

// Copies platform/texts/*.conf into the texts folder of the path table and,
// unless lang is empty, writes "maillang=<lang>" into the system's
// configuration file. Call under a TempRoot.
bool InstallNotifyTexts(const std::string& lang = "enu");

// Stores the mail settings row: the given method, server 127.0.0.1 and port,
// the recipients, no authentication and no TLS unless given.
struct StoredMail {
    int method = 2;
    int port = 25;
    std::string email = "to@example.org";
    std::string email2;
    bool needauth = false;
    std::string user;
    std::string password;
    bool ssl = false;
};
bool StoreMailSettings(const StoredMail& mail);

// Stores the SMS settings row naming provider, and (unless templ is empty) a
// provider row of that name.
struct StoredSms {
    int method = 2;
    std::string provider = "Gateway";
    std::string templ;
    int port = 0;
    bool ssl = false;
    std::string sepchar = ",";
    std::string user = "user";
    std::string password = "secret";
    std::string phone1code = "1";
    std::string phone1num = "555";
    std::string phone2code;
    std::string phone2num;
};
bool StoreSmsSettings(const StoredSms& sms);

// Whether every mail and SMS thread of the process ended within timeoutMs.
bool WaitForNotifySenders(int timeoutMs);

// The two peers a notification reaches: the SMTP sink and an HTTP SMS
// gateway answering 200 to every GET.
class NotifyPeers {
public:
    NotifyPeers();
    // Under a TempRoot: installs the texts and stores mail settings to the
    // sink and SMS settings (provider "Gateway", phone 1555) to the gateway.
    bool Install();
    // The messages each peer received, once every sending thread has ended.
    size_t Mails();
    size_t Texts();

    SmtpSink sink;
    LoopbackHttpServer gateway;
};

// The fixture of the sender tests: a test root, the database emptied, the
// peers installed, a camera named "Lobby", short
// time-outs, and the log sinks cleared. Tear-down waits for every sending
// thread and restores the platform's settings.
class NotifyPeersTest : public testing::Test {
protected:
    static const int kWaitMs = 15000;

    void SetUp() override;
    void TearDown() override;

    // An http template to the gateway: "http://127.0.0.1:PORT" and path.
    std::string GatewayUrl(const std::string& path) const;
    // How many kept syslog lines contain text.
    int CountLines(const std::string& text) const;

    TempRoot root_;
    NotifyPeers peers_;
    SmtpSink& sink_ = peers_.sink;
    LoopbackHttpServer& gateway_ = peers_.gateway;
    Camera camera_;
};

#endif
