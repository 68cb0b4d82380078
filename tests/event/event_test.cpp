/*
 * Checks how an event record travels between memory, its table row and its metadata file, and how
 * lists of events are filtered. A recording event's first Save inserts the row, later saves go to
 * the metadata file, and the save after recording ends updates the row and removes the file.
 * Loading combines the two, with the file's values winning while the event is recording. Most
 * tests use a fixture holding a database store, and add a camera before saving events for it.
 * Other tests put planted files, malformed filters, a killed statement and a full server in the
 * way.
 */
#include "event/event.h"

#include "foundation/ekdb.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/eventstore.h"
#include "support/fakeclock.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// gtest builds a new fixture object for each test, and with it a new store. Tests that count rows
// with an empty condition rely on the event table holding only what they added. A failed assertion
// in SetUp keeps the test body from running.
class EventDb : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Ready()); }

    // Start and stop are both 1000, so a later stop time such as 1060 shows whether a value came
    // from the row or from the file. The event is returned unsaved, with ID 0, and its camera must
    // exist in the store for Save to succeed.
    Event Recording(int camera)
    {
        Event event(camera, 640, 480, EVENT_CAUSE_MOTION, "20261226AM/cam-20261226-101500.avi",
                    VIDEO_TYPE_MJPEG);
        event.SetStartTime(1000);
        event.SetEndTime(1000);
        event.SetRecording(true);
        return event;
    }

    EventStore store;
};

// Keeps order and repeats, so a comparison with an expected vector checks the sorting of a result
// as well as its members.
std::vector<int> Ids(const std::list<Event>& events)
{
    std::vector<int> ids;
    for (const Event& event : events)
        ids.push_back(event.GetID());
    return ids;
}

} // namespace

TEST(EventRecord, ConstructorsSetTheDocumentedFields)
{
    Event empty;
    EXPECT_FALSE(empty.IsSaved());
    EXPECT_EQ(0, empty.GetSize());
    EXPECT_FALSE(empty.GetRecording());
    Event made(3, 640, 480, EVENT_CAUSE_MOTION, "a/b.avi", VIDEO_TYPE_H264);
    EXPECT_EQ(3, made.GetCameraID());
    EXPECT_EQ(480, made.GetVideoHeight());
    EXPECT_EQ("a/b.avi", made.GetPath());
    EXPECT_EQ(VIDEO_TYPE_H264, made.GetVideoType());
    // ID 0 marks a record that has no row yet; a successful first Save replaces it with a positive
    // one.
    EXPECT_EQ(0, made.GetID());
    EXPECT_EQ("", made.GetAudFmt());
}

// Seconds past 2038 go to the bigint columns and the metadata file whole,
// on a 32-bit build as well.
TEST_F(EventDb, TimesPast2038RoundTripThroughTheRowAndTheFile)
{
    // Midnight UTC on 1 January 2040. It lies above 2147483647, the largest signed 32-bit value,
    // so a cut to 32 bits anywhere on the way would change it.
    const long long k2040 = 2208988800LL;
    int camera = store.AddCamera("Lobby", "cam1");
    Event event = Recording(camera);
    event.SetStartTime(static_cast<time_t>(k2040));
    event.SetEndTime(static_cast<time_t>(k2040));
    ASSERT_EQ(0, event.Save());
    EXPECT_EQ(1, store.CountRows("start_time = 2208988800 AND id = " + std::to_string(event.GetID())));
    event.SetEndTime(static_cast<time_t>(k2040 + 90));
    ASSERT_EQ(0, event.Save());  // a recording: into its metadata file
    // The row still holds the first stop time, so the 90 seconds added above can only come from
    // the metadata file.
    Event loaded(event.GetID());
    EXPECT_EQ(k2040, static_cast<long long>(loaded.GetStartTime()));
    EXPECT_EQ(k2040 + 90, static_cast<long long>(loaded.GetStopTime()));
    // Ending the recording sends the next Save back to the row, which must then hold 2208988800 +
    // 90 = 2208988890.
    event.SetRecording(false);
    ASSERT_EQ(0, event.Save());
    EXPECT_EQ(1, store.CountRows("stop_time = 2208988890 AND id = " + std::to_string(event.GetID())));
}

