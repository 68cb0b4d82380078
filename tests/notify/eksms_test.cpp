/*
 * Checks EKSmsSender from stored or given settings to the request line that a loopback gateway
 * receives. Most of the work follows one path: store a template, send inline with SendSms or
 * through SendSmsByThread, wait for the senders, then compare the request targets and count syslog
 * lines. A gateway failure is read from the log, because the send call has already returned 0 by
 * then. FillSmsInfo is also called directly, to look at the tag and placeholders before they
 * become text. Later tests cover TLS, time-outs, the order of a burst and the pauses between
 * retries.
 */
#include "notify/eksms.h"

#include "camera/camera.h"
#include "platform/kyvosms.h"
#include "platform/syslogsink.h"
#include "support/loopbackserver.h"
#include "support/mailpeers.h"
#include "support/fakeclock.h"
#include "support/notifysetup.h"
#include "support/refusingport.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

class SmsSender : public NotifyPeersTest {
protected:
    std::string GatewayTemplate() const { return GatewayUrl("/send?to=%PHONE%&text=%MESSAGE%"); }

    // Only the template is set; the other StoredSms defaults supply the recipient that shows up as
    // 1555 in the requests.
    StoredSms ToGateway() const
    {
        StoredSms sms;
        sms.templ = GatewayTemplate();
        return sms;
    }
};

} // namespace

TEST_F(SmsSender, ProviderMethodSendsTheLocalizedTextBothWays)
{
    ASSERT_TRUE(StoreSmsSettings(ToGateway()));
    EKSmsSender sender;
    // The third argument holds the caller's own settings; null makes the sender use the stored
    // ones.
    EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_CONNECTION_LOST, &camera_, nullptr, nullptr, nullptr));
    // Waiting between the two sends fixes their order, so requests[0] and requests[1] can be
    // compared one by one.
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    std::vector<LoopbackRequest> requests = gateway_.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("/send?to=1555&text=Camera+Lobby+lost+its+connection", requests[0].target);
    EXPECT_EQ("/send?to=1555&text=Camera+Lobby+was+added", requests[1].target);
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

TEST_F(SmsSender, EveryMarkerOfTheTemplateIsEncodedInOnePass)
{
    StoredSms sms;
    // The provider's port replaces the template's.
    sms.templ = "http://127.0.0.1:1/gw?u=%USERNAME%&p=%PASSWORD%&to=%PHONE%&m=%MESSAGE%&again=%PHONE%";
    sms.port = gateway_.port();
    // Joins the two phone numbers. It reaches the gateway as it is, while the numbers around it
    // are encoded: +447700 and 1555 become %2B447700;1555.
    sms.sepchar = ";";
    sms.user = "a&b=c";
    // The password contains a marker on purpose. If the filled text were scanned again, a phone
    // number would appear here; in one pass it stays literal and becomes p+w%25PHONE%25.
    sms.password = "p w%PHONE%";
    sms.phone1code = "+44";
    sms.phone1num = "7700";
    sms.phone2code = "1";
    sms.phone2num = "555";
    ASSERT_TRUE(StoreSmsSettings(sms));
    // An unencoded ampersand in the name would end the m parameter early and start a new one.
    camera_.SetName("Gate & Door");
    EKSmsSender sender;
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_DELETE_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    std::vector<LoopbackRequest> requests = gateway_.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/gw?u=a%26b%3Dc&p=p+w%25PHONE%25&to=%2B447700;1555&"
              "m=Camera+Gate+%26+Door+was+deleted&again=%2B447700;1555",
              requests[0].target);
}

