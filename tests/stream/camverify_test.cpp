#include "stream/camverify.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/fastclock.h"
#include "support/ffmpegrelay.h"
#include "support/jpegmaker.h"
#include "support/loopbackserver.h"
#include "support/mjpegcamera.h"
#include "support/refusingport.h"
#include "support/rtsppeer.h"
#include "support/rtspscript.h"
#include "support/vlcpeer.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Picture(int width, int height)
{
    std::vector<uint8_t> jpeg = MakeJpeg(width, height, 80);
    return std::string(jpeg.begin(), jpeg.end());
}

TEST(CameraVerifyConversions, Tables)
{
    const int mf[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 5}, {6, 6}, {7, 1},
                         {8, 7}, {9, 1}, {11, 1}, {13, 1}, {14, 1}, {15, 1}};
    for (const auto& row : mf)
        EXPECT_EQ(row[1], MFStatusToCVStatus(row[0])) << row[0];
    const int http[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 6}, {5, 11}, {6, 1}};
    for (const auto& row : http)
        EXPECT_EQ(row[1], RTPStatusToCVStatus(row[0])) << row[0];
    struct {
        const char* message;
        int expected;
    } rtsp[] = {{"cannot handle DESCRIBE response: RTSP/1.0 404 Stream Not Found", 10},
                {"RTSP/1.0 401 Unauthorized", 6},
                {"RTSP/1.0 500 Internal Server Error", 1},
                {"RTSP/1.0", 1},
                {"connection refused", 1}};
    for (const auto& row : rtsp) {
        std::string message = row.message;
        EXPECT_EQ(row.expected, ParseRTSPErrorCode(&message[0])) << row.message;
    }
    EXPECT_TRUE(DimensionIsCompatible(640, 480, 640, 480));
    EXPECT_FALSE(DimensionIsCompatible(640, 480, 640, 481));
    EXPECT_FALSE(DimensionIsCompatible(640, 480, 480, 640));
    EXPECT_EQ("rtsp://cam:554/live.sdp", RTSPFullPath("cam", 554, "/live.sdp"));
}

TEST(CameraVerify, RecordsWithoutARoadAreNotSupported)
{
    struct {
        const char* host;
        int port;
        int video;
        int streaming;
    } rows[] = {{"", 80, 1, 2}, {"cam", -1, 1, 2}, {"cam", 80, 0, 2},
                {"cam", 80, 4, 2}, {"cam", 80, 1, 0}, {"cam", 80, 1, 3}};
    for (const auto& row : rows) {
        CameraVerify verify(row.host, row.port, "", "", "/",
                            static_cast<VIDEO_TYPE>(row.video),
                            static_cast<STREAMING_TYPE>(row.streaming));
        int bandwidth = -7;
        int width = 1;
        int height = 1;
        unsigned length = 0;
        EXPECT_EQ(11, verify.Verify());
        EXPECT_EQ(11, verify.Verify(width, height, length));
        EXPECT_EQ(11, verify.Bandwidth(bandwidth));
        EXPECT_EQ(-7, bandwidth);
    }
}

TEST(CameraVerify, PortOutsideTheRangeReachesNothingOnEveryRoad)
{
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    const struct {
        const char* name;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        const char* logged;
    } roads[] = {
        {"mjpeg over http", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "Refused a request to port "},
        {"mjpeg over rtsp", VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, "Refused an RTSP session to port "},
        {"h264 over rtsp", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "Refused an RTSP session to port "},
        {"rtp over http", VIDEO_TYPE_H264, STREAMING_TYPE_HTTP, "Refused a request to port "},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        EKPlatformSyslogClear();
        CameraVerify verify("127.0.0.1", peer.Wrapped(), "admin", "secret", "/cam", road.video,
                            road.streaming);
        EXPECT_EQ(CV_NO_CONNECTION, verify.Verify());
        EXPECT_TRUE(EKPlatformSyslogContains(road.logged + std::to_string(peer.Wrapped())));
    }
    EXPECT_EQ(0, peer.Reached());
}

