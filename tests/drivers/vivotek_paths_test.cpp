/*
 * Checks the path and port a driver hands out for recording, live view, detection and snapshots. A
 * stored codec and transport pair selects the address, and the access name and RTSP port are then
 * read from the fake camera; snapshot paths, and the paths of the vivotek2 class, are built
 * without a request. The pair has to be stored before a getter is called. Outputs are preset to
 * "untouched" and -1 to show what a failing getter leaves alone.
 */
#include "driver/camapifactory.h"
#include "drivers/vivotekcamera.h"
#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum GETTER { REC, LIVE, DET, SHOT };

struct PathCase {
    const char* key;
    GETTER getter;
    VIDEO_TYPE video;
    STREAMING_TYPE streaming;
    int result;
    const char* path;    // "untouched" when nothing is written
    int port;            // -1: untouched, 0: the HTTP port
    size_t requests;
};

// Runs one row on a fresh camera: stores the pair, calls one getter, then compares result, path,
// port and the number of requests.
void RunPath(const PathCase& c, const std::string& name)
{
    VivotekCamera t(c.key);
    t.Serve();
    // The two key families carry different RTSP ports, 8554 and 554, so the port in the result
    // shows which family the driver has read. The three HTTP names differ for the same reason.
    t.Set({{"network.accessname", "live.sdp"}, {"network.rtspport", "8554"},
           {"network_http_s0_accessname", "video.mjpg"}, {"network_http_s1_accessname", "video2.mjpg"},
           {"network_http_s2_accessname", "video3.mjpg"}, {"network_rtsp_s0_accessname", "live.sdp"},
           {"network_rtsp_s1_accessname", "live2.sdp"}, {"network_rtsp_port", "554"}});
    // The qualified call bypasses the driver's own override. The pair is stored without being
    // judged or sent to the camera, so unsupported pairs reach the getter and the request count
    // covers the getter alone.
    t.driver->CameraAPI::SetVdoStmType(c.video, c.streaming);
    t.driver->SetDetVdoStmType(c.video, c.streaming);
    std::string path = "untouched";
    int port = -1;
    SHOT_METHOD method = SHOT_METHOD_NONE;
    int result = 0;
    switch (c.getter) {
    case REC: result = t.driver->GetPathPort(path, port); break;
    case LIVE: result = t.driver->GetLivePathPort(path, port); break;
    case DET: result = t.driver->GetDetPathPort(path, port); break;
    case SHOT: result = t.driver->GetShotPathPort(path, port, method); break;
    }
    EXPECT_EQ(c.result, result) << name;
    EXPECT_EQ(c.path, path) << name;
    // A 0 in the table stands for the fake camera's own port, which is known only at run time.
    EXPECT_EQ(c.port == 0 ? t.camera.port() : c.port, port) << name;
    EXPECT_EQ(c.requests, t.Targets().size()) << name;
}

} // namespace

TEST(VivotekPaths, EachClassAndPair)
{
    const VIDEO_TYPE M = VIDEO_TYPE_MJPEG, P = VIDEO_TYPE_MPEG4, H = VIDEO_TYPE_H264,
                     N = VIDEO_TYPE_NONE;
    const STREAMING_TYPE R = STREAMING_TYPE_RTSP, W = STREAMING_TYPE_HTTP, X = STREAMING_TYPE_NONE;
    // RTSP rows cost two requests, one for the access name and one for the port; HTTP rows need
    // only the name, as the camera's own port is used. On 7v1 the three stream getters share one
    // address. On 7v2 detection shares the live stream, while 2mp answers detection from stream 2
    // whatever pair is stored. Unsupported pairs are refused before a read.
    const PathCase cases[] = {
        {"vivotek7v1", REC, P, R, 0, "/live.sdp", 8554, 2},
        {"vivotek7v1", LIVE, P, R, 0, "/live.sdp", 8554, 2},
        {"vivotek7v1", DET, P, R, 0, "/live.sdp", 8554, 2},
        {"vivotek7v1", REC, M, W, 7, "untouched", -1, 0},
        {"vivotek7v1", DET, H, R, 7, "untouched", -1, 0},
        {"vivotek7v1", SHOT, M, W, 0, "/cgi-bin/video.jpg", 0, 0},
        {"vivotek7v2", REC, M, W, 0, "/video.mjpg", 0, 1},
        {"vivotek7v2", LIVE, M, W, 0, "/video2.mjpg", 0, 1},
        {"vivotek7v2", DET, M, W, 0, "/video2.mjpg", 0, 1},
        {"vivotek7v2", REC, P, R, 0, "/live.sdp", 554, 2},
        {"vivotek7v2", LIVE, P, R, 0, "/live2.sdp", 554, 2},
        {"vivotek7v2", REC, H, R, 7, "untouched", -1, 0},
        {"vivotek7v2", REC, M, R, 7, "untouched", -1, 0},
        {"vivotek7v2", DET, P, W, 7, "untouched", -1, 0},
        {"vivotek2mp", REC, H, R, 0, "/live.sdp", 554, 2},
        {"vivotek2mp", LIVE, H, R, 0, "/live2.sdp", 554, 2},
        {"vivotek2mp", REC, M, R, 7, "untouched", -1, 0},
        {"vivotek2mp", LIVE, H, W, 7, "untouched", -1, 0},
        {"vivotek2mp", DET, N, X, 0, "/video3.mjpg", 0, 1},
        {"vivotek2mp", DET, P, R, 0, "/video3.mjpg", 0, 1},
    };
    for (const PathCase& c : cases)
        RunPath(c, std::string(c.key) + " getter " + std::to_string(c.getter) + " pair " +
                       std::to_string(c.video) + "/" + std::to_string(c.streaming));
}