TEST_F(SmsSender, MethodsOffAndUnknown)
{
    StoredSms off = ToGateway();
    // Method 0 switches SMS off: both calls succeed, and neither sends or logs.
    off.method = 0;
    ASSERT_TRUE(StoreSmsSettings(off));
    EKSmsSender sender;
    EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_TRUE(gateway_.requests().empty());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    StoredSms bad = ToGateway();
    // An unknown method also returns 0 and sends nothing, but unlike method 0 it leaves a trace in
    // the log.
    bad.method = 5;
    ASSERT_TRUE(StoreSmsSettings(bad));
    EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, CountLines("GetSmsSetting(): [DEBUG] Bad parameters (NOTIFICATIONMETHOD)."));
    EXPECT_EQ(1, CountLines("SmsSendEvent(): [DEBUG] Failed to get SMS setting."));
    // The run ends while the settings are read, so the line for a failed send must not appear as
    // well.
    EXPECT_EQ(0, CountLines("Failed to send SMS message."));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(SmsSender, SystemSettingsAndAnIncompleteSetting)
{
    StoredSms system;
    // Method 1 takes the settings given to KYVOSmsSetSystem instead of the stored template and
    // phones.
    system.method = 1;
    ASSERT_TRUE(StoreSmsSettings(system));
    EKSmsSender sender;
    // Empty system settings: nothing to send with, nothing logged.
    EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_TEST, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_TRUE(gateway_.requests().empty());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    std::string templ = GatewayTemplate();
    char phone[] = "4930";
    // Zeroed so that the fields not set below are null.
    KYVO_SMS settings = {};
    settings.templ = &templ[0];
    settings.phone1 = phone;
    ASSERT_EQ(0, KYVOSmsSetSystem(&settings));
    // The same sender now delivers, so the system settings are looked up for each send and not
    // kept from the first one.
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_TEST, nullptr, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    ASSERT_EQ(1u, gateway_.requests().size());
    EXPECT_EQ("/send?to=4930&text=Kyvoplex+Ekvane+test+SMS", gateway_.requests()[0].target);
}

TEST_F(SmsSender, GivenSettingsAreSentUntestedAndReleased)
{
    KYVO_SMS settings = {};
    // Heap copies, because SendSms takes over these strings and releases them; a literal or a
    // local buffer could not be freed.
    settings.templ = strdup(GatewayTemplate().c_str());
    settings.username = strdup("u");
    settings.password = strdup("p");
    settings.phone2 = strdup("777");
    EKSmsSender sender;
    // No first phone: the stored settings would be refused, given ones are not.
    EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_RECORDING_FAILED, &camera_, &settings, nullptr, nullptr));
    // The fields are null after the call, which leaves the caller no pointer to use or free a
    // second time.
    EXPECT_EQ(nullptr, settings.templ);
    EXPECT_EQ(nullptr, settings.username);
    EXPECT_EQ(nullptr, settings.phone2);
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    ASSERT_EQ(1u, gateway_.requests().size());
    // With only the second phone set, its number stands alone, without a separator in front.
    EXPECT_EQ("/send?to=777&text=Camera+Lobby+failed+to+record", gateway_.requests()[0].target);

    // Refused arguments leave the caller's settings alone.
    settings.templ = strdup("kept");
    // The type is refused while the message is filled, before the settings are taken over, so the
    // caller still owns them and has to free them.
    EXPECT_EQ(0, sender.SendSms(static_cast<EK_NOTIFY_TYPE>(12), &camera_, &settings, nullptr,
                                nullptr));
    ASSERT_NE(nullptr, settings.templ);
    EXPECT_STREQ("kept", settings.templ);
    EXPECT_EQ(1, CountLines("eksms:"));
    EXPECT_EQ(1, CountLines("SendSms(): [DEBUG] Failed to fill SMS info."));
    KYVOSmsFree(&settings);
    // A second call on the same struct must do no harm, which requires the first to clear the
    // pointers it frees.
    KYVOSmsFree(&settings);
    // The two entry points differ here: for a message that cannot be filled SendSms returns 0 and
    // SendSmsByThread returns -1. A null camera is refused like an unknown type when the text
    // needs one.
    EXPECT_EQ(-1, sender.SendSmsByThread(static_cast<EK_NOTIFY_TYPE>(12), &camera_, nullptr, nullptr));
    EXPECT_EQ(-1, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, nullptr, nullptr, nullptr));
    EXPECT_EQ(2, CountLines("SendSmsByThread(): [DEBUG] Failed to fill SMS info."));
}

