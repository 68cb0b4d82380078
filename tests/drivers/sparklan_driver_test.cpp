/*
 * Checks the SparkLAN driver against a fake camera, from picture settings to paths and lens moves.
 * SetStream and SetLiveStream check their words, read /image.cgi and, if a value differs, post the
 * whole form to /VIDEO.HTM and pause. Lens moves are single posts, and the path calls depend on
 * the pair given to SetVdoStmType, except for the still picture. Tests supply the replies
 * themselves, from a recorded dialogue or by Route, and then inspect the requests and the pauses.
 */
#include "drivers/camapi-sparklan.h"
#include "drivers/samplecatalogue.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// Adds no routes of its own, so each test has to supply the replies it needs. The default model
// allows pan, tilt and zoom.
struct SparkCamera : CatalogDriver {
    explicit SparkCamera(const std::string& model = "mjpeg=http\npan=yes\ntilt=yes\nzoom=yes\n")
        : CatalogDriver("sparklan", model)
    {
    }
};

} // namespace

TEST(SparklanVideo, RecordedPageAndForm)
{
    SparkCamera t;
    ASSERT_NE(nullptr, dynamic_cast<SparkLANAPI*>(t.driver.get()));
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("sparklan/image-page.dialogue")));
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "5"));
    std::vector<FakeCameraRequest> r = t.camera.Requests();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ("/image.cgi", r[0].target);
    EXPECT_EQ("POST", r[1].method);
    EXPECT_EQ("/VIDEO.HTM", r[1].target);
    // Resolution 640x480 is sent as 2 and quality 5 as CompressionRate 4. Brightness, contrast,
    // saturation and light frequency were not asked for; they are carried over from the page
    // because the form is posted as a whole.
    EXPECT_EQ("BrightnessControl=5&CompressionRate=4&ConfigVideo=Save&ContrastControl=4&FrameRate=15&"
              "LightFrequency=60&SaturationControl=3&VideoResolution=2",
              r[1].body);
    EXPECT_EQ(std::vector<long long>{3}, t.SleepSeconds());

    // Already so: the read alone.
    t.Clear();
    // The earlier post does not alter the recorded page, so this call is compared with the same
    // values as the first. Quality 2 matches them where 5 did not.
    EXPECT_EQ(0, t.driver->SetLiveStream("640x480", "15", "2"));
    EXPECT_EQ(Targets{"/image.cgi"}, t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());
}

TEST(SparklanVideo, Failures)
{
    SparkCamera t;
    // Unknown words, and a frame rate that would add a second ConfigVideo to the form, are refused
    // before the page is read.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("800x600", "", ""));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("", "", "0"));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("", "5&ConfigVideo=Reset", ""));
    EXPECT_TRUE(t.Targets().empty());

    // The three values that can be set are present, but the four carried over are not. Posting
    // without them would send an incomplete form, so the call ends after the read.
    t.camera.Route("GET", "/image.cgi", FakeReply::Ok("VideoResolution=2\nCompressionRate=1\nFrameRate=15\n"));
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("320x240", "", ""));
    EXPECT_EQ(1u, t.Targets().size());

    SparkCamera a;
    a.camera.Route("POST", "/VIDEO.HTM", FakeReply::Status(401, "Unauthorized"));
    a.camera.Route("GET", "/image.cgi",
                   FakeReply::Ok("VideoResolution=2\nCompressionRate=1\nFrameRate=15\nBrightnessControl=5\n"
                                 "ContrastControl=4\nSaturationControl=3\nLightFrequency=60\n"));
    EXPECT_EQ(RET_CAMAPI_AUTH, a.driver->SetStream("320x240", "", ""));
    EXPECT_TRUE(a.clock.Sleeps().empty());
    // The refused write does not block the stream: once the pair is set, the path can still be
    // obtained.
    a.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    std::string path;
    int port = 0;
    ASSERT_EQ(0, a.driver->GetPathPort(path, port));

    SparkCamera g;
    g.camera.Route("GET", "/image.cgi", FakeReply::Status(401, "Unauthorized"));
    // Empty words still cause the read, which is how the 401 shows up here.
    EXPECT_EQ(RET_CAMAPI_AUTH, g.driver->SetStream("", "", ""));
}

