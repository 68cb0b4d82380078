// The AXIS parameter CGI, the quality table and the path getters of all five
// AXIS drivers.
#include "axisfixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the tests the parameter calls, which they reach through AxisProtocol rather than
// CameraAPI. The cast is to a reference, so a driver that is not an AxisProtocol throws
// std::bad_cast and fails the test at once. The result is valid only while the driver lives.
AxisProtocol& Protocol(CameraAPI& driver) { return dynamic_cast<AxisProtocol&>(driver); }

} // namespace

// One camera store serves all the classes in turn, so each pass has to find the values set here
// and leave them as they were.
TEST_F(AxisTest, ParamsAreListedByGroupAndUpdatedInKeyOrder)
{
    camera.SetParam("root.Image.I0.Appearance.Resolution", "640x480");
    camera.SetParam("root.Image.I0.Stream.FPS", "10");
    camera.SetParam("root.network.rtsp.port", "554");
    for (AxisClass c : AllAxisClasses()) {
        Clear();
        auto driver = Make(c);
        AxisProtocol& axis = Protocol(*driver);
        // The map keys carry the "root." prefix, while the group passed to GetParams goes without
        // it. Both keys are answered by one listing of the group.
        CamParamMap params = {{"root.Image.I0.Stream.FPS", ""},
                              {"root.Image.I0.Appearance.Resolution", ""}};
        EXPECT_EQ(0, axis.GetParams("Image.I0", params)) << AxisClassName(c);
        EXPECT_EQ("10", params["root.Image.I0.Stream.FPS"]);
        EXPECT_EQ("640x480", params["root.Image.I0.Appearance.Resolution"]);

        std::string value;
        // A single read uses the parameter name itself as the group to list, again without
        // "root.", whereas the keys given to SetParam and SetParams include the prefix.
        EXPECT_EQ(0, axis.GetParam("network.rtsp.port", value));
        EXPECT_EQ("554", value);

        // Written in key order whatever the order of insertion; an empty map
        // still sends the bare update.
        CamParamMap writes;
        writes["root.Image.I0.Stream.FPS"] = "15";
        writes["root.Image.I0.Appearance.Compression"] = "30";
        EXPECT_EQ(0, axis.SetParams(writes));
        EXPECT_EQ(0, axis.SetParams({}));
        EXPECT_EQ(0, axis.SetParam("root.Audio.A0.Enabled", "yes"));
        // Five calls make five requests: neither reading nor writing two keys at once takes more
        // than one, and a write is not preceded by a read.
        std::vector<std::string> expected = {
            List("Image.I0"), List("network.rtsp.port"),
            Update("&root.Image.I0.Appearance.Compression=30&root.Image.I0.Stream.FPS=15"),
            Update(""), Update("&root.Audio.A0.Enabled=yes")};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        EXPECT_EQ("15", camera.Param("root.Image.I0.Stream.FPS"));
        // The update above changed the stored rate to 15. Without putting 10 back, the next class
        // would fail at its first read.
        camera.SetParam("root.Image.I0.Stream.FPS", "10");
    }
}

// GetParams fills the caller's map in place while it walks the keys, so a failure part way does
// not roll back what was already filled in.
TEST_F(AxisTest, AMissingKeyIsEightAndStopsTheWalk)
{
    camera.SetParam("root.Motion.M0.ObjectSize", "15");
    auto driver = Make(AXIS_BASE);
    AxisProtocol& axis = Protocol(*driver);
    // Key order: ObjectSize, Sensitivity, Zone; Sensitivity is missing.
    CamParamMap params = {{"root.Motion.M0.ObjectSize", "old"},
                          {"root.Motion.M0.Sensitivity", "old"},
                          {"root.Motion.M0.Zone", "old"}};
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, axis.GetParams("Motion.M0", params));
    // ObjectSize comes before the missing key and already holds the camera's 15. After this result
    // a caller must not take the map as unchanged.
    CamParamMap expected = {{"root.Motion.M0.ObjectSize", "15"},
                            {"root.Motion.M0.Sensitivity", "old"},
                            {"root.Motion.M0.Zone", "old"}};
    EXPECT_EQ(expected, params);
    // With a single value there is no partial result: the string is written only when its key is
    // found.
    std::string value = "untouched";
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, axis.GetParam("Motion.M1.Name", value));
    EXPECT_EQ("untouched", value);
}

