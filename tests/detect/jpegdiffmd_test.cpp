/*
 * Runs the frame-difference detector on its own thread against a frame ring, an HTTP multipart
 * stream and an RTSP stream, and reads what it publishes into an EventStatusBuf. Most tests step
 * the thread with a CycleClock: Sleeping() confirms that the first cycle is over, a frame is
 * supplied, Cycle() runs the next cycle, and only then is the status read. A verdict depends on
 * the previous frame as well as the new one, so the order of the frames matters as much as their
 * content. The RTSP test runs in real time and polls instead.
 */
#include "detect/jpegdiffmd.h"

#include "camera/camera.h"
#include "platform/syslogsink.h"
#include "support/detectjpeg.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"
#include "support/rtsppeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// Cycle() counts microseconds while Init() takes milliseconds, so 100 ms becomes 100000.
const long long kPeriod = 100000;  // Init(…, 100)

// Uniform grey 128 over a 10 x 10 grid of 16 x 16 pixel blocks, the baseline that Moved() departs
// from.
std::vector<uint8_t> Still()
{
    return MakeBlockJpeg(160, 160, 128, {}, false, {}, 90);
}

// Paints three full columns, 30 of the 100 blocks, from 128 to 240. Against Still() each block
// changes by 112, well over the 10 that the default sensitivity of 90 tolerates, and the level is
// 400 * 30 / 100 = 120, capped at 100. The column may be at most 7, or the third one falls outside
// the picture.
std::vector<uint8_t> Moved(int column = 0)
{
    std::vector<BlockPaint> blocks;
    for (int row = 0; row < 10; ++row)
        for (int c = column; c < column + 3; ++c)
            blocks.push_back({c, row, 240});
    return MakeBlockJpeg(160, 160, 128, blocks, false, {}, 90);
}

// Tests declare the detector after the rig and the stopper after the detector. Destruction runs
// the other way round, so when a failed ASSERT_ leaves a test early the stopper goes first, and
// the clock, buffer, camera and ring outlive the detector that was given their addresses.
struct Rig {
    CycleClock clock;
    EventStatusBuf buf;
    Camera camera;
    RingBlock ring;
    TestDriver driver;
};
} // namespace

TEST(JpegDiffMD, RingFramesTriggerOnAChangeNeverOnAStillPicture)
{
    Rig rig;
    ASSERT_TRUE(rig.ring.ok());
    JpegDiffMD md(&rig.camera, rig.ring.Get(), nullptr);
    DetectorStopper stopper(rig.clock, md);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.clock.Sleeping());
    EVENT_STATUS s = CurStatus(rig.buf);
    EXPECT_FALSE(s.triggered);  // nothing in the ring yet

    // A detailed picture, and the same missing its last tenth.
    std::vector<uint8_t> detailed = MakeDetailedJpeg(320, 240);
    size_t begin = 0, end = 0;
    ASSERT_TRUE(JpegEntropyData(detailed, begin, end));
    // Only the entropy-coded data is shortened. The headers stay whole and still announce the same
    // size, so the refusal comes from the data and not from a format change. Multiplying before
    // dividing keeps the share close: 1005 bytes leave 904, not 900.
    std::vector<uint8_t> cut(detailed.begin(),
                             detailed.begin() + begin + (end - begin) * 9 / 10);
    // The steps form one sequence on one detector, not independent cases. After the refused frame
    // the next whole picture counts as a first frame again, so a comparison is possible only from
    // the second good frame on.
    struct Step {
        const char* name;
        std::vector<uint8_t> frame;  // empty: no new frame
        bool triggered;
        // A cycle without a new frame drops the trigger but keeps the level, which is why 100 can
        // stand beside an untriggered status.
        int level;
    } steps[] = {
        {"first frame", Still(), false, 0},
        {"same picture", Still(), false, 0},
        {"a change", Moved(), true, 100},
        {"no new frame keeps the level", {}, false, 100},
        {"still again, compared with the change", Moved(), false, 0},
        {"another size starts afresh", detailed, false, 0},
        {"the same picture", detailed, false, 0},
        {"the same cut short is refused", cut, false, 0},
        {"whole again: a first frame", detailed, false, 0},
        {"and the same once more", detailed, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.frame.empty()) {
            ASSERT_TRUE(rig.ring.Write(step.frame));
        }
        ASSERT_TRUE(rig.clock.Cycle(kPeriod));
        s = CurStatus(rig.buf);
        EXPECT_EQ(step.triggered, s.triggered);
        EXPECT_EQ(step.level, s.value);
    }
    EXPECT_GE(rig.clock.StopWithin(md), 0);
    s = CurStatus(rig.buf);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
}

