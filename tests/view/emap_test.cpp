/*
 * Tests e-maps against a real database and a real image folder: saving and loading, links between
 * maps, image uploads and renames, deletion and the listings. The fixture empties the tables,
 * makes the folder and clears the captured log before each test. Most checks look past the return
 * value, at the rows through SQL of the test's own and at the files on disk. The fake clock makes
 * the names given to uploads predictable.
 */
#include "view/emap.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/fakeclock.h"
#include "support/otheruser.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

// Position and direction are fixed values that differ from each other, so a test can tell after
// loading whether columns were mixed up.
EMAP_ITEM_INFO Item(EMAP_ITEM_TYPE type, int refId, const std::string& name, int nqId)
{
    EMAP_ITEM_INFO item;
    item.id = 0;
    item.type = type;
    item.refId = refId;
    item.refName = name;
    item.nqId = nqId;
    item.xPos = 10;
    item.yPos = 20;
    item.direction = 3;
    return item;
}

class EmapTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // The result is not checked because the folder may already be there; the GetEmapPath call
        // below fails if it is missing.
        mkdir(EKSysPath(EK_PATH_SERVICE_VOLUME), 0755);
        char buffer[256];
        ASSERT_EQ(0, GetEmapPath(buffer, sizeof(buffer)));
        folder = buffer;
        // Cleared last, so that a message logged during the setup cannot satisfy a test's check.
        EKPlatformSyslogClear();
    }

    std::string Image(const std::string& name) const { return folder + "/" + name; }

    // The name an upload taken over now gets.
    std::string Stamp(const std::string& extension) const
    {
        // Reads the fake clock, in microseconds, and formats local time. At 3:04:05 on 2 January
        // 2030, Stamp("-1.PNG") is "20300102030405-1.PNG".
        time_t now = clock.WallMicros() / 1000000;
        struct tm local;
        localtime_r(&now, &local);
        char text[32];
        strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
        return text + extension;
    }

    TempRoot root;
    InstalledFakeClock clock;
    std::string folder;
};

} // namespace

TEST_F(EmapTest, FolderPathIsMadeUnderTheServiceVolume)
{
    EXPECT_EQ(std::string(EKSysPath(EK_PATH_SERVICE_VOLUME)) + "/@EKEmap", folder);
    struct stat st;
    ASSERT_EQ(0, stat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(-1, GetEmapPath(nullptr, 256));
    // Too small for the path: the call has to fail instead of returning a shortened one.
    char small[8];
    EXPECT_EQ(-1, GetEmapPath(small, sizeof(small)));

    RemoveTree(folder);
    // A plain file now has the folder's name, so the folder can be neither found nor made.
    ASSERT_TRUE(WriteFile(folder, "not a folder"));
    char buffer[256];
    EXPECT_EQ(-1, GetEmapPath(buffer, sizeof(buffer)));
    // With the service volume itself gone there is no place for the folder, and the failure must
    // also be logged.
    RemoveTree(EKSysPath(EK_PATH_SERVICE_VOLUME));
    unlink(folder.c_str());
    rmdir(EKSysPath(EK_PATH_SERVICE_VOLUME));
    EXPECT_EQ(-1, GetEmapPath(buffer, sizeof(buffer)));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to get service info : id = 9"));
}

TEST_F(EmapTest, UnderUmaskZeroTheFolderIsWritableByUsAlone)
{
    // With no mask, mkdir grants exactly the mode it is given, so the 0755 below can only come
    // from the library's own code.
    ScopedUmask noMask(0);
    RemoveTree(folder);
    char buffer[256];
    ASSERT_EQ(0, GetEmapPath(buffer, sizeof(buffer)));
    EXPECT_EQ(0755u, PermissionsOf(folder));
}

TEST_F(EmapTest, SaveLoadAndItemsInOrder)
{
    Emap emap;
    emap.SetName("floor 1");
    // The quotes in the name check that texts are escaped on their way into the SQL.
    emap.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 7, "cam '7'", 0));
    // AddItem returns the index of the new item, counted from zero, so the second one gives 1.
    EXPECT_EQ(1, emap.AddItem(Item(EMAP_ITEM_EMAP, 3, "other", 0)));
    ASSERT_EQ(0, emap.Save());
    ASSERT_GT(emap.GetId(), 0);

    Emap loaded;
    ASSERT_EQ(0, loaded.Load(emap.GetId()));
    EXPECT_EQ("floor 1", loaded.GetName());
    ASSERT_EQ(2, loaded.GetItemNum());
    EMAP_ITEM_INFO item;
    ASSERT_EQ(0, loaded.GetItem(0, &item));
    EXPECT_EQ("cam '7'", item.refName);
    EXPECT_EQ(10, item.xPos);
    EXPECT_EQ(3, item.direction);
    EXPECT_EQ(-1, loaded.GetItem(2, &item));
    EXPECT_EQ(-1, loaded.GetItem(-1, &item));
    EXPECT_EQ(-1, loaded.GetItem(0, nullptr));

    // Saving replaces the stored items with those in memory, so saving an empty list has to remove
    // both rows.
    loaded.DelAllItem();
    ASSERT_EQ(0, loaded.Save());
    EXPECT_EQ("0", One("SELECT count(*) FROM emapItem"));

    // A load that finds no row returns -1 and leaves the object as it was. An id of 0, meaning
    // never saved, gives -2 for Load, Delete and SaveItemInfo, while LoadItemInfo treats it as
    // nothing to do.
    Emap missing;
    missing.SetName("kept");
    EXPECT_EQ(-1, missing.Load(999));
    EXPECT_EQ("kept", missing.GetName());
    EXPECT_EQ(-2, missing.Load(0));
    EXPECT_EQ(0, Emap().LoadItemInfo());
    EXPECT_EQ(-2, Emap().Delete());
    EXPECT_EQ(-2, Emap().SaveItemInfo());
}

