/*
 * Checks the avipcv2 driver against a fake camera: which numbered stream it picks for a codec and
 * size, which requests follow, how long it waits after a write and what it logs on failure. List()
 * and Update() build the expected targets, AvipcV2Camera supplies the parameters, and Targets(),
 * SleepSeconds() and Logged() show what the driver did. The codec has to be set before a stream
 * call, because codec and resolution together choose the parameter names. Sizes stored by
 * SetStream and SetLiveStream come back later as words such as vga in the stream paths.
 */
#include "drivers/camapi-avipc-v2.h"

#include "platform/syslogsink.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Neither preset nor movement is listed. A test that needs a camera without sound passes a text
// that lacks audio_format.
const char kModel[] = "mjpeg=http\nmpeg4=rtsp\nh264=rtsp\naudio_format=G711,G726\n";
const char kScript[] = "/cgi-bin/admin/param.cgi";

std::string List(const std::string& group)
{
    return std::string(kScript) + "?action=list&group=" + group;
}

std::string Update(const std::string& pairs)
{
    return std::string(kScript) + "?action=update&" + pairs;
}

struct AvipcV2Camera : CatalogDriver {
    explicit AvipcV2Camera(const std::string& model = kModel) : CatalogDriver("avipcv2", model) {}
    void Serve()
    {
        FakeParamStyle script;
        script.groupItem = "group";
        // Motion window requests also carry template=motion, which names no parameter and would
        // otherwise get in the way of the real pairs.
        script.ignored = {"action", "template"};
        camera.ServeStore("GET", kScript, script);
    }
    // Seeds both groups that a stream call reads for number n. With either one missing the call
    // would stop at the read.
    void Stream(int n, const std::string& fps, const std::string& compression)
    {
        camera.SetParam("Image.I0.Stream" + std::to_string(n) + ".FPS", fps);
        camera.SetParam("Image.I0.Appearance" + std::to_string(n) + ".Compression", compression);
    }
};