TEST(JpegDiffMD, OnlyTheCamerasWindowsAreWatched)
{
    Rig rig;
    // The right half only.
    rig.camera.GetMotionDet().AddRegion(MotionRegion(5000, 0, 10000, 10000, "right"));
    JpegDiffMD md(&rig.camera, rig.ring.Get(), nullptr);
    DetectorStopper stopper(rig.clock, md);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.clock.Sleeping());
    rig.ring.Write(Still());
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    // The window begins at column 4 (5000 * 9 / 10000, truncated), so this change lies wholly
    // outside it.
    rig.ring.Write(Moved(0));  // left columns 0..2
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    EXPECT_FALSE(CurStatus(rig.buf).triggered);
    // Columns 0 to 2 return to grey in this same frame but are not watched; the trigger comes from
    // columns 6 to 8 alone.
    rig.ring.Write(Moved(6));  // right columns 6..8
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    EXPECT_TRUE(CurStatus(rig.buf).triggered);
    EXPECT_GE(rig.clock.StopWithin(md), 0);
}

// One detector object is started twice. The windows change only between the runs, while it is
// stopped, and the second Start() has to pick them up.
TEST(JpegDiffMD, EachRunStartsAfreshWithTheCamerasCurrentWindows)
{
    Rig rig;
    rig.camera.GetMotionDet().AddRegion(MotionRegion(0, 0, 5000, 10000, "left"));
    JpegDiffMD md(&rig.camera, rig.ring.Get(), nullptr);
    DetectorStopper stopper(rig.clock, md);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.clock.Sleeping());
    rig.ring.Write(Still());
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    EXPECT_GE(rig.clock.StopWithin(md), 0);

    // The left window is deleted; the right one is new.
    rig.camera.GetMotionDet().ClearAll();
    rig.camera.GetMotionDet().AddRegion(MotionRegion(5000, 0, 10000, 10000, "right"));
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.clock.Sleeping());
    // The first frame of the run is never compared with the last one before.
    rig.ring.Write(Moved(0));
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    EXPECT_FALSE(CurStatus(rig.buf).triggered);
    // Columns 0 to 2 differ from the frame before, so a left window kept from the first run would
    // trigger here.
    rig.ring.Write(Still());  // the left half changes back: no longer watched
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    EXPECT_FALSE(CurStatus(rig.buf).triggered);
    EXPECT_GE(rig.clock.StopWithin(md), 0);
}

// Start() and Stop() succeed even when there is nothing to watch. Both detectors write to the same
// buffer, so the one check at the end covers both.
TEST(JpegDiffMD, MissingCameraOrSourceEndsWithoutAStatus)
{
    EventStatusBuf buf;
    Camera camera;
    {
        JpegDiffMD md(nullptr, nullptr, nullptr);
        md.Init(&buf, 100);
        ASSERT_EQ(0, md.Start());
        EXPECT_EQ(0, md.Stop());
    }
    {
        JpegDiffMD md(&camera, nullptr, nullptr);
        md.Init(&buf, 100);
        ASSERT_EQ(0, md.Start());
        EXPECT_EQ(0, md.Stop());
    }
    EXPECT_TRUE(NeverWritten(buf));
}

