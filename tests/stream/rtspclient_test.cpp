/*
 * Checks that EKRtspClient refuses unsound hosts, paths, user agents and ports before it opens a
 * connection, and that sound arguments still work. Loopback peers count the connections that reach
 * them, so a refusal is proved by the return code and by a count of zero. The system log is the
 * second witness: it is cleared first and then searched for the refusal, or for its absence.
 */
#include "stream/rtspclient.h"

#include "platform/syslogsink.h"
#include "support/loopbackserver.h"
#include "support/refusingport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A camera that records what reaches it and answers OPTIONS and DESCRIBE.
LoopbackScript RecordingCamera()
{
    return LoopbackScript()
        .ReadRequest()
        .Send("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n")
        .ReadUntilClose(2000);
}

} // namespace

TEST(EKRtspClient, RequestsThatWouldChangeWhatIsSentAreRefusedBeforeAnything)
{
    LoopbackServer asked;
    // This second camera listens on the port that some hosts below smuggle in. A connection here
    // would mean the host text had overridden the port argument.
    LoopbackServer other;
    asked.SetScript(RecordingCamera());
    other.SetScript(RecordingCamera());
    const std::string otherPort = std::to_string(other.port());
    // The path with a NUL is built with its length, 6, because a std::string made from a bare
    // literal would stop at the NUL and hold a harmless "/cam".
    const struct {
        const char* name;
        std::string host;
        std::string path;
        std::string agent;
    } cases[] = {
        {"line break in the path", "127.0.0.1", "/cam RTSP/1.0\r\nX-Injected: path", "agent"},
        {"line feed alone in the path", "127.0.0.1", "/cam\nX-Injected: path", "agent"},
        {"nul in the path", "127.0.0.1", std::string("/cam\0x", 6), "agent"},
        {"line break in the user agent", "127.0.0.1", "/cam", "agent\r\nX-Injected: agent"},
        {"carriage return in the user agent", "127.0.0.1", "/cam", "agent\rX-Injected: agent"},
        {"host naming another port", "127.0.0.1:" + otherPort + "/x#", "/cam", "agent"},
        {"host with credentials", "user:pw@127.0.0.1:" + otherPort, "/cam", "agent"},
        {"empty host", "", "/cam", "agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EKRtspClient client(c.host, asked.port(), c.path, "admin", "secret", c.agent);
        // The preset text shows that a refused Options empties its output and does not leave the
        // old value.
        std::string methods = "unset";
        EXPECT_EQ(EKRtspClient::kRefused, client.Options(true, methods));
        EXPECT_EQ("", methods);
        std::string sdp;
        std::string base;
        EXPECT_EQ(EKRtspClient::kRefused, client.Describe(true, sdp, base));
        EKRtspTransport transport;
        EXPECT_EQ(EKRtspClient::kRefused, client.Setup(client.Url() + "/track1", 5000, transport));
        EXPECT_EQ(EKRtspClient::kRefused, client.Play(client.Url()));
    }
    EXPECT_EQ(0, asked.connections());
    EXPECT_EQ(0, other.connections());

    // The same client with sound arguments reaches the camera.
    EKRtspClient client("127.0.0.1", asked.port(), "/cam", "admin", "secret", "agent");
    std::string methods;
    EXPECT_EQ(0, client.Options(false, methods));
    EXPECT_EQ("OPTIONS, DESCRIBE", methods);
    ASSERT_TRUE(asked.WaitForRequests(1, 2000));
    EXPECT_EQ("agent", asked.requests()[0].Header("User-Agent"));
}

// GStreamer's URLs keep a port's low 16 bits: 65536 more reaches the same peer.
TEST(EKRtspClient, PortOutsideTheRangeIsRefusedBeforeAnything)
{
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    // For a peer on port 50000 the wrapped value is 115536, whose low 16 bits are 50000 again.
    // Without the range check the connection would succeed, and Reached() would show it.
    for (int port : {peer.Wrapped(), 0, -1}) {
        SCOPED_TRACE(port);
        EKPlatformSyslogClear();
        EKRtspClient client("127.0.0.1", port, "/cam", "admin", "secret", "agent");
        std::string methods = "unset";
        EXPECT_EQ(EKRtspClient::kRefused, client.Options(true, methods));
        std::string sdp;
        std::string base;
        EXPECT_EQ(EKRtspClient::kRefused, client.Describe(true, sdp, base));
        EXPECT_TRUE(EKPlatformSyslogContains("Refused an RTSP session to port " + std::to_string(port)));
    }
    EXPECT_EQ(0, peer.Reached());
}

// Regression: every client's end logged a refusal of an empty host.
TEST(EKRtspClient, EndOfASoundSessionLogsNoRefusal)
{
    LoopbackServer camera;
    camera.SetScript(RecordingCamera());
    EKPlatformSyslogClear();
    {
        // The inner scopes make the destructors run before the log is searched. The second client
        // never sends a request, so its end is covered on its own.
        EKRtspClient client("127.0.0.1", camera.port(), "/cam", "", "", "agent");
        std::string methods;
        EXPECT_EQ(0, client.Options(false, methods));
    }
    {
        EKRtspClient unused("127.0.0.1", camera.port(), "/cam", "", "", "agent");
    }
    EXPECT_FALSE(EKPlatformSyslogContains("Refused"));
}