TEST_F(AxisTest, ALineBeyondTheFirst8192BytesCountsAsMissing)
{
    // A camera of its own is needed because the reply must be one fixed, oversized text instead of
    // a listing from the fixture's parameter store.
    FakeCamera big;
    std::string body = "root.Image.I0.Appearance.Resolution=640x480\n";
    // Each filler key takes the current body length as its suffix, which keeps the keys distinct.
    // The first line is 44 bytes, so the first filler is Filler44 and brings the body to 69. The
    // loop ends at 8200 bytes or more, which puts the frame rate line wholly beyond byte 8192.
    while (body.size() < 8200)
        body += "root.Image.I0.Filler" + std::to_string(body.size()) + "=x\n";
    body += "root.Image.I0.Stream.FPS=15\n";
    // The route answers with the whole body whatever group is asked for, so the single read below
    // also gets the frame rate line, but too late in the body to be found.
    big.Route("GET", "/axis-cgi/admin/param.cgi", FakeReply::Ok(body));
    auto driver = MakeAxis(AXIS_V5, big.port(), "1", AxisCap());
    CamParamMap params = {{"root.Image.I0.Appearance.Resolution", ""}};
    EXPECT_EQ(0, Protocol(*driver).GetParams("Image.I0", params));
    EXPECT_EQ("640x480", params["root.Image.I0.Appearance.Resolution"]);
    std::string value;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, Protocol(*driver).GetParam("Image.I0.Stream.FPS", value));
}

// Each failure is tried through both the map read and the single read, which must agree on the
// result and leave the caller's data alone.
TEST_F(AxisTest, FailedRequestsGiveTheirResultAndLeaveTheValues)
{
    FakeCamera recorded;
    // The group names in the table pick the recorded replies. If the recording does not load, the
    // cases mean nothing, hence the assert.
    ASSERT_TRUE(recorded.LoadDialogue(FakeCamera::DataPath("axis/failures.dialogue")));
    struct Case {
        const char* name;
        int port;
        const char* group;
        int result;
    } cases[] = {
        {"credentials refused", recorded.port(), "Refused", RET_CAMAPI_AUTH},
        {"not found", recorded.port(), "Missing", RET_CAMAPI_HTTP_ERROR},
        {"server error", recorded.port(), "Broken", RET_CAMAPI_HTTP_ERROR},
        {"empty body", recorded.port(), "Empty", RET_CAMAPI_HTTP_ERROR},
        {"unreachable", FakeCamera::ClosedPort(), "Image.I0", RET_CAMAPI_CONNECTION},
    };
    for (const Case& c : cases) {
        auto driver = MakeAxis(AXIS_BASE, c.port, "1", AxisCap());
        CamParamMap params = {{"root.x", "kept"}};
        EXPECT_EQ(c.result, Protocol(*driver).GetParams(c.group, params)) << c.name;
        EXPECT_EQ("kept", params["root.x"]) << c.name;
        std::string value = "kept";
        // The single read lists its name as a group, so c.group leads to the same reply as the map
        // read did.
        EXPECT_EQ(c.result, Protocol(*driver).GetParam(c.group, value)) << c.name;
        EXPECT_EQ("kept", value) << c.name;
    }
}

// Keys and values go into the query string as they are. An ampersand would start another item: the
// first key here would add action=update to a listing. Such input therefore has to be refused
// before a request is made, in names as well as in values.
TEST_F(AxisTest, UnsafeKeysAndValuesAreRefusedBeforeSending)
{
    auto driver = Make(AXIS_BASE);
    AxisProtocol& axis = Protocol(*driver);
    std::string value = "kept";
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, axis.GetParam("Image.I0&action=update", value));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, axis.SetParam("root.Audio.A0.Enabled", "yes&root.x=1"));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, axis.SetParams({{"root.a b", "1"}}));
    EXPECT_EQ("kept", value);
    EXPECT_TRUE(camera.Requests().empty());
}

// The grade is matched as an exact text: " 3" and "3 " give the empty string just as "6" does. The
// steps are uneven, 20 apart from grade 1 to 4 but only 5 between 4 and 5, so the values cannot be
// computed from the grade.
TEST(AxisQuality, GradesMapToCompression)
{
    CameraCap cap;
    AXISAPI axis("127.0.0.1", 80, "", "", "1", cap);
    AXISAPI_V5_M7 m7("127.0.0.1", 80, "", "", "1", cap);
    const char* rows[][2] = {{"1", "100"}, {"2", "80"}, {"3", "60"}, {"4", "40"},
                             {"5", "35"},  {"0", ""},   {"6", ""},   {"", ""},
                             {" 3", ""},   {"3 ", ""}};
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], axis.GetRealQualText(row[0])) << row[0];
        EXPECT_EQ(row[1], m7.GetRealQualText(row[0])) << row[0];
    }
}