TEST_F(EventDb, NewRecordingEventIsInsertedAndLaterSavesOnlyRewriteItsFile)
{
    int camera = store.AddCamera("Lobby", "cam1");
    Event event = Recording(camera);
    ASSERT_EQ(0, event.Save());
    ASSERT_GT(event.GetID(), 0);
    // The inserting save leaves no metadata file behind; the file appears with the second save.
    EXPECT_FALSE(PathExists(event.MetadataTempName()));
    EXPECT_EQ(1, store.CountRows("recording = true AND id = " + std::to_string(event.GetID())));

    event.SetEndTime(1060);
    event.SetFrameCount(600);
    // Five billion bytes do not fit in 32 bits, so this also checks the width of the size in the
    // file and in the filesize column.
    event.SetSize(5000000000LL);
    ASSERT_EQ(0, event.Save());
    EXPECT_EQ(std::string(EKSysPath(EK_PATH_EVENT_TEMP_PREFIX)) + std::to_string(event.GetID()),
              event.MetadataTempName());
    // The row keeps the stop time of the insert, 1000, although the record in memory already says
    // 1060.
    EXPECT_EQ(1, store.CountRows("stop_time = 1000 AND id = " + std::to_string(event.GetID())));

    // A reader takes the changing fields from the file.
    Event loaded(event.GetID());
    EXPECT_EQ(1060, loaded.GetStopTime());
    EXPECT_EQ(600, loaded.GetFrameCount());
    EXPECT_EQ(5000000000LL, loaded.GetSize());

    // Only now do the collected values reach the row. The file has to go in the same save, as it
    // would otherwise hold a second, ageing copy of them.
    event.SetRecording(false);
    ASSERT_EQ(0, event.Save());
    EXPECT_FALSE(PathExists(event.MetadataTempName()));
    EXPECT_EQ(1, store.CountRows("recording = false AND stop_time = 1060 AND filesize = "
                                 "5000000000 AND id = " +
                                 std::to_string(event.GetID())));
}

// The position of a line is its only label, so the order is a format shared by writer and reader.
// Here 42 is the ID, 3 the camera, 1000 and 1060 the times, 600 the frame count, 2 the cause and
// 123456 the size. The last line is the empty audio format, which is why the text ends in two line
// breaks.
TEST_F(EventDb, MetadataFileHoldsTheFourteenLines)
{
    Event event(3, 640, 480, EVENT_CAUSE_MOTION, "a/b.avi", VIDEO_TYPE_MJPEG);
    event.SetID(42);
    event.SetStartTime(1000);
    event.SetEndTime(1060);
    event.SetFrameCount(600);
    event.SetSize(123456);
    event.SetRecording(true);
    ASSERT_EQ(0, event.MetadataTempSave());
    EXPECT_EQ("42\n3\n640\n480\n1000\n1060\n600\n2\n0\na/b.avi\n123456\n1\n1\n\n",
              ReadFile(event.MetadataTempName()));
    EXPECT_EQ(0, event.MetadataTempRemove());
    // Removing a file that is already gone counts as success, so callers need not check for it
    // first.
    EXPECT_EQ(0, event.MetadataTempRemove());
    // The file name is built from the ID, so a record with ID 0 is refused and leaves no file
    // behind.
    Event unsaved;
    EXPECT_EQ(-1, unsaved.MetadataTempSave());
    EXPECT_FALSE(PathExists(unsaved.MetadataTempName()));
}

TEST_F(EventDb, MetadataReaderStripsLineEndsAndReportsAShortFile)
{
    Event event;
    event.SetID(7);
    // Path and audio format end in a carriage return here, and neither may keep it. The record was
    // never given a camera, so the file's camera 1 is accepted; a camera that is set has to match.
    ASSERT_TRUE(WriteFile(event.MetadataTempName(),
                          "7\n1\n2\n3\n4\n5\n6\n1\n1\nx/y.avi\r\n9\n1\n0\nPCM\r\n"));
    EXPECT_EQ(0, event.MetadataTempLoad());
    EXPECT_EQ("x/y.avi", event.GetPath());
    EXPECT_EQ("PCM", event.GetAudFmt());
    EXPECT_TRUE(event.GetArchived());

    Event shortRead;
    shortRead.SetID(8);
    shortRead.SetPath("kept");
    // Nine lines, ending just before the path. The load reports -1 yet has already taken the
    // values it read, such as the stop time 60 from line six, so a caller can't take -1 to mean an
    // unchanged record.
    ASSERT_TRUE(WriteFile(shortRead.MetadataTempName(), "8\n2\n3\n4\n50\n60\n7\n1\n0\n"));
    EXPECT_EQ(-1, shortRead.MetadataTempLoad());
    EXPECT_EQ(60, shortRead.GetStopTime());
    EXPECT_EQ("kept", shortRead.GetPath());
}