TEST_F(EmapTest, RenameOfASavedEmapRenamesItsLinks)
{
    Emap target;
    target.SetName("first name");   // id 0: no rename of links later
    ASSERT_EQ(0, target.Save());
    Emap other;
    other.SetName("other");
    // Both links carry the same refId and differ in nqId. Only the one with nqId 0 may follow the
    // rename, so matching on refId alone would fail here.
    other.AddItem(Item(EMAP_ITEM_EMAP, target.GetId(), "first name", 0));
    other.AddItem(Item(EMAP_ITEM_EMAP, target.GetId(), "remote link", 4));
    ASSERT_EQ(0, other.Save());

    target.SetName("second");
    ASSERT_EQ(0, target.Save());
    EXPECT_EQ("second,remote link",
              One("SELECT string_agg(refname, ',' ORDER BY id) FROM emapItem"));
}

TEST_F(EmapTest, OneItemTooLongIsLeftOutAndTheRestSaved)
{
    Emap emap;
    emap.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 1, "a", 0));
    emap.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 2, std::string(20000, 'x'), 0));
    emap.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 3, "c", 0));
    // Save reports the failure although the other two items are stored. The log counts from zero,
    // so "item#1" is the second item.
    EXPECT_EQ(-1, emap.Save());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to execute SQL command to save item#1."));
    EXPECT_EQ("1,3", One("SELECT string_agg(refid::text, ',' ORDER BY id) FROM emapItem"));
}

TEST_F(EmapTest, FailedItemStatementKeepsTheStoredItems)
{
    Emap emap;
    emap.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 1, "a", 0));
    ASSERT_EQ(0, emap.Save());
    // The stored item has xpos 10 and passes the check, so the constraint can be added; the item
    // with 500 is then refused by the database. Unlike an item that is too long, this must leave
    // the stored set untouched: the old row may not be deleted unless the new ones go in.
    ASSERT_TRUE(TestSql("ALTER TABLE emapItem ADD CONSTRAINT small_x CHECK (xpos < 100)"));
    EMAP_ITEM_INFO wide = Item(static_cast<EMAP_ITEM_TYPE>(2), 2, "b", 0);
    wide.xPos = 500;
    emap.AddItem(wide);
    EXPECT_EQ(-1, emap.SaveItemInfo());
    // Dropped before the result is checked, so the tests that follow get the table without the
    // constraint.
    ASSERT_TRUE(TestSql("ALTER TABLE emapItem DROP CONSTRAINT small_x"));
    EXPECT_EQ("1", One("SELECT string_agg(refid::text, ',') FROM emapItem"));
}