// A stream type the detector cannot open, and the RTSP stream of an MPEG-4
// or H.264 camera without a frame ring (it would hand NAL units to the
// engine, each refused): unusable streams. The coded ones are said once
// per run and no stream is opened.
TEST(JpegDiffMD, UnusableStreamTypeWaitsFiveSecondsAndStopsWithinOne)
{
    struct Case {
        STREAMING_TYPE streaming;
        VIDEO_TYPE video;
        // The log text expected exactly once in the run, or null where no text is checked.
        const char* said;
    } cases[] = {
        {STREAMING_TYPE_NONE, VIDEO_TYPE_MJPEG, nullptr},
        {STREAMING_TYPE_RTSP, VIDEO_TYPE_H264, "Camera [Gate]: its RTSP stream is H.264, not JPEG"},
        {STREAMING_TYPE_RTSP, VIDEO_TYPE_MPEG4,
         "Camera [Gate]: its RTSP stream is MPEG-4, not JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said ? c.said : "no stream type");
        // The log outlives each case, and the check for the fetcher's line searches all of it, so
        // text left by earlier cases or tests has to go first.
        EKPlatformSyslogClear();
        Rig rig;
        rig.camera.SetName("Gate");
        rig.camera.SetStmType(c.streaming);
        rig.camera.SetVideoType(c.video);
        rig.driver.result = 0;
        // The driver has a path and a port ready, so the empty call list at the end shows that a
        // coded stream is turned down before the driver is asked.
        rig.driver.path = "/h264";
        rig.driver.port = 9;
        JpegDiffMD md(&rig.camera, nullptr, &rig.driver);
        DetectorStopper stopper(rig.clock, md);
        md.Init(&rig.buf, 100);
        ASSERT_EQ(0, md.Start());
        ASSERT_TRUE(rig.clock.Sleeping());
        EXPECT_TRUE(NeverWritten(rig.buf));  // inside the failure wait
        // The wait is slept in slices of one second. Four of them, 4000000 microseconds, leave the
        // buffer untouched.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(rig.clock.Cycle(1000000));
        EXPECT_TRUE(NeverWritten(rig.buf));
        ASSERT_TRUE(rig.clock.Cycle(1000000));  // fifth second: the cycle publishes
        EXPECT_FALSE(NeverWritten(rig.buf));
        EXPECT_FALSE(CurStatus(rig.buf).triggered);
        // A second failure wait.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(rig.clock.Cycle(1000000));
        EXPECT_FALSE(CurStatus(rig.buf).triggered);
        // The overrun cycle is followed at once by the next failure wait; stop in it.
        long long took = rig.clock.StopWithin(md);
        // The bound is one slice, not the whole wait: a stop request is noticed when the current
        // second ends.
        EXPECT_GE(took, 0);
        EXPECT_LE(took, 1000000);
        EXPECT_FALSE(EKPlatformSyslogContains("New mjpeg http fetcher for detection"));
        if (c.said == nullptr)
            continue;
        // By now two failure waits have passed and a third has begun, so a message for each
        // attempt would be counted more than once.
        int said = 0;
        for (const EKSyslogLine& line : EKPlatformSyslogRecent())
            said += line.text.find(c.said) != std::string::npos;
        EXPECT_EQ(1, said);
        EXPECT_TRUE(rig.driver.Calls().empty());
    }
}

TEST(JpegDiffMD, OwnMultipartStreamOnTheDriversPath)
{
    Rig rig;
    FakeCamera cam;
    auto still = Still();
    auto moved = Moved();
    // The detector takes one part per cycle. The repeated still picture gives a comparison without
    // change before the one with a change.
    std::vector<std::string> parts = {std::string(still.begin(), still.end()),
                                      std::string(still.begin(), still.end()),
                                      std::string(moved.begin(), moved.end())};
    cam.Route("GET", "/video.mjpg", FakeReply::Multipart(parts));
    rig.camera.SetHost("127.0.0.1");
    rig.camera.SetVideoType(VIDEO_TYPE_MJPEG);
    rig.camera.SetStmType(STREAMING_TYPE_HTTP);
    rig.camera.SetUsername("u");
    rig.camera.SetPassword("p");
    rig.driver.path = "/video.mjpg";
    rig.driver.port = cam.port();
    JpegDiffMD md(&rig.camera, nullptr, &rig.driver);
    DetectorStopper stopper(rig.clock, md);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.clock.Sleeping());  // made the fetcher
    // Trigger and level are collected per cycle and compared as a whole, so a failure shows the
    // entire course: first frame, no change, then 30 of 100 blocks changed with the level capped
    // at 100.
    std::vector<std::pair<bool, int>> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.clock.Cycle(kPeriod));
        EVENT_STATUS s = CurStatus(rig.buf);
        seen.push_back({s.triggered, s.value});
    }
    EXPECT_EQ((std::vector<std::pair<bool, int>>{{false, 0}, {false, 0}, {true, 100}}), seen);
    // The stream ended: the fetcher goes and the failure wait runs.
    ASSERT_TRUE(rig.clock.Cycle(kPeriod));
    EXPECT_GE(rig.clock.StopWithin(md), 0);
    // The size is asserted before indexing, since reading past the end of the list would be
    // undefined. The driver is asked for the recording settings before the path.
    ASSERT_GE(rig.driver.Calls().size(), 2u);
    EXPECT_EQ("rec 1 2", rig.driver.Calls()[0]);
    EXPECT_EQ("path", rig.driver.Calls()[1]);
    ASSERT_FALSE(cam.Requests().empty());
    EXPECT_EQ("/video.mjpg", cam.Requests()[0].target);
    // The request carries Basic credentials built from the user name and password set on the
    // camera.
    EXPECT_EQ("Basic dTpw", cam.Requests()[0].authorization);
}