namespace {

const char kMjpeg[] = "/axis-cgi/mjpg/video.cgi?camera=2";
// These words start with an ampersand because they follow a path that already has a query. They
// match the setter calls below: grade 3 gives compression 60 for recording, grade 5 gives 35 for
// live.
const char kRec[] = "&resolution=640x480&fps=15&compression=60";
const char kLive[] = "&resolution=320x240&fps=5&compression=35";

} // namespace

TEST_F(AxisTest, StreamPathsForEveryPairAndClass)
{
    camera.SetParam("root.network.rtsp.port", "8554");
    const std::string mjpeg = kMjpeg;
    // The two older classes put the channel in the path and add no stream words for MPEG-4, so
    // recording and live share one path. The V5 form has a query and takes the words.
    const std::string mpeg4 = "/mpeg4/2/media.amp";
    const std::string mpeg4v5 = "/mpeg4/2/media.amp?videocodec=mpeg4";
    const std::string h264 = "/axis-media/media.amp?camera=2&videocodec=h264";
    struct Row {
        AxisClass cls;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        int result;
        std::string recording;
        std::string live;
        bool rtsp;
    };
    // A pair the class does not serve gives 7 and leaves both outputs alone. The M7 stands apart
    // for MJPEG: its recording path carries no words although its live path does.
    const Row rows[] = {
        {AXIS_BASE, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, 0, mjpeg + kRec, mjpeg + kLive, false},
        {AXIS_BASE, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 0, mpeg4, mpeg4, true},
        {AXIS_BASE, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 7, "", "", false},
        {AXIS_BASE, VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, 7, "", "", false},
        {AXIS_BASE, VIDEO_TYPE_MPEG4, STREAMING_TYPE_HTTP, 7, "", "", false},
        {AXIS_V3S, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, 0, mjpeg + kRec, mjpeg + kLive, false},
        {AXIS_V3S, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 0, mpeg4, mpeg4, true},
        {AXIS_V3S, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 7, "", "", false},
        {AXIS_V5, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, 0, mjpeg + kRec, mjpeg + kLive, false},
        {AXIS_V5, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 0, mpeg4v5 + kRec, mpeg4v5 + kLive, true},
        {AXIS_V5, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 0, h264 + kRec, h264 + kLive, true},
        {AXIS_V5, VIDEO_TYPE_H264, STREAMING_TYPE_HTTP, 7, "", "", false},
        {AXIS_V5, VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, 7, "", "", false},
        {AXIS_V5S, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, 0, mjpeg + kRec, mjpeg + kLive, false},
        {AXIS_V5S, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 0, mpeg4v5 + kRec, mpeg4v5 + kLive, true},
        {AXIS_V5S, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 0, h264 + kRec, h264 + kLive, true},
        {AXIS_V5S, VIDEO_TYPE_MPEG4, STREAMING_TYPE_HTTP, 7, "", "", false},
        {AXIS_V5_M7, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, 0, mjpeg, mjpeg + kLive, false},
        {AXIS_V5_M7, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 0, h264 + kRec, h264 + kLive, true},
        {AXIS_V5_M7, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 7, "", "", false},
        {AXIS_V5_M7, VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, 7, "", "", false},
    };
    for (const Row& row : rows) {
        const std::string name = std::string(AxisClassName(row.cls)) + " " +
                                 std::to_string(row.video) + "/" + std::to_string(row.streaming);
        // The image settings the camera already holds, so the M7 and the
        // older setters have nothing to write.
        for (const char* group : {"root.Image.I0", "root.Image.I1"}) {
            camera.SetParam(std::string(group) + ".Appearance.Resolution", "640x480");
            camera.SetParam(std::string(group) + ".Stream.FPS", "15");
            camera.SetParam(std::string(group) + ".Appearance.Compression", "60");
        }
        auto driver = Make(row.cls, "2");
        // The type has to be set before the words, since it decides whether a setter talks to the
        // camera or only stores. The setters return 0 even for pairs that the getters refuse with
        // 7.
        driver->SetVdoStmType(row.video, row.streaming);
        ASSERT_EQ(0, driver->SetStream("640x480", "15", "3")) << name;
        ASSERT_EQ(0, driver->SetLiveStream("320x240", "5", "5")) << name;
        // Drops the requests made by the setters, so that the list compared at the end holds those
        // of the two getters alone.
        Clear();
        std::string path = "untouched";
        int port = -1;
        EXPECT_EQ(row.result, driver->GetPathPort(path, port)) << name;
        EXPECT_EQ(row.result == 0 ? row.recording : "untouched", path) << name;
        // The port has three outcomes: still -1 after a refusal, the camera's own 8554 for RTSP,
        // and the port the driver was made with for HTTP.
        EXPECT_EQ(row.result != 0 ? -1 : row.rtsp ? 8554 : camera.port(), port) << name;
        path = "untouched";
        port = -1;
        EXPECT_EQ(row.result, driver->GetLivePathPort(path, port)) << name;
        EXPECT_EQ(row.result == 0 ? row.live : "untouched", path) << name;
        // Only an RTSP path asks the camera, each time anew.
        std::vector<std::string> asked;
        if (row.rtsp)
            asked = {List("network.rtsp.port"), List("network.rtsp.port")};
        EXPECT_EQ(asked, Targets()) << name;
    }
}

