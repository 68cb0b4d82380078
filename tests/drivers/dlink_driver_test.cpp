/*
 * Runs the driver against a fake camera and checks both the returned code and the exact requests
 * that arrived. A settings call reads /image.cgi, compares the wanted values with the page, and
 * when one differs posts the form to /NULLCAM.HTM and then sleeps three seconds. Words are checked
 * before the read, so a refused one causes no traffic, and a failed read stops before the post.
 * Pauses go to the test's clock, where their presence or absence shows whether a write was
 * completed.
 */
#include "drivers/camapi-dlink-dcs-v9.h"

#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The default record permits pan, tilt and zoom, so a refused zoom below comes from the driver and
// not from the model. A test that needs a lesser camera passes its own text.
const char kModel[] = "mjpeg=http\npan=yes\ntilt=yes\nzoom=yes\n";

struct DlinkCamera : CatalogDriver {
    explicit DlinkCamera(const std::string& model = kModel) : CatalogDriver("dlinkdcsv9", model) {}
    // Call this before the driver's first request. The assertion is fatal just inside this helper:
    // after a failed load the test still carries on, and its later failures follow from the first.
    void Page() { ASSERT_TRUE(camera.LoadDialogue(FakeCamera::DataPath("dlink/image-page.dialogue"))); }
};

} // namespace

TEST(DlinkDriver, FactoryMakesIt)
{
    DlinkCamera t;
    ASSERT_NE(nullptr, dynamic_cast<DLinkDCSV9API*>(t.driver.get()));
}

TEST(DlinkDriver, ChangedSettingsPostTheWholePageWithSelKeys)
{
    DlinkCamera t;
    t.Page();
    // The words become the page's own codes: 320x240 is posted as VideoResolution 1 and quality 5
    // as CompressionRate 0, while the frame rate 15 goes out as it is.
    EXPECT_EQ(0, t.driver->SetLiveStream("320x240", "15", "5"));
    std::vector<FakeCameraRequest> requests = t.camera.Requests();
    // Fatal, since the lines below index both requests.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    EXPECT_EQ("/image.cgi", requests[0].target);
    EXPECT_EQ("POST", requests[1].method);
    EXPECT_EQ("/NULLCAM.HTM", requests[1].target);
    // The form carries the unchanged settings too, with the keys in alphabetical order. Each
    // changed one is repeated under its Sel key, here all three.
    EXPECT_EQ("BrightnessControl=3&CompressionRate=0&CompressionRateSel=0&ConfigVideo=Save&"
              "ContrastControl=2&FrameRate=15&FrameRateSel=15&LightFrequency=60&"
              "SaturationControl=1&VideoResolution=1&VideoResolutionSel=1",
              requests[1].body);
    EXPECT_EQ("Basic YWRtaW46cHc=", requests[1].authorization);
    // One pause follows the post; the read has none.
    EXPECT_EQ(std::vector<long long>{3}, t.SleepSeconds());

    // The frame rate is compared verbatim: "30" is the camera's; only the
    // changed resolution and its Sel key go out.
    t.Clear();
    // The replayed page still holds its first values, so CompressionRate is 4 again and not the 0
    // posted above. The empty quality leaves it as read and adds no Sel key.
    EXPECT_EQ(0, t.driver->SetStream("640x480", "30", ""));
    requests = t.camera.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("BrightnessControl=3&CompressionRate=4&ConfigVideo=Save&ContrastControl=2&"
              "FrameRate=30&LightFrequency=60&SaturationControl=1&VideoResolution=2&"
              "VideoResolutionSel=2",
              requests[1].body);
}

TEST(DlinkDriver, SameSettingsOnlyRead)
{
    DlinkCamera t;
    t.Page();
    // These words equal what the page holds: 160x120 is code 0 and quality 1 is code 4, and the
    // empty frame rate asks for no change. Nothing differs, so there is neither a post nor a
    // pause.
    EXPECT_EQ(0, t.driver->SetStream("160x120", "", "1"));
    EXPECT_EQ(std::vector<std::string>{"/image.cgi"}, t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());
}

