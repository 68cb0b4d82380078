#include "driver/camconn.h"

#include "camera/camera.h"
#include "foundation/camapienums.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

namespace {

Camera StreamCamera(STREAMING_TYPE type, const std::string& user, const std::string& password)
{
    Camera camera;
    camera.SetHost("10.0.0.5");
    camera.SetPort(8080);
    camera.SetMediaPort(554);
    camera.SetLiveMediaPort(8554);
    camera.SetPath("/live.sdp");
    camera.SetLivePath("/live2.sdp");
    camera.SetStmType(type);
    camera.SetUsername(user);
    camera.SetPassword(password);
    return camera;
}

} // namespace

TEST(CamConn, FullStreamUrls)
{
    struct Case {
        const char* name;
        STREAMING_TYPE type;
        const char* user;
        const char* password;
        const char* rec;
        const char* live;
    } cases[] = {
        {"rtsp never carries credentials", STREAMING_TYPE_RTSP, "admin", "pw",
         "rtsp://10.0.0.5:554/live.sdp", "rtsp://10.0.0.5:8554/live2.sdp"},
        {"http without user has no port", STREAMING_TYPE_HTTP, "", "pw", "http://10.0.0.5/live.sdp",
         "http://10.0.0.5/live2.sdp"},
        {"http with user", STREAMING_TYPE_HTTP, "admin", "pw", "http://admin:pw@10.0.0.5/live.sdp",
         "http://admin:pw@10.0.0.5/live2.sdp"},
        {"empty password", STREAMING_TYPE_HTTP, "admin", "", "http://admin:@10.0.0.5/live.sdp",
         "http://admin:@10.0.0.5/live2.sdp"},
        // Regression: a password with "@" or "/" must not move the host.
        {"reserved characters are encoded", STREAMING_TYPE_HTTP, "a:b", "p@evil.example/x y",
         "http://a%3Ab:p%40evil.example%2Fx%20y@10.0.0.5/live.sdp",
         "http://a%3Ab:p%40evil.example%2Fx%20y@10.0.0.5/live2.sdp"},
        {"not set", STREAMING_TYPE_NONE, "admin", "pw", "", ""},
        {"unknown type", static_cast<STREAMING_TYPE>(3), "admin", "pw", "", ""},
    };
    for (const Case& c : cases) {
        Camera camera = StreamCamera(c.type, c.user, c.password);
        EXPECT_EQ(c.rec, CamConn_GenRecFullPath(camera)) << c.name;
        EXPECT_EQ(c.live, CamConn_GenLiveFullPath(camera)) << c.name;
    }
}

// A path always starts the path part: run into the host it could move the
// stream, with the user's credentials, to another host or port.
TEST(CamConn, APathNeverRunsIntoTheHost)
{
    struct Case {
        const char* path;
        STREAMING_TYPE type;
        const char* user;
        const char* url;
    } cases[] = {
        {"@127.0.0.2:8081/steal", STREAMING_TYPE_HTTP, "admin",
         "http://admin:@10.0.0.5/@127.0.0.2:8081/steal"},
        {"@127.0.0.2:8081/steal", STREAMING_TYPE_HTTP, "", "http://10.0.0.5/@127.0.0.2:8081/steal"},
        {":8081/x", STREAMING_TYPE_HTTP, "", "http://10.0.0.5/:8081/x"},
        {"live.sdp", STREAMING_TYPE_RTSP, "", "rtsp://10.0.0.5:554/live.sdp"},
        {"0/live.sdp", STREAMING_TYPE_RTSP, "", "rtsp://10.0.0.5:554/0/live.sdp"},
        {"?action=stream", STREAMING_TYPE_HTTP, "", "http://10.0.0.5/?action=stream"},
        {"/already", STREAMING_TYPE_HTTP, "", "http://10.0.0.5/already"},
        {"", STREAMING_TYPE_HTTP, "", "http://10.0.0.5"},
    };
    for (const Case& c : cases) {
        Camera camera = StreamCamera(c.type, c.user, "");
        camera.SetPath(c.path);
        camera.SetLivePath(c.path);
        camera.SetLiveMediaPort(554);
        EXPECT_EQ(c.url, CamConn_GenRecFullPath(camera)) << c.path;
        EXPECT_EQ(c.url, CamConn_GenLiveFullPath(camera)) << c.path;
    }
}

TEST(CamConn, KeepAliveFollowsTheModel)
{
    TempRoot root;
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                          "[V*NoKeep]\napi=acti\nno_rtsp_keepalive=yes\n\n[V*Keep]\napi=acti\n"));
    Camera camera;
    camera.SetVendor("V");
    camera.SetModel("NoKeep");
    EXPECT_FALSE(CamConn_WithKeepAlivedOPt(camera));
    camera.SetModel("Keep");
    EXPECT_TRUE(CamConn_WithKeepAlivedOPt(camera));
    camera.SetModel("Unknown");
    EXPECT_TRUE(CamConn_WithKeepAlivedOPt(camera));
}

TEST(CamConn, ResultConversions)
{
    const int verify[] = {1, 0, 0, 0, 2, 2, 3, 4, 4, 5, 2, 4, 2, 2, 2, 2};
    for (int result = 0; result < 16; ++result)
        EXPECT_EQ(verify[result], RetCamVerToConnStatus(result)) << result;
    EXPECT_EQ(0, RetCamVerToConnStatus(16));
    EXPECT_EQ(0, RetCamVerToConnStatus(-1));

    const int api[] = {1, 0, 0, 0, 2, 3, 4, 0, 0, 0};
    for (int result = 0; result < 10; ++result)
        EXPECT_EQ(api[result], RetCamApiToConnStatus(result)) << result;
    EXPECT_EQ(0, RetCamApiToConnStatus(-1));

    const int cv[] = {0, 1, 1, 1, 4, 6, 1, 1, 1};
    for (int result = 0; result < 9; ++result)
        EXPECT_EQ(cv[result], RetCamApiToRetCV(result)) << result;
    EXPECT_EQ(1, RetCamApiToRetCV(-3));
}

// A player keeps the port's low 16 bits: 70000 would play port 4464.
TEST(CamConn, RtspUrlWithAPortOutsideTheRangeIsEmpty)
{
    for (int port : {70000, 65536, 0, -1}) {
        SCOPED_TRACE(port);
        Camera camera = StreamCamera(STREAMING_TYPE_RTSP, "", "");
        camera.SetMediaPort(port);
        camera.SetLiveMediaPort(port);
        EKPlatformSyslogClear();
        EXPECT_EQ("", CamConn_GenRecFullPath(camera));
        EXPECT_EQ("", CamConn_GenLiveFullPath(camera));
        EXPECT_TRUE(EKPlatformSyslogContains("Refused an RTSP URL with port " + std::to_string(port)));
    }
    Camera highest = StreamCamera(STREAMING_TYPE_RTSP, "", "");
    highest.SetMediaPort(65535);
    EXPECT_EQ("rtsp://10.0.0.5:65535/live.sdp", CamConn_GenRecFullPath(highest));
}