TEST_F(SmsSender, RefusedTemplatesAndFailedGatewaysAreFailedSends)
{
    LoopbackHttpServer failing;
    failing.SetFallback(LoopbackHttpReply::Status(500, "Internal Server Error"));
    // The reason is a piece of the log line expected exactly once, so each case proves which check
    // stopped it and not just that the send failed.
    struct Case {
        const char* name;
        std::string provider;   // the stored name; "missing" names no provider
        std::string templ;
        bool ssl;
        const char* reason;
    } cases[] = {
        {"missing provider", "missing", "", false, "not a URL with a host"},
        {"file template", "Gateway", "file:///etc/passwd?%MESSAGE%", false, "neither an http"},
        {"ssl over http", "Gateway", GatewayTemplate(), true, "needs SSL"},
        {"gateway error", "Gateway",
         "http://127.0.0.1:" + std::to_string(failing.port()) + "/fail?m=%MESSAGE%", false,
         "answered 500"},
    };
    for (const Case& c : cases) {
        StoredSms sms = ToGateway();
        sms.templ = c.provider == "missing" ? std::string() : c.templ;
        sms.provider = c.provider;
        sms.ssl = c.ssl;
        ASSERT_TRUE(StoreSmsSettings(sms)) << c.name;
        // The log is emptied for each case, otherwise the counts of 1 below would include earlier
        // cases.
        EKPlatformSyslogClear();
        EKSmsSender sender;
        // A result of 0 only means that the work was started; the failure comes later and is seen
        // in the log.
        EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr))
            << c.name;
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs)) << c.name;
        EXPECT_EQ(1, CountLines(c.reason)) << c.name;
        EXPECT_EQ(1, CountLines("SmsSendEventByThread(): [DEBUG] Failed to send SMS message."))
            << c.name;
        // No line logged for a failed send may contain this word.
        EXPECT_EQ(0, CountLines("secret")) << c.name;
    }
    // The SSL case points at this gateway, so an empty list shows that it was refused before a
    // request went out.
    EXPECT_TRUE(gateway_.requests().empty());
    // One request for one send: an answer of 500 is final, while the 503 used further down is
    // tried again.
    ASSERT_EQ(1u, failing.requests().size());
    EXPECT_EQ(0u, failing.requests()[0].target.find("/fail?m=Camera+Lobby"));
}

TEST_F(SmsSender, SloppyGatewayRepliesAreFailedSends)
{
    struct Case {
        const char* name;
        // Bytes sent before the connection closes. In the second case the header promises 10 body
        // bytes and only 2 follow, so a status of 200 alone does not make a send good.
        std::string raw;
    } cases[] = {
        {"closes at once", ""},
        {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nOK"},
        {"not HTTP", "hello there\r\n\r\n"},
        {"status line cut short", "HTTP/1.0 2"},
    };
    for (const Case& c : cases) {
        LoopbackServer sloppy;
        // The request is read before the reply goes out, so it is on record even when the reply is
        // empty.
        sloppy.SetScript(LoopbackScript().ReadRequest().Send(c.raw).Close());
        StoredSms sms;
        sms.templ = "http://127.0.0.1:" + std::to_string(sloppy.port()) + "/x?to=%PHONE%";
        ASSERT_TRUE(StoreSmsSettings(sms)) << c.name;
        EKPlatformSyslogClear();
        EKSmsSender sender;
        EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs)) << c.name;
        EXPECT_EQ(1, CountLines("Failed to send SMS message.")) << c.name;
        // Exactly one request: a broken reply is not a reason to send the message again, as it may
        // have been accepted.
        EXPECT_EQ(1u, sloppy.requests().size()) << c.name;
    }
}

