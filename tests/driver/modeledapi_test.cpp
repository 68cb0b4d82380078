/*
 * Pins down the answers of two drivers that work from given settings: ModeledAPI, fed a map of
 * named paths, and UserDefinedCameraAPI, fed one path. Questions about paths and ports go to
 * drivers whose ports have no server behind them here, since the answers come from the constructor
 * arguments alone. Lens moves of ModeledAPI do reach a FakeCamera, which records each request, so
 * both the result and the order of requests can be compared. Peek reads the inherited fields that
 * the drivers' public methods do not show.
 */
#include "driver/modeledapi.h"

#include "driver/userdefinedapi.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Inside a derived class, &Peek::cap yields a pointer to a member of CameraAPI, which can then be
// applied to any CameraAPI object. This reads protected fields without a friend declaration, and
// no Peek is ever created.
struct Peek : CameraAPI {
    static const CameraCap& Cap(CameraAPI& d) { return d.*(&Peek::cap); }
    // Packs four small type numbers into one decimal so a single comparison covers them: 1200
    // means vdoType 1, stmType 2 and both detection types 0. It stays readable only while each
    // value is a single digit.
    static int Types(CameraAPI& d)
    {
        return (d.*(&Peek::vdoType)) * 1000 + (d.*(&Peek::stmType)) * 100 +
               (d.*(&Peek::detVdoType)) * 10 + (d.*(&Peek::detStmType));
    }
};

// Keeps the order of Requests(), so comparing the result checks which paths were asked, how often
// and in what order.
std::vector<std::string> Targets(const FakeCamera& camera)
{
    std::vector<std::string> targets;
    for (const auto& request : camera.Requests())
        targets.push_back(request.target);
    return targets;
}

} // namespace

TEST(ModeledAPI, PathsComeFromTheDescriptionOnTheHttpPort)
{
    std::map<std::string, std::string> desc = {{"video source", "/video.mjpg"}};
    // The map gains its snapshot key only after this driver is built, and the checks below still
    // expect streamOnly to offer its stream as the shot.
    ModeledAPI streamOnly("127.0.0.1", 8081, "", "", "1", desc);
    desc["snapshot"] = "snap.jpg";
    ModeledAPI withSnapshot("127.0.0.1", 8082, "", "", "1", desc);

    EXPECT_EQ(1200, Peek::Types(streamOnly));
    EXPECT_EQ("modeled", Peek::Cap(streamOnly).GetAPI());
    std::list<std::string> qualities;
    Peek::Cap(streamOnly).GetQualityList(qualities);
    EXPECT_TRUE(qualities.empty());

    std::string path, live;
    int port = 0, livePort = 0;
    SHOT_METHOD method = SHOT_METHOD_NONE;
    EXPECT_EQ(0, streamOnly.GetPathPort(path, port));
    EXPECT_EQ(0, streamOnly.GetLivePathPort(live, livePort));
    EXPECT_EQ("/video.mjpg", path);
    EXPECT_EQ(path, live);
    EXPECT_EQ(8081, port);
    EXPECT_EQ(port, livePort);
    // With no snapshot key the shot falls back to the stream path, and the method changes to MJPEG
    // so that the caller knows to cut a frame out of a stream.
    EXPECT_EQ(0, streamOnly.GetShotPathPort(path, port, method));
    EXPECT_EQ("/video.mjpg", path);
    EXPECT_EQ(SHOT_METHOD_MJPEG, method);
    EXPECT_EQ(0, withSnapshot.GetShotPathPort(path, port, method));
    // The path comes back exactly as described, without a leading slash being added.
    EXPECT_EQ("snap.jpg", path);
    EXPECT_EQ(8082, port);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);

    // The inherited slots keep the base behaviour.
    EXPECT_EQ(2, streamOnly.GetDetPathPort(path, port));
    // path still held "snap.jpg" from the call before, so the empty string shows that the refusal
    // clears it.
    EXPECT_EQ("", path);
    EXPECT_EQ(2, streamOnly.SetPreset(0, "kyvo0"));
    std::map<int, std::string> presets;
    EXPECT_EQ(2, streamOnly.GetPresets(presets));
}

