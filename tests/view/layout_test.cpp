/*
 * Checks how a layout and its camera cells behave in memory and in the database. The tests set or
 * remove cells on a Layout, call Save, and then compare the cell states, the cell count and the
 * rows read back through One. A cell carries a record state that tells Save whether to insert,
 * update, delete or leave its row, so much of the checking is about how that state moves. Tests
 * built on the LayoutDb fixture share one test database, which the fixture empties before each of
 * them. The last test covers the free functions that work on the tables directly.
 */
#include "view/layout.h"

#include "platform/syslogsink.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

class LayoutDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Truncating the tables doesn't remove a trigger, so one left by a run that ended before
        // TearDown would still refuse cells here.
        ASSERT_TRUE(TestSql("DROP TRIGGER IF EXISTS refuse_cell ON layoutcamera"));
        // Later checks search the log for a message or expect it to be empty, so entries from an
        // earlier test must be gone.
        EKPlatformSyslogClear();
    }
    void TearDown() override { TestSql("DROP TRIGGER IF EXISTS refuse_cell ON layoutcamera"); }

    // Statements touching the cell at location 7 fail.
    static void RefuseLocation7()
    {
        // NEW holds no row in a DELETE, hence the separate test on OLD. A BEFORE trigger must also
        // return a row to let the statement go on: returning the null NEW for a DELETE would skip
        // the delete without an error.
        ASSERT_TRUE(TestSql("CREATE OR REPLACE FUNCTION refuse_cell() RETURNS trigger AS $$ "
                            "BEGIN IF (TG_OP = 'DELETE' AND OLD.location = 7) OR "
                            "(TG_OP <> 'DELETE' AND NEW.location = 7) THEN "
                            "RAISE EXCEPTION 'refused'; END IF; "
                            "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$ "
                            "LANGUAGE plpgsql"));
        ASSERT_TRUE(TestSql("CREATE TRIGGER refuse_cell BEFORE INSERT OR UPDATE OR DELETE ON "
                            "layoutcamera FOR EACH ROW EXECUTE FUNCTION refuse_cell()"));
    }
};

// Gives the state of the cell at a location, or -1 when the list has no such cell. A cell marked
// for deletion is still in the list and reports its own state, so the two cases stay apart.
LayoutCamInfo::STATE_LO_CAMINFO StateAt(const Layout& layout, int location)
{
    LayoutCamInfo cell;
    if (layout.GetCamInfoByLocation(location, &cell) != 0)
        return static_cast<LayoutCamInfo::STATE_LO_CAMINFO>(-1);
    return cell.GetRecordState();
}

} // namespace

TEST_F(LayoutDb, CellStateSequences)
{
    using S = LayoutCamInfo;
    struct Case {
        const char* name;
        bool saved;              // the cell at location 1 has a row (loaded, state 0)
        std::vector<char> ops;   // 's' SetCamInfo, 'd' DelCam, 'a' DelCamAll
        int expected;            // state afterwards; -1 gone from the list
    } cases[] = {
        {"new cell", false, {'s'}, S::LO_CAMINFO_NEW},
        {"new cell set twice stays new", false, {'s', 's'}, S::LO_CAMINFO_NEW},
        {"new cell removed leaves at once", false, {'s', 'd'}, -1},
        {"new cell removed by DelCamAll", false, {'s', 'a'}, -1},
        {"loaded cell", true, {}, S::LO_CAMINFO_UNCHANGED},
        {"saved cell changed", true, {'s'}, S::LO_CAMINFO_MODIFIED},
        {"saved cell removed stays listed", true, {'d'}, S::LO_CAMINFO_TO_DELETE},
        {"removed then set again is one update", true, {'d', 's'}, S::LO_CAMINFO_MODIFIED},
        {"changed then removed", true, {'s', 'd'}, S::LO_CAMINFO_TO_DELETE},
        {"saved cell DelCamAll", true, {'a'}, S::LO_CAMINFO_TO_DELETE},
    };
    // This layout gives the saved cases their row. None of the cases calls Save, so the row is the
    // same for each of them.
    Layout stored("stored", LAYOUT_TYPE_DEFAULT, false, 0, 0);
    ASSERT_EQ(0, stored.SetCamInfo(1, 0, "", 5, "cam"));
    ASSERT_EQ(0, stored.Save());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new object. Without the load below it has no cells, so its first
        // SetCamInfo creates a new one.
        Layout layout;
        if (c.saved) {
            ASSERT_EQ(0, layout.Load(stored.GetId()));
        }
        for (char op : c.ops) {
            if (op == 's')
                EXPECT_EQ(0, layout.SetCamInfo(1, 0, "nq", 6, "other"));
            else if (op == 'd')
                EXPECT_EQ(0, layout.DelCam(1));
            else
                layout.DelCamAll();
        }
        EXPECT_EQ(c.expected, static_cast<int>(StateAt(layout, 1)));
        // A cell marked for deletion still counts. For example, "saved cell removed stays listed"
        // expects a count of 1, while "new cell removed leaves at once" expects 0.
        EXPECT_EQ(c.expected == -1 ? 0 : 1, layout.GetCamInfoNum());
    }
}

