// The stream setters of the AXIS drivers: the older two write the image
// settings unless the stream is HTTP, the M7 writes them for MJPEG, the V5
// and V5S only store the words.
#include "axisfixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pause after a write to the camera, in microseconds as the fake clock records it.
const long long kTwoSeconds = 2000000;

// Fills the camera's store directly, which leaves no trace in the recorded requests. All three
// values are needed, because a setter that reads the group fails when one of them is missing.
void HoldImage(FakeCamera& camera, const std::string& group, const char* resolution,
               const char* fps, const char* compression)
{
    camera.SetParam("root." + group + ".Appearance.Resolution", resolution);
    camera.SetParam("root." + group + ".Stream.FPS", fps);
    camera.SetParam("root." + group + ".Appearance.Compression", compression);
}

// Which words a driver holds, read back through its live or recording path.
std::string Path(CameraAPI& driver, bool live)
{
    std::string path;
    int port = 0;
    VIDEO_TYPE video = VIDEO_TYPE_MJPEG;
    // The driver stays on MJPEG over HTTP after this call, so a test that needs another type must
    // set it again. Over HTTP the port is already known and the read-back adds no request.
    driver.SetVdoStmType(video, STREAMING_TYPE_HTTP);
    // The result is dropped: a refused path shows up as an empty string. For the M7 only the live
    // path tells anything, as its recording path for MJPEG carries no words.
    if (live)
        driver.GetLivePathPort(path, port);
    else
        driver.GetPathPort(path, port);
    return path;
}

} // namespace

// A setter lists the image group, lays the given words over what the camera holds and sends an
// update only if something differs.
TEST_F(AxisTest, OlderSettersWriteOnlyTheDifferenceAndSettle)
{
    HoldImage(camera, "Image.I0", "640x480", "10", "30");
    auto driver = Make(AXIS_BASE);
    driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    // Only the rate is given and only it differs, 10 against 15, yet the update names all three
    // settings, with 640x480 and 30 taken from the read.
    ASSERT_EQ(0, driver->SetStream("", "15", ""));
    std::vector<std::string> expected = {
        List("Image.I0"),
        Update("&root.Image.I0.Appearance.Compression=30&root.Image.I0.Appearance.Resolution="
               "640x480&root.Image.I0.Stream.FPS=15")};
    EXPECT_EQ(expected, Targets());
    // One write is followed by one pause. The next call finds nothing to write and must not wait.
    EXPECT_EQ(std::vector<long long>{kTwoSeconds}, clock.Sleeps());
    EXPECT_EQ("15", camera.Param("root.Image.I0.Stream.FPS"));

    // Nothing differs: the read only, no pause; the words are stored.
    Clear();
    ASSERT_EQ(0, driver->SetStream("640x480", "15", ""));
    EXPECT_EQ(std::vector<std::string>{List("Image.I0")}, Targets());
    EXPECT_TRUE(clock.Sleeps().empty());
    // Live words go to the same parameters.
    Clear();
    // Grade 5 is sent as compression 35, and the empty rate is filled from the camera's 15.
    ASSERT_EQ(0, driver->SetLiveStream("320x240", "", "5"));
    expected = {List("Image.I0"),
                Update("&root.Image.I0.Appearance.Compression=35&root.Image.I0.Appearance."
                       "Resolution=320x240&root.Image.I0.Stream.FPS=15")};
    EXPECT_EQ(expected, Targets());
    // The paths show just the words that were passed in. No recording grade was ever given, so
    // compression is absent even though the camera holds 35; the live path lacks a rate for the
    // same reason.
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&resolution=640x480&fps=15", Path(*driver, false));
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&resolution=320x240&compression=35",
              Path(*driver, true));
}

TEST_F(AxisTest, OverHttpTheOlderSettersOnlyStore)
{
    for (AxisClass c : {AXIS_BASE, AXIS_V3S}) {
        Clear();
        auto driver = Make(c);
        driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_EQ(0, driver->SetStream("640x480", "", "2"));
        // The second call adds the rate without erasing the resolution and grade of the first, so
        // the recording path below has all three.
        EXPECT_EQ(0, driver->SetStream("", "10", ""));
        EXPECT_EQ(0, driver->SetLiveStream("160x120", "1", "1"));
        EXPECT_TRUE(camera.Requests().empty()) << AxisClassName(c);
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&resolution=640x480&fps=10&compression=80",
                  Path(*driver, false));
        EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&resolution=160x120&fps=1&compression=100",
                  Path(*driver, true));
    }
}

// Channel 2 maps to Image.I1, one less than the channel. Image.I0 is not in the store, so a setter
// using the wrong group would fail with a missing key.
TEST_F(AxisTest, TheV3sSettersNameTheChannelsImageSource)
{
    HoldImage(camera, "Image.I1", "640x480", "10", "60");
    auto driver = Make(AXIS_V3S, "2");
    driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    ASSERT_EQ(0, driver->SetLiveStream("", "", "1"));
    std::vector<std::string> expected = {
        List("Image.I1"),
        Update("&root.Image.I1.Appearance.Compression=100&root.Image.I1.Appearance.Resolution="
               "640x480&root.Image.I1.Stream.FPS=10")};
    EXPECT_EQ(expected, Targets());
    EXPECT_EQ(std::vector<long long>{kTwoSeconds}, clock.Sleeps());
}

