/*
 * Runs the account manager against a PostgreSQL test database and a settable platform user table,
 * then checks which rows reach the account and privilege tables. A test fills the user table and
 * any starting rows first and builds the manager afterwards, because the constructor is what loads
 * the stored accounts. SyncDataBase then brings the rows in line with the users, and the result is
 * compared as one string. Failures are forced from the database side, by a trigger that refuses
 * one deletion or by renaming the account table away.
 */
#include "access/ekaccount.h"

#include "platform/kyvouser.h"
#include "platform/syslogsink.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class AccountDb : public testing::Test {
protected:
    // ASSERT in SetUp stops the test body from running, so no test works on tables that were not
    // emptied.
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }
    void TearDown() override
    {
        // This also runs after a failed ASSERT, so a trigger or a renamed table cannot leak into
        // the next test. Both statements use IF EXISTS because few tests create either.
        KYVOUserTableClear();
        TestSql("DROP TRIGGER IF EXISTS refuse_delete ON account");
        TestSql("ALTER TABLE IF EXISTS account_away RENAME TO account");
    }

    // Rows come in id order, so the string also shows which account was stored first. A row (1001,
    // 'alice', 3) reads "1001:alice=3;".
    static std::string Accounts()
    {
        std::string text;
        for (const std::string& row :
             TestQuery("SELECT uid || ':' || name || '=' || privilege FROM account ORDER BY id"))
            text += row + ";";
        return text;
    }
    // Here nqid comes before uid: the row (0, 1001, '4') reads "0:1001=4;".
    static std::string DenyLists()
    {
        std::string text;
        for (const std::string& row :
             TestQuery("SELECT nqid || ':' || uid || '=' || inacamids FROM privilege ORDER BY uid, nqid"))
            text += row + ";";
        return text;
    }
    // The deletion of the account named carl fails.
    static bool RefuseDeletingCarl()
    {
        // An exception in a BEFORE DELETE row trigger aborts the whole DELETE statement, while
        // RETURN OLD lets other names go. The function outlives the test, since TearDown drops
        // just the trigger, hence CREATE OR REPLACE.
        return TestSql("CREATE OR REPLACE FUNCTION refuse_carl() RETURNS trigger AS $$ BEGIN "
                       "IF OLD.name = 'carl' THEN RAISE EXCEPTION 'refused'; END IF; "
                       "RETURN OLD; END $$ LANGUAGE plpgsql") &&
               TestSql("CREATE TRIGGER refuse_delete BEFORE DELETE ON account FOR EACH ROW "
                       "EXECUTE FUNCTION refuse_carl()");
    }
    // The manager takes names as char*. The cast is sound only as long as the callee does not
    // write through the pointer, because these are string literals.
    static char* Name(const char* name) { return const_cast<char*>(name); }
};

} // namespace

TEST_F(AccountDb, SyncAddsEveryUserButGuestAndNeverLoadsAGuestRow)
{
    // The guest row is stored beforehand with level 3, to show that the sync neither loads,
    // changes nor deletes it.
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name, privilege) VALUES (1002, 'guest', 3)"));
    KYVOUserTableSet({{"root", 0, true}, {"alice", 1001, true}, {"guest", 1002, true}});
    EKAccountMgr mgr;
    EXPECT_EQ(0, mgr.GetTotalNumOfAccount());
    ASSERT_EQ(0, mgr.SyncDataBase());
    EXPECT_EQ("1002:guest=3;0:root=1;1001:alice=1;", Accounts());
    EXPECT_EQ(2, mgr.GetTotalNumOfAccount());
    EXPECT_FALSE(mgr.IsAccountInList(Name("guest")));
    // An unknown or null name yields 1, the level a new account gets, so a result of 1 does not
    // prove that an account exists.
    EXPECT_EQ(1, mgr.GetPrivilegeByName(Name("nobody")));
    EXPECT_EQ(1, mgr.GetPrivilegeByName(nullptr));

    // A fresh manager reads three rows and lists two. Its sync must find nothing to add, or the
    // string would grow.
    EKAccountMgr again;
    EXPECT_EQ(2, again.GetTotalNumOfAccount());
    ASSERT_EQ(0, again.SyncDataBase());
    EXPECT_EQ("1002:guest=3;0:root=1;1001:alice=1;", Accounts());
}