// Searches the recent log for a line that starts with this driver's prefix and holds the text
// somewhere after it. It does not count matches, and lines from earlier calls match too, so a test
// clears the log before the call it is interested in.
bool Logged(const std::string& text)
{
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        if (line.text.find("camapi-avipc-v2:") == 0 && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(AvipcV2Driver, FactoryMakesIt)
{
    AvipcV2Camera t;
    ASSERT_NE(nullptr, dynamic_cast<AVIPCAPI_V2*>(t.driver.get()));
}

TEST(AvipcV2Driver, StreamNumbers)
{
    // Each codec has three numbers in falling order of size: 9 to 11 for MJPEG, 5 to 7 for MPEG-4,
    // 2 to 4 for H.264. An unlisted size, an empty one or no codec gives 0. "160x120" is close to
    // the known "160x128" and still gives 0.
    struct Case {
        VIDEO_TYPE video;
        const char* resolution;
        int stream;
    } cases[] = {
        {VIDEO_TYPE_MJPEG, "640x480", 9},  {VIDEO_TYPE_MJPEG, "320x240", 10},
        {VIDEO_TYPE_MJPEG, "160x128", 11}, {VIDEO_TYPE_MPEG4, "640x480", 5},
        {VIDEO_TYPE_MPEG4, "320x240", 6},  {VIDEO_TYPE_MPEG4, "160x128", 7},
        {VIDEO_TYPE_H264, "640x480", 2},   {VIDEO_TYPE_H264, "320x240", 3},
        {VIDEO_TYPE_H264, "160x128", 4},   {VIDEO_TYPE_H264, "160x120", 0},
        {VIDEO_TYPE_NONE, "640x480", 0},   {VIDEO_TYPE_MJPEG, "", 0},
    };
    for (const Case& c : cases) {
        AvipcV2Camera t;
        t.driver->SetVdoStmType(c.video, STREAMING_TYPE_RTSP);
        // GetRealStream belongs to the concrete class, so the driver is reached as AVIPCAPI_V2
        // here and not through the common interface.
        EXPECT_EQ(c.stream, CatalogAs<AVIPCAPI_V2>(t).GetRealStream(c.resolution))
            << c.video << " " << c.resolution;
    }
}

TEST(AvipcV2Driver, FrameRateAndCompressionAreWrittenApart)
{
    // Streams start at frame rate 15 and compression 40, and a value is written only if it
    // differs. Asking for "15" therefore writes nothing, while quality "3" writes 55 on stream 9
    // and 60 on stream 10.
    struct Case {
        const char* name;
        VIDEO_TYPE video;
        const char* resolution;
        const char* frameRate;
        const char* quality;
        int n;
        std::vector<std::string> writes;
    } cases[] = {
        {"nothing differs", VIDEO_TYPE_MJPEG, "640x480", "", "", 9, {}},
        {"stream 9 takes its own compression", VIDEO_TYPE_MJPEG, "640x480", "15", "3", 9,
         {Update("Image.I0.Appearance9.Compression=55")}},
        {"stream 10 the common one", VIDEO_TYPE_MJPEG, "320x240", "15", "3", 10,
         {Update("Image.I0.Appearance10.Compression=60")}},
        {"both", VIDEO_TYPE_H264, "640x480", "30", "5", 2,
         {Update("Image.I0.Stream2.FPS=30"), Update("Image.I0.Appearance2.Compression=100")}},
        {"no size word: stream 0", VIDEO_TYPE_MPEG4, "704x576", "10", "", 0,
         {Update("Image.I0.Stream0.FPS=10")}},
    };
    for (const Case& c : cases) {
        AvipcV2Camera t;
        t.Serve();
        t.Stream(c.n, "15", "40");
        t.driver->SetVdoStmType(c.video, STREAMING_TYPE_RTSP);
        EXPECT_EQ(0, t.driver->SetStream(c.resolution, c.frameRate, c.quality)) << c.name;
        const std::string n = std::to_string(c.n);
        // Both groups are read before the first write, even when the call ends up changing
        // nothing.
        std::vector<std::string> targets = {List("Image.I0.Stream" + n),
                                            List("Image.I0.Appearance" + n)};
        targets.insert(targets.end(), c.writes.begin(), c.writes.end());
        EXPECT_EQ(targets, t.Targets()) << c.name;
        // One second of waiting for each write: the parentheses make a vector of writes.size()
        // elements, each 1. The "both" case thus expects {1, 1} and "nothing differs" an empty
        // list.
        EXPECT_EQ(std::vector<long long>(c.writes.size(), 1), t.SleepSeconds()) << c.name;
    }
}

TEST(AvipcV2Driver, StreamFailuresAreLoggedAndStoreNothing)
{
    EKPlatformSyslogClear();
    AvipcV2Camera t;
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("avipc/v2-stream9.dialogue")));
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    // The dialogue has no update: the compression write fails with 404 (6).
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, t.driver->SetLiveStream("640x480", "15", "1"));
    EXPECT_TRUE(Logged("SetLiveStream(): Set Parameter faild (6)"));
    // The wait follows a successful write; after a refused one there is nothing to wait for.
    EXPECT_TRUE(t.clock.Sleeps().empty());

    // A stream group without its frame rate: 8, both messages.
    AvipcV2Camera m;
    m.Serve();
    // GOV keeps the Stream9 group from being empty, so the failure comes from the missing FPS key
    // and not from an empty reply.
    m.camera.SetParam("Image.I0.Stream9.GOV", "30");
    m.camera.SetParam("Image.I0.Appearance9.Compression", "55");
    m.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EKPlatformSyslogClear();
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, m.driver->SetStream("640x480", "10", ""));
    EXPECT_TRUE(Logged("GetParams(): Find [Image.I0.Stream9.FPS] key faild."));
    EXPECT_TRUE(Logged("SetStream(): Get Parameter faild (8)"));
    // The appearance group is not read once the frame rate is missing.
    EXPECT_EQ(1u, m.Targets().size());

    for (const CatalogFaultResult& c : CatalogGetFaults()) {
        AvipcV2Camera f;
        CatalogServeFault(f, "GET", kScript, c.fault);
        f.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_EQ(c.result, f.driver->SetStream("640x480", "10", "2")) << CatalogFaultName(c.fault);
        std::string path;
        int port = 0;
        // MJPEG over HTTP takes its port from the connection and not from a parameter, so this
        // call works although the script is faulty.
        ASSERT_EQ(0, f.driver->GetPathPort(path, port));
        EXPECT_EQ("/mjpg/1/video.cgi", path) << CatalogFaultName(c.fault);   // nothing stored
    }

    // "0" lies outside the quality table, and the '&' would add an item to the request. Both are
    // refused before the first read.
    for (const char* quality : {"0", "5&x=1"}) {
        AvipcV2Camera u;
        u.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, u.driver->SetStream("640x480", "", quality));
        EXPECT_TRUE(u.Targets().empty());
    }
}