TEST(ModeledAPI, LensMovesRequestTheirPathThenTheStop)
{
    FakeCamera camera;
    camera.Route("GET", "/left", FakeReply::Status(500, "Busy"));
    camera.Route("GET", "/home", FakeReply::Ok("ok"));
    camera.Route("GET", "/up", FakeReply::Ok("ok"));
    camera.Route("GET", "/stop", FakeReply::Ok("ok"));
    // Pan right has no path in panOnly and ends up at the root, so the root must answer for that
    // case to give 0.
    camera.Route("GET", "/", FakeReply::Ok("root"));
    std::map<std::string, std::string> panOnly = {
        {"video source", "/v"}, {"pan left", "/left"}, {"home pos", "/home"}, {"stop ptz", "/stop"}};
    camera.Route("GET", "/badstop", FakeReply::Status(500, "Busy"));
    std::map<std::string, std::string> badStop = {
        {"video source", "/v"}, {"tilt up", "/up"}, {"stop ptz", "/badstop"}};
    // /down has no route on the camera, which makes that move the failing one.
    std::map<std::string, std::string> tiltNoStop = {
        {"video source", "/v"}, {"tilt up", "/up"}, {"tilt down", "/down"}};
    struct Case {
        const char* name;
        std::map<std::string, std::string>* desc;
        // A plain int, so that the table can also hold 0 and 8, which the driver must refuse with
        // 7.
        int type;
        int result;
        // An empty list means the move was refused before anything was sent.
        std::vector<std::string> sent;
    } cases[] = {
        // A failed move is still followed by the stop, and is the result.
        {"failed pan left and a good stop", &panOnly, PTZ_PAN_LEFT, 6, {"/left", "/stop"}},
        {"home never stops", &panOnly, PTZ_HOME, 0, {"/home"}},
        {"good move and a failed stop", &badStop, PTZ_TILT_UP, 6, {"/up", "/badstop"}},
        {"no tilt axis", &panOnly, PTZ_TILT_UP, 7, {}},
        {"type 0", &panOnly, 0, 7, {}},
        {"type 8", &panOnly, 8, 7, {}},
        // Pan right passes the axis check and asks for the server root.
        {"empty path of an allowed move", &panOnly, PTZ_PAN_RIGHT, 0, {"/", "/stop"}},
        {"no stop path", &tiltNoStop, PTZ_TILT_UP, 0, {"/up"}},
        {"failed move without stop", &tiltNoStop, PTZ_TILT_DOWN, 6, {"/down"}},
        {"no zoom axis", &tiltNoStop, PTZ_ZOOM_IN, 7, {}},
    };
    for (const Case& c : cases) {
        // One camera serves all cases; without this, the targets of earlier cases would be
        // compared too.
        camera.ClearRequests();
        ModeledAPI driver("127.0.0.1", camera.port(), "", "", "1", *c.desc);
        EXPECT_EQ(c.result, driver.LensPTZ(static_cast<PTZ_TYPE>(c.type))) << c.name;
        EXPECT_EQ(c.sent, Targets(camera)) << c.name;
    }
    // Pan right alone gives no pan capability: only the first direction counts.
    std::map<std::string, std::string> rightOnly = {{"video source", "/v"}, {"pan right", "/r"}};
    ModeledAPI driver("127.0.0.1", camera.port(), "", "", "1", rightOnly);
    EXPECT_FALSE(Peek::Cap(driver).IsPTZValid(PTZ_PAN_RIGHT));
}

TEST(UserDefinedCameraAPI, OnePathForEveryStream)
{
    // A slash goes in front only when the path does not start with one: "" becomes "/", while
    // "//x" stays as it is.
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {{"video.mjpg", "/video.mjpg"}, {"/video.mjpg", "/video.mjpg"}, {"", "/"},
                 {"//x", "//x"}};
    for (const Case& c : cases) {
        UserDefinedCameraAPI driver("127.0.0.1", 8000, "", "", "1", c.given);
        std::string rec, live, shot;
        int recPort = 0, livePort = 0, shotPort = 0;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(0, driver.GetPathPort(rec, recPort));
        EXPECT_EQ(0, driver.GetLivePathPort(live, livePort));
        EXPECT_EQ(0, driver.GetShotPathPort(shot, shotPort, method));
        EXPECT_EQ(c.stored, rec) << c.given;
        EXPECT_EQ(rec, live);
        EXPECT_EQ(rec, shot);
        EXPECT_EQ(8000, recPort);
        EXPECT_EQ(8000, livePort);
        EXPECT_EQ(8000, shotPort);
        EXPECT_EQ(SHOT_METHOD_MJPEG, method);
    }
    UserDefinedCameraAPI driver("127.0.0.1", 8000, "", "", "1", "v");
    EXPECT_EQ(1200, Peek::Types(driver));
    EXPECT_EQ("userdefined", Peek::Cap(driver).GetAPI());
    // The range takes in 0 and 8, the values ModeledAPI refuses above.
    for (int type = 0; type <= 8; ++type)
        EXPECT_FALSE(Peek::Cap(driver).IsPTZValid(static_cast<PTZ_TYPE>(type)));
    std::list<std::string> qualities;
    Peek::Cap(driver).GetQualityList(qualities);
    EXPECT_EQ(5u, qualities.size());
    // Unlike ModeledAPI, which answers 7 for a missing axis, this driver reports success although
    // its capability allows no move and nothing here serves port 8000.
    EXPECT_EQ(0, driver.LensPTZ(PTZ_PAN_LEFT));
    EXPECT_EQ(2, driver.LensPreset(0, "kyvo0"));
    // Starts non-empty so that the check below proves the call clears it.
    std::string path = "x";
    int port = 1;
    EXPECT_EQ(2, driver.GetDetPathPort(path, port));
    EXPECT_EQ("", path);
}