TEST_F(AccountDb, RenamedUserKeepsItsLevelAndANewUserOfTheOldNameStartsAtOne)
{
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name, privilege) VALUES (1001, 'alice', 3)"));
    // Uid 1001 now has another name, and the old name belongs to uid 1005. Matching by name first
    // would hand level 3 to the newcomer; matching by uid renames the row and keeps its level.
    KYVOUserTableSet({{"alicia", 1001, true}, {"alice", 1005, true}});
    EKAccountMgr mgr;
    ASSERT_EQ(0, mgr.SyncDataBase());
    EXPECT_EQ("1001:alicia=3;1005:alice=1;", Accounts());
    EXPECT_EQ(1, mgr.GetPrivilegeByName(Name("alice")));
    EXPECT_EQ(3, mgr.GetPrivilegeByName(Name("alicia")));
    // The first manager answers from its own list, so a second one checks that the same levels
    // were stored.
    EKAccountMgr loaded;
    EXPECT_EQ(1, loaded.GetPrivilegeByName(Name("alice")));
    EXPECT_EQ(3, loaded.GetPrivilegeByName(Name("alicia")));
}

TEST_F(AccountDb, TwoUsersOfOneUidKeepOneAccountEach)
{
    // "toor" is an alias of root: each account answers to its own name.
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name, privilege) VALUES (0, 'toor', 3)"));
    // Uid 0 alone cannot tell these two apart. The stored row already fits "toor" by name, so root
    // needs a row of its own at level 1 instead of renaming that one.
    KYVOUserTableSet({{"root", 0, true}, {"toor", 0, true}, {"alice", 1001, true}});
    const char* expected = "0:toor=3;0:root=1;1001:alice=1;";
    // Three passes, each with a newly loaded manager, catch a sync that settles at first and then
    // swaps names or adds rows again.
    for (int sync = 0; sync < 3; ++sync) {
        EKAccountMgr mgr;
        ASSERT_EQ(0, mgr.SyncDataBase()) << sync;
        EXPECT_EQ(expected, Accounts()) << sync;
        EXPECT_EQ(3, mgr.GetPrivilegeByName(Name("toor"))) << sync;
        EXPECT_EQ(1, mgr.GetPrivilegeByName(Name("root"))) << sync;
        EXPECT_EQ(3, mgr.GetTotalNumOfAccount()) << sync;
    }
    // The alias goes: its account goes, root's stays.
    KYVOUserTableSet({{"root", 0, true}, {"alice", 1001, true}});
    EKAccountMgr mgr;
    ASSERT_EQ(0, mgr.SyncDataBase());
    EXPECT_EQ("0:root=1;1001:alice=1;", Accounts());
}

TEST_F(AccountDb, RemovedUserLosesItsAccountAndDenyLists)
{
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name) VALUES (1001, 'alice'), (1002, 'bob')"));
    // Bob has deny lists under nqid 0 and 3. Both must go with his account, while alice's list
    // under nqid 0 stays.
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1001, '4'), "
                        "(0, 1002, '5'), (3, 1002, '-1')"));
    KYVOUserTableSet({{"alice", 1001, true}});
    EKAccountMgr mgr;
    ASSERT_EQ(0, mgr.SyncDataBase());
    EXPECT_EQ("1001:alice=1;", Accounts());
    EXPECT_EQ("0:1001=4;", DenyLists());
    EXPECT_EQ(1, mgr.GetTotalNumOfAccount());
}

TEST_F(AccountDb, DenyListsOfDeletedAccountsGoWhenALaterDeletionFails)
{
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name) VALUES (1002, 'bob'), (1003, 'carl')"));
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1002, '5'), "
                        "(0, 1003, '6')"));
    ASSERT_TRUE(RefuseDeletingCarl());
    // With no users at all, both stored accounts count as removed, and the sync tries to delete
    // bob and carl.
    KYVOUserTableSet({});
    EKAccountMgr mgr;
    // The result is -1 although bob's deletion went through. His deny list must go all the same,
    // or a later user with uid 1002 would inherit it.
    EXPECT_EQ(-1, mgr.SyncDataBase());
    EXPECT_TRUE(EKPlatformSyslogContains("Delete user carl[1003] failed"));
    EXPECT_EQ("1003:carl=1;", Accounts());
    EXPECT_EQ("0:1003=6;", DenyLists());
}

TEST_F(AccountDb, DenyListsStayWhileAnAccountOfTheUidRemains)
{
    // Two accounts of one uid; the second cannot be deleted.
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name) VALUES (1003, 'carol'), (1003, 'carl')"));
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1003, '6')"));
    ASSERT_TRUE(RefuseDeletingCarl());
    KYVOUserTableSet({});
    EKAccountMgr mgr;
    EXPECT_EQ(-1, mgr.SyncDataBase());
    EXPECT_EQ("1003:carl=1;", Accounts());
    EXPECT_EQ("0:1003=6;", DenyLists());
}

