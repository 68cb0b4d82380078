/*
 * Checks the table of message tags and the NotificationFilter record, which holds one switch for
 * each notification type from 1 to 9. Tests on the record alone need no database and use plain
 * TEST; those with the fixture start from empty tables. Switches are set by type, saved as the one
 * row of notificationfilter and read back by column or by type, which ties the order of types to
 * the order of columns. Refused types are seen both in the return value and in the syslog.
 */
#include "notify/notificationfilter.h"

#include "platform/syslogsink.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class FilterDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }
};

// Counts lines that contain the text, so a line that has it twice still counts once.
int CountLines(const std::string& text)
{
    int count = 0;
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace

TEST(NotificationTags, OneZeroFilledRowPerType)
{
    // The type number is the index: 0 is the test message and 9 the rotation limit.
    EXPECT_STREQ("EK_TestMail", gszMailTag[0]);
    EXPECT_STREQ("EK_DeleteCamera", gszMailTag[2]);
    EXPECT_STREQ("EK_RotationLimitReached", gszMailTag[9]);
    EXPECT_STREQ("EK_SMS_AddCamera", gszSmsTag[1]);
    EXPECT_STREQ("EK_SMS_AlarmTriggeredOrMotionDetected", gszSmsTag[8]);
    // The last byte of a 128-byte row; it is zero because the tag is shorter and the rest of the
    // row is filled with zeros.
    EXPECT_EQ(0, gszSmsTag[9][127]);
    // Looks one byte past the terminator: EK_DeleteCamera has 15 characters, so byte 16 must be
    // padding.
    EXPECT_EQ(0, gszMailTag[2][strlen(gszMailTag[2]) + 1]);
}

TEST(NotificationFilterRecord, TypesOutsideTheSwitchesAreRefused)
{
    NotificationFilter filter;
    filter.SetFilterSettingByType(EK_NOTIFY_DELETE_CAMERA, 2);
    EXPECT_EQ(2, filter.GetFilterSettingByType(EK_NOTIFY_DELETE_CAMERA));

    EKPlatformSyslogClear();
    filter.SetFilterSettingByType(EK_NOTIFY_TEST, 3);
    EXPECT_TRUE(EKPlatformSyslogContains("Unknown notification filter type: 0"));
    // The test type has no switch to set, yet it reads as 1, mail only, whatever was passed to the
    // setter.
    EXPECT_EQ(1, filter.GetFilterSettingByType(EK_NOTIFY_TEST));
    // One step outside the range on each side. Unlike the test type, these have no fixed answer
    // and give -1.
    for (int type : {10, -1}) {
        EKPlatformSyslogClear();
        EXPECT_EQ(-1, filter.GetFilterSettingByType(static_cast<EK_NOTIFY_TYPE>(type)));
        EXPECT_TRUE(EKPlatformSyslogContains("Unknown notification filter type: " +
                                             std::to_string(type)));
    }
}

TEST_F(FilterDb, ReloadReadsTheRowAndNullsAsZero)
{
    ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (addcamera, deletecamera, "
                        "motiondetected, rotationlimitreached) VALUES (3, 1, NULL, 2)"));
    NotificationFilter filter;
    // Set to 3 beforehand, so the 0 expected later proves that NULL overwrites the old value.
    filter.SetFilterSettingByType(EK_NOTIFY_MOTION_DETECTED, 3);
    ASSERT_EQ(0, filter.Reload());
    EXPECT_EQ(3, filter.GetFilterSettingByType(EK_NOTIFY_ADD_CAMERA));
    EXPECT_EQ(1, filter.GetFilterSettingByType(EK_NOTIFY_DELETE_CAMERA));
    EXPECT_EQ(0, filter.GetFilterSettingByType(EK_NOTIFY_MOTION_DETECTED));
    EXPECT_EQ(2, filter.GetFilterSettingByType(EK_NOTIFY_ROTATION_LIMIT_REACHED));
}

TEST_F(FilterDb, EmptyTableAndSeveralRows)
{
    NotificationFilter filter;
    filter.SetFilterSettingByType(EK_NOTIFY_ADD_CAMERA, 2);
    // No row means failure, and the switch set above keeps its 2.
    EXPECT_EQ(-1, filter.Reload());
    EXPECT_EQ(2, filter.GetFilterSettingByType(EK_NOTIFY_ADD_CAMERA));

    ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (addcamera) VALUES (1)"));
    ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (addcamera) VALUES (3)"));
    EXPECT_EQ(0, filter.Reload());
    EXPECT_EQ(1, CountLines("More than one notification entry"));
}

TEST_F(FilterDb, SaveLeavesExactlyOneRowAndKeepsItOnFailure)
{
    // Two rows to begin with, so Save has to clear the table and not just update one row.
    ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (addcamera) VALUES (1), (2)"));
    NotificationFilter filter;
    // Gives 1, 2, 3, 0 and so on over the nine types. Neighbours always differ, so two swapped
    // columns next to each other would show in the joined row.
    for (int type = 1; type <= 9; ++type)
        filter.SetFilterSettingByType(static_cast<EK_NOTIFY_TYPE>(type), type % 4);
    ASSERT_EQ(0, filter.Save());
    EXPECT_EQ((std::vector<std::string>{"1,2,3,0,1,2,3,0,1"}),
              TestQuery("SELECT concat_ws(',', addcamera, deletecamera, connectionlost, "
                        "connectionresume, recordingfailed, motiondetected, alarmtriggered, "
                        "motionalarmtriggered, rotationlimitreached) FROM notificationfilter"));

    // The stored addcamera is 1, so the constraint can be added. The setter then takes 7 and the
    // database refuses it, which makes the insert in Save fail.
    ASSERT_TRUE(TestSql("ALTER TABLE notificationfilter ADD CONSTRAINT small CHECK (addcamera < 4)"));
    filter.SetFilterSettingByType(EK_NOTIFY_ADD_CAMERA, 7);
    EXPECT_EQ(-1, filter.Save());
    // The row from the first Save is back in full view: a failed Save may not leave the table
    // empty.
    EXPECT_EQ((std::vector<std::string>{"1"}), TestQuery("SELECT addcamera FROM notificationfilter"));
}

TEST(NotificationFilterRecord, DumpWritesNineLabelledLines)
{
    NotificationFilter filter;
    filter.SetFilterSettingByType(EK_NOTIFY_ALARM_TRIGGERED, 3);
    EKPlatformSyslogClear();
    filter.Dump();
    std::vector<EKSyslogLine> lines = EKPlatformSyslogRecent();
    ASSERT_EQ(9u, lines.size());
    // Lines follow the type order starting at type 1, so type 7, the alarm, is at index 6.
    EXPECT_NE(std::string::npos, lines[0].text.find("Add Camera:\t0"));
    EXPECT_NE(std::string::npos, lines[6].text.find("Alarm Triggered:\t3"));
    EXPECT_NE(std::string::npos, lines[8].text.find("Rotation Limit Reached:\t0"));
}

TEST_F(FilterDb, AKilledReadFailsAndTwoSavesThatMeetLeaveOneRow)
{
    ASSERT_EQ(0, NotificationFilter().Save());
    // Each save builds its own filter inside the inner function, so the two writers share nothing
    // but the table.
    auto save = [](int value) {
        return [value]() -> int {
            NotificationFilter filter;
            filter.SetFilterSettingByType(EK_NOTIFY_ADD_CAMERA, value);
            return filter.Save();
        };
    };
    ExpectOneRowRecordHolds("notificationfilter", [] { NotificationFilter record; return record.Reload(); },
                            save(1), save(2));
}