TEST(LayoutCells, ArgumentsAndLookups)
{
    Layout layout;
    // Location and NQ id may be zero but not negative, and the camera id must be above zero. A
    // refused call gives -2 and adds no cell, as the count of 0 below shows.
    EXPECT_EQ(-2, layout.SetCamInfo(-1, 0, "", 1, "c"));
    EXPECT_EQ(-2, layout.SetCamInfo(0, -1, "", 1, "c"));
    EXPECT_EQ(-2, layout.SetCamInfo(0, 0, "", 0, "c"));
    EXPECT_EQ(0, layout.GetCamInfoNum());
    // The cells are set in the order 9, 2, 5 but kept by location as 2, 5, 9. Index 0 is therefore
    // location 2, and location 5 is found at index 1.
    ASSERT_EQ(0, layout.SetCamInfo(9, 0, "", 1, "nine"));
    ASSERT_EQ(0, layout.SetCamInfo(2, 0, "", 2, "two"));
    ASSERT_EQ(0, layout.SetCamInfo(5, 3, "nq", 3, "five"));
    EXPECT_EQ(3, layout.GetCamInfoNum());
    LayoutCamInfo cell;
    ASSERT_EQ(0, layout.GetCamInfo(0, &cell));
    EXPECT_EQ(2, cell.GetLocation());
    // With three cells the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(-2, layout.GetCamInfo(3, &cell));
    EXPECT_EQ(-2, layout.GetCamInfo(-1, &cell));
    EXPECT_EQ(-2, layout.GetCamInfo(0, nullptr));
    EXPECT_EQ(1, layout.FindCamInfoFromList(5));
    // The two failure codes differ: -1 means a valid location that has no cell, and -2 means an
    // argument that can't be used, such as a negative location or a null result pointer.
    EXPECT_EQ(-1, layout.FindCamInfoFromList(4));
    EXPECT_EQ(-2, layout.FindCamInfoFromList(-3));
    EXPECT_EQ(-1, layout.GetCamInfoByLocation(4, &cell));
    EXPECT_EQ(-2, layout.GetCamInfoByLocation(5, nullptr));
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid function parameters"));
    EXPECT_EQ(-1, layout.DelCam(4));
    EXPECT_EQ(-1, Layout().GetCamInfoByLocation(0, &cell));
    EXPECT_EQ(-1, Layout().GetEmapId());
}

