/*
 * Tests the ACTi detectors against servers inside the test process: an HTTP camera that names the
 * control port, and a control port that plays one script per connection. The motion detector asks
 * for the port, connects, logs in and then reads messages, writing what it finds to an
 * EventStatusBuf that the tests poll. Waits inside the detector go through a fake clock, while the
 * tests limit their own waits by real time. The digital input detector uses only HTTP and is
 * tested last.
 */
#include "detect/actidetector.h"

#include "support/actiserver.h"
#include "support/detectcamera.h"
#include "support/fakecamera.h"
#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>

namespace {
const uint32_t kMotion = 0x00010039;

// Ties the two servers together: the HTTP side answers with the port on which the control side
// listens, so a detector given this camera finds its own way to the scripts.
struct ActiRig {
    ActiServer control;
    FakeCamera http;
    Camera camera;
    InstalledFakeClock clock;
    EventStatusBuf buf;
    explicit ActiRig(const std::string& portAnswer = "")
    {
        // An empty answer means the real control port, so ActiRig("") is the same as the default
        // rig.
        std::string port = portAnswer.empty() ? std::to_string(control.port()) : portAnswer;
        http.Route("GET", "/cgi-bin/cmd/system",
                   FakeReply::Ok("PORT_CONTROL='" + port + "'\n"));
        camera = CameraOn(http.port(), "viewer", "");
        clock.SetRealPauseMicros(2000);
    }
    bool Triggered()
    {
        EVENT_STATUS s;
        buf.GetTriggerStatus(&s);
        // Both parts have to agree, so a raised flag with any value other than 100 does not count
        // as motion.
        return s.triggered && s.value == 100;
    }
};
} // namespace

TEST(ACTi, WireFormat)
{
    // On a little-endian machine the conversion changes nothing. The bytes in memory are then 39
    // 00 01 00, which is why index 0 holds 0x39 and index 2 holds 0x01.
    EXPECT_EQ(0x00010039u, ChangeEndianInt(0x00010039));
    unsigned int code = ChangeEndianInt(kMotion);
    unsigned char bytes[4];
    std::memcpy(bytes, &code, 4);
    EXPECT_EQ(0x39, bytes[0]);
    EXPECT_EQ(0x01, bytes[2]);
    // Left uninitialised, so comparing all 128 bytes below also proves that the unused ones are
    // set to zero.
    unsigned char login[128];
    BuildACTiLogin("viewer", "", login);
    unsigned char expected[128] = {'v', 'i', 'e', 'w', 'e', 'r'};
    // The name fills bytes 0 to 31 and the password starts at 64; this single byte between them is
    // set to 1. The rest of the array is zero from its initialiser.
    expected[32] = 1;
    EXPECT_EQ(0, std::memcmp(expected, login, 128));
    // Both texts are too long for their fields. The name is cut to 31 characters and the password
    // to 63, leaving room for the final zero at 31 and 127.
    BuildACTiLogin(std::string(40, 'u'), std::string(70, 'p'), login);
    EXPECT_EQ(std::string(31, 'u'), std::string(reinterpret_cast<char*>(login), 31));
    EXPECT_EQ(0, login[31]);
    EXPECT_EQ(std::string(63, 'p'), std::string(reinterpret_cast<char*>(login) + 64, 63));
    EXPECT_EQ(0, login[127]);
}

TEST(ACTi, ControlPortFromTheCamera)
{
    FakeCamera http;
    http.RouteQuery("GET", "/cgi-bin/cmd/system", "PORT_CONTROL", FakeReply::Ok("PORT_CONTROL='6002'\n"));
    Camera camera = CameraOn(http.port());
    int port = 1;
    EXPECT_EQ(0, GetControlPort(&camera, port));
    EXPECT_EQ(6002, port);
    EXPECT_EQ("/cgi-bin/cmd/system?PORT_CONTROL", http.Requests()[0].target);
    EXPECT_EQ(-1, GetControlPort(nullptr, port));
    Camera gone = CameraOn(FakeCamera::ClosedPort());
    // A failed request must leave the caller's value alone, so 5 has to survive.
    port = 5;
    EXPECT_EQ(-1, GetControlPort(&gone, port));
    EXPECT_EQ(5, port);
}

