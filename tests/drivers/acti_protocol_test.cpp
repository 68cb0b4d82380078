// The ACTi parameter requests and path getters of both ACTi drivers.
#include "actifixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks the parameter requests that both ACTi drivers share through ActiProtocol, and the path
// getters built on top of them. Reads send bare keys and writes send K=v pairs, both in key order
// whatever order the caller used. Results go into variables the caller passes in, so the tests
// fill these with marker values first to show what a failure leaves alone. The stream getters need
// a successful SetVdoStmType before them and ask the camera for its RTSP port on each call, while
// the snapshot getter builds its path without a request.
TEST_F(ActiTest, ReadsNameTheKeysAndWritesThePairsInKeyOrder)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        camera.SetParam("encoder.VIDEO_RESOLUTION", "N640x480");
        camera.SetParam("encoder.VIDEO_FPS_NUM", "30");
        camera.SetParam("system.V2_PORT_RTSP", "7070");
        auto driver = Make(c);
        ActiProtocol& acti = Acti(*driver);
        Clear();
        CamParamMap params;
        // The values are placeholders: a read uses the keys alone and overwrites each value the
        // camera answers.
        params["VIDEO_RESOLUTION"] = "";
        params["VIDEO_FPS_NUM"] = "";
        EXPECT_EQ(0, acti.GetParams("encoder", params)) << ActiClassName(c);
        EXPECT_EQ("N640x480", params["VIDEO_RESOLUTION"]);
        EXPECT_EQ("30", params["VIDEO_FPS_NUM"]);
        std::string value;
        EXPECT_EQ(0, acti.GetParam("system", "V2_PORT_RTSP", value));
        EXPECT_EQ("7070", value);
        // Given with V2_STREAMING_METHOD first but expected on the wire with RTSP_AUTHEN first, so
        // the order can't come from the caller.
        EXPECT_EQ(0, acti.SetParams("system", {{"V2_STREAMING_METHOD", "3"}, {"RTSP_AUTHEN", "1"}}));
        EXPECT_EQ(0, acti.SetParam("system", "V2_AUDIO_ENABLED", "1"));
        CamParamMap empty;
        EXPECT_EQ(0, acti.SetParams("encoder", empty));   // the bare path still goes out
        std::vector<std::string> expected = {
            "/cgi-bin/cmd/encoder?VIDEO_FPS_NUM&VIDEO_RESOLUTION",
            "/cgi-bin/cmd/system?V2_PORT_RTSP",
            "/cgi-bin/cmd/system?RTSP_AUTHEN=1&V2_STREAMING_METHOD=3",
            "/cgi-bin/cmd/system?V2_AUDIO_ENABLED=1", "/cgi-bin/cmd/encoder"};
        EXPECT_EQ(expected, Targets(c)) << ActiClassName(c);
        EXPECT_EQ("3", camera.Param("system.V2_STREAMING_METHOD"));

        // The second key missing: 8, the first already the camera's.
        params = {{"VIDEO_FPS_NUM", "old"}, {"VIDEO_QUALITY", "old"}};
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, acti.GetParams("encoder", params));
        // A failed read can be partly applied: keys found before the missing one have their new
        // values, and the missing one keeps the old. A caller must not use the map as a whole
        // after an 8.
        EXPECT_EQ("30", params["VIDEO_FPS_NUM"]);
        EXPECT_EQ("old", params["VIDEO_QUALITY"]);
        // Unsafe words never reach the camera.
        Clear();
        EXPECT_EQ(3, acti.SetParam("encoder", "VIDEO_RESOLUTION", "640x480&MOTION_ENABLED=0"));
        // A "=" in a key would turn the read "?A=1" into a write of A.
        EXPECT_EQ(3, acti.GetParam("encoder", "A=1", value));
        // The first argument becomes the last part of the path, so a "?" in it would open the
        // query early and put a pair of its own in front of the key. For the same reason
        // "../admin" and an empty name are refused below.
        EXPECT_EQ(3, acti.GetParam("encoder?MOTION_ENABLED=0&x", "A", value));
        EXPECT_EQ(3, acti.SetParam("../admin", "A", "1"));
        EXPECT_EQ(3, acti.SetParams("", {{"A", "1"}}));
        EXPECT_TRUE(camera.Requests().empty());
    }
}

// Runs each failure through both drivers, since they share the read but are built separately. The
// result tells a refused login, another failed answer and a missing connection apart.
TEST_F(ActiTest, FailuresKeepTheirCodesAndTheValue)
{
    FakeCamera recorded;
    // Asserted, because without the recorded answers the table below would test nothing of value.
    ASSERT_TRUE(recorded.LoadDialogue(FakeCamera::DataPath("acti/failures.dialogue")));
    struct Case {
        const char* key;
        int port;
        int result;
    } cases[] = {
        {"REFUSED", recorded.port(), RET_CAMAPI_AUTH},
        {"MISSING", recorded.port(), RET_CAMAPI_HTTP_ERROR},
        {"BROKEN", recorded.port(), RET_CAMAPI_HTTP_ERROR},
        {"EMPTY", recorded.port(), RET_CAMAPI_HTTP_ERROR},
        {"V2_PORT_RTSP", FakeCamera::ClosedPort(), RET_CAMAPI_CONNECTION},
        {"OTHER", recorded.port(), RET_CAMAPI_HTTP_ERROR},
    };
    for (ActiClass c : kActiClasses) {
        for (const Case& k : cases) {
            auto driver = MakeActi(c, k.port, ActiCap());
            std::string value = "kept";
            EXPECT_EQ(k.result, Acti(*driver).GetParam("system", k.key, value)) << k.key;
            // On a failure the caller's string isn't emptied, so a default put there beforehand
            // survives.
            EXPECT_EQ("kept", value);
        }
    }
}

