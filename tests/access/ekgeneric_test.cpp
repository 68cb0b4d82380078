/*
 * Checks the settings record kept as a single ekgeneric row, and the PQ switch kept as a quoted
 * key in a configuration file. The GenericDb tests store through Save and read back through Reload
 * on another object or by plain SQL. The GenericPQEnable tests need no database and work on files
 * below a temporary root. Both groups also cover failures, where stored data and fields in memory
 * must stay as they were.
 */
#include "access/ekgeneric.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/logsearch.h"
#include "support/pgtools.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class GenericDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ended the test early, so neither the constraint nor the renamed
        // table reaches the next test.
        TestSql("ALTER TABLE ekgeneric DROP CONSTRAINT IF EXISTS no_99");
        TestSql("ALTER TABLE IF EXISTS ekgeneric_away RENAME TO ekgeneric");
    }
    // Has no ORDER BY because one row is expected; a second row would show up as extra text. The
    // boolean reads "true" or "false", as in "true:42:it's a key;".
    static std::string Rows()
    {
        std::string text;
        for (const std::string& row :
             TestQuery("SELECT central_enable || ':' || central_mode || ':' || central_key FROM ekgeneric"))
            text += row + ";";
        return text;
    }
};

} // namespace

TEST_F(GenericDb, SaveReplacesTheRowAndReloadReadsIt)
{
    EKGeneric settings(GENERIC_CENTRAL_MODE_MASTER, "it's a key");
    settings.SetCentralEnable(true);
    ASSERT_EQ(0, settings.Save());
    // The second save uses a number outside the named modes and must replace the first row, not
    // add one beside it.
    settings.SetCentralMode(static_cast<GENERIC_CENTRAL_MODE>(42));
    ASSERT_EQ(0, settings.Save());
    EXPECT_EQ("true:42:it's a key;", Rows());

    // Starts with values that differ from the stored ones, so a match can come from the row alone.
    EKGeneric loaded(GENERIC_CENTRAL_MODE_NONE, "");
    ASSERT_EQ(0, loaded.Reload());
    EXPECT_TRUE(loaded.GetCentralEnable());
    EXPECT_EQ(42, loaded.GetCentralMode());
    EXPECT_EQ("it's a key", loaded.GetCentralKey());
}

TEST_F(GenericDb, KeyIsCutTo256BytesOnACharacterBoundary)
{
    // Of the 300 bytes, 256 are kept. In the second case 255 letters and a two-byte character make
    // 257 bytes; cutting at 256 would leave half a character, which is not valid UTF-8, so the cut
    // moves back to 255.
    EKGeneric plain(GENERIC_CENTRAL_MODE_NONE, std::string(300, 'k'));
    ASSERT_EQ(0, plain.Save());
    EKGeneric loaded(GENERIC_CENTRAL_MODE_NONE, "");
    ASSERT_EQ(0, loaded.Reload());
    EXPECT_EQ(std::string(256, 'k'), loaded.GetCentralKey());

    // "é" would straddle byte 256.
    EKGeneric wide(GENERIC_CENTRAL_MODE_NONE, std::string(255, 'k') + "\xc3\xa9" + "tail");
    ASSERT_EQ(0, wide.Save());
    ASSERT_EQ(0, loaded.Reload());
    EXPECT_EQ(std::string(255, 'k'), loaded.GetCentralKey());
}

TEST_F(GenericDb, FailedInsertKeepsTheStoredRow)
{
    EKGeneric settings(GENERIC_CENTRAL_MODE_SLAVE, "first-secret");
    ASSERT_EQ(0, settings.Save());
    // The constraint refuses mode 99 at the insert. Since Save replaces the row, removal and
    // insert must take effect together, or the old settings would be lost here.
    ASSERT_TRUE(TestSql("ALTER TABLE ekgeneric ADD CONSTRAINT no_99 CHECK (central_mode <> 99)"));
    EKGeneric refused(static_cast<GENERIC_CENTRAL_MODE>(99), "second-secret");
    EXPECT_EQ(-1, refused.Save());
    EXPECT_EQ("false:2:first-secret;", Rows());
    // The key is a secret, and a failed statement is a likely place for its text to slip into a
    // log.
    EXPECT_FALSE(AnyLogHolds("first-secret"));
    EXPECT_FALSE(AnyLogHolds("second-secret"));
}