TEST_F(AxisTest, FailedReadsAndWritesStoreNothing)
{
    // No frame rate line: 8, nothing written or stored.
    camera.SetParam("root.Image.I0.Appearance.Resolution", "640x480");
    camera.SetParam("root.Image.I0.Appearance.Compression", "60");
    for (AxisClass c : {AXIS_BASE, AXIS_V5_M7}) {
        Clear();
        auto driver = Make(c);
        // MJPEG over RTSP is the one pair that makes both classes write: the base class because
        // the stream is not HTTP, the M7 because it is MJPEG.
        driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP);
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetStream("320x240", "5", "2"))
            << AxisClassName(c);
        EXPECT_EQ(std::vector<std::string>{List("Image.I0")}, Targets());
        EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1", Path(*driver, true));
    }
    // All three empty still asks the camera.
    auto empty = Make(AXIS_BASE);
    empty->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    Clear();
    // The missing rate is what reveals the read here: without a listing, a call with nothing to
    // set could not give this result.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, empty->SetStream("", "", ""));
    EXPECT_EQ(1u, camera.Requests().size());

    // The update refused: its result, nothing stored, no pause.
    FakeCamera refusing;
    // Only requests with action=update get the 500. The listing still works, so the failure comes
    // after a good read and at the write itself.
    refusing.RouteItem("GET", "/axis-cgi/admin/param.cgi", "action", "update",
                       FakeReply::Status(500, "Internal Server Error"));
    ServeAxisParams(refusing);
    HoldImage(refusing, "Image.I0", "640x480", "10", "60");
    auto driver = MakeAxis(AXIS_V5_M7, refusing.port(), "1", AxisCap());
    driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    clock.ClearRecord();
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, driver->SetLiveStream("320x240", "", ""));
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1", Path(*driver, true));
    // One listing and one refused update: the write is not tried again.
    EXPECT_EQ(2u, refusing.Requests().size());

    auto unreachable = MakeAxis(AXIS_BASE, FakeCamera::ClosedPort(), "1", AxisCap());
    unreachable->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    EXPECT_EQ(RET_CAMAPI_CONNECTION, unreachable->SetStream("320x240", "", ""));
}

// For the M7 the codec decides, not the transport: MJPEG is written to the camera even over HTTP,
// where the older classes only store.
TEST_F(AxisTest, TheM7WritesImageSettingsForMjpegOnly)
{
    HoldImage(camera, "Image.I0", "640x480", "15", "30");
    auto driver = Make(AXIS_V5_M7);
    driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    ASSERT_EQ(0, driver->SetStream("640x480", "15", "5"));
    std::vector<std::string> expected = {
        List("Image.I0"),
        Update("&root.Image.I0.Appearance.Compression=35&root.Image.I0.Appearance.Resolution="
               "640x480&root.Image.I0.Stream.FPS=15")};
    EXPECT_EQ(expected, Targets());
    EXPECT_EQ(std::vector<long long>{kTwoSeconds}, clock.Sleeps());
    Clear();
    // The fake camera kept the first update, so the same words now match what it holds.
    ASSERT_EQ(0, driver->SetStream("640x480", "15", "5"));
    EXPECT_EQ(std::vector<std::string>{List("Image.I0")}, Targets());
    EXPECT_TRUE(clock.Sleeps().empty());

    // H.264: stored, not written; the H.264 path carries them.
    Clear();
    driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
    ASSERT_EQ(0, driver->SetStream("1280x1024", "25", "4"));
    EXPECT_TRUE(camera.Requests().empty());
    // Needed by the getter alone: an RTSP path asks the camera for its port, and without this
    // value the call would fail.
    camera.SetParam("root.network.rtsp.port", "554");
    std::string path;
    int port = 0;
    EXPECT_EQ(0, driver->GetPathPort(path, port));
    EXPECT_EQ("/axis-media/media.amp?camera=1&videocodec=h264&resolution=1280x1024&fps=25"
              "&compression=40",
              path);
}

TEST_F(AxisTest, TheV5SettersOnlyStore)
{
    for (AxisClass c : {AXIS_V5, AXIS_V5S}) {
        Clear();
        auto driver = Make(c);
        // This pair would make the older classes read and write image settings, so the empty
        // request list shows the difference.
        driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
        EXPECT_EQ(0, driver->SetStream("640x480", "15", "3"));
        EXPECT_EQ(0, driver->SetLiveStream("320x240", "5", "1"));
        EXPECT_TRUE(camera.Requests().empty());
        EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&resolution=640x480&fps=15&compression=60",
                  Path(*driver, false));
    }
}

// The V5 and V5S are left out because their setters accept such words and leave the refusal to the
// path getters. Grades "9" and "0" are harmless in a query but have no compression value, so they
// are refused too.
TEST_F(AxisTest, SettersRefuseUnsafeWordsAndUnknownGradesBeforeAnyRequest)
{
    HoldImage(camera, "Image.I0", "640x480", "15", "30");
    struct Case {
        const char* resolution;
        const char* fps;
        const char* quality;
    } cases[] = {
        {"640x480&root.x=1", "", ""}, {"", "15 ", ""}, {"", "", "3#"}, {"", "", "9"}, {"", "", "0"},
    };
    for (AxisClass c : {AXIS_BASE, AXIS_V3S, AXIS_V5_M7}) {
        // Both transports are tried because the older classes only store over HTTP, and the check
        // has to come before storing as well as before sending.
        for (STREAMING_TYPE streaming : {STREAMING_TYPE_HTTP, STREAMING_TYPE_RTSP}) {
            auto driver = Make(c);
            driver->SetVdoStmType(VIDEO_TYPE_MJPEG, streaming);
            for (const Case& k : cases) {
                EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, driver->SetStream(k.resolution, k.fps, k.quality))
                    << AxisClassName(c) << " " << k.resolution << k.fps << k.quality;
                EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT,
                          driver->SetLiveStream(k.resolution, k.fps, k.quality));
            }
            // One driver went through all the cases, so a bare path here means that none of the
            // refused live calls left a word behind.
            EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1", Path(*driver, true));
        }
    }
    EXPECT_TRUE(camera.Requests().empty());
}