// A line break inside a value would shift the lines after it and make the reader assign them to
// the wrong fields. That is why the writer refuses the value instead of altering it.
TEST_F(EventDb, LineBreaksAreRefusedAndPlantedNamesReplacedByTheWriter)
{
    Event event;
    event.SetID(9);
    // The third text needs its explicit length: built from the bare literal, the string would stop
    // at the NUL and hold just "a".
    for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"),
                                   std::string("a\0b", 3)}) {
        event.SetPath(bad);
        EXPECT_EQ(-1, event.MetadataTempSave());
        // A good path is put back first, so the second refusal can come from the audio format
        // alone.
        event.SetPath("ok");
        event.SetAudFmt(bad);
        EXPECT_EQ(-1, event.MetadataTempSave());
        event.SetAudFmt("");
    }
    // None of the six refused saves may leave a file, and the symlink below needs the name to be
    // free.
    EXPECT_FALSE(PathExists(event.MetadataTempName()));
    // A planted link is never written through, nor read: it is replaced by
    // a file of ours.
    std::string target = store.Root().Sub("victim");
    ASSERT_TRUE(WriteFile(target, "keep"));
    ASSERT_EQ(0, symlink(target.c_str(), event.MetadataTempName().c_str()));
    EXPECT_EQ(-1, event.MetadataTempLoad());
    EXPECT_EQ(0, event.MetadataTempSave());
    EXPECT_EQ("keep", ReadFile(target));
    // The first line is the ID, which shows that the name now leads to the record's own file while
    // the target keeps its text.
    EXPECT_EQ("9\n", ReadFile(event.MetadataTempName()).substr(0, 2));
    // Neither a second hard link nor a FIFO: a reader or writer never hangs.
    ASSERT_EQ(0, unlink(event.MetadataTempName().c_str()));
    // A hard link looks like a regular file, so a check for symbolic links alone would let it
    // through and the target would be overwritten.
    ASSERT_EQ(0, link(target.c_str(), event.MetadataTempName().c_str()));
    EXPECT_EQ(-1, event.MetadataTempLoad());
    EXPECT_EQ(0, event.MetadataTempSave());
    EXPECT_EQ("keep", ReadFile(target));
    ASSERT_EQ(0, unlink(event.MetadataTempName().c_str()));
    // Opening a FIFO normally blocks until the other end is opened too. No one opens it here, so a
    // plain open would stall the test instead of failing it.
    ASSERT_EQ(0, mkfifo(event.MetadataTempName().c_str(), 0600));
    EXPECT_EQ(-1, event.MetadataTempLoad());
    EXPECT_EQ(0, event.MetadataTempSave());
    // The save put a regular file in place of the FIFO, so the same load that failed two steps
    // earlier now succeeds.
    EXPECT_EQ(0, event.MetadataTempLoad());
    // A folder cannot be replaced: the save fails.
    ASSERT_EQ(0, unlink(event.MetadataTempName().c_str()));
    ASSERT_EQ(0, mkdir(event.MetadataTempName().c_str(), 0777));
    EXPECT_EQ(-1, event.MetadataTempSave());
    rmdir(event.MetadataTempName().c_str());
}