TEST(ACTi, KeepAliveOptionsAndPortRange)
{
    ActiServer control;
    ACTiSocket socket("127.0.0.1", control.port(), 1, false);
    // The arguments are idle time, interval and probe count, in that order, as the options read
    // back below show.
    ASSERT_EQ(0, socket.BuildConnectWithKeepAlive(5, 5, 3));
    int value = 0;
    socklen_t len = sizeof(value);
    getsockopt(socket.Descriptor(), SOL_SOCKET, SO_KEEPALIVE, &value, &len);
    EXPECT_EQ(1, value);
    getsockopt(socket.Descriptor(), IPPROTO_TCP, TCP_KEEPIDLE, &value, &len);
    EXPECT_EQ(5, value);
    getsockopt(socket.Descriptor(), IPPROTO_TCP, TCP_KEEPINTVL, &value, &len);
    EXPECT_EQ(5, value);
    getsockopt(socket.Descriptor(), IPPROTO_TCP, TCP_KEEPCNT, &value, &len);
    EXPECT_EQ(3, value);
    // 65536 + the port would be the port itself on the wire.
    for (int bad : {0, -1, 65536 + control.port()}) {
        ACTiSocket outside("127.0.0.1", bad, 1, false);
        EXPECT_EQ(-1, outside.BuildConnectWithKeepAlive(5, 5, 3));
    }
    EXPECT_LE(control.Connections(), 1);  // only the first socket
}

TEST(ACTi, LogInRepliesDecide)
{
    Camera camera = CameraOn(1, "viewer", "secret");
    // The first reply byte decides: zero accepts whatever follows it, while another value or no
    // reply at all refuses. The explicit length of 4 is needed because a plain literal would end
    // at its leading zero.
    struct Case {
        const char* name;
        std::string reply;
        int result;
    } cases[] = {
        {"zero then anything", std::string("\0xyz", 4), 0},
        {"one", "\x01", -1},
        {"no reply", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActiServer control;
        ActiScript script;
        script.loginReply = c.reply;
        control.PushScript(script);
        ACTiSocket socket("127.0.0.1", control.port(), 1, false);
        // The log-in goes over the socket passed in and not to the camera's own port, which is 1
        // here.
        EXPECT_EQ(c.result, ControlConnectAuth(&camera, &socket));
        ASSERT_EQ(1u, control.Logins().size());
        unsigned char expected[128];
        BuildACTiLogin("viewer", "secret", expected);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(expected), 128), control.Logins()[0]);
    }
    EXPECT_EQ(-1, ControlConnectAuth(nullptr, nullptr));
}

TEST(ACTiMD, MessagesFromTheControlPort)
{
    ActiRig rig;
    ActiScript script;
    // Bodies have to be read past to stay in step with the stream, and a negative length must not
    // be taken as one. Losing step would show as a second connection, which the count at the end
    // rules out.
    script.pieces = {ActiServer::Message(0x30, 0), ActiServer::Message(kMotion, 0),
                     ActiServer::Message(kMotion, 300, std::string(300, 'b')),
                     ActiServer::Message(0x1234, -7),
                     // A header in two pieces still counts as one message.
                     ActiServer::Message(kMotion, 4, "body").substr(0, 5),
                     ActiServer::Message(kMotion, 4, "body").substr(5)};
    rig.control.PushScript(script);
    ACTiMD md(&rig.camera);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    // Motion seen, the connection kept: nothing but the first connection.
    ASSERT_TRUE(rig.control.WaitFor([](ActiServer& s) { return s.Connections() >= 1; }));
    int triggers = 0;
    // Real time limits this wait, so a detector that never triggers fails the test instead of
    // hanging it. The loop looks for three sightings, but one is enough to pass.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (triggers < 3 && std::chrono::steady_clock::now() < deadline) {
        if (rig.Triggered())
            ++triggers;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_GE(triggers, 1);
    EXPECT_EQ(0, md.Stop());
    EXPECT_EQ(1, rig.control.Connections());
    EVENT_STATUS s;
    rig.buf.GetCurStatus(&s);
    // Stopping has to clear the status, or the last motion would remain visible after the detector
    // has ended.
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
}

