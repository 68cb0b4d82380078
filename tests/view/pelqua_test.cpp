/*
 * Checks the Pelqua record: its six channel slots and their text form, its way into the database
 * and back, and the lookups by camera and by MAC. Changes made through the setters reach the table
 * only with Save, which inserts a record whose id is 0 and updates one that has an id. The
 * database tests also watch the KYVO log, where an insert and a delete leave an entry but an
 * update doesn't. The fixture empties the tables and both logs before each test, so counts start
 * from zero.
 */
#include "view/pelqua.h"

#include "platform/kyvolog.h"
#include "platform/syslogsink.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

class PelquaDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
        KYVOLogClear();
    }
};

// Stores a record with the given channels from slot 0 on and returns it with its new id. A failed
// Save is reported here without ending the test, so the caller still gets a record, with id 0.
Pelqua Saved(const std::string& name, const std::string& mac, std::vector<int> channels,
             int layout = 6)
{
    Pelqua pelqua;
    pelqua.SetName(name);
    pelqua.SetMac(mac);
    for (size_t slot = 0; slot < channels.size(); ++slot)
        pelqua.SetCH(static_cast<int>(slot), channels[slot]);
    pelqua.SetLayout(static_cast<PQ_LAYOUT_TYPE>(layout));
    EXPECT_EQ(0, pelqua.Save());
    return pelqua;
}

} // namespace

TEST(PelquaRecord, ChannelListText)
{
    Pelqua pelqua;
    EXPECT_EQ("0,0,0,0,0,0", pelqua.GetChListString());
    pelqua.SetCH(0, -2);
    EXPECT_EQ("-2,0,0,0,0,0", pelqua.GetChListString());
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"5,,7", "5,7,3,4,5,6"},
        {",9,", "9,2,3,4,5,6"},
        {"1,2,3,4,5,6,7,8", "1,2,3,4,5,6"},
        {" +4,x,12abc", "4,0,12,4,5,6"},
        {"", "1,2,3,4,5,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pelqua p;
        // The slots are filled first so that those the second text doesn't reach can be seen to
        // keep their values. For "5,,7" the empty item is skipped: 5 and 7 go to slots 0 and 1,
        // and slots 2 to 5 keep 3 to 6. Items beyond the sixth are dropped, and an item without
        // leading digits, such as x, counts as 0.
        p.SetChListString("1,2,3,4,5,6");
        p.SetChListString(c.text);
        EXPECT_EQ(c.expected, p.GetChListString());
    }
    EXPECT_EQ(-1, pelqua.GetCH(6));
    EXPECT_EQ(-1, pelqua.GetCH(-1));
    // Slots run from 0 to 5. Writing outside them is ignored and reading gives -1, so the list
    // below is unchanged.
    pelqua.SetCH(6, 9);
    pelqua.SetCH(-1, 9);
    EXPECT_EQ("-2,0,0,0,0,0", pelqua.GetChListString());
    EXPECT_EQ(6, pelqua.GetLayout());
    EXPECT_FALSE(pelqua.IsSaved());
}

TEST_F(PelquaDb, SaveLoadUpdateDelete)
{
    Pelqua pelqua;
    pelqua.SetName("hall 'one'");
    pelqua.SetIP("10.0.0.2");
    pelqua.SetMask("255.0.0.0");
    pelqua.SetGateway("10.0.0.1");
    pelqua.SetMac("00:1A:2B:3C:4D:5E");
    pelqua.SetVersion("1.2");
    pelqua.Enable(true);
    pelqua.SetCH(2, 7);
    ASSERT_EQ(0, pelqua.Save());
    ASSERT_TRUE(pelqua.IsSaved());
    ASSERT_EQ(1u, KYVOLogRecent().size());
    EXPECT_EQ(0x13300038u, KYVOLogRecent()[0].type);

    Pelqua loaded(pelqua.GetId());
    EXPECT_EQ("hall 'one'", loaded.GetName());
    EXPECT_EQ("10.0.0.2", loaded.GetIP());
    EXPECT_TRUE(loaded.IsEnabled());
    EXPECT_FALSE(loaded.IsDHCP());
    EXPECT_EQ(7, loaded.GetCH(2));
    loaded.SetDHCP(true);
    ASSERT_EQ(0, loaded.Save());
    EXPECT_EQ("t", One("SELECT dhcp FROM pelqua"));
    // Still one entry, because the second Save was an update.
    EXPECT_EQ(1u, KYVOLogRecent().size());

    // An update that fails is reported.
    ASSERT_TRUE(TestSql("ALTER TABLE pelqua ADD CONSTRAINT named CHECK (name <> 'refused')"));
    Pelqua failing(pelqua.GetId());
    failing.SetName("refused");
    EXPECT_EQ(-1, failing.Save());
    ASSERT_TRUE(TestSql("ALTER TABLE pelqua DROP CONSTRAINT named"));

    ASSERT_EQ(0, loaded.Delete());
    // Delete sets the id back to 0, which marks the record as not saved.
    EXPECT_EQ(0, loaded.GetId());
    EXPECT_EQ(0x13300039u, KYVOLogRecent().back().type);
    EXPECT_EQ("0", One("SELECT count(*) FROM pelqua"));
    size_t entries = KYVOLogRecent().size();
    // Deleting a record that was never saved succeeds without doing anything, and it adds no log
    // entry.
    EXPECT_EQ(0, Pelqua().Delete());
    EXPECT_EQ(entries, KYVOLogRecent().size());

    // Loading an id that has no row leaves the defaults in place, with id 0 and layout 6.
    Pelqua gone(12345);
    EXPECT_EQ(0, gone.GetId());
    EXPECT_EQ(6, gone.GetLayout());
}