TEST_F(EmapTest, UploadsGetStampedNamesAndReplaceTheOldImage)
{
    ASSERT_TRUE(WriteFile(Image("up.PNG"), "one"));
    Emap emap;
    emap.SetImgInfo("up.PNG", 640, 480, true);
    // Worked out after the upload, which is right only while both readings of the clock fall in
    // the same second.
    std::string first = Stamp(".PNG");
    EXPECT_EQ(first, emap.GetImgName());
    EXPECT_EQ(640, emap.GetImgWidth());
    EXPECT_EQ("one", ReadFile(Image(first)));
    EXPECT_FALSE(PathExists(Image("up.PNG")));

    // A second upload within the same second gets its own name; the first goes.
    ASSERT_TRUE(WriteFile(Image("next.PNG"), "two"));
    // The stamp is the same as before and its file still exists, so the new name gets "-1" before
    // the extension. The old image is removed once the new one has taken its place.
    emap.SetImgInfo("next.PNG", 800, 600, true);
    std::string second = Stamp("-1.PNG");
    EXPECT_EQ(second, emap.GetImgName());
    EXPECT_EQ("two", ReadFile(Image(second)));
    EXPECT_FALSE(PathExists(Image(first)));

    // Renaming the current image moves it; the same name only sets the size.
    emap.SetImgInfo("plan.png", 1, 2, false);
    // With the last argument false the call renames the current image instead of taking over an
    // uploaded file.
    EXPECT_EQ("plan.png", emap.GetImgName());
    EXPECT_EQ("two", ReadFile(Image("plan.png")));
    emap.SetImgInfo("plan.png", 3, 4, false);
    int w = 0, h = 0;
    emap.GetImgSize(w, h);
    EXPECT_EQ(3, w);
    EXPECT_EQ(4, h);

    ASSERT_EQ(0, emap.Save());
    ASSERT_EQ(0, emap.Delete());
    EXPECT_FALSE(PathExists(Image("plan.png")));
}

TEST_F(EmapTest, RefusedNamesAndFailedMovesChangeNothing)
{
    ASSERT_TRUE(WriteFile(Image("current.jpg"), "current"));
    ASSERT_TRUE(TestSql("INSERT INTO emap (id, name, filename, imgw, imgh) VALUES "
                        "(5, 'e', 'current.jpg', 10, 10)"));
    Emap emap;
    ASSERT_EQ(0, emap.Load(5));
    ASSERT_TRUE(WriteFile(root.Sub("outside.jpg"), "outside"));
    // The first three cases take over an upload, the last three rename the current image. Each
    // must leave the name, the size and the file as they were, so one object can serve them all.
    struct Case {
        const char* name;
        std::string file;
        bool newImage;
    } cases[] = {
        {"no extension", "upload", true},
        {"climbs out", "../../outside.jpg", true},
        {"missing upload", "gone.jpg", true},
        {"dot dot", "..", false},
        {"folder part", "a/b.jpg", false},
        {"empty", "", false},
    };
    // The folder exists so that "a/b.jpg" is refused for its form and not merely because the move
    // would fail.
    ASSERT_EQ(0, mkdir(Image("a").c_str(), 0755));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emap.SetImgInfo(c.file, 99, 99, c.newImage);
        EXPECT_EQ("current.jpg", emap.GetImgName());
        EXPECT_EQ(10, emap.GetImgWidth());
        EXPECT_EQ("current", ReadFile(Image("current.jpg")));
    }
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot get extension: upload!"));
    EXPECT_EQ("outside", ReadFile(root.Sub("outside.jpg")));
    EXPECT_FALSE(PathExists(Image("a/b.jpg")));

    // A name from the table that is not plain never reaches rm.
    ASSERT_TRUE(TestSql("UPDATE emap SET filename = '../../outside.jpg' WHERE id = 5"));
    // Load accepts the row as it is, so the check has to happen where the old image is removed:
    // once when an upload replaces it and once in Delete.
    Emap planted;
    ASSERT_EQ(0, planted.Load(5));
    ASSERT_TRUE(WriteFile(Image("new.jpg"), "new"));
    planted.SetImgInfo("new.jpg", 1, 1, true);
    EXPECT_EQ("outside", ReadFile(root.Sub("outside.jpg")));
    EXPECT_EQ(0, planted.Delete());
    EXPECT_EQ("outside", ReadFile(root.Sub("outside.jpg")));
}

