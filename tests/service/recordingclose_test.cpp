/*
 * Checks how CloseAbandonedRecordings finishes event rows that a dead writer left marked as
 * recording. A test builds a file from real writer output, sets its modification time, adds an
 * open event row for it and runs the closing under a fake clock. It then compares the row's flag,
 * frame count, size and stop time, and often the file itself. The program's operator new is
 * replaced as well, so one test can bound the memory that the closing asks for.
 */
#include "service/recordingclose.h"

#include "event/event.h"
#include "foundation/ekutils.h"
#include "stream/mjpegaviwriter.h"
#include "support/eventstore.h"
#include "support/fakeclock.h"
#include "support/testdb.h"
#include "support/writerprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Atomic because operator new can be called on any thread while a count is going on.
std::atomic<bool> gCounting{false};
std::atomic<size_t> gAsked{0};

// The bytes this program asks of operator new from its making until it
// goes, on every thread: a bound on the peak too. One at a time.
class AllocationCount {
public:
    AllocationCount()
    {
        // Reset before counting is switched on; the other way round, bytes asked for in between
        // would be lost.
        gAsked.store(0);
        gCounting.store(true);
    }
    ~AllocationCount() { gCounting.store(false); }
    // A copy would switch counting off when it is destroyed, while the first object is still
    // measuring.
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    size_t Bytes() const { return gAsked.load(); }
};

} // namespace

// The program's own operator new, counting (libstdc++'s array and nothrow
// forms call this one).
void* operator new(std::size_t size)
{
    // Relaxed order is enough, as the two values guard no other data and just the sum matters.
    // Frees are not subtracted.
    if (gCounting.load(std::memory_order_relaxed))
        gAsked.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a lack of memory, while operator new has to
    // return a valid pointer even for size 0.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// The compiler takes these frees, inlined, for frees of memory from new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept
{
    std::free(block);
}

// The sized form has to be replaced along with the plain one, because the blocks come from malloc
// and have to go back through free.
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
#pragma GCC diagnostic pop

namespace {

// The wall time the fake clock starts at. Start, write and expected stop times are offsets from
// it, so results don't depend on when the test runs.
const time_t kNow = 1798245000;

class RecordingClose : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        clock.SetWall(kNow, 0);
        cam = store.AddCamera("Gate", "cam1");
        ASSERT_GT(cam, 0);
        dir = store.CameraDir(cam);
        // A known rate, so a stop time worked out from frames would differ visibly: 12 frames at
        // 10 a second make 1.2 s, while the cases below use gaps of their own.
        ASSERT_TRUE(TestSql("UPDATE camera SET fps_2 = 10 WHERE id = " + itos(cam)));
    }

    // The bytes of frames frames written by the library's writer, as it left
    // them while open and once finished.
    void Write(int frames, std::string& open, std::string& finished)
    {
        // Written outside the camera's folder and removed at the end, so no stray recording is
        // there when the closing runs.
        std::string path = store.Root().Sub("scratch.avi");
        MJE_PRIV* writer = nullptr;
        ASSERT_EQ(MJE_OK, MJE_CreateCompress(&writer, path.c_str(), 64, 48, 10));
        for (int i = 0; i < frames; ++i) {
            std::string f = WriterProcess::Frame(i);
            ASSERT_EQ(MJE_OK, MJE_WriteFrame(&writer, reinterpret_cast<const unsigned char*>(f.data()),
                                             static_cast<uint32_t>(f.size())));
        }
        // Read while the writer is still open, which gives the bytes a killed writer would leave.
        // After MJE_FinishCompress the same path holds the completed file.
        open = ReadFile(path);
        ASSERT_EQ(MJE_OK, MJE_FinishCompress(&writer));
        finished = ReadFile(path);
        unlink(path.c_str());
    }

    // Joins recording, frame count, size and stop time into one string. A row that was not touched
    // reads "true|10|0|" and its start time, so one comparison also proves that nothing changed.
    std::string Row(int id)
    {
        std::vector<std::string> rows =
            TestQuery("SELECT recording || '|' || framecount || '|' || filesize || '|' || "
                      "stop_time FROM event WHERE id = " + itos(id));
        return rows.size() == 1 ? rows[0] : "no row";
    }

    EventStore store;
    FakeClock clock;
    // Declared after clock, which it refers to, so it is destroyed first and the fake clock is not
    // in use once it is gone.
    ScopedClock scope{clock};
    int cam = 0;
    std::string dir;
};

} // namespace

