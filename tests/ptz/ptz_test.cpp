/*
 * Drives Ptz against a loopback HTTP server that plays the camera, and checks the returned code
 * together with the request that arrived. The fixture writes a small model file under a temporary
 * root, and the CAM_PTZ_ID names that file plus a vendor and model in it. A move takes its path
 * from there and sends a GET, with Basic credentials if given. The tests expect 0 for a 200 reply,
 * 2 for another or no reply, 3 when no path is found and 4 when the port cannot be reached. Two
 * tests also limit how long a move may take.
 */
#include "ptz/ptz.h"

#include "platform/syspaths.h"
#include "support/fastclock.h"
#include "support/loopbackserver.h"
#include "support/refusingport.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// One model with a path for every move but "zoom in"; the home path is
// written without its leading slash.
const char* kModelFile =
    "[camera*list]\nAcme*PT-1=pt1\n\n"
    "[pt1]\nport=80\nvideo source=/video.mjpg\n"
    "pan left=/cgi/ptz?move=left&speed=2\npan right=/cgi/ptz?move=right\n"
    "tilt up=/cgi/ptz?move=up\ntilt down=/cgi/ptz?move=down\n"
    "zoom out=/cgi/ptz?zoom=out\nhome pos=cgi/ptz?move=home\n";

class PtzTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF), kModelFile));
        id.path = EKSysPath(EK_PATH_CAMERA_MODEL_CONF);
        id.vendor = "Acme";
        id.model = "PT-1";
        port = std::to_string(camera.port());
    }

    TempRoot root;
    LoopbackHttpServer camera;
    CAM_PTZ_ID id;
    // Ptz takes the port as a C string; keeping the text in the fixture keeps port.c_str() valid
    // for the whole test.
    std::string port;
};

} // namespace