TEST_F(SmsSender, EventTypesCarryTimeCameraAndFileButNoId)
{
    time_t when = 0;
    char file[] = "/volume1/rec/ev.avi";
    camera_.SetName("Yard");
    SMS_META_DATA record = {};
    // The filled record owns its placeholder hash, so each successful call here is paired with a
    // ZUMTSzHashFree.
    ASSERT_EQ(0, FillSmsInfo(EK_NOTIFY_MOTION_ALARM_TRIGGERED, &camera_, &when, file, &record));
    EXPECT_STREQ("EK_SMS_AlarmTriggeredOrMotionDetected", record.tag);
    EXPECT_STREQ("Yard", SzZUMTSzHashGetValue(record.placeholders, "%CAMERA%"));
    EXPECT_STREQ(file, SzZUMTSzHashGetValue(record.placeholders, "%FILE%"));
    // Only its presence is checked, since the wording of the time is not what matters here.
    ASSERT_NE(nullptr, SzZUMTSzHashGetValue(record.placeholders, "%EVENT_TIME%"));
    EXPECT_EQ(nullptr, SzZUMTSzHashGetValue(record.placeholders, "%CAMERAID%"));
    ZUMTSzHashFree(record.placeholders);

    SMS_META_DATA bare = {};
    // Without a file the call still succeeds, but none of the placeholders is set, not even camera
    // and time, although both were passed.
    ASSERT_EQ(0, FillSmsInfo(EK_NOTIFY_ALARM_TRIGGERED, &camera_, &when, nullptr, &bare));
    EXPECT_EQ(0, ZUMTSzHashCount(bare.placeholders));
    ZUMTSzHashFree(bare.placeholders);
    // The test type needs no camera, so the missing record is what makes this call fail.
    EXPECT_EQ(-1, FillSmsInfo(EK_NOTIFY_TEST, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(SmsSender, HttpsGatewayWithAVerifiedCertificate)
{
    std::string cert;
    std::string key;
    ASSERT_TRUE(MakeTestCertificate(root_.Path(), &cert, &key));
    HttpsGateway https(cert, key);
    ASSERT_TRUE(https.Started());
    StoredSms sms;
    sms.templ = "https://127.0.0.1:" + std::to_string(https.Port()) + "/tls?to=%PHONE%";
    sms.ssl = true;
    ASSERT_TRUE(StoreSmsSettings(sms));
    EKSmsSender sender;

    // Not trusted yet: the certificate check fails the send.
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(1, CountLines("Failed to send SMS message."));
    EXPECT_EQ(0u, https.Count());

    // The gateway's own certificate becomes the CA file. Nothing else changes between the two
    // sends, so trust alone decides the outcome.
    KYVOSmsSetCAFile(cert);
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    ASSERT_TRUE(https.WaitForCount(1, kWaitMs));
    EXPECT_EQ("/tls?to=1555", https.Target(0));
    // The log was not cleared in between: this is still the line of the first send, and the second
    // added none.
    EXPECT_EQ(1, CountLines("Failed to send SMS message."));
}

TEST_F(SmsSender, SilentGatewayEndsAtTheTimeOut)
{
    LoopbackServer silent;
    // Far longer than both bounds set below, so the client has to give up before the server does.
    silent.SetScript(LoopbackScript().Silence(10000));
    StoredSms sms;
    sms.templ = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x?to=%PHONE%";
    ASSERT_TRUE(StoreSmsSettings(sms));
    KYVOSmsSetTimeouts(1000, 300);
    EKSmsSender sender;
    EXPECT_EQ(0, sender.SendSmsByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(1, CountLines("Failed to send SMS message."));
    // One connection: a gateway that accepts and stays silent is not tried again, unlike one that
    // refuses the connection.
    EXPECT_EQ(1, silent.connections());
}

TEST_F(SmsSender, ABurstOfInlineSmsGoesOneAtATime)
{
    // Atomic because the handler may run on several server threads at once if the sends overlap.
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    LoopbackHttpServer counting;
    counting.Route("GET", "/", [&](const LoopbackRequest&) {
        int now = ++inFlight;
        // Raises the maximum without losing a higher value from another thread. If now is 2 and
        // most is 1, the exchange stores 2; if another thread stored 3 first, the exchange fails,
        // seen becomes 3 and the loop ends.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Holds each exchange open long enough for a second one to overlap and push the maximum to
        // 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        --inFlight;
        return LoopbackHttpReply::Ok("OK");
    });
    StoredSms sms;
    sms.templ = "http://127.0.0.1:" + std::to_string(counting.port()) + "/send?text=%MESSAGE%";
    ASSERT_TRUE(StoreSmsSettings(sms));
    const int kBurst = 20;
    EKSmsSender sender;
    for (int i = 0; i < kBurst; ++i) {
        // The same camera is renamed while earlier messages may still wait, so each text has to be
        // fixed during its SendSms call; otherwise later names would turn up in earlier requests.
        camera_.SetName("Cam" + std::to_string(i));
        EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
    }
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    std::vector<LoopbackRequest> requests = counting.requests();
    ASSERT_EQ(static_cast<size_t>(kBurst), requests.size());
    EXPECT_EQ(1, most.load()) << "one exchange with the gateway at a time";
    for (int i = 0; i < kBurst; ++i) {
        EXPECT_EQ("/send?text=Camera+Cam" + std::to_string(i) + "+was+added", requests[i].target)
            << "in the order sent";
    }
}

TEST_F(SmsSender, BusyGatewaysAreTriedAgainAfterGrowingPauses)
{
    // The pauses double, and after the third the sender gives up. A gateway that stays busy thus
    // sees the first try and three more, 4 requests; one that answers 503 twice sees 3 requests
    // with 2 pauses between them.
    struct Case {
        const char* name;
        int busyReplies;         // 503 before 200
        bool refuse;
        size_t requests;
        bool delivered;
        std::vector<long long> pauses;
    } cases[] = {
        {"busy twice", 2, false, 3, true, {1000000, 2000000}},
        {"busy for good", 10, false, 4, false, {1000000, 2000000, 4000000}},
        {"refused for good", 0, true, 0, false, {1000000, 2000000, 4000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> seen{0};
        LoopbackHttpServer busy;
        int busyReplies = c.busyReplies;
        busy.Route("GET", "/", [&seen, busyReplies](const LoopbackRequest&) {
            // With busyReplies at 2, the counter values 0 and 1 give 503 and the value 2 gives
            // 200.
            return seen++ < busyReplies ? LoopbackHttpReply::Status(503, "Service Unavailable")
                                        : LoopbackHttpReply::Ok("OK");
        });
        RefusingLoopbackPort refusing;
        StoredSms sms;
        sms.templ = "http://127.0.0.1:" +
                    std::to_string(c.refuse ? refusing.Port() : busy.port()) + "/send?t=%MESSAGE%";
        ASSERT_TRUE(StoreSmsSettings(sms));
        EKPlatformSyslogClear();
        // The sender's sleeps are recorded by this clock, so the pauses can be compared exactly.
        // It has to be in place before the send and stay until the wait is over.
        FakeClock clock;
        ScopedClock scope(clock);
        EKSmsSender sender;
        EXPECT_EQ(0, sender.SendSms(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
        // In the refused case the template points at the other port, so this server must see
        // nothing.
        EXPECT_EQ(c.requests, busy.requests().size());
        EXPECT_EQ(c.pauses, clock.Sleeps());
        // The failure is logged once, after the last try. A message delivered at the third try
        // logs none, even though two 503 answers came before.
        EXPECT_EQ(c.delivered ? 0 : 1, CountLines(c.refuse ? "the gateway exchange failed"
                                                            : "the gateway answered 503"));
        EXPECT_EQ(static_cast<int>(c.pauses.size()), CountLines("SMS gateway busy"));
    }
}
