/*
 * Checks the camera deny lists kept in the privilege table by inserting rows, running an
 * EKPrivilegeMgr on them and comparing the table afterwards. The manager reads the table in its
 * constructor, answers from memory, and writes back in CommitChange or in its destructor. Rows
 * therefore have to be inserted before the manager is built, and the table is compared only after
 * a commit or after the manager's scope has closed. Failures are provoked by schema changes that a
 * helper object can undo, so one test can see both the refusal and the recovery.
 */
#include "access/privilege.h"

#include "platform/syslogsink.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class PrivilegeDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }

    static std::string Lists()
    {
        std::string text;
        // In SQL a NULL operand makes the whole concatenation NULL, hence the coalesce. Ordering
        // by id last keeps two rows of one pair in a fixed order, and an empty table gives an
        // empty string.
        for (const std::string& row :
             TestQuery("SELECT nqid || ':' || uid || '=' || coalesce(inacamids, 'null') FROM "
                       "privilege ORDER BY nqid, uid, id"))
            text += row + ";";
        return text;
    }
};

} // namespace

TEST(PrivilegeSplit, BlanksAndEmptyItems)
{
    // Blanks at the ends of the whole text are dropped, but those next to an inner comma stay, as
    // does an empty item: "4, 7,,9" gives four items, " 7" and "" among them. A text of blanks
    // alone gives no items at all, not one empty item.
    struct Case {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"4, 7,,9", {"4", " 7", "", "9"}},
        {"  ", {}},
        {"", {}},
        {" 5 ", {"5"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string>* list = nullptr;
        ASSERT_EQ(0, String2List(&list, c.text, ",", 1));
        // A list is allocated even when it holds nothing, and the caller has to delete it.
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(c.items, *list) << c.text;
        delete list;
    }
    std::vector<std::string>* list = nullptr;
    EXPECT_EQ(-1, String2List(&list, "1", nullptr, 1));
    EXPECT_TRUE(EKPlatformSyslogContains("Bad parameter."));
}

TEST_F(PrivilegeDb, StoredTextsReadAsDenyLists)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4, 7,,9'), "
                        "(0, 2, ''), (0, 3, '   '), (0, 4, 'x'), (0, 5, NULL)"));
    EKPrivilegeMgr mgr;
    // The methods take the user first and the recorder second, the reverse of the column order in
    // the INSERT. The empty item of '4, 7,,9' is skipped here and the blank before 7 does no harm.
    EXPECT_EQ((std::list<int>{4, 7, 9}), mgr.GetInaCamIdList(1, 0));
    EXPECT_TRUE(mgr.GetInaCamIdList(2, 0).empty());
    EXPECT_TRUE(mgr.GetInaCamIdList(3, 0).empty());
    // Text that is no number is not skipped like an empty item: it reads as camera 0.
    EXPECT_EQ((std::list<int>{0}), mgr.GetInaCamIdList(4, 0));
    EXPECT_TRUE(mgr.GetInaCamIdList(5, 0).empty());
    // User 9 has no row, which denies nothing, just like an empty or NULL list.
    EXPECT_TRUE(mgr.GetInaCamIdList(9, 0).empty());
    EXPECT_FALSE(mgr.IsCamAccessible(1, 0, 7));
    EXPECT_TRUE(mgr.IsCamAccessible(1, 0, 5));
    // A denial holds for one recorder only: camera 7 is denied at recorder 0, not at recorder 3.
    EXPECT_TRUE(mgr.IsCamAccessible(1, 3, 7));
    EXPECT_TRUE(mgr.IsCamAccessible(9, 0, 7));
}

TEST_F(PrivilegeDb, AccessOfAGroup)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4'), (0, 2, '4,5')"));
    EKPrivilegeMgr mgr;
    // A group without users gets no access, since there is nobody whose rights could allow it.
    EXPECT_EQ(CAMERA_INACCESSIBLE, mgr.GetCamAccess({}, 0, 4));
    EXPECT_EQ(CAMERA_INACCESSIBLE, mgr.GetCamAccess({1, 2}, 0, 4));
    // Only user 2 is denied camera 5, so the group's answer is mixed. In the next check user 3 has
    // no row and counts as allowed.
    EXPECT_EQ(CAMERA_MIXED, mgr.GetCamAccess({1, 2}, 0, 5));
    EXPECT_EQ(CAMERA_ACCESSIBLE, mgr.GetCamAccess({1, 2, 3}, 0, 6));
}