TEST_F(GenericDb, ReloadWithoutARowOrTableKeepsTheRecord)
{
    EKGeneric settings(GENERIC_CENTRAL_MODE_MASTER, "mine");
    // The table is empty at this point, which counts as a failure just like the absent table
    // below. Neither may touch the fields in memory.
    EXPECT_EQ(-1, settings.Reload());
    EXPECT_TRUE(EKPlatformSyslogContains("ekgeneric:"));
    EXPECT_TRUE(EKPlatformSyslogContains("Reload(): Execute failed"));
    ASSERT_TRUE(TestSql("ALTER TABLE ekgeneric RENAME TO ekgeneric_away"));
    EXPECT_EQ(-1, settings.Reload());
    EXPECT_EQ(GENERIC_CENTRAL_MODE_MASTER, settings.GetCentralMode());
    EXPECT_EQ("mine", settings.GetCentralKey());
    EXPECT_FALSE(settings.GetCentralEnable());
}

TEST(GenericPQEnable, ReadsAndWritesTheQuotedKey)
{
    TempRoot root;
    EKGeneric settings(GENERIC_CENTRAL_MODE_NONE, "");
    const std::string conf = EKSysPath(EK_PATH_KYVOINFO_CONF);
    // An absent file and a file without the key both read as off.
    EXPECT_FALSE(settings.GetPQEnableFromKyvoInfo());
    ASSERT_TRUE(WriteFile(conf, "maillang=\"enu\"\n"));
    EXPECT_FALSE(settings.GetPQEnableFromKyvoInfo());
    ASSERT_EQ(0, settings.SetPQEnableToKyvoInfo(true));
    // The key is appended when absent and rewritten in place afterwards; the other line stays
    // untouched both times.
    EXPECT_EQ("maillang=\"enu\"\nrunpelqua=\"yes\"\n", ReadFile(conf));
    EXPECT_TRUE(settings.GetPQEnableFromKyvoInfo());
    ASSERT_EQ(0, settings.SetPQEnableToKyvoInfo(false));
    EXPECT_EQ("maillang=\"enu\"\nrunpelqua=\"no\"\n", ReadFile(conf));
    EXPECT_FALSE(settings.GetPQEnableFromKyvoInfo());

    // The comparison is exact: other case, a longer word or trailing text all read as off.
    for (const char* value : {"YES", "yess", "yes please"}) {
        ASSERT_TRUE(WriteFile(conf, std::string("runpelqua=\"") + value + "\"\n"));
        EXPECT_FALSE(settings.GetPQEnableFromKyvoInfo()) << value;
    }
}

TEST(GenericPQEnable, FailedWriteIsLogged)
{
    TempRoot root;
    EKPlatformSyslogClear();
    // A folder where the file should be.
    ASSERT_EQ(0, mkdir(EKSysPath(EK_PATH_KYVOINFO_CONF), 0755));
    // A folder at this path can be neither written nor read as a file, so the setter fails and the
    // getter falls back to off.
    EKGeneric settings(GENERIC_CENTRAL_MODE_NONE, "");
    EXPECT_EQ(-1, settings.SetPQEnableToKyvoInfo(true));
    EXPECT_TRUE(EKPlatformSyslogContains("Set PQ enable failed. (1)"));
    EXPECT_FALSE(settings.GetPQEnableFromKyvoInfo());
}

TEST_F(GenericDb, AKilledReadFailsAndTwoSavesThatMeetLeaveOneRow)
{
    // Stores a row first, so that a reload has something to read and its failure can come from the
    // killed read.
    ASSERT_EQ(0, EKGeneric(GENERIC_CENTRAL_MODE_NONE, "").Save());
    // The inner lambda copies the key pointer, because it runs after the outer call and its
    // parameter are gone.
    auto save = [](const char* key) {
        return [key]() -> int {
            EKGeneric generic(GENERIC_CENTRAL_MODE_NONE, key);
            return generic.Save();
        };
    };
    ExpectOneRowRecordHolds("ekgeneric",
                            [] { return EKGeneric(GENERIC_CENTRAL_MODE_NONE, "").Reload(); }, save("a"),
                            save("b"));
}
