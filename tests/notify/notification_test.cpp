/*
 * Checks that a Notification record, the mail settings, survives the trip to its table and back.
 * Save writes the whole record as the single row of the table, and Reload fills an existing object
 * from the first row found. Tests compare the object with rows read by plain SQL, so an error
 * shared by Save and Reload cannot hide itself. Return codes matter as much as values: on failure
 * the old state, in the object or in the table, has to remain.
 */
#include "notify/notification.h"

#include "platform/syslogsink.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class NotificationDb : public testing::Test {
protected:
    // The log is cleared last, so lines written while the database is prepared do not count in a
    // test.
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }
};

Notification Empty()
{
    return Notification(NOTIFICATION_NONE, "", 25, false, "", "", false, false, "", "");
}

// Joins the row into one text, with booleans as t and f. concat_ws skips NULL columns, so a
// missing value would shift the rest. When there is not exactly one row the count is returned
// instead, which fails the comparison and shows why.
std::string StoredRow()
{
    std::vector<std::string> rows =
        TestQuery("SELECT concat_ws('|', type, server, port, needauth, username, password, "
                  "needssl, sendtestmail, email, email2) FROM notification");
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
}

} // namespace

TEST_F(NotificationDb, SaveAndReloadKeepEveryField)
{
    // The quotes and the backslash would break or change the statement if the values were not
    // escaped.
    Notification saved(NOTIFICATION_OWN_SERVER, "smtp.example.org", 587, true, "o'brien",
                       "pa'ss\\word", true, false, "a@example.org", "b@example.org");
    ASSERT_EQ(0, saved.Save());
    EXPECT_EQ("2|smtp.example.org|587|t|o'brien|pa'ss\\word|t|f|a@example.org|b@example.org",
              StoredRow());

    // Starts from other values, so the server, port and addresses checked below can only have come
    // from the row.
    Notification loaded = Empty();
    ASSERT_EQ(0, loaded.Reload());
    EXPECT_EQ(NOTIFICATION_OWN_SERVER, loaded.GetMethod());
    EXPECT_EQ("smtp.example.org", loaded.GetServer());
    EXPECT_EQ(587, loaded.GetPort());
    EXPECT_TRUE(loaded.NeedAuth());
    EXPECT_EQ("o'brien", loaded.GetUserName());
    EXPECT_EQ("pa'ss\\word", loaded.GetPassword());
    EXPECT_TRUE(loaded.GetSSL());
    EXPECT_FALSE(loaded.GetSendTestMail());
    EXPECT_EQ("a@example.org", loaded.GetEmailAddr());
    EXPECT_EQ("b@example.org", loaded.GetEmailAddr2());
}

TEST_F(NotificationDb, NullColumnsReadAsEmptyFalseAndZero)
{
    ASSERT_TRUE(TestSql("INSERT INTO notification (type, server, port, needauth, username, "
                        "password, needssl, sendtestmail, email, email2) VALUES "
                        "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
    // Every field starts non-empty, so a NULL that was skipped instead of read would leave its old
    // value behind.
    Notification loaded(NOTIFICATION_SYSTEM, "x", 25, true, "u", "p", true, true, "e", "f");
    ASSERT_EQ(0, loaded.Reload());
    EXPECT_EQ(NOTIFICATION_NONE, loaded.GetMethod());
    EXPECT_EQ("", loaded.GetServer());
    // NULL gives 0 here, not the usual mail port 25.
    EXPECT_EQ(0, loaded.GetPort());
    EXPECT_FALSE(loaded.NeedAuth());
    EXPECT_FALSE(loaded.GetSSL());
    EXPECT_FALSE(loaded.GetSendTestMail());
    EXPECT_EQ("", loaded.GetEmailAddr2());
}

TEST_F(NotificationDb, EmptyTableKeepsTheRecordAndTwoRowsGiveTheFirst)
{
    Notification record(NOTIFICATION_SYSTEM, "kept", 2525, false, "", "", false, false, "", "");
    // An empty table is a failure for the caller but is not logged, and the object keeps what it
    // had.
    EXPECT_EQ(-1, record.Reload());
    EXPECT_EQ(NOTIFICATION_SYSTEM, record.GetMethod());
    EXPECT_EQ("kept", record.GetServer());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    ASSERT_TRUE(TestSql("INSERT INTO notification (type, server) VALUES (2, 'first')"));
    ASSERT_TRUE(TestSql("INSERT INTO notification (type, server) VALUES (1, 'second')"));
    // Two rows are still a success: the first is used and a warning is logged.
    EXPECT_EQ(0, record.Reload());
    EXPECT_EQ("first", record.GetServer());
    EXPECT_TRUE(EKPlatformSyslogContains("notification:"));
    EXPECT_TRUE(EKPlatformSyslogContains("Reload(): More than one notification entry"));
}

TEST_F(NotificationDb, SaveCutsTextsAtCharacterBoundaries)
{
    struct Case {
        const char* name;
        // The server is limited to 256 bytes, not characters, so the result may be a byte shorter
        // than the limit allows.
        std::string value;
        size_t limit;
    } cases[] = {
        {"ascii", std::string(300, 's'), 256},
        // "é" is two bytes: 255 + 2 would split the second one at 256.
        {"two-byte character at the limit", std::string(255, 's') + "\xc3\xa9" + "tail", 255},
    };
    for (const Case& c : cases) {
        Notification record = Empty();
        record.SetServer(c.value);
        record.SetEmailAddr(std::string(600, 'e'));
        ASSERT_EQ(0, record.Save()) << c.name;
        // Save shortens the object itself, so it matches the stored row afterwards.
        EXPECT_EQ(c.limit, record.GetServer().size()) << c.name;
        EXPECT_EQ(512u, record.GetEmailAddr().size()) << c.name;
        // Comparing the whole result also proves that the second case replaced the row of the
        // first.
        EXPECT_EQ((std::vector<std::string>{record.GetServer()}),
                  TestQuery("SELECT server FROM notification"))
            << c.name;
    }
}

TEST_F(NotificationDb, FailedInsertKeepsTheStoredRow)
{
    ASSERT_TRUE(TestSql("INSERT INTO notification (type, server) VALUES (2, 'old')"));
    // Makes the insert inside Save fail. The old row must still be there afterwards, so its
    // removal may not take effect without the new insert.
    RefusingTrigger refuse("notification", "INSERT");
    ASSERT_TRUE(refuse.Ok());
    Notification record = Empty();
    record.SetServer("new");
    EXPECT_EQ(-1, record.Save());
    EXPECT_EQ((std::vector<std::string>{"old"}), TestQuery("SELECT server FROM notification"));
}

TEST_F(NotificationDb, AKilledReadFailsAndTwoSavesThatMeetLeaveOneRow)
{
    ASSERT_EQ(0, Empty().Save());
    // Returns a function that builds its own record when called, so two saves running at once
    // share no object and meet only in the table.
    auto save = [](const char* server) {
        return [server]() -> int {
            Notification record(NOTIFICATION_OWN_SERVER, server, 25, false, "", "", false, false,
                                "", "");
            return record.Save();
        };
    };
    ExpectOneRowRecordHolds("notification", [] { Notification record = Empty(); return record.Reload(); }, save("a.test"),
                            save("b.test"));
}