// Each case gives a file state and what the row and file must be afterwards. Thirteen rows are
// closed in a single call, so the cases also show that one odd file doesn't stop the others.
TEST_F(RecordingClose, EachRowIsClosedFromWhatItsFileHoldsOrLeft)
{
    std::string open;
    std::string finished;
    Write(12, open, finished);
    const std::string outside = store.Root().Sub("outside.avi");
    const long long start = kNow - 600;
    const std::string startText = std::to_string(start);
    struct Case {
        const char* name;
        std::string path;
        long long start;
        std::function<void(const std::string& full)> make;
        long long modified;     // the file's modification time, 0 as made
        std::string row;        // afterwards
        long long fileSize;     // afterwards, -1 for no file
    };
    auto content = [](const std::string& bytes) {
        // The bytes are captured by value, because the argument is often a temporary that is gone
        // by the time the file is made.
        return [bytes](const std::string& full) {
            MakeParents(full);
            WriteFile(full, bytes);
        };
    };
    auto closed = [](int frames, long long size, long long stop) {
        return "false|" + std::to_string(frames) + "|" + std::to_string(size) + "|" +
               std::to_string(stop);
    };
    const long long open12 = static_cast<long long>(open.size());
    // The size after 11 whole frames. Cutting 9 bytes off a 12-frame file spoils the twelfth, so
    // the file is expected to shrink to this length and the count to 11.
    const long long open11 = static_cast<long long>(WriterProcess::UnfinishedSize(11));
    const long long finished12 = static_cast<long long>(finished.size());
    // The stop is the modification time kept between start and now: start + 40 stays, start - 7200
    // becomes start, and kNow + 7200 becomes kNow. Rows begun 30 s ago are left open, as their
    // writer may still be at work. Files that are not plain, singly linked AVIs are neither cut
    // nor closed.
    Case cases[] = {
        {"killed between frames", "a/1.avi", start, content(open), start + 40,
         closed(12, open12, start + 40), open12},
        {"last frame cut short: cut back", "a/2.avi", start, content(open.substr(0, open.size() - 9)),
         start + 300, closed(11, open11, start + 300), open11},
        {"power cut left zeros past the frames", "a/3.avi", start,
         content(open + std::string(5000, '\0')), start + 550, closed(12, open12, start + 550),
         open12},
        {"finished, row never updated: kept whole", "a/4.avi", start, content(finished), start + 2,
         closed(12, finished12, start + 2), finished12},
        {"head cut: no frames", "a/5.avi", start, content(open.substr(0, 100)), start + 10,
         closed(0, 100, start + 10), 100},
        {"written by a clock set back: never before the start", "a/12.avi", start, content(open),
         start - 7200, closed(12, open12, start), open12},
        {"written by a clock set ahead: never after the closing", "a/13.avi", start, content(open),
         kNow + 7200, closed(12, open12, kNow), open12},
        {"no file, old", "a/6.avi", start, nullptr, 0, "false|0|0|" + startText, -1},
        {"no file, started 30 s ago", "a/7.avi", kNow - 30, nullptr, 0,
         "true|10|0|" + std::to_string(kNow - 30), -1},
        {"a file, started 30 s ago", "a/8.avi", kNow - 30, content(open), 0,
         "true|10|0|" + std::to_string(kNow - 30), open12},
        {"no AVI of the library's writer", "a/9.mp4", start, content(open), 0,
         "true|10|0|" + startText, open12},
        {"a link planted at the name", "a/10.avi", start,
         [&](const std::string& full) {
             MakeParents(full);
             // The four extra bytes would be cut off as an unfinished frame if the closing
             // followed the link; the size check on this file after the loop shows that they are
             // still there.
             WriteFile(outside, open + "tail");
             symlink(outside.c_str(), full.c_str());
         },
         0, "true|10|0|" + startText, -1},
        {"a hard link", "a/11.avi", start,
         [&](const std::string& full) {
             MakeParents(full);
             WriteFile(full, open + "tail");
             link(full.c_str(), (full + ".2").c_str());
         },
         0, "true|10|0|" + startText, open12 + 4},
    };
    std::vector<int> ids;
    for (const Case& c : cases) {
        if (c.make)
            c.make(dir + "/" + c.path);
        if (c.modified != 0) {
            timespec times[2] = {{static_cast<time_t>(c.modified), 0},
                                 {static_cast<time_t>(c.modified), 0}};
            ASSERT_EQ(0, utimensat(AT_FDCWD, (dir + "/" + c.path).c_str(), times, 0)) << c.name;
        }
        // Start and stop are equal, as in a row whose recording has not ended.
        ids.push_back(store.AddEvent(cam, static_cast<long>(c.start), static_cast<long>(c.start),
                                     c.path, 0, false, true, false));
        ASSERT_GT(ids.back(), 0) << c.name;
    }
    // Eight of the thirteen: the seven files with an adjusted modification time and the old row
    // without a file. The two recent rows, the mp4, the link and the hard link stay open.
    EXPECT_EQ(8, CloseAbandonedRecordings(cam));
    for (size_t i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.row, Row(ids[i])) << c.name;
        struct stat st;
        // lstat doesn't follow links, so the planted link counts as no file and gives -1.
        long long size = lstat((dir + "/" + c.path).c_str(), &st) == 0 && S_ISREG(st.st_mode)
                             ? static_cast<long long>(st.st_size)
                             : -1;
        EXPECT_EQ(c.fileSize, size) << c.name;
    }
    EXPECT_EQ(static_cast<long long>(open.size()) + 4, static_cast<long long>(ReadFile(outside).size()));
    // Once closed, a second run finds nothing.
    EXPECT_EQ(0, CloseAbandonedRecordings(cam));
}