TEST_F(AxisTest, AFreshDriverHasNoStreamAndEmptyWordsAddNothing)
{
    camera.SetParam("root.network.rtsp.port", "554");
    for (AxisClass c : AllAxisClasses()) {
        auto driver = Make(c, "1");
        std::string path = "untouched";
        int port = -1;
        // Until SetVdoStmType is called, no pair is served, so both getters refuse and write
        // nothing.
        EXPECT_EQ(7, driver->GetPathPort(path, port)) << AxisClassName(c);
        EXPECT_EQ(7, driver->GetLivePathPort(path, port)) << AxisClassName(c);
        EXPECT_EQ("untouched", path);
        driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_EQ(0, driver->GetLivePathPort(path, port));
        EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1", path) << AxisClassName(c);
    }
    // Words stored in two calls both go into the live path.
    auto v5 = Make(AXIS_V5, "1");
    v5->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    // An empty word means no change, not erase: the second call adds the rate 5 and keeps the
    // 320x240 of the first. Recording words are held separately, so the recording path below stays
    // bare.
    v5->SetLiveStream("320x240", "", "");
    v5->SetLiveStream("", "5", "");
    std::string path;
    int port = 0;
    EXPECT_EQ(0, v5->GetLivePathPort(path, port));
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&resolution=320x240&fps=5", path);
    EXPECT_EQ(0, v5->GetPathPort(path, port));
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1", path);
    // A V5 stores a grade outside the table; its path ends in an empty compression.
    v5->SetStream("", "", "9");
    EXPECT_EQ(0, v5->GetPathPort(path, port));
    // The stored grade "9" is not empty, so the item is added, but its value comes from the
    // quality table, which has no entry for it.
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1&compression=", path);
}

// The path is filled in before the camera is asked for its port. If that lookup fails, the caller
// has a new path and an old port, unlike the refusals with 3 or 7, which touch neither.
TEST_F(AxisTest, TheRtspPortIsReadAnewAndItsFailuresLeaveThePort)
{
    auto driver = Make(AXIS_BASE, "3");
    driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    std::string path;
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetPathPort(path, port));
    EXPECT_EQ("/mpeg4/3/media.amp", path);
    EXPECT_EQ(-1, port);
    // A port that is not a number is reported in the same way as a missing one.
    camera.SetParam("root.network.rtsp.port", "rtsp");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetPathPort(path, port));
    EXPECT_EQ(-1, port);
    // The same driver finds the new port, so nothing from the earlier lookups may be cached.
    camera.SetParam("root.network.rtsp.port", "7070");
    EXPECT_EQ(0, driver->GetLivePathPort(path, port));
    EXPECT_EQ(7070, port);

    auto unreachable = MakeAxis(AXIS_V5, FakeCamera::ClosedPort(), "1", AxisCap());
    unreachable->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
    // The variable still holds 7070 from the successful call and must be reset for the check below
    // to show anything.
    port = -1;
    EXPECT_EQ(RET_CAMAPI_CONNECTION, unreachable->GetPathPort(path, port));
    EXPECT_EQ("/axis-media/media.amp?camera=1&videocodec=h264", path);
    EXPECT_EQ(-1, port);
}

