#include "service/recordingclose.h"

#include "event/event.h"
#include "foundation/ekutils.h"
#include "stream/mjpegaviwriter.h"
#include "support/eventstore.h"
#include "support/fakeclock.h"
#include "support/testdb.h"
#include "support/writerprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        ASSERT_TRUE(TestSql("UPDATE camera SET fps_2 = 10 WHERE id = " + itos(cam)));
    }

    // The bytes of frames frames written by the library's writer, as it left
    // them while open and once finished.
    void Write(int frames, std::string& open, std::string& finished)
    {
        std::string path = store.Root().Sub("scratch.avi");
        MJE_PRIV* writer = nullptr;
        ASSERT_EQ(MJE_OK, MJE_CreateCompress(&writer, path.c_str(), 64, 48, 10));
        for (int i = 0; i < frames; ++i) {
            std::string f = WriterProcess::Frame(i);
            ASSERT_EQ(MJE_OK, MJE_WriteFrame(&writer, reinterpret_cast<const unsigned char*>(f.data()),
                                             static_cast<uint32_t>(f.size())));
        }
        open = ReadFile(path);
        ASSERT_EQ(MJE_OK, MJE_FinishCompress(&writer));
        finished = ReadFile(path);
        unlink(path.c_str());
    }

    std::string Row(int id)
    {
        std::vector<std::string> rows =
            TestQuery("SELECT recording || '|' || framecount || '|' || filesize || '|' || "
                      "stop_time FROM event WHERE id = " + itos(id));
        return rows.size() == 1 ? rows[0] : "no row";
    }

    EventStore store;
    FakeClock clock;
    ScopedClock scope{clock};
    int cam = 0;
    std::string dir;
};

} // namespace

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
        std::string row;        // afterwards
        long long fileSize;     // afterwards, -1 for no file
    };
    auto content = [](const std::string& bytes) {
        return [bytes](const std::string& full) {
            MakeParents(full);
            WriteFile(full, bytes);
        };
    };
    const long long open12 = static_cast<long long>(open.size());
    const long long open11 = static_cast<long long>(WriterProcess::UnfinishedSize(11));
    Case cases[] = {
        {"killed between frames", "a/1.avi", start, content(open),
         "false|12|" + std::to_string(open12) + "|" + std::to_string(start + 2), open12},
        {"last frame cut short: cut back", "a/2.avi", start, content(open.substr(0, open.size() - 9)),
         "false|11|" + std::to_string(open11) + "|" + std::to_string(start + 2), open11},
        {"power cut left zeros past the frames", "a/3.avi", start,
         content(open + std::string(5000, '\0')),
         "false|12|" + std::to_string(open12) + "|" + std::to_string(start + 2), open12},
        {"finished, row never updated: kept whole", "a/4.avi", start, content(finished),
         "false|12|" + std::to_string(finished.size()) + "|" + std::to_string(start + 2),
         static_cast<long long>(finished.size())},
        {"head cut: no frames", "a/5.avi", start, content(open.substr(0, 100)),
         "false|0|100|" + startText, 100},
        {"no file, old", "a/6.avi", start, nullptr, "false|0|0|" + startText, -1},
        {"no file, started 30 s ago", "a/7.avi", kNow - 30, nullptr,
         "true|10|0|" + std::to_string(kNow - 30), -1},
        {"a file, started 30 s ago", "a/8.avi", kNow - 30, content(open),
         "true|10|0|" + std::to_string(kNow - 30), open12},
        {"no AVI of the library's writer", "a/9.mp4", start, content(open), "true|10|0|" + startText,
         open12},
        {"a link planted at the name", "a/10.avi", start,
         [&](const std::string& full) {
             MakeParents(full);
             WriteFile(outside, open + "tail");
             symlink(outside.c_str(), full.c_str());
         },
         "true|10|0|" + startText, -1},
        {"a hard link", "a/11.avi", start,
         [&](const std::string& full) {
             MakeParents(full);
             WriteFile(full, open + "tail");
             link(full.c_str(), (full + ".2").c_str());
         },
         "true|10|0|" + startText, open12 + 4},
    };
    std::vector<int> ids;
    for (const Case& c : cases) {
        if (c.make)
            c.make(dir + "/" + c.path);
        ids.push_back(store.AddEvent(cam, static_cast<long>(c.start), static_cast<long>(c.start),
                                     c.path, 0, false, true, false));
        ASSERT_GT(ids.back(), 0) << c.name;
    }
    EXPECT_EQ(6, CloseAbandonedRecordings(cam));
    for (size_t i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.row, Row(ids[i])) << c.name;
        struct stat st;
        long long size = lstat((dir + "/" + c.path).c_str(), &st) == 0 && S_ISREG(st.st_mode)
                             ? static_cast<long long>(st.st_size)
                             : -1;
        EXPECT_EQ(c.fileSize, size) << c.name;
    }
    EXPECT_EQ(static_cast<long long>(open.size()) + 4, static_cast<long long>(ReadFile(outside).size()));
    // Once closed, a second run finds nothing.
    EXPECT_EQ(0, CloseAbandonedRecordings(cam));
}

TEST_F(RecordingClose, WithoutARateTheStopIsTheFilesModificationTime)
{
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
    EXPECT_EQ(1, CloseAbandonedRecordings(0));
    EXPECT_EQ("false|3|" + std::to_string(open.size()) + "|" + std::to_string(kNow - 100), Row(id));
}

TEST_F(RecordingClose, NoRowIsClosedEmptyWhileItsCameraFolderIsMissing)
{
    // A volume that is not mounted: no file can be found, none is gone.
    int id = store.AddEvent(cam, kNow - 600, kNow - 600, "c/1.avi", 0, false, true, false);
    const std::string away = dir + ".away";
    ASSERT_EQ(0, rename(dir.c_str(), away.c_str()));
    EXPECT_EQ(0, CloseAbandonedRecordings(cam));
    ASSERT_EQ(0, rename(away.c_str(), dir.c_str()));
    EXPECT_EQ("true|10|0|" + std::to_string(kNow - 600), Row(id));
    EXPECT_EQ(1, CloseAbandonedRecordings(cam));
}
