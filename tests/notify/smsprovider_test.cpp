/*
 * Checks the SMS provider record and its manager against a real test database, comparing return
 * codes, the manager's list and the rows in the table. Tests that need the table share a fixture
 * that empties it and the captured log first, then plant rows by plain SQL or through the classes
 * themselves. The codes are kept apart throughout: 0 for success, -1 for no match or a failed
 * operation, -2 for a call refused by its arguments or for a lookup in an empty list.
 */
#include "notify/smsprovider.h"

#include "platform/syslogsink.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class ProviderDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Log lines left by an earlier test would otherwise satisfy the log checks.
        EKPlatformSyslogClear();
    }

    // The id doubles as the port. Values are pasted into the SQL unescaped, so they must hold no
    // single quote. A failed assertion here leaves only this helper, and the calling test runs on
    // without the row.
    void Insert(int id, const std::string& name, const std::string& templ)
    {
        ASSERT_TRUE(TestSql("INSERT INTO smsprovider (id, name, port, template) VALUES (" +
                            std::to_string(id) + ", '" + name + "', " + std::to_string(id) +
                            ", '" + templ + "')"));
    }
};

} // namespace

TEST(SMSProviderRecord, DefaultRecord)
{
    SMSProvider provider;
    EXPECT_EQ(0, provider.GetId());
    EXPECT_EQ("http://", provider.GetTemplate());
    EXPECT_EQ("", provider.GetName());
    EXPECT_EQ("", provider.GetSepChar());
    EXPECT_EQ(0, provider.GetPort());
    EXPECT_FALSE(provider.GetNeedSSL());
}

TEST_F(ProviderDb, EmptyTableLookups)
{
    SMSProviderMgr manager;
    SMSProvider provider;
    EXPECT_EQ(0, manager.GetTotalNumOfProvider());
    EXPECT_EQ(-2, manager.GetProviderByIdx(0, &provider));
    EXPECT_EQ(-2, manager.GetProviderByName("any", &provider));
    // Deleting a name that is not there counts as success, unlike looking it up.
    EXPECT_EQ(0, manager.DelProviderByName("any"));
}

TEST_F(ProviderDb, LookupsByPositionAndName)
{
    // Inserted as 3, 1, 2 so that finding id 1 at position 0 shows order by id, not by insertion.
    Insert(3, "Twin", "http://b/");
    Insert(1, "Twin", "http://a/");
    Insert(2, "Other", "http://c/");
    SMSProviderMgr manager;
    ASSERT_EQ(3, manager.GetTotalNumOfProvider());

    struct Case {
        int index;
        int result;
    } positions[] = {{0, 0}, {2, 0}, {3, -1}, {-1, -1}};
    for (const Case& c : positions) {
        SMSProvider provider;
        EXPECT_EQ(c.result, manager.GetProviderByIdx(c.index, &provider)) << c.index;
        // A null output gives -2 even for positions 3 and -1, so it takes precedence over the
        // range error.
        EXPECT_EQ(-2, manager.GetProviderByIdx(c.index, nullptr)) << c.index;
    }
    SMSProvider first;
    ASSERT_EQ(0, manager.GetProviderByIdx(0, &first));
    EXPECT_EQ(1, first.GetId());

    SMSProvider found;
    ASSERT_EQ(0, manager.GetProviderByName("Twin", &found));
    EXPECT_EQ(1, found.GetId());
    EXPECT_EQ("http://a/", found.GetTemplate());
    for (const char* name : {"twin", "Twin ", ""}) {
        SMSProvider untouched;
        // The preset name shows that a failed lookup leaves the caller's object alone.
        untouched.SetName("mine");
        EXPECT_EQ(-1, manager.GetProviderByName(name, &untouched)) << name;
        EXPECT_EQ("mine", untouched.GetName()) << name;
    }
    EXPECT_EQ(-2, manager.GetProviderByName("Twin", nullptr));
}

TEST_F(ProviderDb, AddSaveUpdateAndDelete)
{
    SMSProviderMgr manager;
    // Quotes in the name, template and separator must survive the trip through SQL unchanged.
    SMSProvider saved("Ga'te", 8080, "http://full/", "http://h/?m='%MESSAGE%'", "','", true);
    // A record that already has an id is refused before it reaches the list or the table.
    saved.SetId(5);
    EXPECT_EQ(-2, manager.AddProvider(saved));
    EXPECT_EQ(0, manager.GetTotalNumOfProvider());
    EXPECT_TRUE(TestQuery("SELECT id FROM smsprovider").empty());

    saved.SetId(0);
    ASSERT_EQ(0, manager.AddProvider(saved));
    EXPECT_GT(saved.GetId(), 0);
    EXPECT_EQ(1, manager.GetTotalNumOfProvider());
    EXPECT_EQ(-1, saved.Save());
    EXPECT_EQ((std::vector<std::string>{"Ga'te|8080|http://full/|http://h/?m='%MESSAGE%'|','|t"}),
              TestQuery("SELECT concat_ws('|', name, port, fullurl, template, sepchar, needssl) "
                        "FROM smsprovider"));

    saved.SetTemplate("https://x/'q'");
    ASSERT_EQ(0, saved.Update());
    EXPECT_EQ((std::vector<std::string>{"https://x/'q'"}),
              TestQuery("SELECT template FROM smsprovider"));

    SMSProviderMgr reloaded;
    ASSERT_EQ(0, reloaded.DelProviderByName("Ga'te"));
    EXPECT_TRUE(TestQuery("SELECT id FROM smsprovider").empty());
    // Deletion by name removes the row but keeps the list entry, with its id set to 0, so the
    // count stays 1.
    EXPECT_EQ(1, reloaded.GetTotalNumOfProvider());
    SMSProvider entry;
    ASSERT_EQ(0, reloaded.GetProviderByIdx(0, &entry));
    EXPECT_EQ(0, entry.GetId());

    // Deleted, the record saves again as a new row.
    int oldId = saved.GetId();
    // The row is already gone through the other manager, yet this succeeds because the record
    // still holds its id; the id then becomes 0 and a second delete fails.
    ASSERT_EQ(0, saved.Delete());
    EXPECT_EQ(0, saved.GetId());
    EXPECT_EQ(-1, saved.Delete());
    ASSERT_EQ(0, saved.Save());
    EXPECT_NE(oldId, saved.GetId());
}

TEST_F(ProviderDb, FailuresAreLoggedWithoutPrefix)
{
    SMSProvider tooLong("long", 1, "", std::string(20000, 't'), "", false);
    EXPECT_EQ(-1, tooLong.Save());
    EXPECT_EQ(0, tooLong.GetId());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to execute command\n"));
    EXPECT_TRUE(TestQuery("SELECT id FROM smsprovider").empty());

    EKPlatformSyslogClear();
    EXPECT_EQ(-1, tooLong.Update());
    std::vector<EKSyslogLine> lines = EKPlatformSyslogRecent();
    ASSERT_FALSE(lines.empty());
    // Equality on the whole text, unlike the substring search above, proves that nothing precedes
    // the message.
    EXPECT_EQ("Failed to execute command", lines.back().text);

    Insert(4, "Locked", "http://x/");
    SMSProviderMgr manager;
    // Makes the database refuse the delete while the row exists, which reaches the failure path
    // that logs name and id.
    RefusingTrigger refuse("smsprovider", "DELETE");
    ASSERT_TRUE(refuse.Ok());
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, manager.DelProviderByName("Locked"));
    EXPECT_TRUE(EKPlatformSyslogContains("Delete user Locked[4] failed\n"));
}