TEST(AvipcV2Driver, StreamPaths)
{
    // Recording is stored as 640x480 and live as 320x240, so vga or qvga in a path tells which of
    // the two was used. Live MJPEG gives vga, the recording size, while live MPEG-4 gives its own
    // qvga.
    struct Case {
        const char* name;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        bool live;
        int result;
        const char* path;
        int port;   // -2: the HTTP port
    } cases[] = {
        {"MJPEG", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, false, 0, "/mjpg/1/video.cgi?resolution=vga", -2},
        {"live MJPEG at the recording size", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, true, 0,
         "/mjpg/1/video.cgi?resolution=vga", -2},
        {"live MPEG-4", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, true, 0,
         "/mpeg4/1/media.amp?resolution=qvga", 8554},
        {"H.264", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, false, 0, "/h264/1/media.amp?resolution=vga",
         8554},
        {"MJPEG over RTSP", VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, false, RET_CAMAPI_NOT_POSSIBLE,
         "untouched", -1},
        {"H.264 over HTTP", VIDEO_TYPE_H264, STREAMING_TYPE_HTTP, true, RET_CAMAPI_NOT_POSSIBLE,
         "untouched", -1},
    };
    for (const Case& c : cases) {
        AvipcV2Camera t;
        t.Serve();
        t.camera.SetParam("Network.RTSP.Port", "8554");
        t.driver->SetVdoStmType(c.video, c.streaming);
        // SetStream and SetLiveStream below must succeed for whichever codec the case picks, so
        // the 640x480 and 320x240 streams of all three are seeded. The empty words then cause no
        // writes.
        t.Stream(9, "15", "55");
        t.Stream(10, "15", "60");
        t.Stream(5, "15", "60");
        t.Stream(6, "15", "60");
        t.Stream(2, "15", "60");
        t.Stream(3, "15", "60");
        ASSERT_EQ(0, t.driver->SetStream("640x480", "", ""));
        ASSERT_EQ(0, t.driver->SetLiveStream("320x240", "", ""));
        std::string path = "untouched";
        int port = -1;
        int result = c.live ? t.driver->GetLivePathPort(path, port) : t.driver->GetPathPort(path, port);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.path, path) << c.name;
        EXPECT_EQ(c.port == -2 ? t.camera.port() : c.port, port) << c.name;
    }

    // The RTSP port unreadable: its result, the path set, the port kept.
    AvipcV2Camera r;
    // Every request to the script is refused, so the port cannot be read. The snapshot and motion
    // paths further down still work because they need no parameter.
    r.camera.Route("GET", kScript, FakeReply::Status(401, "Unauthorized"));
    r.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
    std::string path;
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_AUTH, r.driver->GetPathPort(path, port));
    EXPECT_EQ("/h264/1/media.amp", path);
    EXPECT_EQ(-1, port);

    SHOT_METHOD method = SHOT_METHOD_NONE;
    r.driver->SetShotReso("160x128");
    ASSERT_EQ(0, r.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/cgi-bin/jpg/image.cgi?resolution=qqvga", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    ASSERT_EQ(0, r.driver->GetDetPathPort(path, port));
    EXPECT_EQ("/motion/motiondata.cgi", path);
    EXPECT_EQ(r.camera.port(), port);
}

TEST(AvipcV2Driver, MotionWindow)
{
    const std::string window =
        "&group=Motion&template=motion&Motion.M0.Name=ek_md_win&Motion.M0.Top=0&Motion.M0.Left=0"
        "&Motion.M0.Bottom=9999&Motion.M0.Right=9999&Motion.M0.ImageSource=0";
    // Only the name of window M0 decides: the right name means no write, even though the other
    // window values were never stored. A different name is updated in place, and a missing window
    // is added.
    struct Case {
        const char* name;
        const char* current;   // null: no window
        const char* action;    // null: nothing written
    } cases[] = {{"ours", "ek_md_win", nullptr}, {"another", "Door", "update"}, {"none", nullptr, "add"}};
    for (const Case& c : cases) {
        AvipcV2Camera t;
        t.Serve();
        if (c.current)
            t.camera.SetParam("Motion.M0.Name", c.current);
        EXPECT_EQ(0, t.driver->SetMotion()) << c.name;
        std::vector<std::string> targets = {List("Motion.M0.Name")};
        if (c.action)
            targets.push_back(std::string(kScript) + "?action=" + c.action + window);
        EXPECT_EQ(targets, t.Targets()) << c.name;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }
}

