/*
 * Drives EKMsgSender end to end and counts what reaches a local mail sink and an HTTP gateway for
 * SMS. A test stores switches in the notificationfilter table, calls Send or SendByThread, waits
 * for the background senders and then reads the counts, the gateway requests and the syslog. The
 * wait has to come before the counts, because a delivery may still be running when either call
 * returns. Sink and gateway keep what they got, so counts add up from call to call within a test.
 */
#include "foundation/ekmsgsender.h"

#include "camera/camera.h"
#include "platform/kyvomail.h"
#include "platform/kyvosms.h"
#include "platform/syslogsink.h"
#include "support/loopbackserver.h"
#include "support/mailpeers.h"
#include "support/notifysetup.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

class Dispatch : public NotifyPeersTest {
protected:
    void SetSwitch(const std::string& column, int value)
    {
        // With two rows a reload of the filter logs a warning, so the old row goes first; the
        // check for an empty syslog depends on it.
        ASSERT_TRUE(TestSql("DELETE FROM notificationfilter"));
        ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (" + column + ") VALUES (" +
                            std::to_string(value) + ")"));
    }

};

} // namespace

TEST_F(Dispatch, TheSwitchDecidesMailAndSms)
{
    // Running totals, since neither peer is reset between rounds. Each setting is sent twice: 3
    // brings both to 2, 1 brings mails to 4, 2 brings texts to 4, and 0 must leave both at 4.
    size_t mails = 0;
    size_t texts = 0;
    for (int setting : {3, 1, 2, 0}) {
        SetSwitch("addcamera", setting);
        for (bool byThread : {false, true}) {
            EKMsgSender sender;
            int rc = byThread ? sender.SendByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr)
                              : sender.Send(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr);
            EXPECT_EQ(0, rc);
            ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
            // Bit 1 of the switch stands for mail and bit 2 for SMS, so 3 asks for both.
            mails += (setting & 1) ? 1 : 0;
            texts += (setting & 2) ? 1 : 0;
            EXPECT_EQ(mails, sink_.Count()) << setting << " by thread " << byThread;
            EXPECT_EQ(texts, gateway_.requests().size()) << setting << " by thread " << byThread;
        }
    }
    ASSERT_GE(gateway_.requests().size(), 1u);
    EXPECT_EQ("/sms?m=Camera+Lobby+was+added", gateway_.requests()[0].target);
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

TEST_F(Dispatch, TestMessageGoesByMailOnly)
{
    // All nine switches ask for mail and SMS, so a missing SMS can only come from the type itself.
    ASSERT_TRUE(TestSql("INSERT INTO notificationfilter VALUES (3, 3, 3, 3, 3, 3, 3, 3, 3)"));
    EKMsgSender sender;
    EXPECT_EQ(0, sender.Send(EK_NOTIFY_TEST, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, sender.SendByThread(EK_NOTIFY_TEST, nullptr, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(2u, sink_.Count());
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(Dispatch, UnknownTypeSendsNothing)
{
    EKMsgSender sender;
    for (bool byThread : {false, true}) {
        // Cleared in each round, so the lines found below were logged by this path and not by the
        // one before.
        EKPlatformSyslogClear();
        EK_NOTIFY_TYPE type = static_cast<EK_NOTIFY_TYPE>(12);
        EXPECT_EQ(0, byThread ? sender.SendByThread(type, &camera_, nullptr, nullptr)
                              : sender.Send(type, &camera_, nullptr, nullptr));
        EXPECT_TRUE(EKPlatformSyslogContains("Unknown notification filter type: 12"));
        EXPECT_TRUE(EKPlatformSyslogContains("[DEBUG] Failed to fill SMS info."));
    }
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(0u, sink_.Count());
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(Dispatch, WithoutAFilterRowNothingIsSent)
{
    // No SetSwitch call here: a missing row counts as nothing to send, not as an error, and stays
    // out of the log.
    EKMsgSender sender;
    EXPECT_EQ(0, sender.Send(EK_NOTIFY_DELETE_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(0u, sink_.Count());
    EXPECT_TRUE(gateway_.requests().empty());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

TEST_F(Dispatch, TheCallerMayDropEverythingRightAfterSendByThread)
{
    SetSwitch("rotationlimitreached", 3);
    {
        // Camera and sender both die at the end of this block, before the wait, so the pending
        // work must hold its own text and not point back to either.
        auto camera = std::make_unique<Camera>();
        camera->SetName("Yard");
        EKMsgSender sender;
        EXPECT_EQ(0, sender.SendByThread(EK_NOTIFY_ROTATION_LIMIT_REACHED, camera.get(), nullptr,
                                         nullptr));
    }
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    ASSERT_EQ(1u, sink_.Count());
    EXPECT_NE(std::string::npos, sink_.Message(0).data.find("camera Yard reached"));
    ASSERT_EQ(1u, gateway_.requests().size());
    EXPECT_EQ("/sms?m=Recordings+of+camera+Yard+reached+their+limit", gateway_.requests()[0].target);
}

TEST_F(Dispatch, ABurstOfInlineMailsReachesEximWhole)
{
    // scripts/deps leaves exim out on a machine whose mail server is another.
    if (access("/usr/sbin/exim4", X_OK) != 0)
        GTEST_SKIP() << "exim4 is not installed";
    EximPeer exim;
    ASSERT_TRUE(exim.Started());
    StoredMail mail;
    mail.port = exim.Port();
    ASSERT_TRUE(StoreMailSettings(mail));
    SetSwitch("addcamera", 1);
    // The stock bounds: what is checked is that every mail arrives once, not
    // how fast exim answers on a loaded machine.
    KYVOMailSetTimeouts(10000, 60000);
    // Bulk edits of cameras: each add sends its notice inline.
    const int kBurst = 200;
    std::vector<std::unique_ptr<Camera>> cameras;
    EKMsgSender sender;
    for (int i = 0; i < kBurst; ++i) {
        cameras.push_back(std::make_unique<Camera>());
        cameras.back()->SetName("Cam" + std::to_string(i));
        EXPECT_EQ(0, sender.Send(EK_NOTIFY_ADD_CAMERA, cameras.back().get(), nullptr, nullptr));
    }
    ASSERT_TRUE(WaitForNotifySenders(120000));
    std::vector<std::string> headers = exim.Headers();
    // The two counts catch different faults: a lost mail gives 199 headers, while one lost and
    // another doubled still gives 200 headers but only 199 subjects.
    EXPECT_EQ(static_cast<size_t>(kBurst), headers.size()) << exim.MainLog();
    std::set<std::string> subjects;
    for (const std::string& header : headers)
        subjects.insert(MailSubject(header));
    EXPECT_EQ(headers.size(), subjects.size()) << "no mail twice";
    for (int i = 0; i < kBurst; ++i)
        EXPECT_EQ(1u, subjects.count("Camera Cam" + std::to_string(i) + " was added")) << i;
    // A connection that was refused and tried again could still deliver its mail, so the counts
    // alone would not show it.
    EXPECT_EQ(std::string::npos, exim.MainLog().find("Connection from [127.0.0.1] refused"));
}