TEST(SparklanPaths, StreamShotAndLens)
{
    SparkCamera t;
    std::string path = "untouched";
    int port = -1;
    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    // MPEG4 over RTSP has no path on this driver, and the caller's string is left as it was. The
    // still picture below works with the same pair.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    EXPECT_EQ("untouched", path);
    SHOT_METHOD method = SHOT_METHOD_NONE;
    EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/image.jpg", path);
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/mjpeg.cgi", path);
    EXPECT_EQ(t.camera.port(), port);

    t.camera.Route("POST", "/pantiltcontrol.cgi", FakeReply::Ok("OK\n"));
    // The model allows zoom, but the driver has no zoom command, so this is a bad argument. The
    // model without zoom further down gives RET_CAMAPI_NOT_POSSIBLE instead, which shows that the
    // model is consulted first.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->LensPTZ(static_cast<PTZ_TYPE>(0)));
    EXPECT_EQ(0, t.driver->LensPTZ(PTZ_PAN_LEFT));
    EXPECT_EQ("PanTiltSingleMove=3", t.camera.Requests().back().body);

    SparkCamera pan("pan=yes\n");
    pan.camera.Route("POST", "/pantiltcontrol.cgi", FakeReply::Status(500, "Error"));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, pan.driver->LensPTZ(PTZ_ZOOM_OUT));
    // Home is sent even though the model lists only pan. An error status on the post is reported
    // as a connection failure, and the request is still recorded for the check below.
    EXPECT_EQ(RET_CAMAPI_CONNECTION, pan.driver->LensPTZ(PTZ_HOME));
    EXPECT_EQ("PanTiltSingleMove=4", pan.camera.Requests().back().body);
}

TEST(SparklanCatalogue, ShippedModelWorks)
{
    SparkCamera t;
    // Takes the model from the sample catalogue instead of the inline text; the cast then confirms
    // that this entry leads to the SparkLAN driver.
    UseSampleCatalogue(t, "SparkLAN", "WCS-301");
    ASSERT_NE(nullptr, dynamic_cast<SparkLANAPI*>(t.driver.get()));
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("sparklan/image-page.dialogue")));
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "2"));
    // These words equal the recorded page, so the read is enough and no form is posted.
    EXPECT_EQ(1u, t.Targets().size());
    t.camera.Route("POST", "/pantiltcontrol.cgi", FakeReply::Ok("OK\n"));
    EXPECT_EQ(0, t.driver->LensPTZ(PTZ_TILT_UP));
    EXPECT_EQ("PanTiltSingleMove=1", t.camera.Requests().back().body);
}

TEST(SparklanVideo, CameraFailuresComeBackAsTheyAre)
{
    for (const CatalogFaultResult& fault : CatalogGetFaults()) {
        SparkCamera t;
        CatalogServeFault(t, "GET", "/image.cgi", fault.fault);
        EXPECT_EQ(fault.result, t.driver->SetLiveStream("320x240", "", "")) << CatalogFaultName(fault.fault);
        // An upper bound and not an exact count, since the faults need not all leave a recorded
        // request. What matters is that no form follows a failed read.
        EXPECT_LE(t.Targets().size(), 1u);
    }
    // Every key the form needs is in this text, yet the reply must not be used: the result is a
    // missing key and nothing is posted.
    SparkCamera t;
    t.camera.Route("GET", "/image.cgi",
                   CatalogLongReply("VideoResolution=2\nCompressionRate=1\nFrameRate=15\nBrightnessControl=5\n"
                                    "ContrastControl=4\nSaturationControl=3\nLightFrequency=60\n"));
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("320x240", "", ""));
    EXPECT_EQ(1u, t.Targets().size());
}
