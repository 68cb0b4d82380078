#include "notify/ekmsgsender.h"

#include "camera/camera.h"
#include "platform/syslogsink.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class Dispatch : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        camera_.SetName("Lobby");
        EKPlatformSyslogClear();
    }

    Camera camera_;
};

} // namespace

TEST_F(Dispatch, TheSwitchDecidesMailAndSms)
{
    struct Case {
        int setting;
        bool mail;
        bool sms;
    } cases[] = {{3, true, true}, {1, true, false}, {2, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(TestSql("DELETE FROM notificationfilter"));
        ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (addcamera) VALUES (" +
                            std::to_string(c.setting) + ")"));
        for (bool byThread : {false, true}) {
            EKPlatformSyslogClear();
            EKMsgSender sender;
            int rc = byThread ? sender.SendByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr)
                              : sender.Send(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr);
            EXPECT_EQ(0, rc);
            EXPECT_EQ(c.mail, EKPlatformSyslogContains("Mail [EK_AddCamera] for camera [Lobby]"))
                << c.setting;
            EXPECT_EQ(c.sms, EKPlatformSyslogContains("SMS [EK_SMS_AddCamera] for camera [Lobby]"))
                << c.setting;
        }
    }
}

TEST_F(Dispatch, TestMessageGoesByMailOnly)
{
    ASSERT_TRUE(TestSql("INSERT INTO notificationfilter VALUES (3, 3, 3, 3, 3, 3, 3, 3, 3)"));
    EKMsgSender sender;
    EXPECT_EQ(0, sender.Send(EK_NOTIFY_TEST, nullptr, nullptr, nullptr));
    EXPECT_TRUE(EKPlatformSyslogContains("Mail [EK_TestMail]"));
    EXPECT_FALSE(EKPlatformSyslogContains("SMS ["));
}

TEST_F(Dispatch, UnknownTypeSendsNothing)
{
    EKMsgSender sender;
    EXPECT_EQ(0, sender.Send(static_cast<EK_NOTIFY_TYPE>(12), &camera_, nullptr, nullptr));
    EXPECT_TRUE(EKPlatformSyslogContains("Unknown notification filter type: 12"));
    EXPECT_TRUE(EKPlatformSyslogContains("[DEBUG] Failed to fill SMS info."));
    EXPECT_FALSE(EKPlatformSyslogContains("Mail ["));
    EXPECT_FALSE(EKPlatformSyslogContains("SMS ["));
}

TEST_F(Dispatch, WithoutAFilterRowNothingIsSent)
{
    EKMsgSender sender;
    EXPECT_EQ(0, sender.Send(EK_NOTIFY_DELETE_CAMERA, &camera_, nullptr, nullptr));
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}