TEST_F(PrivilegeDb, UpdateCamListChangesOnlyWhatDiffers)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4')"));
    {
        EKPrivilegeMgr mgr;
        mgr.UpdateCamList(1, 0, 5, CAMERA_INACCESSIBLE);
        // Denying the same camera twice must not store 5 twice, and allowing camera 9, which is
        // not on the list, must leave the list alone.
        mgr.UpdateCamList(1, 0, 5, CAMERA_INACCESSIBLE);
        mgr.UpdateCamList(1, 0, 9, CAMERA_ACCESSIBLE);
        // Allowing a camera to a user without a row still creates an entry, which is written as
        // the empty list in "0:2=;".
        mgr.UpdateCamList(2, 0, 8, CAMERA_ACCESSIBLE);
        // CAMERA_MIXED describes a group and cannot be applied to a user, so user 3 gets no row.
        mgr.SetCamAccess({3}, 0, 8, CAMERA_MIXED);
        EXPECT_EQ((std::list<int>{4, 5}), mgr.GetInaCamIdList(1, 0));
        ASSERT_EQ(0, mgr.CommitChange());
    }
    EXPECT_EQ("0:1=4,5;0:2=;", Lists());
}

TEST_F(PrivilegeDb, DestroyingTheManagerWritesWhatChanged)
{
    {
        // There is no CommitChange here: the closing brace runs the destructor, which has to write
        // before Lists() reads.
        EKPrivilegeMgr mgr;
        mgr.SetCamAccess({1, 2}, 0, 6, CAMERA_INACCESSIBLE);
    }
    EXPECT_EQ("0:1=6;0:2=6;", Lists());
}

TEST_F(PrivilegeDb, DeleteCameraTouchesOnlyThatRecorder)
{
    // User 1 has camera 4 twice and both must go. The row of recorder 2 holds the same camera
    // number and has to survive.
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4,6,4'), "
                        "(0, 2, '4'), (2, 1, '4'), (0, 3, '5')"));
    EKPrivilegeMgr mgr;
    mgr.DeleteCamera(0, 4);
    ASSERT_EQ(0, mgr.CommitChange());
    EXPECT_EQ("0:1=6;0:2=;0:3=5;2:1=4;", Lists());
}

TEST_F(PrivilegeDb, RemoteRecordersDeniedWhole)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '-1'), "
                        "(2, 1, '-1'), (3, 1, '5'), (4, 1, '7,-1')"));
    EKPrivilegeMgr mgr;
    // An item of -1 denies the whole recorder, wherever it stands in the list, as '7,-1' shows.
    // Recorder 0 is left out although its row holds -1 too, because the result names slaves only.
    EXPECT_EQ((std::list<int>{2, 4}), mgr.GetInaSlaveNQIdList(1));
    // The camera check looks for the number 5 itself; the denial of the whole recorder shows only
    // in GetInaSlaveNQIdList.
    EXPECT_TRUE(mgr.IsCamAccessible(1, 2, 5));
}

TEST_F(PrivilegeDb, TwoRowsOfOnePair)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4'), (0, 1, '5')"));
    EKPrivilegeMgr mgr;
    // The access check finds camera 5 in the second row, while the list query returns the first
    // row's list alone.
    EXPECT_FALSE(mgr.IsCamAccessible(1, 0, 5));
    EXPECT_EQ((std::list<int>{4}), mgr.GetInaCamIdList(1, 0));
    // The change starts from the first list, 4, and adds 6. The write then goes to both rows of
    // the pair, so both end as "4,6".
    mgr.UpdateCamList(1, 0, 6, CAMERA_INACCESSIBLE);
    ASSERT_EQ(0, mgr.CommitChange());
    EXPECT_EQ("0:1=4,6;0:1=4,6;", Lists());
}