TEST(AvipcV2Driver, MotionParameters)
{
    struct GetCase {
        const char* sensitivity;
        const char* objectSize;
        int a, c;
    } gets[] = {{"150", "20", 100, 20}, {"-4", "300", -4, 100}, {"x", "7", 0, 7}};
    // Readings above 100 come back as 100, but negative ones are not raised: "-4" stays -4. Text
    // that is no number reads as 0.
    for (const GetCase& g : gets) {
        AvipcV2Camera t;
        t.Serve();
        t.camera.SetParam("Motion.M0.Sensitivity", g.sensitivity);
        t.camera.SetParam("Motion.M0.ObjectSize", g.objectSize);
        int a = 9, b = 9, c = 9, d = 9;
        ASSERT_EQ(0, t.driver->GetMDParam(a, b, c, d));
        EXPECT_EQ(g.a, a);
        // The camera has no value for the second and fourth arguments, and -1 reports that.
        EXPECT_EQ(-1, b);
        EXPECT_EQ(g.c, c);
        EXPECT_EQ(-1, d);
        EXPECT_EQ(std::vector<std::string>{List("Motion.M0")}, t.Targets());
    }

    // -1 keeps the value that was read. When either value changes, both are written, object size
    // first: {70, -1} sends 20 back along with the new 70. Setting has no cap at 100, so 150 goes
    // out as given.
    struct SetCase {
        int a, c;
        const char* write;   // null: none
    } sets[] = {
        {-1, -1, nullptr},
        {50, 20, nullptr},
        {70, -1, "Motion.M0.ObjectSize=20&Motion.M0.Sensitivity=70"},
        {-1, 150, "Motion.M0.ObjectSize=150&Motion.M0.Sensitivity=50"},
    };
    for (const SetCase& s : sets) {
        AvipcV2Camera t;
        t.Serve();
        t.camera.SetParam("Motion.M0.Sensitivity", "50");
        t.camera.SetParam("Motion.M0.ObjectSize", "20");
        // The two fives belong to arguments the driver does not use; they appear in no target.
        EXPECT_EQ(0, t.driver->SetMDParam(s.a, 5, s.c, 5)) << s.a << " " << s.c;
        std::vector<std::string> targets = {List("Motion.M0")};
        if (s.write)
            targets.push_back(Update(s.write));
        EXPECT_EQ(targets, t.Targets()) << s.a << " " << s.c;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }

    AvipcV2Camera missing;
    missing.Serve();
    missing.camera.SetParam("Motion.M0.Sensitivity", "50");
    int a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, missing.driver->GetMDParam(a, b, c, d));
    // ObjectSize is missing, and the sensitivity that was found is not handed out either: outputs
    // change only when both values were read.
    EXPECT_EQ(9, a);
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, missing.driver->SetMDParam(1, 1, 1, 1));
    EXPECT_EQ(2u, missing.Targets().size());
}

TEST(AvipcV2Driver, AudioSettlesAfterTheEncodingAndLogsFailures)
{
    AvipcV2Camera t;
    t.Serve();
    t.camera.SetParam("AudioSource.A0.AudioEncoding", "g711");
    t.camera.SetParam("Audio.A0.Enabled", "no");
    EXPECT_EQ(0, t.driver->SetAudio(AUDIO_TYPE_G726));
    EXPECT_EQ((std::vector<std::string>{
                  List("AudioSource"),
                  Update("AudioSource.A0.AudioEncoding=g726&AudioSource.A0.BitRate=32000"),
                  List("Audio.A0.Enabled"), Update("Audio.A0.Enabled=yes")}),
              t.Targets());
    // Two updates but one wait: the pause follows the change of encoding, not the switch.
    EXPECT_EQ(std::vector<long long>{1}, t.SleepSeconds());

    AvipcV2Camera same;
    same.Serve();
    same.camera.SetParam("AudioSource.A0.AudioEncoding", "g711");
    same.camera.SetParam("Audio.A0.Enabled", "yes");
    EXPECT_EQ(0, same.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_EQ(2u, same.Targets().size());
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, same.driver->SetAudio(AUDIO_TYPE_AMR));
    // AMR is refused after the encoding has been read, which adds one request to the two before.
    EXPECT_EQ(3u, same.Targets().size());

    AvipcV2Camera refused;
    refused.camera.RouteItem("GET", kScript, "action", "update", FakeReply::Status(401, "No"));
    refused.Serve();
    refused.camera.SetParam("AudioSource.A0.AudioEncoding", "g711");
    EKPlatformSyslogClear();
    EXPECT_EQ(RET_CAMAPI_AUTH, refused.driver->SetAudio(AUDIO_TYPE_AAC));
    EXPECT_TRUE(Logged("SetAudio(): Set Parameter faild (5)"));
    EXPECT_TRUE(refused.clock.Sleeps().empty());

    // Without audio formats the call succeeds and sends nothing.
    AvipcV2Camera mute("mjpeg=http\n");
    EXPECT_EQ(0, mute.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_TRUE(mute.Targets().empty());
}