TEST(ACTiMD, CutHeaderReconnectsAtOnceAndRefusedLogInPauses)
{
    ActiRig rig;
    ActiScript cut;
    // Five bytes are less than the twelve of a header, and the script then has nothing more to
    // send.
    cut.pieces = {ActiServer::Message(kMotion, 0).substr(0, 5)};
    ActiScript refused;
    refused.loginReply = "\x01";
    ActiScript good;
    good.pieces = {ActiServer::Message(kMotion, 0)};
    // Scripts are used up in this order, one per connection: the cut header, the refused log-in
    // and finally the one that reports motion.
    rig.control.PushScript(cut);
    rig.control.PushScript(refused);
    rig.control.PushScript(good);
    ACTiMD md(&rig.camera);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(rig.control.WaitFor([](ActiServer& s) { return s.Connections() >= 3; }));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool triggered = false;
    while (!triggered && std::chrono::steady_clock::now() < deadline) {
        triggered = rig.Triggered();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(triggered);
    EXPECT_EQ(0, md.Stop());
    // The port is asked before every connection; only the refused log-in paused.
    EXPECT_EQ(3u, rig.http.Requests().size());
    std::vector<long long> sleeps = rig.clock.Sleeps();
    // The fake clock records the requested sleeps in microseconds. Exactly one of a full second
    // means the refusal paused and the cut header did not.
    EXPECT_EQ(1, std::count(sleeps.begin(), sleeps.end(), 1000000LL));
}

TEST(ACTiMD, KeepAliveAfterTwentySecondsOfSilence)
{
    ActiRig rig;
    rig.control.PushScript(ActiScript());
    ACTiMD md(&rig.camera);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    // A first silent second: (false, 0), the keep-alive clock runs from the log-in.
    auto written = [&](long long after) {
        return rig.control.WaitFor([&](ActiServer&) {
            EVENT_STATUS s;
            rig.buf.GetCurStatus(&s);
            return s.time.tv_sec * 1000000LL + s.time.tv_usec > after;
        });
    };
    ASSERT_TRUE(written(0));
    rig.clock.Advance(19000000);
    // Less 1 so that a status stamped with exactly the current fake time counts as new. At
    // nineteen seconds nothing may have been sent yet.
    ASSERT_TRUE(written(rig.clock.WallMicros() - 1));
    EXPECT_EQ("", rig.control.Received().at(0));
    rig.clock.Advance(1000000);
    ASSERT_TRUE(rig.control.WaitFor([](ActiServer& s) { return s.Received().at(0).size() >= 12; }));
    // The length is given because the message contains zeros: the four letters, the code 0x30 with
    // its low byte first, and four more zero bytes.
    EXPECT_EQ(std::string("ACTi\x30\0\0\0\0\0\0\0", 12), rig.control.Received().at(0));
    EXPECT_EQ(0, md.Stop());
    EXPECT_EQ(1, rig.control.Connections());
}

TEST(ACTiMD, PortWithoutTheKeyFailsAtTheConnect)
{
    ActiRig rig("");
    FakeCamera http;
    http.Route("GET", "/cgi-bin/cmd/system", FakeReply::Ok("OTHER='1'\n"));
    Camera camera = CameraOn(http.port());
    ACTiMD md(&camera);
    md.Init(&rig.buf, 100);
    ASSERT_EQ(0, md.Start());
    // Three requests mean that two attempts have failed and paused before the third, which is
    // where the minimum of two sleeps below comes from.
    ASSERT_TRUE(rig.control.WaitFor([&](ActiServer&) { return http.Requests().size() >= 3; }));
    EXPECT_EQ(0, md.Stop());
    EXPECT_EQ(0, rig.control.Connections());
    EXPECT_GE(rig.clock.Sleeps().size(), 2u);

    // No camera: logged, ended, nothing written.
    EventStatusBuf buf;
    ACTiMD none(nullptr);
    none.Init(&buf, 100);
    ASSERT_EQ(0, none.Start());
    EXPECT_EQ(0, none.Stop());
    EVENT_STATUS s;
    buf.GetCurStatus(&s);
    EXPECT_EQ(0, s.time.tv_sec);
}

TEST(ACTiMD, AdoptedConnectionClosedByADetectorThatNeverRan)
{
    // The camera's end of the control port: a plain listener, so the test
    // sees the recorder's close as end of file.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the system choose a free one, which getsockname reads back after the
    // bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(listener, 1));
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Camera camera = CameraOn(1);
    {
        ACTiSocket* connection = new ACTiSocket("127.0.0.1", ntohs(address.sin_port), 1, false);
        ASSERT_EQ(0, connection->BuildConnect());
        ACTiMD md(&camera);
        // The detector owns the connection from here, so the test does not delete it. The block
        // ends without a Start, leaving the close to the destructor.
        md.AdoptConnection(connection);
    }
    // The system completes the connection in the listen queue, so it can still be accepted after
    // the other end has closed.
    int camera_end = accept(listener, nullptr, nullptr);
    ASSERT_GE(camera_end, 0);
    pollfd p{camera_end, POLLIN, 0};
    // Limits the wait to five seconds; without it, a connection left open would block the read for
    // good.
    ASSERT_EQ(1, poll(&p, 1, 5000));
    char byte;
    EXPECT_EQ(0, read(camera_end, &byte, 1));
    close(camera_end);
    close(listener);
}

// The value is read as hex and only its lowest count bits matter. "2" with one input is 2 & 1 = 0,
// but with two it is 2 & 3 = 2 and triggers; "4" with two is 4 & 3 = 0. "-1" sets every bit and
// triggers, while "7FFFFFFF" and "FFFFFFFF" are refused as out of range.
TEST(ACTiEID, DigitalInputMask)
{
    struct Case {
        std::string value;
        int count;
        int result;
        bool triggered;
    } cases[] = {
        {"2", 1, 0, false}, {"2", 2, 0, true},  {"4", 2, 0, false},       {"3", 0, 0, false},
        {"0x1", 1, 0, true}, {"1", 1, 0, true}, {"FFFFFFFF", 2, -1, false}, {"7FFFFFFF", 2, -1, false},
        {"", 2, 0, false},   {"-1", 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + " " + std::to_string(c.count));
        // Starts as the opposite of the expected answer, so the function has to write it even when
        // it returns -1.
        bool t = !c.triggered;
        EXPECT_EQ(c.result, ACTiEID::DecideDIStatus(c.value, c.count, t));
        EXPECT_EQ(c.triggered, t);
    }
    FakeCamera http;
    http.RouteQuery("GET", "/cgi-bin/cmd/mpeg4", "DIO_STATUS", FakeReply::Ok("DIO_STATUS='2'\n"));
    Camera camera = CameraOn(http.port());
    ACTiEID eid(&camera, 2);
    bool t = false;
    EXPECT_EQ(0, eid.DoEID(t));
    EXPECT_TRUE(t);
    Camera gone = CameraOn(FakeCamera::ClosedPort());
    ACTiEID lost(&gone, 2);
    // t is still true from the call above, so a camera that cannot be reached has to clear it and
    // not just report the failure.
    EXPECT_EQ(-1, lost.DoEID(t));
    EXPECT_FALSE(t);
}