TEST_F(EmapTest, DeleteTakesItsImageItemsAndLinks)
{
    Emap doomed;
    doomed.SetName("doomed");
    ASSERT_TRUE(WriteFile(Image("d.jpg"), "d"));
    doomed.SetImgInfo("d.jpg", 1, 1, true);
    doomed.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 1, "own", 0));
    ASSERT_EQ(0, doomed.Save());
    Emap other;
    // Two links to the same id: the one with nqId 0 goes with the e-map, the one with nqId 2 has
    // to stay.
    other.AddItem(Item(EMAP_ITEM_EMAP, doomed.GetId(), "link", 0));
    other.AddItem(Item(EMAP_ITEM_EMAP, doomed.GetId(), "remote", 2));
    ASSERT_EQ(0, other.Save());

    ASSERT_EQ(0, doomed.Delete());
    EXPECT_FALSE(PathExists(Image(doomed.GetImgName())));
    EXPECT_EQ("remote", One("SELECT string_agg(refname, ',') FROM emapItem"));
    EXPECT_EQ("1", One("SELECT count(*) FROM emap"));
}

TEST_F(EmapTest, ItemUpkeepAndListings)
{
    // i % 3 spreads the items evenly, four each with nqId 0, 1 and 2. The counts further down rest
    // on this.
    for (int i = 0; i < 12; ++i) {
        Emap emap;
        emap.SetName("map" + std::to_string(i));
        emap.AddItem(Item(static_cast<EMAP_ITEM_TYPE>(2), 7, "cam", i % 3));
        ASSERT_EQ(0, emap.Save());
    }
    EXPECT_EQ(12, EmapGetAmount());
    std::list<EMAP_PARTIAL_INFO> partial = EmapPartialGetAll();
    ASSERT_EQ(12u, partial.size());
    EXPECT_EQ("map0", partial.front().name);
    // The first argument is the offset and the second the limit: from 12 maps, 10 and 5 leave
    // map10 and map11. Swapped, they would give seven maps from map5 on.
    std::list<Emap> page = EmapGetAllLimit(10, 5);
    ASSERT_EQ(2u, page.size());
    EXPECT_EQ("map10", page.front().GetName());
    EXPECT_EQ(1, page.front().GetItemNum());
    EXPECT_EQ(12u, EmapGetAll().size());

    // Only the four items with nqId 1 are renamed, though all twelve share type and refId.
    // Deleting those with nqId 2 then leaves 8, the call with -1 takes four more, and the call
    // with 0 the rest.
    EXPECT_EQ(0, RenameEmapItem(static_cast<EMAP_ITEM_TYPE>(2), 7, 1, "renamed"));
    EXPECT_EQ("4", One("SELECT count(*) FROM emapItem WHERE refname = 'renamed'"));
    EXPECT_EQ(0, DelItemFromEmap(static_cast<EMAP_ITEM_TYPE>(2), 7, 2));
    EXPECT_EQ("8", One("SELECT count(*) FROM emapItem"));
    EXPECT_EQ(0, DeleteAllClientNQEmapItem(-1));
    EXPECT_EQ("4", One("SELECT count(*) FROM emapItem"));
    EXPECT_EQ(0, DeleteAllClientNQEmapItem(0));
    EXPECT_EQ("0", One("SELECT count(*) FROM emapItem"));

    // With the table away each query fails: the amount becomes 0 and the list empty, so the log is
    // what tells this from having no e-maps.
    ASSERT_TRUE(TestSql("ALTER TABLE emap RENAME TO emap_away"));
    EXPECT_EQ(0, EmapGetAmount());
    EXPECT_TRUE(EmapGetAll().empty());
    EXPECT_TRUE(EKPlatformSyslogContains("Execute SQL failed"));
    // Emptying the tables does not bring a renamed one back, so the test has to do it for those
    // that follow.
    ASSERT_TRUE(TestSql("ALTER TABLE emap_away RENAME TO emap"));
}

TEST_F(EmapTest, LongTextsAreCutOnACharacterBoundary)
{
    Emap emap;
    // 255 one-byte letters and one two-byte character make 257 bytes. A cut after 256 would leave
    // half a character, which is not valid UTF-8.
    emap.SetName(std::string(255, 'n') + "\xc3\xa9");
    ASSERT_EQ(0, emap.Save());
    // Save also shortens the name in the object, so memory and table agree afterwards.
    EXPECT_EQ(std::string(255, 'n'), emap.GetName());
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM emap"));
}