TEST(JpegDiffMD, FramesFromAWriterInAnotherProcess)
{
    Rig rig;
    JpegDiffMD md(&rig.camera, rig.ring.Get(), nullptr);
    DetectorStopper stopper(rig.clock, md);
    md.Init(&rig.buf, 100);
    // Both pictures are encoded before the fork, so the child inherits them and only has to write.
    auto still = Still();
    auto moved = Moved();
    // Two pipes keep the processes in step: go lets the child write one frame, done reports that
    // it is in the ring.
    int go[2], done[2];
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(done));
    // fork() copies only the calling thread, so it comes before Start() has created the detector's
    // thread.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The ring's mapping is shared; this process writes the frames.
        char c;
        // Each failing step has its own exit code. _exit() ends the child without running the
        // destructors and exit handlers it inherited from the test program.
        for (const auto* f : {&still, &moved}) {
            if (read(go[0], &c, 1) != 1)
                _exit(2);
            if (!rig.ring.Write(*f))
                _exit(3);
            if (write(done[1], "k", 1) != 1)
                _exit(4);
        }
        _exit(0);
    }
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.clock.Sleeping());
    bool triggered[2];
    for (int i = 0; i < 2; ++i) {
        char c;
        // The cycle runs only after the child has answered, so each cycle finds exactly one new
        // frame: the still picture first, then the changed one.
        ASSERT_EQ(1, write(go[1], "g", 1));
        ASSERT_EQ(1, read(done[0], &c, 1));
        ASSERT_TRUE(rig.clock.Cycle(kPeriod));
        triggered[i] = CurStatus(rig.buf).triggered;
    }
    EXPECT_FALSE(triggered[0]);
    EXPECT_TRUE(triggered[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child that failed at any step ends with 2, 3 or 4 and is caught here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(rig.clock.StopWithin(md), 0);
}

TEST(JpegDiffMD, SettingsForwardToTheEngine)
{
    Camera camera;
    JpegDiffMD md(&camera, nullptr, nullptr);
    EXPECT_EQ(90, md.GetSensitivity());
    EXPECT_EQ(10, md.GetThreshold());
    EXPECT_EQ(0, md.SetThreshold(40));
    EXPECT_EQ(40, md.GetThreshold());
    // The scale ends at 100. Cut to eight bits first, 300 would become 44 and pass, so the refusal
    // has to look at the full value, and the old setting stays.
    EXPECT_EQ(-1, md.SetSensitivity(300));
    EXPECT_EQ(90, md.GetSensitivity());
    EXPECT_EQ(-1, md.GetImageLen(nullptr, nullptr));
    EXPECT_EQ(-1, md.FetchImage(nullptr, nullptr, 0));
}

TEST(JpegDiffMD, OwnRtspStreamOfAMovingPicture)
{
    RtspServerPeer peer({"--fps", "15"});
    ASSERT_TRUE(peer.Started());
    EventStatusBuf buf;
    Camera camera;
    camera.SetHost("127.0.0.1");
    camera.SetVideoType(VIDEO_TYPE_MJPEG);
    camera.SetStmType(STREAMING_TYPE_RTSP);
    // With a threshold of 1 a small moving object is enough to trigger.
    camera.SetThreshold(1);
    TestDriver driver;
    driver.path = "/plain";
    driver.port = peer.Port();
    JpegDiffMD md(&camera, nullptr, &driver);
    md.Init(&buf, 100);
    ASSERT_EQ(0, md.Start());
    // The test picture's ball moves: motion within a few frames.
    bool seen = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A trigger lasts only until a later cycle publishes a new status, so the poll every 5 ms is
    // much finer than the 100 ms cycle. The 20 s limit ends the loop if no motion is reported.
    while (!seen && std::chrono::steady_clock::now() < end) {
        EVENT_STATUS s;
        buf.GetTriggerStatus(&s);
        seen = s.triggered && s.value > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // EXPECT_ rather than ASSERT_ lets the test go on to Stop() when nothing was seen.
    EXPECT_TRUE(seen);
    EXPECT_EQ(0, md.Stop());
    EXPECT_EQ("rec 1 1", driver.Calls().at(0));
}