// Each row selects a pair and then asks for both paths. The base driver serves MJPEG and MPEG4
// over RTSP and TCM adds H.264. The capability lists H.264 over RTSP for both, so the 7 of the
// base driver comes from its class and not from the description.
TEST_F(ActiTest, PathsComeFromTheRtspPortForServedPairsOnly)
{
    struct Row {
        ActiClass cls;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        int result;
    } rows[] = {
        {ACTI_BASE, VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, 0},
        {ACTI_BASE, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 0},
        {ACTI_BASE, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 7},
        {ACTI_BASE, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, 7},
        {ACTI_TCM, VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, 0},
        {ACTI_TCM, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, 0},
        {ACTI_TCM, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, 0},
        {ACTI_TCM, VIDEO_TYPE_H264, STREAMING_TYPE_HTTP, 7},
    };
    for (const Row& row : rows) {
        FakeCamera& camera = Camera(row.cls);
        // Seeded again for each row because the rows share the two cameras, and a selection in one
        // row may have changed the encoder.
        camera.SetParam("system.V2_PORT_RTSP", "554");
        camera.SetParam("system.V2_STREAMING_METHOD", "3");
        camera.SetParam("system.RTSP_AUTHEN", "1");
        camera.SetParam("encoder.VIDEO_ENCODER", "MJPEG");
        camera.SetParam("encoder.VIDEO_STREAM", "SINGLE");
        auto driver = Make(row.cls);
        std::string path = "untouched";
        int port = -1;
        // Nothing selected: 7 without a request.
        Clear();
        EXPECT_EQ(7, driver->GetPathPort(path, port));
        EXPECT_EQ(7, driver->GetLivePathPort(path, port));
        EXPECT_TRUE(camera.Requests().empty());
        // The selection sends requests of its own, hence the Clear() after it and before the
        // getters are counted.
        EXPECT_EQ(row.result, driver->SetVdoStmType(row.video, row.streaming));
        Clear();
        EXPECT_EQ(row.result, driver->GetPathPort(path, port)) << ActiClassName(row.cls);
        EXPECT_EQ(row.result, driver->GetLivePathPort(path, port));
        // On success the path is set to an empty string, which is why "untouched" is used to tell
        // it from a path that wasn't written.
        EXPECT_EQ(row.result == 0 ? "" : "untouched", path);
        EXPECT_EQ(row.result == 0 ? 554 : -1, port);
        // Two getters, two requests: the port is read anew each time and not remembered from the
        // first call.
        EXPECT_EQ(row.result == 0 ? 2u : 0u, camera.Requests().size());
    }
    // An empty port value is no port: 8, path and port untouched.
    tcm.SetParam("system.V2_PORT_RTSP", "");
    {
        auto driver = Make(ACTI_TCM);
        ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
        std::string path = "x";
        int port = -1;
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetLivePathPort(path, port));
        EXPECT_EQ("x", path);
        EXPECT_EQ(-1, port);
    }
    // The port line missing: 8, path and port untouched.
    tcm.EraseParam("system.V2_PORT_RTSP");
    auto driver = Make(ACTI_TCM);
    ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    std::string path = "untouched";
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetPathPort(path, port));
    EXPECT_EQ("untouched", path);
    EXPECT_EQ(-1, port);
}

// The port is the one the driver was built with, not the RTSP port, because snapshots are fetched
// by HTTP GET.
TEST_F(ActiTest, SnapshotPaths)
{
    for (ActiClass c : kActiClasses) {
        auto driver = Make(c);
        std::string path;
        int port = 0;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(0, driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/cgi-bin/cmd/encoder?SNAPSHOT", path);
        EXPECT_EQ(Camera(c).port(), port);
        EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
        driver->SetShotReso("320x240");
        EXPECT_EQ(0, driver->GetShotPathPort(path, port, method));
        // The base driver appends the chosen size to SNAPSHOT; TCM leaves its path unchanged.
        EXPECT_EQ(c == ACTI_BASE ? "/cgi-bin/cmd/encoder?SNAPSHOT=320x240"
                                 : "/cgi-bin/cmd/encoder?SNAPSHOT",
                  path);
        driver->SetShotReso("320x240&MOTION_ENABLED=0");
        path = "untouched";
        // The same bad word gives 3 on the base driver, which would put it in the path, and 0 on
        // TCM, which doesn't use it. After the 3 the path is left as it was.
        EXPECT_EQ(c == ACTI_BASE ? 3 : 0, driver->GetShotPathPort(path, port, method));
        EXPECT_EQ(c == ACTI_BASE ? "untouched" : "/cgi-bin/cmd/encoder?SNAPSHOT", path);
        std::string det = "x";
        // Neither driver has a detection path; the answer is 2 and costs no request.
        EXPECT_EQ(2, driver->GetDetPathPort(det, port));
        EXPECT_TRUE(Camera(c).Requests().empty());
    }
}