TEST(CameraVerify, MjpegOverHttp)
{
    LoopbackServer camera;
    MjpegCameraOptions options;
    options.picture = Picture(320, 240);
    camera.SetScript(MjpegCameraScript(options));
    CameraVerify verify("127.0.0.1", camera.port(), "", "", "/mjpg", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    EXPECT_EQ(0, verify.Verify());

    int width = 320;
    int height = 240;
    unsigned length = 0;
    EXPECT_EQ(0, verify.Verify(width, height, length));
    EXPECT_EQ(options.picture.size(), length);

    width = 640;
    height = 480;
    length = 0;
    EXPECT_EQ(9, verify.Verify(width, height, length));
    EXPECT_EQ(320, width);
    EXPECT_EQ(240, height);
    EXPECT_EQ(options.picture.size(), length);

    // An expected size below 1 is refused before anything is connected.
    int before = camera.connections();
    width = 0;
    height = 480;
    EXPECT_EQ(9, verify.Verify(width, height, length));
    EXPECT_EQ(0, width);
    EXPECT_EQ(before, camera.connections());
}

TEST(CameraVerify, MjpegRelayedByFfmpegsOwnHttpServer)
{
    // The relay serves one client, so each check has one of its own.
    TempRoot root;
    {
        FfmpegRelay relay(root.Path(), 3);
        ASSERT_TRUE(relay.Started()) << relay.Log();
        CameraVerify verify("127.0.0.1", relay.Port(), "", "", FfmpegRelay::Path(),
                            VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_EQ(0, verify.Verify()) << relay.Log();
    }
    FfmpegRelay relay(root.Path(), 3);
    ASSERT_TRUE(relay.Started()) << relay.Log();
    CameraVerify verify("127.0.0.1", relay.Port(), "", "", FfmpegRelay::Path(), VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    int width = 320;
    int height = 240;
    unsigned length = 0;
    EXPECT_EQ(0, verify.Verify(width, height, length)) << relay.Log();
    EXPECT_GT(length, 1000u);
}

TEST(CameraVerify, MjpegOverHttpRefusals)
{
    struct Row {
        const char* name;
        MjpegCameraOptions options;
        int expected;
    };
    MjpegCameraOptions text;
    text.picture = "hello";
    text.contentType = "text/plain";
    MjpegCameraOptions notJpeg;
    notJpeg.picture = std::string(200, 'x');
    const Row rows[] = {{"part is not a JPEG", text, 8}};
    for (const Row& row : rows) {
        LoopbackServer camera;
        camera.SetScript(MjpegCameraScript(row.options));
        CameraVerify verify("127.0.0.1", camera.port(), "", "", "/", VIDEO_TYPE_MJPEG,
                            STREAMING_TYPE_HTTP);
        EXPECT_EQ(row.expected, verify.Verify()) << row.name;
    }

    // A first frame that is no JPEG: 1 and the decoder's two lines.
    LoopbackServer camera;
    camera.SetScript(MjpegCameraScript(notJpeg));
    CameraVerify verify("127.0.0.1", camera.port(), "", "", "/", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    EKPlatformSyslogClear();
    int width = 640;
    int height = 480;
    unsigned length = 0;
    EXPECT_EQ(1, verify.Verify(width, height, length));
    EXPECT_EQ(200u, length);
    EXPECT_TRUE(EKPlatformSyslogContains("camverify:"));
    EXPECT_TRUE(EKPlatformSyslogContains("ObtainImageDimension(): [debug]Jpeg-6b internal error!"));
    EXPECT_TRUE(EKPlatformSyslogContains("[debug]Error occurs, aborting."));

    struct Reply {
        const char* name;
        std::string bytes;
        int expected;
    } replies[] = {
        {"unauthorized", "HTTP/1.0 401 Unauthorized\r\n\r\n", 6},
        {"not multipart", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", 7},
        {"server error", "HTTP/1.0 503 Busy\r\n\r\n", 5},
    };
    for (const Reply& reply : replies) {
        LoopbackServer server;
        server.SetScript(LoopbackScript().ReadRequest().Send(reply.bytes).Close());
        CameraVerify check("127.0.0.1", server.port(), "", "", "/", VIDEO_TYPE_MJPEG,
                           STREAMING_TYPE_HTTP);
        EXPECT_EQ(reply.expected, check.Verify()) << reply.name;
    }
    RefusingLoopbackPort closed;
    CameraVerify nobody("127.0.0.1", closed.Port(), "", "", "/", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    EXPECT_EQ(4, nobody.Verify());
}

class CameraVerifyRtsp : public testing::Test {
protected:
    static void SetUpTestSuite() { camera_ = new RtspServerPeer(); }
    static void TearDownTestSuite()
    {
        delete camera_;
        camera_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(camera_->Started()); }
    static RtspServerPeer* camera_;
};
RtspServerPeer* CameraVerifyRtsp::camera_ = nullptr;

TEST_F(CameraVerifyRtsp, MjpegOverRtsp)
{
    CameraVerify verify("127.0.0.1", camera_->Port(), "", "", "/video", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_RTSP);
    EXPECT_EQ(0, verify.Verify());
    int width = 320;
    int height = 240;
    unsigned length = 0;
    EXPECT_EQ(0, verify.Verify(width, height, length));
    EXPECT_GT(length, 100u);
}

TEST_F(CameraVerifyRtsp, H264OverRtspAsksOptionsAndDescribe)
{
    struct {
        const char* path;
        int expected;
    } rows[] = {{"/video", 0}, {"/audio", 0}, {"/no-such-stream", 10}};
    for (const auto& row : rows) {
        CameraVerify verify("127.0.0.1", camera_->Port(), "", "", row.path, VIDEO_TYPE_H264,
                            STREAMING_TYPE_RTSP);
        EXPECT_EQ(row.expected, verify.Verify()) << row.path;
    }
    RefusingLoopbackPort closed;
    CameraVerify nobody("127.0.0.1", closed.Port(), "", "", "/", VIDEO_TYPE_MPEG4,
                        STREAMING_TYPE_RTSP);
    EXPECT_EQ(4, nobody.Verify());
}

TEST(CameraVerifyRtspAuth, CredentialsOfTheRtspCheck)
{
    RtspServerPeer camera({"--auth", "digest", "--user", "admin", "--password", "pw"});
    ASSERT_TRUE(camera.Started());
    struct {
        const char* user;
        const char* password;
        int expected;
    } rows[] = {{"admin", "pw", 0}, {"admin", "bad", 6}, {"admin", "", 6}, {"", "", 6}};
    for (const auto& row : rows) {
        CameraVerify verify("127.0.0.1", camera.Port(), row.user, row.password, "/video",
                            VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
        EXPECT_EQ(row.expected, verify.Verify()) << row.user << "/" << row.password;
    }
}

TEST(CameraVerifyVlc, MissingPathIsNotFoundAndTheStreamIsConnected)
{
    VlcRtspPeer vlc;
    ASSERT_TRUE(vlc.Started()) << vlc.Why();
    CameraVerify missing("127.0.0.1", vlc.Port(), "", "", "/no-such-stream", VIDEO_TYPE_H264,
                         STREAMING_TYPE_RTSP);
    EXPECT_EQ(10, missing.Verify());
    CameraVerify verify("127.0.0.1", vlc.Port(), "", "", "/cam", VIDEO_TYPE_H264,
                        STREAMING_TYPE_RTSP);
    EXPECT_EQ(0, verify.Verify());
}

TEST(CameraVerifyRtspScripted, MissingPathAnsweredWithoutCSeq)
{
    ScriptedServer camera([](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection,
                        {{"OPTIONS", RtspReply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n")},
                         {"DESCRIBE", "RTSP/1.0 404 Not found\r\nContent-Length: 5\r\n\r\nnope."}});
    });
    CameraVerify verify("127.0.0.1", camera.Port(), "", "", "/gone", VIDEO_TYPE_H264,
                        STREAMING_TYPE_RTSP);
    EXPECT_EQ(10, verify.Verify());
}

// Wall and monotonic time both run ahead at every reading, so the ten
// seconds of a capture pass in a few hundred polls.
class RacingClock : public FastClock {
public:
    explicit RacingClock(long long step) : FastClock(step), step_(step) {}
    int Now(timeval* tv) override
    {
        if (EKClock::Now(tv) != 0)
            return -1;
        long long ahead = wallAhead_.fetch_add(step_) + step_;
        long long micros = tv->tv_usec + ahead;
        tv->tv_sec += static_cast<time_t>(micros / 1000000);
        tv->tv_usec = static_cast<suseconds_t>(micros % 1000000);
        return 0;
    }

private:
    long long step_;
    std::atomic<long long> wallAhead_{0};
};

TEST(CameraVerifyRtspScripted, CameraThatPlaysButSendsNoPictureHasNoVideo)
{
    const std::map<std::string, std::string> replies = {
        {"OPTIONS", RtspReply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")},
        {"DESCRIBE", RtspReply("200 OK", "Content-Type: application/sdp\r\n", JpegSdp())},
        {"SETUP", RtspReply("200 OK", "Session: 42\r\nTransport: RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001\r\n")},
        {"PLAY", RtspReply("200 OK", "Session: 42\r\n")},
        {"TEARDOWN", RtspReply("200 OK", "Session: 42\r\n")},
    };
    ScriptedServer camera([&](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection, replies);
    });
    RacingClock clock(1000000);
    CameraVerify verify("127.0.0.1", camera.Port(), "", "", "/cam", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_RTSP);
    EXPECT_EQ(14, verify.Verify());
    int width = 320;
    int height = 240;
    unsigned length = 77;
    EXPECT_EQ(14, verify.Verify(width, height, length));
    int bandwidth = -1;
    EXPECT_EQ(14, verify.Bandwidth(bandwidth));
    EXPECT_EQ(0, bandwidth);
}

TEST(CameraVerifyRtspScripted, DescriptionWithThousandsOfTracksSetsUpFew)
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=many\r\nt=0 0\r\n";
    for (int i = 0; i < 3000; ++i)
        sdp += std::string(i % 3 == 2 ? "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
                                      : "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\n") +
               "a=control:track" + std::to_string(i) + "\r\n";
    const std::map<std::string, std::string> replies = {
        {"OPTIONS", RtspReply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")},
        {"DESCRIBE", RtspReply("200 OK", "Content-Type: application/sdp\r\n", sdp)},
        {"SETUP", RtspReply("200 OK", "Session: 42\r\nTransport: RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001\r\n")},
        {"PLAY", RtspReply("200 OK", "Session: 42\r\n")},
        {"TEARDOWN", RtspReply("200 OK", "Session: 42\r\n")},
    };
    ScriptedServer camera([&](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection, replies);
    });
    RacingClock clock(100000);
    const std::string url = "SETUP rtsp://127.0.0.1:" + std::to_string(camera.Port()) + "/cam/";
    const struct {
        VIDEO_TYPE video;
        std::vector<std::string> setups;
    } roads[] = {
        // The MJPEG fetcher reads the first video track alone.
        {VIDEO_TYPE_MJPEG, {url + "track0"}},
        // The stream check captures the first video track and the first other one.
        {VIDEO_TYPE_H264, {url + "track0", url + "track2"}},
    };
    size_t seen = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.video);
        CameraVerify verify("127.0.0.1", camera.Port(), "", "", "/cam", road.video,
                            STREAMING_TYPE_RTSP);
        int bandwidth = -1;
        EXPECT_NE(0, verify.Bandwidth(bandwidth));
        std::vector<std::string> requests = camera.Requests();
        std::vector<std::string> setups;
        for (; seen < requests.size(); ++seen) {
            if (RequestMethod(requests[seen]) == "SETUP")
                setups.push_back(requests[seen].substr(0, requests[seen].find(' ', 6)));
        }
        EXPECT_EQ(road.setups, setups);
    }
}

TEST(CameraVerifyRtspScripted, OptionsWithoutDescribe)
{
    ScriptedServer camera([](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection, {{"OPTIONS", RtspReply("200 OK", "Public: OPTIONS, PLAY\r\n")}});
    });
    CameraVerify verify("127.0.0.1", camera.Port(), "", "", "/", VIDEO_TYPE_H264,
                        STREAMING_TYPE_RTSP);
    EXPECT_EQ(1, verify.Verify());
}

TEST(CameraVerify, RtpOverHttp)
{
    struct Row {
        const char* name;
        std::string reply;
        int expected;
    } rows[] = {
        {"right type with blanks and parameters", "HTTP/1.0 200 OK\r\nContent-Type:   video/x-pcc-nwc-rtp; v=2\r\n\r\n", 0},
        {"other type", "HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\n\r\n", 11},
        {"unauthorized", "HTTP/1.0 401 Unauthorized\r\n\r\n", 6},
        {"no content type", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 1},
        {"not found", "HTTP/1.0 404 Not Found\r\n\r\n", 11},
    };
    for (const Row& row : rows) {
        LoopbackServer server;
        server.SetScript(LoopbackScript().ReadRequest().Send(row.reply).Close());
        CameraVerify verify("127.0.0.1", server.port(), "", "", "/rtp", VIDEO_TYPE_MPEG4,
                            STREAMING_TYPE_HTTP);
        EXPECT_EQ(row.expected, verify.Verify()) << row.name;
    }
    RefusingLoopbackPort closed;
    CameraVerify nobody("127.0.0.1", closed.Port(), "", "", "/", VIDEO_TYPE_H264,
                        STREAMING_TYPE_HTTP);
    EXPECT_EQ(4, nobody.Verify());
}

TEST(CameraVerify, BandwidthOfRtpOverHttpIsNotMeasured)
{
    LoopbackServer server;
    CameraVerify verify("127.0.0.1", server.port(), "", "", "/", VIDEO_TYPE_MPEG4,
                        STREAMING_TYPE_HTTP);
    int bandwidth = -3;
    EXPECT_EQ(1, verify.Bandwidth(bandwidth));
    EXPECT_EQ(-3, bandwidth);
    EXPECT_EQ(0, server.connections());
}

// A camera whose SETUP answer lets the test know the client's ports and whose
// PLAY answer comes after it sent payload bytes of RTP to them.
class CaptureCamera {
public:
    CaptureCamera(size_t payloadBytes, bool refusePlay)
        : server_([this, payloadBytes, refusePlay](ScriptedServer::Connection& connection) {
              Serve(connection, payloadBytes, refusePlay);
          })
    {
    }
    int Port() const { return server_.Port(); }

private:
    void Serve(ScriptedServer::Connection& connection, size_t payloadBytes, bool refusePlay)
    {
        std::string request;
        int clientPort = 0;
        while (connection.ReadRequest(request)) {
            std::string method = RequestMethod(request);
            std::string reply;
            if (method == "OPTIONS") {
                reply = RtspReply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n");
            } else if (method == "DESCRIBE") {
                reply = RtspReply("200 OK", "Content-Type: application/sdp\r\n",
                                  "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\n"
                                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                  "a=control:track1\r\n");
            } else if (method == "SETUP") {
                std::string transport = HeaderValue(request, "Transport");
                size_t at = transport.find("client_port=");
                clientPort = at == std::string::npos ? 0 : atoi(transport.c_str() + at + 12);
                reply = RtspReply("200 OK", "Session: 7\r\nTransport: " + transport +
                                                ";server_port=6970-6971\r\n");
            } else if (method == "PLAY") {
                if (refusePlay) {
                    reply = RtspReply("455 Method Not Valid In This State");
                } else {
                    SendPayload(clientPort, payloadBytes);
                    reply = RtspReply("200 OK", "Session: 7\r\n");
                }
            } else {
                reply = RtspReply("200 OK");
            }
            size_t mark = reply.find("{CSEQ}");
            reply.replace(mark, 6, HeaderValue(request, "CSeq"));
            if (!connection.Write(reply))
                return;
        }
    }
    static void SendPayload(int port, size_t bytes)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        uint16_t seq = 100;
        while (bytes > 0) {
            size_t n = std::min<size_t>(bytes, 400);
            std::vector<uint8_t> packet = {0x80, 0xE0, static_cast<uint8_t>(seq >> 8),
                                           static_cast<uint8_t>(seq), 0, 0, 0, 1, 1, 2, 3, 4};
            packet.resize(12 + n, 'p');
            sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof(to));
            ++seq;
            bytes -= n;
        }
        close(fd);
    }
    ScriptedServer server_;
};

// The capture files left in a folder; other subsystems' folders under the
// test root's tmp do not count.
int CaptureFilesIn(const std::string& folder)
{
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "CV-", 3) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

TEST(CameraVerifyCapture, TooLittleDataAndTheEdgeOfEnough)
{
    TempRoot root;
    struct {
        size_t bytes;
        bool refusePlay;
        int expected;
        int bandwidth;
    } rows[] = {{999, false, 15, -1}, {1000, false, 0, 100}, {5000, true, 14, -1}};
    for (const auto& row : rows) {
        CaptureCamera camera(row.bytes, row.refusePlay);
        FastClock clock(200000);
        CameraVerify verify("127.0.0.1", camera.Port(), "", "", "/cam", VIDEO_TYPE_H264,
                            STREAMING_TYPE_RTSP);
        int bandwidth = -1;
        EXPECT_EQ(row.expected, verify.Bandwidth(bandwidth)) << row.bytes;
        EXPECT_EQ(row.bandwidth, bandwidth) << row.bytes;
        // Both capture files are gone.
        EXPECT_EQ(0, CaptureFilesIn(root.Sub("tmp"))) << row.bytes;
    }
}

} // namespace