TEST_F(AccountDb, UnreadableUserMatchesNothingAndTheSyncDeletesNothing)
{
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name) VALUES (1001, 'alice'), (1002, 'bob')"));
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1002, '5')"));
    // The third field set to false makes bob's lookup fail although his name is still listed. Dave
    // is new, which shows that the sync goes on adding users past the unreadable one.
    KYVOUserTableSet({{"alice", 1001, true}, {"bob", 1002, false}, {"dave", 1004, true}});
    EKAccountMgr mgr;
    ASSERT_EQ(0, mgr.SyncDataBase());
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot get user info from kyvo DB: bob"));
    EXPECT_EQ("1001:alice=1;1002:bob=1;1004:dave=1;", Accounts());
    EXPECT_EQ("0:1002=5;", DenyLists());

    // Dave has an account by now but is left out of this list. Still nothing is reported as
    // removed: while bob cannot be read, an account without a match may be his.
    ZUMTSZLIST* users = PslZUMTSzListAlloc(4);
    ZUMTSzListAdd(&users, "alice");
    ZUMTSzListAdd(&users, "bob");
    std::list<int> added, removed;
    ASSERT_EQ(0, mgr.FindNewAndRemovedAccount(users, added, removed));
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    ZUMTSzListFree(users);
}

TEST_F(AccountDb, SyncAfterAFailedLoadWritesNothing)
{
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name) VALUES (1001, 'alice')"));
    KYVOUserTableSet({{"alice", 1001, true}, {"bob", 1002, true}});
    // The table is away just while the constructor runs, so the load fails but a later statement
    // could succeed. A sync that trusted the empty list would add alice a second time, and bob
    // too.
    ASSERT_TRUE(TestSql("ALTER TABLE account RENAME TO account_away"));
    EKAccountMgr mgr;
    ASSERT_TRUE(TestSql("ALTER TABLE account_away RENAME TO account"));
    EXPECT_FALSE(mgr.IsLoaded());
    EXPECT_EQ(-1, mgr.SyncDataBase());
    EXPECT_EQ("1001:alice=1;", Accounts());
}

TEST_F(AccountDb, SyncWithNothingToDoRunsNoStatement)
{
    ASSERT_TRUE(TestSql("INSERT INTO account (uid, name) VALUES (1001, 'alice')"));
    // Guest has no row, yet that must not count as work to do.
    KYVOUserTableSet({{"alice", 1001, true}, {"guest", 1009, true}});
    EKAccountMgr mgr;
    ASSERT_TRUE(mgr.IsLoaded());
    // From here a statement on the account table would fail and be logged. A result of 0 and a log
    // without "Failed" show that none was run.
    ASSERT_TRUE(TestSql("ALTER TABLE account RENAME TO account_away"));
    EXPECT_EQ(0, mgr.SyncDataBase());
    // A record with an id but no name is turned down with -1 before it reaches the database.
    EKAccount saved;
    saved.SetId(7);
    EXPECT_EQ(-1, saved.Save());
    EXPECT_FALSE(EKPlatformSyslogContains("Failed"));
}