TEST_F(PtzTest, EachMoveIsOneGetOfItsPath)
{
    camera.SetFallback(LoopbackHttpReply::Ok(""));
    // The ampersand and the space in the password must enter the header unchanged, not
    // URL-encoded.
    Ptz ptz("127.0.0.1", port.c_str(), "admin", "p&ss word", &id);
    struct Case {
        const char* name;
        std::function<int()> move;
        const char* target;   // null: nothing is sent
    } cases[] = {
        {"up", [&] { return ptz.MoveUp(); }, "/cgi/ptz?move=up"},
        {"down", [&] { return ptz.MoveDown(); }, "/cgi/ptz?move=down"},
        {"left", [&] { return ptz.MoveLeft(); }, "/cgi/ptz?move=left&speed=2"},
        {"right", [&] { return ptz.MoveRight(); }, "/cgi/ptz?move=right"},
        {"zoom in", [&] { return ptz.ZoomIn(); }, nullptr},
        {"zoom out", [&] { return ptz.ZoomOut(); }, "/cgi/ptz?zoom=out"},
        {"home", [&] { return ptz.GoHome(); }, "/cgi/ptz?move=home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests across the rows, so a row is judged by what was added
        // since this count.
        size_t before = camera.requests().size();
        if (c.target) {
            EXPECT_EQ(0, c.move());
            ASSERT_TRUE(camera.WaitForRequests(before + 1, 5000));
            LoopbackRequest request = camera.requests().back();
            // For home the model file says cgi/ptz?move=home, so the leading slash seen here has
            // to be added by the move.
            EXPECT_EQ("GET " + std::string(c.target) + " HTTP/1.0", request.requestLine);
            // admin:p&ss word
            EXPECT_EQ("Basic YWRtaW46cCZzcyB3b3Jk", request.Header("Authorization"));
        } else {
            EXPECT_EQ(3, c.move());
            EXPECT_EQ(before, camera.requests().size());
        }
    }
    // Seven moves, one of them without a path: six connections, a new one for each request.
    EXPECT_EQ(6, camera.server().connections());
}

TEST_F(PtzTest, UnknownModelsAnswerThreeWithoutTraffic)
{
    struct Case {
        const char* name;
        const char* host;
        const char* portText;
        CAM_PTZ_ID* model;
        std::string vendor;
    } cases[] = {
        {"letter case differs", "127.0.0.1", port.c_str(), &id, "acme"},
        {"no host", nullptr, port.c_str(), &id, "Acme"},
        {"no port", "127.0.0.1", nullptr, &id, "Acme"},
        {"no id", "127.0.0.1", port.c_str(), nullptr, "Acme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share the fixture's id, so the vendor is set anew each time. Otherwise the
        // "acme" of the first row would stay and the later rows would give 3 for the wrong reason.
        id.vendor = c.vendor;
        Ptz ptz(c.host, c.portText, nullptr, nullptr, c.model);
        EXPECT_EQ(3, ptz.MoveUp());
        EXPECT_EQ(3, ptz.GoHome());
    }
    // A model file that does not exist ends in the same 3 as an unknown model.
    CAM_PTZ_ID missing = {root.Sub("no/such/file"), "Acme", "PT-1"};
    EXPECT_EQ(3, Ptz("127.0.0.1", port.c_str(), "", "", &missing).MoveUp());
    EXPECT_EQ(0, camera.server().connections());
}

TEST_F(PtzTest, NoCredentialsNoAuthorization)
{
    camera.SetFallback(LoopbackHttpReply::Ok(""));
    Ptz ptz("127.0.0.1", port.c_str(), nullptr, nullptr, &id);
    EXPECT_EQ(0, ptz.MoveLeft());
    ASSERT_TRUE(camera.WaitForRequests(1, 5000));
    // Null credentials must leave the header out, not send an encoded empty pair.
    EXPECT_FALSE(camera.requests()[0].HasHeader("Authorization"));
}

// A 200 counts as success with or without a body or a Content-Length. The RTSP row also says 200
// OK but gives 2, so the protocol name matters as well as the number.
TEST_F(PtzTest, CameraAnswers)
{
    struct Case {
        const char* name;
        LoopbackScript script;
        int expected;
    } cases[] = {
        {"200 with an empty body", LoopbackScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n"),
         0},
        {"200 with a body", LoopbackScript().ReadRequest().Send(
                                "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmoved"),
         0},
        {"401", LoopbackScript().ReadRequest().Send("HTTP/1.0 401 Unauthorized\r\n\r\n"), 2},
        {"500", LoopbackScript().ReadRequest().Send("HTTP/1.0 500 Oops\r\n\r\n"), 2},
        {"not HTTP", LoopbackScript().ReadRequest().Send("RTSP/1.0 200 OK\r\n\r\n"), 2},
        {"closed without reply", LoopbackScript().ReadRequest(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.server().SetScript(c.script);
        Ptz ptz("127.0.0.1", port.c_str(), "", "", &id);
        EXPECT_EQ(c.expected, ptz.MoveDown());
    }
}

TEST_F(PtzTest, AnEndlessBodyCannotHoldTheMove)
{
    std::string chunk(8192, 'x');
    camera.server().SetScript(LoopbackScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n").Call(
        [chunk](LoopbackConnection& c) {
            // Ends when Send fails because the move has hung up, or when the server itself is
            // being stopped.
            while (!c.Stopping() && c.Send(chunk)) {
            }
        }));
    Ptz ptz("127.0.0.1", port.c_str(), "", "", &id);
    auto began = std::chrono::steady_clock::now();
    // The 200 arrived before the flood, so the move is a success even though the body never ends.
    EXPECT_EQ(0, ptz.MoveUp());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
}

TEST_F(PtzTest, AMoveEndsWithinItsSecondWhateverTheCameraSends)
{
    // On a clock ten times as fast the move's one second is 0.1 s; the
    // trickling peers send a byte every 0.05 s or 0.2 s of real time, each
    // within the 1 s wait of a read, and the head alone would take 10 s.
    ScaledClock clock(10);
    // The padding stretches the head to 227 bytes; at one byte every 0.05 s that is over 11 s.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Padding: " + std::string(150, 'p') +
                        "\r\nContent-Length: 2\r\n\r\nOK";
    for (const HostilePeer& peer : HostileHttpPeers(reply, 10)) {
        SCOPED_TRACE(peer.name);
        camera.server().SetScript(peer.script);
        Ptz ptz("127.0.0.1", port.c_str(), "", "", &id);
        auto began = std::chrono::steady_clock::now();
        // The result is left unchecked because the peers misbehave in different ways; only the
        // time counts here.
        ptz.MoveLeft();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(800));
    }
}

TEST_F(PtzTest, RefusedPortGivesFour)
{
    // Holds the port for the whole test, so that the connection is refused rather than answered by
    // some other program.
    RefusingLoopbackPort refused;
    std::string closed = std::to_string(refused.Port());
    Ptz ptz("127.0.0.1", closed.c_str(), "", "", &id);
    EXPECT_EQ(4, ptz.MoveUp());
    // A port text that is not a number gives the same 4 as a refused connection.
    Ptz noDigits("127.0.0.1", "x80", "", "", &id);
    EXPECT_EQ(4, noDigits.MoveUp());
}