// Both cases choose a rate that would give a wrong length: 300 frames at 1 a second make 300 s
// instead of 60, and 4800 at 30 make 160 s instead of 600.
TEST_F(RecordingClose, TheStopIsTheLastWriteNotTheFramesAtTheConfiguredRate)
{
    // A camera does not stream at its setting.
    struct Case {
        const char* name;
        int setting;        // frames a second
        int frames;         // written
        long long seconds;  // over which they were written
        long long closedAt; // seconds after the start
    };
    const Case cases[] = {
        {"set to 1 fps, gave 5 fps for 60 s", 1, 300, 60, 100},
        {"set to 30 fps, gave 8 fps for 600 s", 30, 4800, 600, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestSql("UPDATE camera SET fps_2 = " + itos(c.setting) + " WHERE id = " +
                            itos(cam)));
        std::string open;
        std::string finished;
        Write(c.frames, open, finished);
        const long long start = kNow - 3600;
        // The setting is part of the name, so the two cases use different files, e/1.avi and
        // e/30.avi.
        std::string path = std::string("e/") + itos(c.setting) + ".avi";
        std::string full = dir + "/" + path;
        MakeParents(full);
        ASSERT_TRUE(WriteFile(full, open));
        timespec times[2] = {{static_cast<time_t>(start + c.seconds), 0},
                             {static_cast<time_t>(start + c.seconds), 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, full.c_str(), times, 0));
        int id = store.AddEvent(cam, static_cast<long>(start), static_cast<long>(start), path, 0,
                                false, true, false);
        // Closing happens some time after the last write, 100 s against 60 s in the first case, so
        // the moment of closing can't pass for the right answer.
        clock.SetWall(static_cast<time_t>(start + c.closedAt), 0);
        EXPECT_EQ(1, CloseAbandonedRecordings(cam));
        EXPECT_EQ("false|" + itos(c.frames) + "|" + std::to_string(open.size()) + "|" +
                      std::to_string(start + c.seconds),
                  Row(id));
    }
}