TEST_F(AccountDb, LookupsAndPrivilegeChanges)
{
    KYVOUserTableSet({{"alice", 1001, true}, {"bob", 1002, true}});
    // On an empty list the getters and setters return -2. Once accounts are loaded, -1 stands for
    // an unknown id or an index out of range, and a null output pointer gives -2.
    EKAccountMgr empty;
    EKAccount out;
    EXPECT_EQ(-2, empty.GetAccountById(1, &out));
    EXPECT_EQ(-2, empty.GetAccountByIdx(0, &out));
    EXPECT_EQ(-2, empty.SetPrivilegeById(1, EK_ACC_PRIVILEGE_ADMIN));
    EXPECT_EQ(-2, empty.SetPrivilegeByIdx(0, EK_ACC_PRIVILEGE_ADMIN));
    EXPECT_EQ(-1, empty.AddAccount(Name("zed")));
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot get user info from kyvosdk: zed"));
    // A null name is ignored with 0, unlike the name of an unknown user, which fails with -1.
    EXPECT_EQ(0, empty.AddAccount(nullptr));

    ASSERT_EQ(0, empty.SyncDataBase());
    // A new manager loads the two rows in id order, so index 0 is alice and index 1 is bob.
    EKAccountMgr mgr;
    ASSERT_EQ(2, mgr.GetTotalNumOfAccount());
    EXPECT_EQ(-2, mgr.GetAccountById(1, nullptr));
    EXPECT_EQ(-1, mgr.GetAccountByIdx(2, &out));
    EXPECT_EQ(-1, mgr.GetAccountByIdx(-1, &out));
    ASSERT_EQ(0, mgr.GetAccountByIdx(1, &out));
    EXPECT_EQ("bob", out.GetName());
    // The database assigns the ids, so the test reads bob's. With two accounts stored, bob + 100
    // is an id that nobody has.
    int bob = out.GetId();
    EXPECT_EQ(-1, mgr.GetAccountById(bob + 100, &out));
    EXPECT_EQ(-1, mgr.SetPrivilegeById(bob + 100, EK_ACC_PRIVILEGE_ADMIN));

    // A value cast from outside the named levels is stored as given.
    ASSERT_EQ(0, mgr.SetPrivilegeById(bob, static_cast<EK_ACC_PRIVILEGE>(7)));
    ASSERT_EQ(0, mgr.SetPrivilegeByIdx(0, EK_ACC_PRIVILEGE_OPERATOR));
    EXPECT_EQ("1001:alice=2;1002:bob=7;", Accounts());

    // With the table away the update fails, and the list must keep 7: changing memory before the
    // database accepts the value would leave the two apart.
    ASSERT_TRUE(TestSql("ALTER TABLE account RENAME TO account_away"));
    EXPECT_EQ(-1, mgr.SetPrivilegeById(bob, EK_ACC_PRIVILEGE_ADMIN));
    EXPECT_EQ(-1, mgr.SetPrivilegeByIdx(1, EK_ACC_PRIVILEGE_ADMIN));
    EXPECT_EQ(7, mgr.GetPrivilegeByName(Name("bob")));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to execute command"));
    ASSERT_TRUE(TestSql("ALTER TABLE account_away RENAME TO account"));
    EXPECT_EQ("1001:alice=2;1002:bob=7;", Accounts());

    std::list<int> none;
    // An empty id list is an error. Otherwise the result counts the deleted accounts: 0 for an
    // unknown id, 1 for bob.
    EXPECT_EQ(-1, mgr.DelAccountById(none));
    std::list<int> unknown{bob + 100};
    EXPECT_EQ(0, mgr.DelAccountById(unknown));
    std::list<int> ids{bob};
    EXPECT_EQ(1, mgr.DelAccountById(ids));
    EXPECT_EQ("1001:alice=2;", Accounts());
}

TEST_F(AccountDb, NameWithAQuoteIsStoredAsItIs)
{
    // An unescaped quote would end the SQL string early and break the statement.
    KYVOUserTableSet({{"o'brien", 1010, true}});
    EKAccountMgr mgr;
    ASSERT_EQ(0, mgr.SyncDataBase());
    EXPECT_EQ("1010:o'brien=1;", Accounts());
    EKAccountMgr loaded;
    EXPECT_TRUE(loaded.IsAccountInList(Name("o'brien")));
}

TEST_F(AccountDb, TwoSyncsThatMeetAddEachAccountOnceAndAPrivilegeSetOnItStays)
{
    KYVOUserTableSet({{"alice", 1001, true}});
    // Both managers load before either sync, so each finds alice absent and sets out to add her.
    EKAccountMgr one;
    EKAccountMgr two;
    // This lock mode conflicts with itself and with writers but lets plain reads through, so the
    // second sync has to look again once it holds the lock.
    ASSERT_TRUE(SavesMeet("LOCK TABLE account IN SHARE ROW EXCLUSIVE MODE",
                          [&] { EXPECT_EQ(0, one.SyncDataBase()); },
                          [&] { EXPECT_EQ(0, two.SyncDataBase()); }));
    EXPECT_EQ("1001:alice=1;", Accounts());
    // Both managers list the one stored account: a privilege set through
    // either survives the next sync.
    EKAccount listed;
    // If the manager that came second kept an id of its own making, the privilege change would
    // miss the stored row.
    ASSERT_EQ(0, two.GetAccountByIdx(0, &listed));
    ASSERT_EQ(0, two.SetPrivilegeById(listed.GetId(), EK_ACC_PRIVILEGE_ADMIN));
    EKAccountMgr later;
    ASSERT_EQ(0, later.SyncDataBase());
    EXPECT_EQ("1001:alice=" + std::to_string(EK_ACC_PRIVILEGE_ADMIN) + ";", Accounts());
}
