/*
 * Checks the record of one eventmount row against a test database, and the status worked out from
 * a record and the folder it names. The database cases insert a row with the record's own
 * statement, then read it back through Load or a plain query. The status case needs no database
 * and builds its folder, link and file under a temporary root.
 */
#include "event/eventmountinfo.h"

#include "foundation/ekdb.h"
#include "platform/syslogsink.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class MountDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Cleared last, so that messages logged while the tables were emptied cannot satisfy a
        // later log check.
        EKPlatformSyslogClear();
    }

    // Inserts the record with its own statement; the new id, or 0.
    static int Insert(EventMountInfo& info)
    {
        std::string sql = info.strSqlInsert();
        __tag_DBResult* raw = nullptr;
        if (sql.empty() || EKDBExecute(sql, &raw) != 0)
            return 0;
        EKDBResultPtr result(raw);
        // The id is read from the insert's own result, so the statement has to return a column
        // named id.
        return EKDBFieldInt(result.get(), 0, "id");
    }
};

} // namespace

TEST(EventMountInfoRecord, StartsEmpty)
{
    EventMountInfo info;
    EXPECT_EQ(0, info.GetId());
    EXPECT_EQ(0, info.GetStartTime());
    EXPECT_EQ(0, info.GetStopTime());
    EXPECT_EQ(0, info.GetVersion());
    EXPECT_FALSE(info.GetEnable());
    EXPECT_EQ("", info.GetName());
    EXPECT_EQ("", info.GetSrcDir());
}

TEST_F(MountDb, HostileTextsRoundTrip)
{
    EventMountInfo info;
    // A quote, a backslash and the three UTF-8 bytes of one character: joined into the statement
    // unescaped, the quote would end the literal early.
    info.SetName("it's \\ \xe6\x97\xa5");
    info.SetExpId("x'y");
    info.SetCamListStr("1,'2'");
    info.SetSrcDir("/share/EKExport_o'neil");
    info.SetStartTime(-5);
    info.SetStopTime(99);
    info.SetVersion(1234);
    info.SetEnable(true);
    int id = Insert(info);
    ASSERT_GT(id, 0);

    EventMountInfo loaded;
    ASSERT_EQ(0, loaded.Load(id));
    EXPECT_EQ(id, loaded.GetId());
    EXPECT_EQ(info.GetName(), loaded.GetName());
    EXPECT_EQ("x'y", loaded.GetExpId());
    EXPECT_EQ("1,'2'", loaded.GetCamListStr());
    EXPECT_EQ("/share/EKExport_o'neil", loaded.GetSrcDir());
    EXPECT_EQ(-5, loaded.GetStartTime());
    EXPECT_EQ(99, loaded.GetStopTime());
    EXPECT_EQ(1234, loaded.GetVersion());
    EXPECT_TRUE(loaded.GetEnable());
}

TEST_F(MountDb, LoadOfAMissingRowLeavesTheRecordAlone)
{
    EventMountInfo info;
    info.SetSrcDir("/mine");
    // The tables were just emptied, so no row has id 77.
    EXPECT_EQ(-1, info.Load(77));
    EXPECT_EQ("/mine", info.GetSrcDir());
}

TEST_F(MountDb, FailedLoadIsLogged)
{
    // With the table gone the query itself fails, which is a different path from a query that
    // finds no row.
    ASSERT_TRUE(TestSql("DROP TABLE eventmount"));
    EventMountInfo info;
    EXPECT_EQ(-1, info.Load(1));
    EXPECT_TRUE(EKPlatformSyslogContains("Execute failed"));
}

TEST_F(MountDb, UpdateCutsTheTextsAndIgnoresMissingRows)
{
    EventMountInfo info;
    info.SetName("first");
    int id = Insert(info);
    ASSERT_GT(id, 0);
    // Insert only returns the new id, so the record needs it set before Update can address the
    // row.
    info.SetId(id);
    info.SetName(std::string(300, 'n'));
    info.SetEnable(false);
    ASSERT_EQ(0, info.Update());
    // 300 characters become 256 in the record too, so that it still equals the stored row.
    EXPECT_EQ(256u, info.GetName().size());
    EXPECT_EQ(std::string(256, 'n'), TestQuery("SELECT name FROM eventmount")[0]);
    EXPECT_EQ("f", TestQuery("SELECT enable FROM eventmount")[0]);

    info.SetId(id + 100);
    // No row has this id: the statement changes nothing, and that counts as success.
    EXPECT_EQ(0, info.Update());
}

TEST(MountStatus, FollowsEnableAndTheSourceFolder)
{
    TempRoot root;
    std::string folder = root.Sub("archive");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, symlink(folder.c_str(), root.Sub("link").c_str()));
    ASSERT_TRUE(WriteFile(root.Sub("plain"), "x"));
    // A disabled record gives 1 although its folder exists, so the flag outranks the folder.
    // Enabled, a folder or a link to one gives 0; a missing path or a plain file gives 2.
    struct Case {
        bool enable;
        std::string srcdir;
        int expected;
    } cases[] = {
        {false, folder, 1},
        {true, folder, 0},
        {true, root.Sub("link"), 0},
        {true, root.Sub("missing"), 2},
        {true, root.Sub("plain"), 2},
    };
    for (const Case& c : cases) {
        EventMountInfo info;
        info.SetEnable(c.enable);
        info.SetSrcDir(c.srcdir);
        EXPECT_EQ(c.expected, GetMountStatus(info)) << c.srcdir;
    }
}