TEST_F(RecordingClose, AFileOfMillionsOfEmptyChunksIsClosedWithoutAListOfThem)
{
    // 64 MiB of empty chunks planted where a recording row points: each
    // counts as a frame, and none may cost memory.
    std::string open;
    std::string finished;
    Write(0, open, finished);
    // An empty chunk is 8 bytes, a four-letter id and a zero length, so 67,108,864 / 8 gives
    // 8,388,608 chunks.
    const size_t chunks = (64u << 20) / 8;
    std::string planted = open;
    planted.reserve(open.size() + chunks * 8);
    for (size_t i = 0; i < chunks; ++i)
        planted.append("00dc\0\0\0\0", 8);
    std::string full = dir + "/f/1.avi";
    MakeParents(full);
    ASSERT_TRUE(WriteFile(full, planted));
    timespec times[2] = {{kNow - 100, 0}, {kNow - 100, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, full.c_str(), times, 0));
    const size_t plantedSize = planted.size();
    // Gives the 64 MiB back before the closing runs; clear() would be free to keep the memory.
    std::string().swap(planted);
    int id = store.AddEvent(cam, kNow - 600, kNow - 600, "f/1.avi", 0, false, true, false);
    size_t asked = 0;
    {
        // Lives for the closing alone, so building the file and reading the row are not counted.
        // The limit of 1 MiB is far below a list with even one byte for each chunk, which would
        // need 8 MiB, or the whole file read at once.
        AllocationCount count;
        EXPECT_EQ(1, CloseAbandonedRecordings(cam));
        asked = count.Bytes();
    }
    EXPECT_EQ("false|" + std::to_string(chunks) + "|" + std::to_string(plantedSize) + "|" +
                  std::to_string(kNow - 100),
              Row(id));
    // The rows, the camera and the statements: a few KiB.
    EXPECT_LT(asked, 1u << 20);
}

TEST_F(RecordingClose, WithoutARateTheStopIsTheFilesModificationTime)
{
    // With a rate of 0 a length can't be worked out from the frames, as that would divide by zero,
    // so the closing has to manage without it.
    ASSERT_TRUE(TestSql("UPDATE camera SET fps_2 = 0 WHERE id = " + itos(cam)));
    std::string open;
    std::string finished;
    Write(3, open, finished);
    std::string full = dir + "/b/1.avi";
    MakeParents(full);
    ASSERT_TRUE(WriteFile(full, open));
    timespec times[2] = {{kNow - 100, 0}, {kNow - 100, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, full.c_str(), times, 0));
    int id = store.AddEvent(cam, kNow - 600, kNow - 600, "b/1.avi", 0, false, true, false);
    // The row belongs to cam, yet a call with 0 closes it: 0 stands for no particular camera.
    EXPECT_EQ(1, CloseAbandonedRecordings(0));
    EXPECT_EQ("false|3|" + std::to_string(open.size()) + "|" + std::to_string(kNow - 100), Row(id));
}

// A missing file closes a row as empty only if the camera's folder is there. Otherwise a volume
// that is briefly away would turn every open recording on it into an empty one.
TEST_F(RecordingClose, NoRowIsClosedEmptyWhileItsCameraFolderIsMissing)
{
    // A volume that is not mounted: no file can be found, none is gone.
    int id = store.AddEvent(cam, kNow - 600, kNow - 600, "c/1.avi", 0, false, true, false);
    const std::string away = dir + ".away";
    // Renaming takes the folder away and keeps its contents, so it can be put back for the second
    // half.
    ASSERT_EQ(0, rename(dir.c_str(), away.c_str()));
    EXPECT_EQ(0, CloseAbandonedRecordings(cam));
    ASSERT_EQ(0, rename(away.c_str(), dir.c_str()));
    EXPECT_EQ("true|10|0|" + std::to_string(kNow - 600), Row(id));
    // The file was never made, so with the folder back the same row is now closed as empty. The
    // folder alone made the difference.
    EXPECT_EQ(1, CloseAbandonedRecordings(cam));
}