// The ID and the camera act as a check on the file: if either differs, nothing is taken and the
// stop time stays 20. An unacceptable path is milder: it alone is ignored, the load still returns
// 0 and the stop time becomes 99.
TEST_F(EventDb, AMetadataFileSpeaksOnlyForItsOwnRecordAndCamera)
{
    // The row values stand in the record before the load. The expected path and stop time thus
    // tell whether the file or the row won, field by field.
    struct Case {
        const char* name;
        const char* text;
        int result;
        const char* path;
        long stop;
    } cases[] = {
        {"its own", "5\n3\n1\n1\n10\n99\n1\n1\n0\np/own.avi\n1\n1\n1\n\n", 0, "p/own.avi", 99},
        {"another record", "1\n3\n1\n1\n10\n99\n1\n1\n1\np/a.avi\n1\n1\n1\n\n", -1, "p/row.avi", 20},
        {"another camera", "5\n4\n1\n1\n10\n99\n1\n1\n0\np/a.avi\n1\n1\n1\n\n", -1, "p/row.avi", 20},
        {"a path out of the folder", "5\n3\n1\n1\n10\n99\n1\n1\n0\n../cam2/b.avi\n1\n1\n1\n\n", 0, "p/row.avi", 99},
        {"an absolute path", "5\n3\n1\n1\n10\n99\n1\n1\n0\n/etc/shadow\n1\n1\n1\n\n", 0, "p/row.avi", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event;
        event.SetID(5);
        event.SetCameraID(3);
        event.SetPath("p/row.avi");
        event.SetEndTime(20);
        ASSERT_TRUE(WriteFile(event.MetadataTempName(), c.text));
        EXPECT_EQ(c.result, event.MetadataTempLoad());
        EXPECT_EQ(5, event.GetID());
        EXPECT_EQ(3, event.GetCameraID());
        EXPECT_EQ(c.path, event.GetPath());
        EXPECT_EQ(c.stop, event.GetStopTime());
    }
}

// The writer rewrites the file while another process reads it: every read
// sees all fourteen lines.
TEST_F(EventDb, ReaderInAnotherProcessNeverSeesAShortFile)
{
    Event event(2, 640, 480, EVENT_CAUSE_MOTION, "20261226AM/x.avi", VIDEO_TYPE_MJPEG);
    event.SetID(77);
    event.SetRecording(true);
    // Written once before the reader starts, so that its first load already finds a file.
    ASSERT_EQ(0, event.MetadataTempSave());
    // The child is a separate process, so an ordinary int would be counted up in its own copy and
    // the parent would still see 0.
    SharedBlock shared(sizeof(int));
    int* shortReads = shared.As<int>();
    *shortReads = 0;
    ChildProcess reader([&] {
        for (int i = 0; i < 2000; ++i) {
            Event copy;
            copy.SetID(77);
            // The path is the tenth line and the same in each version of the file, so a wrong or
            // missing one means that the read did not get a whole file.
            if (copy.MetadataTempLoad() != 0 || copy.GetPath() != "20261226AM/x.avi")
                ++*shortReads;
        }
        return 0;
    });
    ASSERT_TRUE(reader.Started());
    for (int i = 0; i < 2000; ++i) {
        event.SetEndTime(i);
        event.SetFrameCount(i);
        ASSERT_EQ(0, event.MetadataTempSave());
    }
    int status = -1;
    ASSERT_TRUE(reader.Wait(20000, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, *shortReads);
}

TEST_F(EventDb, ReloadCases)
{
    Event none;
    EXPECT_EQ(-1, none.Reload());
    // The constructor cannot return an error, so a record that was not found shows itself through
    // IsSaved.
    Event missing(987654);
    EXPECT_FALSE(missing.IsSaved());
    int camera = store.AddCamera("Lobby", "cam1");
    int id = store.AddEvent(camera, 10, 20, "p/it's.avi", 5);
    ASSERT_GT(id, 0);
    Event loaded(id);
    EXPECT_TRUE(loaded.IsSaved());
    EXPECT_EQ("p/it's.avi", loaded.GetPath());
    // Mount id 3 reads event_3.
    ASSERT_TRUE(TestSql("CREATE TABLE event_3 (LIKE event INCLUDING DEFAULTS)"));
    ASSERT_TRUE(TestSql("INSERT INTO event_3 (id, camera_id, path) VALUES (" +
                        std::to_string(id) + ", 1, 'archived/x.avi')"));
    // The same ID exists in both tables with different paths, so the path tells which table was
    // read.
    Event archived(id, 3);
    EXPECT_EQ("archived/x.avi", archived.GetPath());
    // A mount ID below zero is treated like 0 and reads the live table.
    Event negative(id, -2);
    EXPECT_EQ("p/it's.avi", negative.GetPath());
    // A record of an archive is never written into table event.
    EXPECT_EQ(-1, archived.Save());
    EXPECT_EQ(-1, archived.Delete());
    // The doubled quote is SQL's way of writing one quote inside a literal. The live row has the
    // same ID as the archived record, so a save or delete sent to the wrong table would show here.
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(id) + " AND path = 'p/it''s.avi'"));
    TestSql("DROP TABLE event_3");
}