TEST_F(LayoutDb, NewLayoutSavesItsCellsUnderItsNewId)
{
    Layout layout("hall", static_cast<LAYOUT_TYPE>(4), true, 30, 2);
    // The layout has no id yet when its cells are set, so Save has to obtain the id first and then
    // store the cells under it. The quote in the name must reach the database as plain data.
    ASSERT_EQ(0, layout.SetCamInfo(3, 0, "", 11, "c'3"));
    ASSERT_EQ(0, layout.SetCamInfo(1, 0, "", 12, "c1"));
    ASSERT_EQ(0, layout.SetCamInfo(2, 4, "remote", 13, "c2"));
    ASSERT_EQ(0, layout.Save());
    ASSERT_GT(layout.GetId(), 0);
    for (int location : {1, 2, 3})
        EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_UNCHANGED, StateAt(layout, location));
    std::string id = std::to_string(layout.GetId());
    // Counting by the new id shows that the cells were stored under it.
    EXPECT_EQ("3", One("SELECT count(*) FROM layoutcamera WHERE layoutid = " + id));

    Layout loaded;
    ASSERT_EQ(0, loaded.Load(layout.GetId()));
    EXPECT_EQ("hall", loaded.GetName());
    EXPECT_EQ(4, loaded.GetType());
    EXPECT_TRUE(loaded.IsDefault());
    EXPECT_EQ(30, loaded.GetInterval());
    EXPECT_EQ(2, loaded.GetEmapId());
    ASSERT_EQ(3, loaded.GetCamInfoNum());
    LayoutCamInfo cell;
    // Indexes follow the location order 1, 2, 3, not the order of the SetCamInfo calls, so index 2
    // is the cell at location 3 and index 1 the one at location 2.
    ASSERT_EQ(0, loaded.GetCamInfo(2, &cell));
    EXPECT_EQ("c'3", cell.GetCamName());
    ASSERT_EQ(0, loaded.GetCamInfo(1, &cell));
    EXPECT_EQ("remote", cell.GetNQName());
    EXPECT_EQ(4, cell.GetNQID());

    // Change one, remove one, revive nothing: one update and one delete.
    ASSERT_EQ(0, loaded.SetCamInfo(1, 0, "", 20, "twenty"));
    ASSERT_EQ(0, loaded.DelCam(3));
    // The cell at location 3 has a row, so DelCam only marks it. It stays in the count until Save
    // has deleted the row.
    EXPECT_EQ(3, loaded.GetCamInfoNum());
    ASSERT_EQ(0, loaded.DelCam(2));
    // Setting a cell that is marked for deletion turns it into an update of its existing row.
    // Location 2 thus keeps its row and takes camera 21.
    ASSERT_EQ(0, loaded.SetCamInfo(2, 0, "", 21, "again"));
    EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_MODIFIED, StateAt(loaded, 2));
    ASSERT_EQ(0, loaded.Save());
    // Save drops the deleted cell from the list as well as from the table, which leaves locations
    // 1 and 2.
    EXPECT_EQ(2, loaded.GetCamInfoNum());
    EXPECT_EQ("1:20:twenty,2:21:again",
              One("SELECT string_agg(location || ':' || cameraid || ':' || cameraname, ',' "
                  "ORDER BY location) FROM layoutcamera WHERE layoutid = " + id));
}

TEST_F(LayoutDb, DelCamAllKeepsOnlySavedCellsMarked)
{
    Layout layout("x", LAYOUT_TYPE_DEFAULT, false, 0, 0);
    layout.SetCamInfo(1, 0, "", 1, "a");
    layout.SetCamInfo(2, 0, "", 2, "b");
    ASSERT_EQ(0, layout.Save());
    // The unsaved cells lie at both ends of the list, which now runs 0, 1, 2, 3. DelCamAll has to
    // take out the first and the last entry while it keeps and marks the two between them.
    layout.SetCamInfo(3, 0, "", 3, "new");
    layout.SetCamInfo(0, 0, "", 4, "new");
    layout.DelCamAll();
    ASSERT_EQ(2, layout.GetCamInfoNum());
    EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_TO_DELETE, StateAt(layout, 1));
    EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_TO_DELETE, StateAt(layout, 2));
    ASSERT_EQ(0, layout.Save());
    // Once their rows are deleted, the marked cells leave the list too.
    EXPECT_EQ(0, layout.GetCamInfoNum());
    EXPECT_EQ("0", One("SELECT count(*) FROM layoutcamera"));
}

