/*
 * Checks that a NotificationSMS record, the SMS account and phones, is saved as the one row of
 * notificationsms and read back unchanged. Each test starts from empty tables and a cleared log,
 * then compares the getters with rows fetched by plain SQL. Limits are applied on Save and show in
 * the object as well as in the table. When a read or an insert fails, the earlier object or row
 * has to stay as it was.
 */
#include "notify/notificationsms.h"

#include "platform/syslogsink.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class NotificationSmsDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }
};

NotificationSMS Empty()
{
    return NotificationSMS(NOTIFICATION_SMS_NONE, "", "", "", "", "", "", "", false, 0);
}

} // namespace

TEST_F(NotificationSmsDb, SaveAndReloadKeepEveryField)
{
    // Quotes in three texts test the escaping, the plus sign must survive as text, and the
    // negative interval shows that the column keeps its sign.
    NotificationSMS saved(NOTIFICATION_SMS_PROVIDER, "Gate'way", "o'neil", "se'cret", "+44",
                          "7700900", "1", "555", true, -15);
    ASSERT_EQ(0, saved.Save());
    EXPECT_EQ((std::vector<std::string>{"2|Gate'way|o'neil|se'cret|+44|7700900|1|555|t|-15"}),
              TestQuery("SELECT concat_ws('|', type, server, username, password, phone1code, "
                        "phone1num, phone2code, phone2num, needinterval, interval) "
                        "FROM notificationsms"));
    // Begins empty, so each value checked below must come from the row.
    NotificationSMS loaded = Empty();
    ASSERT_EQ(0, loaded.Reload());
    EXPECT_EQ(NOTIFICATION_SMS_PROVIDER, loaded.GetMethod());
    EXPECT_EQ("Gate'way", loaded.GetProvider());
    EXPECT_EQ("o'neil", loaded.GetUserName());
    EXPECT_EQ("se'cret", loaded.GetPassword());
    EXPECT_EQ("+44", loaded.GetPhone1Code());
    EXPECT_EQ("7700900", loaded.GetPhone1Num());
    EXPECT_EQ("1", loaded.GetPhone2Code());
    EXPECT_EQ("555", loaded.GetPhone2Num());
    EXPECT_TRUE(loaded.GetNeedInterval());
    EXPECT_EQ(-15, loaded.GetInterval());
}

TEST_F(NotificationSmsDb, SaveCutsAccountAndPhonesButNotTheProvider)
{
    NotificationSMS record = Empty();
    // The provider name has no limit in Save: all 300 characters are stored.
    record.SetProvider(std::string(300, 'p'));
    // Seven digits against a limit of five, so the code becomes 12345.
    record.SetPhone1Code("1234567");
    record.SetPhone1Num(std::string(60, '9'));
    // A three-byte character across the 128-byte limit is dropped whole.
    record.SetUserName(std::string(127, 'u') + "\xe2\x82\xac");
    ASSERT_EQ(0, record.Save());
    EXPECT_EQ("12345", record.GetPhone1Code());
    EXPECT_EQ(50u, record.GetPhone1Num().size());
    EXPECT_EQ(std::string(127, 'u'), record.GetUserName());
    // length counts characters and octet_length counts bytes; the user name is measured in bytes
    // because its limit is in bytes.
    EXPECT_EQ((std::vector<std::string>{"300|5|50|127"}),
              TestQuery("SELECT concat_ws('|', length(server), length(phone1code), "
                        "length(phone1num), octet_length(username)) FROM notificationsms"));
}

TEST_F(NotificationSmsDb, EmptyTableNullsAndTwoRows)
{
    NotificationSMS record(NOTIFICATION_SMS_SYSTEM, "kept", "", "", "", "", "", "", true, 3);
    EXPECT_EQ(-1, record.Reload());
    // Unlike the mail settings, an empty table is logged here as a failed execute.
    EXPECT_TRUE(EKPlatformSyslogContains("notificationsms:"));
    EXPECT_TRUE(EKPlatformSyslogContains("Reload(): Execute failed"));
    EXPECT_EQ("kept", record.GetProvider());

    ASSERT_TRUE(TestSql("INSERT INTO notificationsms (type, server, needinterval, interval) "
                        "VALUES (NULL, 'first', NULL, NULL)"));
    ASSERT_TRUE(TestSql("INSERT INTO notificationsms (type, server) VALUES (1, 'second')"));
    // Drops the lines of the failed read, so the warning checked at the end belongs to the second
    // one.
    EKPlatformSyslogClear();
    EXPECT_EQ(0, record.Reload());
    EXPECT_EQ("first", record.GetProvider());
    // The object held the system method and an interval of 3, so these values prove that NULL
    // replaces them with none, false and 0.
    EXPECT_EQ(NOTIFICATION_SMS_NONE, record.GetMethod());
    EXPECT_FALSE(record.GetNeedInterval());
    EXPECT_EQ(0, record.GetInterval());
    EXPECT_TRUE(EKPlatformSyslogContains("More than one notification entry"));
}

TEST_F(NotificationSmsDb, FailedInsertKeepsTheStoredRow)
{
    ASSERT_TRUE(TestSql("INSERT INTO notificationsms (type, server) VALUES (2, 'old')"));
    // With inserts refused, Save has to fail as a whole and undo any removal of the old row.
    RefusingTrigger refuse("notificationsms", "INSERT");
    ASSERT_TRUE(refuse.Ok());
    NotificationSMS record = Empty();
    record.SetProvider("new");
    EXPECT_EQ(-1, record.Save());
    EXPECT_EQ((std::vector<std::string>{"old"}), TestQuery("SELECT server FROM notificationsms"));
}

TEST_F(NotificationSmsDb, AKilledReadFailsAndTwoSavesThatMeetLeaveOneRow)
{
    ASSERT_EQ(0, Empty().Save());
    // The user name tells the two writers apart; each call works on a record of its own.
    auto save = [](const char* user) {
        return [user]() -> int {
            NotificationSMS sms = Empty();
            sms.SetUserName(user);
            return sms.Save();
        };
    };
    ExpectOneRowRecordHolds("notificationsms", [] { NotificationSMS record = Empty(); return record.Reload(); }, save("a"),
                            save("b"));
}