TEST(VivotekPaths, AccessNamesFromTheCameraAreChecked)
{
    // Leading slashes are reduced to one, and an empty name still gives "/". A blank or control
    // byte is refused, because the name becomes part of a request line.
    struct Case {
        const char* name;
        const char* access;
        int result;
        const char* path;
    } cases[] = {
        {"leading slash kept once", "/video.mjpg", 0, "/video.mjpg"},
        {"two slashes", "//video.mjpg", 0, "/video.mjpg"},
        {"empty", "", 0, "/"},
        {"blank", "video 1.mjpg", RET_CAMAPI_BAD_ARGUMENT, "untouched"},
        {"control byte", "video\x01.mjpg", RET_CAMAPI_BAD_ARGUMENT, "untouched"},
    };
    for (const Case& c : cases) {
        VivotekCamera t("vivotek7v2");
        t.Serve();
        t.camera.SetParam("network_http_s0_accessname", c.access);
        t.driver->CameraAPI::SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        std::string path = "untouched";
        int port = -1;
        EXPECT_EQ(c.result, t.driver->GetPathPort(path, port)) << c.name;
        EXPECT_EQ(c.path, path) << c.name;
        EXPECT_EQ(c.result == 0 ? t.camera.port() : -1, port) << c.name;
    }
    // The port missing: 8, the path already set, the port not.
    VivotekCamera t("vivotek2mp");
    t.Serve();
    // Only the name is stored, so the first read succeeds and the second fails. A caller must
    // therefore not use the path without checking the result.
    t.camera.SetParam("network_rtsp_s0_accessname", "live.sdp");
    t.driver->CameraAPI::SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    std::string path;
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/live.sdp", path);
    EXPECT_EQ(-1, port);
    // A port without digits is no port.
    t.camera.SetParam("network_rtsp_port", "none");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPathPort(path, port));
    EXPECT_EQ(-1, port);
}

TEST(VivotekPaths, Snapshots)
{
    // On 7v2 the model PZ7121 gets no resolution parameter, and the comparison is exact: "pz7121"
    // does get one, as does PZ7121 on 2mp. The vivotek2 class turns the word "double" into size=3
    // and adds quality=3 itself.
    struct Case {
        const char* key;
        const char* model;
        const char* resolution;
        int result;
        const char* path;
    } cases[] = {
        {"vivotek7v2", "PZ7121", "640x480", 0, "/cgi-bin/viewer/video.jpg"},
        {"vivotek7v2", "pz7121", "640x480", 0, "/cgi-bin/viewer/video.jpg?resolution=640x480"},
        {"vivotek7v2", "FD8134", "", 0, "/cgi-bin/viewer/video.jpg"},
        {"vivotek2mp", "PZ7121", "1280x1024", 0, "/cgi-bin/viewer/video.jpg?resolution=1280x1024"},
        {"vivotek2mp", "FD8134", "640x480&x", 3, "untouched"},
        {"vivotek7v1", "FD8134", "640x480", 0, "/cgi-bin/video.jpg"},
        {"vivotek2", "FD8134", "double", 0, "/cgi-bin/video1.jpg?quality=3&size=3"},
        {"vivotek2", "FD8134", "", 0, "/cgi-bin/video1.jpg?quality=3"},
    };
    for (const Case& c : cases) {
        VivotekCamera t(c.key);
        // The catalogue names the model after the section.
        WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                  std::string("[Test*") + c.model + "]\napi=" + c.key + "\nmjpeg=http\n");
        // The fixture's driver is replaced because the model name has to reach the factory. The
        // release function goes along as the deleter, so the new driver is given back the way the
        // factory expects.
        t.driver = CatalogDriverPtr(newCameraAPI("127.0.0.1", t.camera.port(), "admin", "pw", "Test",
                                                 c.model, "1"),
                                    releaseCameraAPI);
        ASSERT_NE(nullptr, t.driver.get());
        t.driver->SetShotReso(c.resolution);
        std::string path = "untouched";
        int port = -1;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(c.result, t.driver->GetShotPathPort(path, port, method)) << c.key << c.model;
        EXPECT_EQ(c.path, path) << c.key << c.model;
        if (c.result == 0) {
            EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
            EXPECT_EQ(t.camera.port(), port);
        }
        // Snapshot paths come from the driver's own settings; the camera is not asked.
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(VivotekPaths, Vivotek2CarriesSizeAndQuality)
{
    VivotekCamera t("vivotek2");
    std::string path = "untouched";
    int port = -1;
    // Without a stored pair there is no address to give, and the outputs stay as they were.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetDetPathPort(path, port));
    EXPECT_EQ("untouched", path);
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    // "half" becomes size=1, and the quality word is passed on as it is.
    t.driver->SetLiveStream("half", "", "4");
    ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/cgi-bin/video.jpg?size=1&quality=4", path);
    EXPECT_EQ(t.camera.port(), port);
    // A resolution that is not one of the size words leaves the size empty, but the path is still
    // built.
    t.driver->SetStream("640x480", "", "3");
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/cgi-bin/video.jpg?size=&quality=3", path);
    t.driver->SetDetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    ASSERT_EQ(0, t.driver->GetDetPathPort(path, port));
    // Detection uses size 2 and quality 3. The size comes from neither stream: live has 1 and
    // recording has none.
    EXPECT_EQ("/cgi-bin/video.jpg?size=2&quality=3", path);
    // A quality word that would add a parameter is refused.
    t.driver->SetStream("", "", "3&x=1");
    path = "untouched";
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->GetPathPort(path, port));
    EXPECT_EQ("untouched", path);
    EXPECT_TRUE(t.Targets().empty());
    EXPECT_EQ(RET_CAMAPI_NOT_SUPPORT, t.driver->LensPreset(0, "kyvo0"));
}