TEST_F(LayoutDb, SecondOfFourPendingCellsFailsAndOnlyTheRestAreRetried)
{
    Layout layout("x", LAYOUT_TYPE_DEFAULT, false, 0, 0);
    layout.SetCamInfo(1, 0, "", 1, "one");
    layout.SetCamInfo(8, 0, "", 8, "eight");
    ASSERT_EQ(0, layout.Save());
    // The trigger comes after the first Save, so the rows for locations 1 and 8 are already in
    // place and only the next Save meets the refusal.
    RefuseLocation7();
    // Pending, in list order: delete 1, insert 7 (refused), insert 8 is an update, insert 9.
    layout.DelCam(1);
    layout.SetCamInfo(7, 0, "", 7, "seven");
    layout.SetCamInfo(8, 0, "", 80, "eighty");
    layout.SetCamInfo(9, 0, "", 9, "nine");
    // Save works through the cells in list order and stops at the first failure. Location 1 is
    // deleted, 7 is refused, and 8 and 9 are not reached, so they keep their pending states.
    EXPECT_EQ(-1, layout.Save());
    EXPECT_TRUE(EKPlatformSyslogContains("UPDATE LAYOUT CAMERA FAILED"));
    EXPECT_EQ(-1, layout.FindCamInfoFromList(1));
    EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_NEW, StateAt(layout, 7));
    EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_MODIFIED, StateAt(layout, 8));
    EXPECT_EQ(LayoutCamInfo::LO_CAMINFO_NEW, StateAt(layout, 9));
    // The delete of location 1 stands although Save failed; it isn't rolled back. Location 8 still
    // has its old camera 8, because its update to 80 was not reached.
    EXPECT_EQ("8:8", One("SELECT string_agg(location || ':' || cameraid, ',' ORDER BY location) "
                         "FROM layoutcamera"));

    ASSERT_TRUE(TestSql("DROP TRIGGER refuse_cell ON layoutcamera"));
    // The states left by the failed Save are enough for a retry: 7 and 9 are inserted and 8 is
    // updated, with no need to set the cells again.
    ASSERT_EQ(0, layout.Save());
    EXPECT_EQ("7:7,8:80,9:9", One("SELECT string_agg(location || ':' || cameraid, ',' ORDER BY "
                                  "location) FROM layoutcamera"));
    // The repeated saves update the one layout row and don't insert a second.
    EXPECT_EQ("1", One("SELECT count(*) FROM layout"));
}

TEST_F(LayoutDb, LongNamesAreCutOnACharacterBoundary)
{
    std::string longName(255, 'a');
    // The two bytes of the character sit at offsets 255 and 256, so a cut after 256 bytes would
    // keep only its first half.
    longName += "\xc3\xa9" + std::string(43, 'b');   // 300 bytes, a 2-byte character at 255
    Layout layout(longName, LAYOUT_TYPE_DEFAULT, false, 0, 0);
    layout.SetCamInfo(0, 0, std::string(300, 'n'), 1, longName);
    ASSERT_EQ(0, layout.Save());
    // The object holds the shortened name as well, so memory and table agree after Save.
    EXPECT_EQ(std::string(255, 'a'), layout.GetName());
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM layout"));
    // The NQ name is made of one-byte characters and fills all 256 bytes. The camera name ends at
    // 255, because the character that starts there doesn't fit whole.
    EXPECT_EQ("256:255", One("SELECT octet_length(nqname) || ':' || octet_length(cameraname) "
                             "FROM layoutcamera"));
}

TEST_F(LayoutDb, LoadDeleteAndIds)
{
    Layout layout;
    EXPECT_EQ(-2, layout.Load(0));
    EXPECT_EQ(-2, layout.Delete());
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid layout id"));
    EKPlatformSyslogClear();
    // An id that has no row gives -1 and writes nothing to the log, unlike the invalid id 0 above,
    // which gives -2 and a message.
    EXPECT_EQ(-1, layout.Load(42));
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    ASSERT_EQ(0, layout.Save());
    // A layout built without arguments is stored with -1 as its emap id, the same value that
    // GetEmapId gives for it in memory.
    EXPECT_EQ("-1", One("SELECT emapid FROM layout"));
    layout.SetCamInfo(1, 0, "", 1, "a");
    ASSERT_EQ(0, layout.Save());
    ASSERT_EQ(0, layout.Delete());
    EXPECT_EQ("0", One("SELECT count(*) FROM layout"));
    EXPECT_EQ("0", One("SELECT count(*) FROM layoutcamera"));
    // Delete removes the layout row and its cell rows but leaves the object as it was, with its id
    // and its one cell.
    EXPECT_GT(layout.GetId(), 0);
    EXPECT_EQ(1, layout.GetCamInfoNum());
}