TEST(DlinkDriver, FailuresWriteAndStoreNothing)
{
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        CATALOG_FAULT fault;
        int result;
        // Tells where the call stopped: 0 when no request was recorded, 1 after the failed read, 2
        // when the form was sent and failed.
        size_t requests;
    } cases[] = {
        {"read 401", "GET", "/image.cgi", CATALOG_FAULT_AUTH, RET_CAMAPI_AUTH, 1},
        {"read 500", "GET", "/image.cgi", CATALOG_FAULT_ERROR, RET_CAMAPI_HTTP_ERROR, 1},
        {"read empty", "GET", "/image.cgi", CATALOG_FAULT_EMPTY, RET_CAMAPI_HTTP_ERROR, 1},
        {"closed", "GET", "/image.cgi", CATALOG_FAULT_CLOSED, RET_CAMAPI_CONNECTION, 0},
        // A form post reports a failure as a connection failure, refused
        // credentials as for a GET.
        {"post 500", "POST", "/NULLCAM.HTM", CATALOG_FAULT_ERROR, RET_CAMAPI_CONNECTION, 2},
        {"post 401", "POST", "/NULLCAM.HTM", CATALOG_FAULT_AUTH, RET_CAMAPI_AUTH, 2},
    };
    for (const Case& c : cases) {
        DlinkCamera t;
        // The fault has to be set up before the page is loaded, because routes are tried in order
        // and the page would otherwise answer first.
        CatalogServeFault(t, c.method, c.path, c.fault);
        t.Page();
        EXPECT_EQ(c.result, t.driver->SetStream("640x480", "", "")) << c.name;
        EXPECT_EQ(c.requests, t.Targets().size()) << c.name;
        EXPECT_TRUE(t.clock.Sleeps().empty()) << c.name;
    }

    // A page without LightFrequency, or with it beyond the 8192-byte limit.
    const std::string page = "VideoResolution=0\nCompressionRate=4\nFrameRate=30\n"
                             "BrightnessControl=3\nContrastControl=2\nSaturationControl=1\n";
    // Both replies leave LightFrequency out of what the driver sees, once by omission and once by
    // length. The form needs every setting, so the call fails instead of posting a partial one.
    for (bool cut : {false, true}) {
        DlinkCamera t;
        t.camera.Route("GET", "/image.cgi",
                       cut ? CatalogLongReply(page + "LightFrequency=60\n") : FakeReply::Ok(page));
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("640x480", "", "")) << cut;
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetLiveStream("640x480", "", "")) << cut;
        // Two calls made two reads and no post; the second call reads the page afresh and fails in
        // the same way.
        EXPECT_EQ(2u, t.Targets().size()) << cut;
    }
}

TEST(DlinkDriver, UnsafeOrUnknownWordsSendNothing)
{
    // Besides a size outside the table, these are a quality outside the accepted range, an
    // ampersand that would begin another form field, and a size that differs from a valid one by
    // its trailing blank.
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {
        {"1280x960", "", ""},   // not in the table: would post it empty
        {"", "", "0"},
        {"", "15&ConfigVideo=Reset", ""},
        {"320x240 ", "", ""},
    };
    for (const Case& c : cases) {
        DlinkCamera t;
        t.Page();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream(c.resolution, c.frameRate, c.quality))
            << c.resolution << c.frameRate << c.quality;
        // Not even the page was read, so the words are checked ahead of any traffic.
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(DlinkDriver, PanAndTiltSteps)
{
    struct Case {
        PTZ_TYPE type;
        int result;
        const char* body;   // null: nothing sent
    } cases[] = {
        {PTZ_PAN_LEFT, 0, "PanTiltSingleMove=3"},  {PTZ_PAN_RIGHT, 0, "PanTiltSingleMove=5"},
        {PTZ_TILT_UP, 0, "PanTiltSingleMove=1"},   {PTZ_TILT_DOWN, 0, "PanTiltSingleMove=7"},
        {PTZ_HOME, 0, "PanTiltSingleMove=4"},      {PTZ_ZOOM_IN, RET_CAMAPI_BAD_ARGUMENT, nullptr},
        {PTZ_ZOOM_OUT, RET_CAMAPI_BAD_ARGUMENT, nullptr},
        {static_cast<PTZ_TYPE>(9), RET_CAMAPI_NOT_POSSIBLE, nullptr},
    };
    // A step is a single post with no page read before it and no pause after it. Zoom is a bad
    // argument even though the model has zoom=yes, whereas a value outside the table's named moves
    // is not possible.
    for (const Case& c : cases) {
        DlinkCamera t;
        t.Page();
        EXPECT_EQ(c.result, t.driver->LensPTZ(c.type)) << c.type;
        std::vector<FakeCameraRequest> requests = t.camera.Requests();
        // Fatal for the same reason as above: requests[0] is read when a body is expected.
        ASSERT_EQ(c.body ? 1u : 0u, requests.size()) << c.type;
        if (c.body) {
            EXPECT_EQ("/pantiltcontrol.cgi", requests[0].target);
            EXPECT_EQ(c.body, requests[0].body);
        }
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }

    // A model that cannot tilt refuses the tilt first.
    DlinkCamera pan("mjpeg=http\npan=yes\n");
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, pan.driver->LensPTZ(PTZ_TILT_DOWN));
    EXPECT_TRUE(pan.Targets().empty());
}

TEST(DlinkDriver, PathsOnlyForMjpegOverHttp)
{
    DlinkCamera t;
    std::string path = "untouched";
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    // Whatever this call returns, the live path must still be refused afterwards and both outputs
    // keep their earlier values.
    t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_HTTP);
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("untouched", path);
    EXPECT_EQ(-1, port);
    SHOT_METHOD method = SHOT_METHOD_NONE;
    // The still picture depends on no selected stream type, so it works while the two stream paths
    // are refused.
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/image.jpg", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    EXPECT_EQ(t.camera.port(), port);

    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/mjpeg.cgi", path);
    // Recording and live view share one path and the camera's HTTP port.
    ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/mjpeg.cgi", path);
    EXPECT_EQ(t.camera.port(), port);
}