TEST_F(EventDb, DeleteRemovesTheRowAndUnsavesTheRecord)
{
    int camera = store.AddCamera("Lobby", "cam1");
    Event event(store.AddEvent(camera, 10, 20, "p/a.avi", 5));
    ASSERT_TRUE(event.IsSaved());
    EXPECT_EQ(0, event.Delete());
    EXPECT_FALSE(event.IsSaved());
    // An empty condition counts the whole table.
    EXPECT_EQ(0, store.CountRows(""));
    Event unsaved;
    // With no row to remove, Delete reports success and not an error.
    EXPECT_EQ(0, unsaved.Delete());
}

// Zero, an empty list and the ANY and ALL values each leave their clause out, and with no clause
// left even the word WHERE is missing. The start of the window is compared with stop_time and its
// end with start_time, so events that merely overlap the window are found.
TEST(EventWhere, ClausesInTheirOrder)
{
    EXPECT_EQ("", BuildEventWhereClause(0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL));
    EXPECT_EQ(" WHERE camera_id = 3 AND stop_time > 1000 AND archived = '0'",
              BuildEventWhereClause(3, 1000, 0, EVENT_CAUSE_ANY, false, "",
                                    EVENT_LOCK_UNLOCKED));
    EXPECT_EQ(" WHERE recording = '0'",
              BuildEventWhereClause(0, 0, 0, EVENT_CAUSE_ANY, true, "", EVENT_LOCK_ALL));
    EXPECT_EQ(" WHERE camera_id NOT IN (1, 2) AND start_time < 9 AND Cause = 2 AND archived = '1'",
              BuildEventWhereClause(0, 0, 9, EVENT_CAUSE_MOTION, false, "1, 2",
                                    EVENT_LOCK_LOCKED));
}

TEST_F(EventDb, QueryFiltersSelectTheExpectedEvents)
{
    int a = store.AddCamera("A", "camA");
    int b = store.AddCamera("B", "camB");
    int e1 = store.AddEvent(a, 100, 200, "p/1.avi", 1);
    int e2 = store.AddEvent(a, 300, 400, "p/2.avi", 1, true);
    int e3 = store.AddEvent(b, 500, 600, "p/3.avi", 1, false, true);
    int e4 = store.AddEvent(b, 700, 800, "p/4.avi", 1);
    // The events are added without a cause, so one is given the motion cause, 2, directly in the
    // table.
    ASSERT_TRUE(TestSql("UPDATE event SET cause = 2 WHERE id = " + std::to_string(e4)));
    // Holds the ID of camera A. Excluding A leaves just the events of B, hence the name.
    std::string bOnly = std::to_string(a);
    // Times are compared strictly: with a start of 400, e2, which stops at 400, is out. For the
    // window 350 to 550, e2 (300 to 400) and e3 (500 to 600) overlap it, while e1 ends before it
    // and e4 starts after it. The excluded list may hold blanks around a number, but a quote, a
    // letter, an empty place or a statement makes the whole query fail.
    struct Case {
        const char* name;
        int camera, from, to;
        EVENT_CAUSE cause;
        bool notRecording;
        std::string excluded;
        EVENT_LOCK lock;
        std::vector<int> ids;
    } cases[] = {
        {"all, newest first", 0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL,
         {e4, e3, e2, e1}},
        {"camera", a, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL, {e2, e1}},
        {"from only: stopped after", 0, 400, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL,
         {e4, e3}},
        {"window overlaps", 0, 350, 550, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL, {e3, e2}},
        {"cause", 0, 0, 0, EVENT_CAUSE_MOTION, false, "", EVENT_LOCK_ALL, {e4}},
        {"not recording", 0, 0, 0, EVENT_CAUSE_ANY, true, "", EVENT_LOCK_ALL, {e4, e2, e1}},
        {"unlocked", 0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_UNLOCKED, {e4, e3, e1}},
        {"locked", 0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_LOCKED, {e2}},
        {"excluded", 0, 0, 0, EVENT_CAUSE_ANY, false, " " + bOnly + " ", EVENT_LOCK_ALL,
         {e4, e3}},
        {"excluded: a quote", 0, 0, 0, EVENT_CAUSE_ANY, false, "1'", EVENT_LOCK_ALL, {}},
        {"excluded: a letter", 0, 0, 0, EVENT_CAUSE_ANY, false, "1,x", EVENT_LOCK_ALL, {}},
        {"excluded: empty place", 0, 0, 0, EVENT_CAUSE_ANY, false, "1,,2", EVENT_LOCK_ALL, {}},
        {"excluded: a statement", 0, 0, 0, EVENT_CAUSE_ANY, false, "1); DELETE FROM event; --",
         EVENT_LOCK_ALL, {}},
    };
    for (const Case& c : cases) {
        std::list<Event> events = GetEvents(0, 50, 0, c.camera, c.from, c.to, c.cause,
                                            c.notRecording, c.excluded, c.lock);
        EXPECT_EQ(c.ids, Ids(events)) << c.name;
        int count = GetEventCount(0, c.camera, c.from, c.to, c.cause, c.notRecording, c.excluded,
                                  c.lock);
        // The cases with no expected IDs are exactly the refused ones, where the list is empty and
        // the count is -1. A valid filter that matches nothing would need a column of its own in
        // this table.
        bool refused = c.ids.empty();
        EXPECT_EQ(refused ? -1 : static_cast<int>(c.ids.size()), count) << c.name;
    }
    // The statement hidden in the last excluded list must not have run.
    EXPECT_EQ(4, store.CountRows(""));
    // The first two arguments are the offset and the limit: skipping one of e4, e3, e2, e1 and
    // taking two gives e3 and e2.
    EXPECT_EQ((std::vector<int>{e3, e2}),
              Ids(GetEvents(1, 2, 0, 0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL)));
}