TEST_F(PrivilegeDb, FailedWriteStopsTheCommitAndKeepsTheEntry)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4'), (0, 2, '4')"));
    // Removing camera 4 leaves both lists empty, and this constraint makes the database refuse
    // exactly that value.
    SchemaChange check("ALTER TABLE privilege ADD CONSTRAINT not_empty CHECK (inacamids <> '')",
                       CheckUndo("privilege", "not_empty"));
    ASSERT_TRUE(check.Ok());
    EKPrivilegeMgr mgr;
    mgr.DeleteCamera(0, 4);
    EXPECT_EQ(-1, mgr.CommitChange());
    ASSERT_TRUE(check.Undo());
    // A refused entry stays marked as changed, so the same manager can write it once the
    // constraint is gone.
    EXPECT_EQ(0, mgr.CommitChange());
    EXPECT_EQ("0:1=;0:2=;", Lists());
}

TEST_F(PrivilegeDb, FreeDeletes)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4'), "
                        "(2, 1, '4'), (2, 3, '5'), (0, 4, '')"));
    EXPECT_EQ(0, DelPrivilegeByNQId(2));
    EXPECT_EQ(0, DelPrivilegeByUid({4}));
    // An empty list of users deletes nothing and still counts as success.
    EXPECT_EQ(0, DelPrivilegeByUid({}));
    EXPECT_EQ("0:1=4;", Lists());
    // With the table renamed each DELETE fails, which is reported through the result and through a
    // log line naming the recorder or user.
    SchemaChange away("ALTER TABLE privilege RENAME TO privilege_away", AwayUndo("privilege"));
    ASSERT_TRUE(away.Ok());
    EXPECT_EQ(-1, DelPrivilegeByNQId(2));
    EXPECT_TRUE(EKPlatformSyslogContains("Unable to delete the server [2]"));
    EXPECT_EQ(-1, DelPrivilegeByUid({1, 2}));
    EXPECT_TRUE(EKPlatformSyslogContains("Unable to delete the user [1]"));
}

TEST_F(PrivilegeDb, ManagerThatDidNotLoadFailsClosed)
{
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1, '4')"));
    SchemaChange away("ALTER TABLE privilege RENAME TO privilege_away", AwayUndo("privilege"));
    ASSERT_TRUE(away.Ok());
    {
        EKPrivilegeMgr mgr;
        // The table comes back before the checks, so a write by the unloaded manager would succeed
        // and show up in the final comparison.
        ASSERT_TRUE(away.Undo());
        EXPECT_FALSE(mgr.IsLoaded());
        // The stored row denies user 1 only camera 4, yet camera 5 is refused as well: without its
        // data the manager denies everything.
        EXPECT_FALSE(mgr.IsCamAccessible(1, 0, 5));
        EXPECT_FALSE(mgr.IsCamAccessible(2, 0, 4));
        EXPECT_EQ(CAMERA_INACCESSIBLE, mgr.GetCamAccess({1, 2}, 0, 5));
        // The deny lists a host filters by deny everything.
        for (int uid : {1, 2}) {
            EXPECT_EQ(std::list<int>{-1}, mgr.GetInaCamIdList(uid, 0)) << uid;
            EXPECT_EQ(std::list<int>{-1}, mgr.GetInaCamIdList(uid, 3)) << uid;
            EXPECT_EQ(std::list<int>{-1}, mgr.GetInaSlaveNQIdList(uid)) << uid;
        }
        mgr.UpdateCamList(1, 0, 6, CAMERA_INACCESSIBLE);
        // The commit fails although the table is there again, because a manager that did not load
        // must not write.
        EXPECT_EQ(-1, mgr.CommitChange());
    }
    // Neither the commit nor the destructor added a second row of the pair.
    EXPECT_EQ("0:1=4;", Lists());
    // A manager built now reads the stored row, so camera 5 is open to user 1 again.
    EKPrivilegeMgr loaded;
    EXPECT_TRUE(loaded.IsLoaded());
    EXPECT_TRUE(loaded.IsCamAccessible(1, 0, 5));
}