// Two e-maps, each with its own image: nothing done to one takes the
// other's image, and no rename leaves the image folder.
TEST_F(EmapTest, OneEmapNeverTakesOrDestroysAnotherEmapsImage)
{
    ASSERT_TRUE(WriteFile(Image("a.jpg"), "a"));
    ASSERT_TRUE(WriteFile(Image("b.jpg"), "b"));
    ASSERT_TRUE(TestSql("INSERT INTO emap (id, name, filename, imgw, imgh) VALUES "
                        "(1, 'A', 'a.jpg', 10, 10), (2, 'B', 'b.jpg', 10, 10)"));
    Emap a;
    ASSERT_EQ(0, a.Load(1));
    std::string elsewhere = root.Sub("elsewhere");
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
    // Moving a file onto a link to a folder with a plain mv would put it inside that folder; the
    // check for elsewhere/a.jpg below catches this.
    ASSERT_EQ(0, symlink(elsewhere.c_str(), Image("dir.jpg").c_str()));
    // No row names this file, yet it must not be overwritten either: a file on disk is enough to
    // refuse the rename.
    ASSERT_TRUE(WriteFile(Image("free.jpg"), "someone's upload"));

    // Renames onto another e-map's image, a link to a folder, any file.
    for (const char* taken : {"b.jpg", "dir.jpg", "free.jpg"}) {
        SCOPED_TRACE(taken);
        a.SetImgInfo(taken, 99, 99, false);
        EXPECT_EQ("a.jpg", a.GetImgName());
        EXPECT_EQ(10, a.GetImgWidth());
        EXPECT_EQ("a", ReadFile(Image("a.jpg")));
    }
    EXPECT_EQ("b", ReadFile(Image("b.jpg")));
    EXPECT_EQ("someone's upload", ReadFile(Image("free.jpg")));
    EXPECT_FALSE(PathExists(elsewhere + "/a.jpg"));
    // A name free on disk but named by another e-map (its file lost) is
    // refused too.
    ASSERT_EQ(0, unlink(Image("b.jpg").c_str()));
    // Here only the table can tell that the name is taken. If the rename went through, two e-maps
    // would share one image name.
    a.SetImgInfo("b.jpg", 99, 99, false);
    EXPECT_EQ("a.jpg", a.GetImgName());
    ASSERT_TRUE(WriteFile(Image("b.jpg"), "b"));

    // An upload that is another e-map's current image (or its own) is no
    // upload.
    Emap fresh;
    // Taking this file as an upload would move it to a stamped name and leave e-map 2 without its
    // image. The new e-map keeps its empty name.
    fresh.SetImgInfo("b.jpg", 5, 5, true);
    EXPECT_EQ("", fresh.GetImgName());
    EXPECT_EQ("b", ReadFile(Image("b.jpg")));
    a.SetImgInfo("a.jpg", 5, 5, true);
    EXPECT_EQ("a.jpg", a.GetImgName());
    EXPECT_EQ("a", ReadFile(Image("a.jpg")));

    // A plain rename still works, and a delete leaves the other's image.
    a.SetImgInfo("plan.jpg", 7, 7, false);
    EXPECT_EQ("plan.jpg", a.GetImgName());
    EXPECT_EQ("a", ReadFile(Image("plan.jpg")));
    ASSERT_EQ(0, a.Save());
    // Two rows naming one file (as older data may): deleting one keeps it.
    ASSERT_TRUE(TestSql("UPDATE emap SET filename = 'b.jpg' WHERE id = 1"));
    Emap shared;
    // Loaded again because the row was changed behind the object's back. Row 2 still names b.jpg,
    // so this delete removes the row but not the file.
    ASSERT_EQ(0, shared.Load(1));
    EXPECT_EQ(0, shared.Delete());
    EXPECT_EQ("b", ReadFile(Image("b.jpg")));
    Emap b;
    ASSERT_EQ(0, b.Load(2));
    // No other row names the file any more, so this time it goes too.
    EXPECT_EQ(0, b.Delete());
    EXPECT_FALSE(PathExists(Image("b.jpg")));
}