// ImageSource counts from zero, so channel "4" becomes 3. A channel without a number counts as 0
// and gives -1 instead of an error. The base class and the V5 leave the item out, and the M7
// ignores the snapshot resolution. Detection paths have no leading slash, snapshot paths do.
TEST_F(AxisTest, DetectionAndSnapshotPaths)
{
    struct Row {
        AxisClass cls;
        const char* channel;
        const char* detection;
        const char* shot;   // with the snapshot resolution 1280x720
    } rows[] = {
        {AXIS_BASE, "2", "axis-cgi/motion/motiondata.cgi", "/axis-cgi/jpg/image.cgi?camera=2&resolution=1280x720"},
        {AXIS_V5, "2", "axis-cgi/motion/motiondata.cgi", "/axis-cgi/jpg/image.cgi?camera=2&resolution=1280x720"},
        {AXIS_V3S, "1", "axis-cgi/motion/motiondata.cgi?ImageSource=0", "/axis-cgi/jpg/image.cgi?camera=1&resolution=1280x720"},
        {AXIS_V3S, "4", "axis-cgi/motion/motiondata.cgi?ImageSource=3", "/axis-cgi/jpg/image.cgi?camera=4&resolution=1280x720"},
        {AXIS_V3S, "", "axis-cgi/motion/motiondata.cgi?ImageSource=-1", "/axis-cgi/jpg/image.cgi?camera=&resolution=1280x720"},
        {AXIS_V5S, "3", "axis-cgi/motion/motiondata.cgi?ImageSource=2", "/axis-cgi/jpg/image.cgi?camera=3&resolution=1280x720"},
        {AXIS_V5S, "cam", "axis-cgi/motion/motiondata.cgi?ImageSource=-1", "/axis-cgi/jpg/image.cgi?camera=cam&resolution=1280x720"},
        {AXIS_V5_M7, "2", "axis-cgi/motion/motiondata.cgi?ImageSource=1", "/axis-cgi/jpg/image.cgi?camera=2"},
    };
    for (const Row& row : rows) {
        auto driver = Make(row.cls, row.channel);
        driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_HTTP);   // plays no part
        std::string path;
        int port = 0;
        EXPECT_EQ(0, driver->GetDetPathPort(path, port));
        EXPECT_EQ(row.detection, path) << AxisClassName(row.cls) << " " << row.channel;
        EXPECT_EQ(camera.port(), port);
        driver->SetShotReso("1280x720");
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(0, driver->GetShotPathPort(path, port, method));
        EXPECT_EQ(row.shot, path) << AxisClassName(row.cls);
        EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
        // For the snapshot an empty resolution does clear the stored one, unlike an empty word
        // given to the stream setters.
        driver->SetShotReso("");
        EXPECT_EQ(0, driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/axis-cgi/jpg/image.cgi?camera=" + std::string(row.channel), path);
    }
    EXPECT_TRUE(camera.Requests().empty());
}

// The channel is checked when a path is built, not when the driver is made, so construction
// succeeds and each of these getters has to refuse by itself.
TEST_F(AxisTest, UnsafeChannelsAndStoredWordsGiveThreeWithOutputsUntouched)
{
    for (AxisClass c : AllAxisClasses()) {
        auto driver = Make(c, "1&camera=2");
        driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        std::string path = "untouched";
        int port = -1;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(3, driver->GetPathPort(path, port)) << AxisClassName(c);
        EXPECT_EQ(3, driver->GetLivePathPort(path, port)) << AxisClassName(c);
        EXPECT_EQ(3, driver->GetShotPathPort(path, port, method)) << AxisClassName(c);
        EXPECT_EQ("untouched", path);
        EXPECT_EQ(-1, port);
        EXPECT_EQ(SHOT_METHOD_NONE, method);
    }
    // The V5 setters store what they get; the paths built from it refuse it.
    for (AxisClass c : {AXIS_V5, AXIS_V5S}) {
        auto driver = Make(c, "1");
        driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        // Each setter gets a bad word of its own and the channel is valid, so each getter must
        // find the fault in the words it uses: recording, live or snapshot.
        driver->SetStream("640x480&fps=1", "", "");
        driver->SetLiveStream("", "5 ", "");
        driver->SetShotReso("1x1&camera=2");
        std::string path = "untouched";
        int port = -1;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(3, driver->GetPathPort(path, port)) << AxisClassName(c);
        EXPECT_EQ(3, driver->GetLivePathPort(path, port)) << AxisClassName(c);
        EXPECT_EQ(3, driver->GetShotPathPort(path, port, method)) << AxisClassName(c);
        EXPECT_EQ("untouched", path);
    }
    EXPECT_TRUE(camera.Requests().empty());
}
