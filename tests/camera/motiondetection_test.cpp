/*
 * Checks motion windows as single records, as an in-memory list and as rows of the motion table.
 * Save swaps a camera's stored rows for the list, and Reload swaps the list for the stored rows.
 * What Save wrote is read straight from the table with Rows, so an error in Reload cannot hide one
 * in Save.
 */
#include "camera/motiondetection.h"

#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

// Columns come out as top, bottom, left, right, unlike the constructor's left, top, right, bottom:
// (10, 20, 30, 40, "first") reads "first 20 40 10 30". Sorting by id lets a test compare the order
// in which the windows were stored.
std::vector<std::string> Rows(int cameraId)
{
    return TestQuery("SELECT name || ' ' || top || ' ' || bottom || ' ' || m_left || ' ' || "
                     "m_right FROM motion WHERE camera_id = " +
                     std::to_string(cameraId) + " ORDER BY id");
}

class MotionDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Windows are stored only for a camera that exists.
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, name) SELECT n, 'cam' || n FROM "
                            "generate_series(1, 9) AS n"));
    }
};

} // namespace

TEST(MotionRegionRecord, ArgumentsAreLeftTopRightBottomName)
{
    MotionRegion region(10, 20, 30, 40, "door");
    EXPECT_EQ(10, region.Left());
    EXPECT_EQ(20, region.Top());
    EXPECT_EQ(30, region.Right());
    EXPECT_EQ(40, region.Bottom());
    EXPECT_EQ("door", region.Name());
    region.Set(1, 2, 3, 4, "gate");
    EXPECT_EQ(1, region.Left());
    EXPECT_EQ(2, region.Top());
    EXPECT_EQ(3, region.Right());
    EXPECT_EQ(4, region.Bottom());
    EXPECT_EQ("gate", region.Name());
}

TEST(MotionRegionRecord, ValidateCutsTheNameOnlyAndNeverSplitsACharacter)
{
    // The name is cut to 256 bytes, while -5 and 20000 pass through unchanged.
    MotionRegion region(-5, 0, 20000, 10000, std::string(300, 'n'));
    region.Validate();
    EXPECT_EQ(std::string(256, 'n'), region.Name());
    EXPECT_EQ(-5, region.Left());
    EXPECT_EQ(20000, region.Right());

    // 254 bytes plus a three-byte character make 257. A cut at 256 would leave two bytes of that
    // character, so it is dropped whole and 254 remain.
    MotionRegion wide(0, 0, 0, 0, std::string(254, 'n') + "\xe6\x97\xa5");
    wide.Validate();
    EXPECT_EQ(std::string(254, 'n'), wide.Name());
}

TEST(MotionDetectionList, KeepsInsertionOrderAndDeletesByPosition)
{
    MotionDetection list(7);
    EXPECT_EQ(0, list.RegionCount());
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(0, list.AddRegion(MotionRegion(0, 0, 1, 1, name)));
    // Positions start at 0, so this removes "B" and "C" moves down to position 1.
    EXPECT_EQ(0, list.DeleteRegion(1));
    ASSERT_EQ(2, list.RegionCount());
    EXPECT_EQ("A", list.GetRegion(0).Name());
    EXPECT_EQ("C", list.GetRegion(1).Name());
    list.ClearAll();
    EXPECT_EQ(0, list.RegionCount());
}

TEST_F(MotionDb, SaveReplacesTheCameraRowsInListOrder)
{
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (3, 'old'), (4, 'other')"));
    MotionDetection list;
    list.AddRegion(MotionRegion(10, 20, 30, 40, "first"));
    // The quote, backslash and multi-byte character must survive both the write and the read back.
    list.AddRegion(MotionRegion(0, 0, 10000, 10000, "it's \\ \xe2\x82\xac"));
    list.AddRegion(MotionRegion(1, 2, 3, 4, "third"));
    ASSERT_EQ(0, list.Save(3));
    EXPECT_EQ((std::vector<std::string>{"first 20 40 10 30", "it's \\ \xe2\x82\xac 0 10000 0 10000",
                                        "third 2 4 1 3"}),
              Rows(3));
    EXPECT_EQ(1u, Rows(4).size());

    MotionDetection loaded;
    // This window must vanish, since Reload replaces the list instead of adding to it.
    loaded.AddRegion(MotionRegion(9, 9, 9, 9, "stale"));
    ASSERT_EQ(0, loaded.Reload(3));
    ASSERT_EQ(3, loaded.RegionCount());
    EXPECT_EQ("it's \\ \xe2\x82\xac", loaded.GetRegion(1).Name());
    EXPECT_EQ(10, loaded.GetRegion(0).Left());
    EXPECT_EQ(40, loaded.GetRegion(0).Bottom());
}