TEST_F(EventDb, ListingOverlaysARecordingEventsFileAndArchivesIgnoreTheExclusions)
{
    int a = store.AddCamera("A", "camA");
    // The last argument marks the row as recording, which makes the Save below write the metadata
    // file and leave the row's stop time at 100.
    int id = store.AddEvent(a, 100, 100, "p/1.avi", 1, false, true);
    Event live(id);
    live.SetEndTime(190);
    live.SetFrameCount(33);
    ASSERT_EQ(0, live.Save());
    std::list<Event> events = GetEvents(0, 10, 0, 0, 0, 0, EVENT_CAUSE_ANY, false, "",
                                        EVENT_LOCK_ALL);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(190, events.front().GetStopTime());
    EXPECT_EQ(33, events.front().GetFrameCount());
    EXPECT_EQ(0, events.front().GetMountID());

    ASSERT_TRUE(TestSql("CREATE TABLE event_5 (LIKE event INCLUDING DEFAULTS)"));
    ASSERT_TRUE(TestSql("INSERT INTO event_5 (id, camera_id) VALUES (1, 1), (2, 2)"));
    // Cameras 1 and 2 own the two archived rows, so applying the list would leave nothing. Its
    // numbers name live cameras, and an archive's camera IDs are separate from them.
    EXPECT_EQ(2u, GetEvents(0, 10, 5, 0, 0, 0, EVENT_CAUSE_ANY, false, "1,2", EVENT_LOCK_ALL)
                      .size());
    EXPECT_EQ(2, GetEventCount(5, 0, 0, 0, EVENT_CAUSE_ANY, false, "1,2", EVENT_LOCK_ALL));
    TestSql("DROP TABLE event_5");
    // A missing table gives -1 for the count but merely an empty list from GetEvents, so only the
    // count tells an error from no events.
    EXPECT_EQ(-1, GetEventCount(5, 0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL));
    EXPECT_TRUE(GetEvents(0, 10, 5, 0, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL).empty());
}

TEST_F(EventDb, ListOfIdsSkipsMissingOnesAndKeepsRepeats)
{
    int a = store.AddCamera("A", "camA");
    int five = store.AddEvent(a, 1, 2, "p/1.avi", 1);
    // One ID that exists, a zero, one that was never given out, and the first again. The result
    // follows the list, so the repeat comes back twice.
    std::list<int> ids{five, 0, five + 1000, five};
    EXPECT_EQ((std::vector<int>{five, five}), Ids(GetEvents(ids)));
    EXPECT_EQ(4u, ids.size());
}