TEST_F(LayoutDb, ListingsDefaultAndFreeFunctions)
{
    // The rows go in as 0, 5, 2, so the order seen below must come from the listing. Layout 0 is
    // left out of both listings.
    ASSERT_TRUE(TestSql("INSERT INTO layout (id, name, emapid, isdefault) VALUES (0, 'scratch', 3, "
                        "true), (5, 'five', 3, false), (2, 'two', 4, true)"));
    ASSERT_TRUE(TestSql("INSERT INTO layoutcamera (layoutid, location, nqid, cameraid, "
                        "cameraname) VALUES (2, 0, 0, 9, 'old'), (5, 1, 0, 9, 'old'), "
                        "(5, 2, 1, 9, 'remote')"));
    std::list<LAYOUT_INFO> infos = LayoutInfoGetAll();
    ASSERT_EQ(2u, infos.size());
    EXPECT_EQ(2, infos.front().id);
    EXPECT_EQ(5, infos.back().id);
    std::list<Layout> all = LayoutGetAll();
    ASSERT_EQ(2u, all.size());
    // The last entry is layout 5, which has two cells, so LayoutGetAll fills in the cells as well
    // as the layout fields.
    EXPECT_EQ(2, all.back().GetCamInfoNum());

    // The new name goes to each row with this NQ id and camera id, whatever its layout. The row
    // with camera 9 but NQ id 1 keeps its name.
    EXPECT_EQ(0, UpdateLayoutCameraName(0, 9, "it's new"));
    EXPECT_EQ("it's new,it's new,remote",
              One("SELECT string_agg(cameraname, ',' ORDER BY layoutid, location) FROM "
                  "layoutcamera"));
    // Names are cut at 256 bytes as on every other road, at a whole character.
    struct Cut {
        std::string given;
        std::string stored;
    } cuts[] = {
        {std::string(300, 'n'), std::string(256, 'n')},
        {std::string(255, 'n') + "\xc3\xa9tage", std::string(255, 'n')},
        {std::string(256, 'n'), std::string(256, 'n')},
    };
    for (const Cut& cut : cuts) {
        EXPECT_EQ(0, UpdateLayoutCameraName(0, 9, cut.given));
        EXPECT_EQ(cut.stored + "," + cut.stored,
                  One("SELECT string_agg(cameraname, ',' ORDER BY layoutid, location) FROM "
                      "layoutcamera WHERE nqid = 0 AND cameraid = 9"));
    }
    EXPECT_EQ(-1, UpdateLayoutCameraName(0, 9, ""));
    EXPECT_EQ(-1, UpdateLayoutCameraName(-1, 9, "x"));
    EXPECT_EQ(-1, UpdateLayoutCameraName(0, 0, "x"));

    EXPECT_EQ(0, RemoveEmap(3));
    // Ordered by id these are layouts 0, 2 and 5. Layouts 0 and 5 used emap 3 and now have 0,
    // while layout 2 keeps emap 4. Layout 0 is changed here although the listings leave it out.
    EXPECT_EQ("0,4,0", One("SELECT string_agg(emapid::text, ',' ORDER BY id) FROM layout"));
    EXPECT_EQ(-2, RemoveEmap(-1));

    Layout def;
    // Layout 0 was also inserted as a default, so it is cleared first to leave layout 2 as the
    // only one.
    ASSERT_TRUE(TestSql("UPDATE layout SET isdefault = false WHERE id = 0"));
    EXPECT_EQ(0, GetDefaultLayout(def));
    EXPECT_EQ(2, def.GetId());
    ASSERT_TRUE(TestSql("UPDATE layout SET isdefault = false"));
    EXPECT_EQ(-2, GetDefaultLayout(def));

    EXPECT_EQ(0, DeleteAllLayout());
    EXPECT_EQ("0", One("SELECT count(*) FROM layout"));
    // DeleteAllLayout empties the layout table only, so the three cell rows remain.
    // Layout::Delete, in contrast, takes the cells of its layout along.
    EXPECT_EQ("3", One("SELECT count(*) FROM layoutcamera"));
}