TEST_F(MotionDb, SaveKeepsTheCutNamesInTheList)
{
    MotionDetection list;
    list.AddRegion(MotionRegion(0, 0, 1, 1, std::string(300, 'x')));
    ASSERT_EQ(0, list.Save(1));
    // Save shortens the name in the caller's list too, not just in the stored row.
    EXPECT_EQ(256u, list.GetRegion(0).Name().size());
}

TEST_F(MotionDb, EmptyListDeletesEveryRowOfTheCamera)
{
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (3, 'a'), (3, 'b')"));
    MotionDetection list;
    EXPECT_EQ(0, list.Save(3));
    EXPECT_TRUE(Rows(3).empty());
}

TEST_F(MotionDb, AFailedSaveKeepsTheStoredWindows)
{
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (3, 'kept')"));
    ASSERT_TRUE(TestSql("ALTER TABLE motion ADD CONSTRAINT no_bad CHECK (name <> 'bad')"));
    MotionDetection list;
    list.AddRegion(MotionRegion(0, 0, 1, 1, "good"));
    // The rejected window comes second, so the test would notice both a lost "kept" and a "good"
    // left behind by a half-finished save.
    list.AddRegion(MotionRegion(0, 0, 1, 1, "bad"));
    EXPECT_EQ(-1, list.Save(3));
    // The row was inserted without coordinates, so the query appends fixed zeros instead of
    // reading those columns.
    EXPECT_EQ((std::vector<std::string>{"kept 0 0 0 0"}),
              TestQuery("SELECT name || ' 0 0 0 0' FROM motion WHERE camera_id = 3"));
}

TEST_F(MotionDb, ReloadRefusesNegativeIdsAndEmptiesForCamerasWithoutRows)
{
    MotionDetection list;
    list.AddRegion(MotionRegion(0, 0, 1, 1, "mine"));
    EXPECT_EQ(-1, list.Reload(-1));
    EXPECT_EQ(1, list.RegionCount());
    // A camera without rows is a success with an empty list; the negative id above failed and left
    // the list alone.
    EXPECT_EQ(0, list.Reload(12));
    EXPECT_EQ(0, list.RegionCount());
}

TEST_F(MotionDb, DeleteRemovesOnlyThatCamera)
{
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (0, 'a'), (5, 'b')"));
    MotionDetection list;
    EXPECT_EQ(0, list.Delete(0));
    EXPECT_TRUE(Rows(0).empty());
    EXPECT_EQ(1u, Rows(5).size());
}

TEST_F(MotionDb, TwoSavesThatMeetLeaveOneWholeList)
{
    // FOR UPDATE locks only rows it finds, so this row gives the query passed to SavesMeet
    // something to lock.
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (3, 'old')"));
    auto saver = [](const char* name) {
        return [name] {
            MotionDetection list;
            list.AddRegion(MotionRegion(0, 0, 1, 1, std::string(name) + "1"));
            list.AddRegion(MotionRegion(0, 0, 2, 2, std::string(name) + "2"));
            EXPECT_EQ(0, list.Save(3));
        };
    };
    ASSERT_TRUE(SavesMeet("SELECT * FROM motion WHERE camera_id = 3 FOR UPDATE", saver("a"),
                          saver("b")));
    std::vector<std::string> rows = Rows(3);
    // Either save may finish last, but a mix such as "a1" with "b2", or all four rows, fails.
    EXPECT_TRUE(rows == (std::vector<std::string>{"a1 0 1 0 1", "a2 0 2 0 2"}) ||
                rows == (std::vector<std::string>{"b1 0 1 0 1", "b2 0 2 0 2"}))
        << testing::PrintToString(rows);
}

TEST_F(MotionDb, WindowsOfACameraThatIsGoneAreNotStored)
{
    MotionDetection list;
    list.AddRegion(MotionRegion(0, 0, 1, 1, "orphan"));
    EXPECT_EQ(-1, list.Save(42));
    EXPECT_TRUE(Rows(42).empty());
}