TEST_F(EventDb, AFailedFinalSaveKeepsTheMetadataFileAndTheRowRecording)
{
    int camera = store.AddCamera("Gate", "gate");
    Event event = Recording(camera);
    ASSERT_EQ(0, event.Save());
    // The second save is the one that creates the metadata file, which the failed save further
    // down must not remove.
    ASSERT_EQ(0, event.Save());
    std::string metadata = event.MetadataTempName();
    ASSERT_EQ(0, access(metadata.c_str(), F_OK));
    event.SetRecording(false);
    event.SetEndTime(1060);
    event.SetSize(4096);
    // Starts at 0 so that the -1 checked below has to come from Save itself.
    int rc = 0;
    ASSERT_TRUE(KillFirstStatementOn("event", [&] { rc = event.Save(); }));
    EXPECT_EQ(-1, rc);
    // The row still reads as recording, its file still tells the truth so far.
    EXPECT_EQ(0, access(metadata.c_str(), F_OK));
    Event stored(event.GetID());
    EXPECT_TRUE(stored.GetRecording());
    // The next save makes it final.
    EXPECT_EQ(0, event.Save());
    // The same object could be saved again without setting anything anew. Only after the row took
    // the values is the file removed.
    EXPECT_NE(0, access(metadata.c_str(), F_OK));
    Event final(event.GetID());
    EXPECT_FALSE(final.GetRecording());
    EXPECT_EQ(4096, final.GetSize());
}

// Six of the events already have rows and need an update, four are new and need an insert, so both
// kinds of save meet the full server. The vector is filled before the threads start, since growing
// it later would move the events they use.
TEST_F(EventDb, SavesMeetingAFullServerWaitForASlot)
{
    int camera = store.AddCamera("Yard", "yard");
    std::vector<Event> events;
    for (int i = 0; i < 6; ++i) {
        events.push_back(Recording(camera));
        ASSERT_EQ(0, events.back().Save());
        events.back().SetRecording(false);
        events.back().SetEndTime(1060);
    }
    for (int i = 0; i < 4; ++i) {
        events.emplace_back(camera, 640, 480, EVENT_CAUSE_MOTION,
                            "20261226AM/yard-20261226-10160" + std::to_string(i) + ".avi",
                            VIDEO_TYPE_MJPEG);
        events.back().SetStartTime(1100);
        events.back().SetEndTime(1130);
    }

    HeldSlots full(3);
    ASSERT_TRUE(full.Ok());
    InstalledFakeClock clock;
    clock.SetRealPauseMicros(1000);
    // The slots come free after 1.5 s of the savers' waiting.
    clock.SetOnSleep([&](long long) {
        if (clock.TotalSleptMicros() >= 1500000)
            full.Release();
    });
    // Filled with -1 so that a saver which never stored its result is noticed. A saver writes just
    // its own element, so no lock is needed.
    std::vector<int> results(events.size(), -1);
    std::vector<std::thread> savers;
    // The index is captured by value, because the loop goes on counting while the thread starts.
    for (size_t i = 0; i < events.size(); ++i)
        savers.emplace_back([&, i] { results[i] = events[i].Save(); });
    for (std::thread& saver : savers)
        saver.join();
    // The callback refers to local objects of this test, so it is taken out before they are
    // destroyed.
    clock.SetOnSleep(nullptr);

    EXPECT_EQ(std::vector<int>(events.size(), 0), results);
    EXPECT_EQ(0, store.CountRows("recording = true"));
    EXPECT_EQ(10, store.CountRows("camera_id = " + std::to_string(camera)));
}

TEST_F(EventDb, SavesOfAGoneEventOrForAGoneCameraFail)
{
    int camera = store.AddCamera("Gate", "gate");
    Event event = Recording(camera);
    event.SetRecording(false);
    ASSERT_EQ(0, event.Save());
    // The row vanishes behind the record's back. The record still has its ID, so Save tries an
    // update, and finding no row must be an error and not lead to a new insert.
    ASSERT_TRUE(TestSql("DELETE FROM event WHERE id = " + std::to_string(event.GetID())));
    event.SetSize(10);
    EXPECT_EQ(-1, event.Save());
    EXPECT_EQ(0, store.CountRows(""));

    // No camera has this ID. The insert fails and the record must stay unsaved, so that it does
    // not claim a row that isn't there.
    Event orphan = Recording(camera + 100);
    EXPECT_EQ(-1, orphan.Save());
    EXPECT_FALSE(orphan.IsSaved());
    EXPECT_EQ(0, store.CountRows(""));
}