TEST_F(PelquaDb, FailedInsertKeepsIdZeroAndLogsNoEntry)
{
    // With the table renamed, each statement on it fails. The name has to be restored at the end,
    // because the fixture only truncates tables and later tests need this one.
    ASSERT_TRUE(TestSql("ALTER TABLE pelqua RENAME TO pelqua_away"));
    Pelqua pelqua;
    EXPECT_EQ(-1, pelqua.Save());
    EXPECT_EQ(0, pelqua.GetId());
    EXPECT_TRUE(KYVOLogRecent().empty());
    EXPECT_TRUE(PQGetAll().empty());
    EXPECT_TRUE(CheckPQItem(1).empty());
    EXPECT_EQ(-1, GetPQByMac(std::string(""), pelqua));
    ASSERT_TRUE(TestSql("ALTER TABLE pelqua_away RENAME TO pelqua"));
}

TEST_F(PelquaDb, CameraLookupAndRemovalLookOnlyAtUsedSlots)
{
    Pelqua a = Saved("a", "00:1A:2B:3C:4D:5E", {9, 0, 9, 0, 0, 0});
    Pelqua b = Saved("b", "00:1a:2b:3c:4d:5f", {0, 0, 0, 0, 0, 9}, 4);   // slot 5 unused
    Pelqua c = Saved("c", "", {1, 9, 0, 0, 0, 0});
    // Record a holds camera 9 in two slots but is listed once. Record b holds it only in slot 5,
    // which layout 4 doesn't use, so it isn't listed.
    EXPECT_EQ((std::list<int>{a.GetId(), c.GetId()}), CheckPQItem(9));
    // Returns the ids of the records it changed. Both slots of a are set to 0, while the unused
    // slot of b keeps its 9.
    EXPECT_EQ((std::list<int>{a.GetId(), c.GetId()}), DelCamFromPQ(9));
    EXPECT_EQ("0,0,0,0,0,0", Pelqua(a.GetId()).GetChListString());
    EXPECT_EQ("0,0,0,0,0,9", Pelqua(b.GetId()).GetChListString());
    EXPECT_EQ("1,0,0,0,0,0", Pelqua(c.GetId()).GetChListString());
    EXPECT_TRUE(CheckPQItem(9).empty());

    Pelqua found;
    MAC_ADDR mac = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    ASSERT_EQ(0, GetPQByMac(mac, found));
    EXPECT_EQ("a", found.GetName());
    MAC_ADDR lower = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}};
    // A marker that shows whether a failed lookup writes to the record passed in.
    found.SetName("untouched");
    // The bytes are turned into upper-case text for the search, and b was stored in lower case, so
    // they don't match. The text form below is compared as given, so case decides there too.
    EXPECT_EQ(-1, GetPQByMac(lower, found));
    EXPECT_EQ("untouched", found.GetName());
    EXPECT_EQ(-1, GetPQByMac(std::string("00:1a:2b:3c:4d:5e"), found));
    ASSERT_EQ(0, GetPQByMac(std::string("00:1a:2b:3c:4d:5f"), found));
    EXPECT_EQ("b", found.GetName());
}
