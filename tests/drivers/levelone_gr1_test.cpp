/*
 * Runs the level1gr1 driver against a fake camera and checks the exact requests it sends, their
 * order, the pauses between them and the result codes. A Gr1Camera couples a driver built from
 * model text with the camera's parameter store and a clock that records sleeps, so a test prepares
 * the store, calls the driver, then compares Targets() and the sleeps. Encoder changes follow one
 * path: read the MPEG4 group, read the JPEG group, then write both, or write neither if nothing
 * differs. Fault routes are registered before Serve().
 */
#include "drivers/camapi-levelone-gr1.h"

#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The capabilities the driver is built with. Tests that need a camera without audio or pan/tilt
// pass the shorter text "mjpeg=http\n" instead. The zoom entry does not make zoom work here:
// PanTiltAndHome expects both zoom moves to be refused.
const char kModel[] = "mjpeg=http\nmpeg4=rtsp\npan=yes\ntilt=yes\nzoom=yes\naudio_format=G711,G726\n";
const char kReadMpeg4[] = "/adm/get_group.cgi?group=MPEG4";
const char kReadJpeg[] = "/adm/get_group.cgi?group=JPEG";

struct Gr1Camera : CatalogDriver {
    explicit Gr1Camera(const std::string& model = kModel) : CatalogDriver("level1gr1", model) {}
    // Group-scoped store: get_group lists a group's bare names, set_group
    // writes into the group.
    void Serve()
    {
        FakeParamStyle groups;
        // The query item "group" picks the section, so a key stored as "MPEG4.resolution" is
        // listed and written as plain "resolution" under group=MPEG4.
        groups.sectionItem = "group";
        groups.listAll = true;
        camera.ServeStore("GET", "/adm/get_group.cgi", groups);
        camera.ServeStore("GET", "/adm/set_group.cgi", groups);
    }
    // Gives both groups the same resolution code, rate and level, so that a later difference comes
    // from the driver call or from a SetParam made afterwards. The rate is fixed at 15, which is
    // why the expected writes carry frame_rate=15. Only MPEG4 has a quality_type.
    void Encoders(const std::string& resolution, const std::string& type, const std::string& level)
    {
        for (const char* group : {"MPEG4.", "JPEG."}) {
            camera.SetParam(std::string(group) + "resolution", resolution);
            camera.SetParam(std::string(group) + "frame_rate", "15");
            camera.SetParam(std::string(group) + "quality_level", level);
        }
        camera.SetParam("MPEG4.quality_type", type);
    }
};

} // namespace

TEST(LevelOneGr1, FactoryMakesIt)
{
    Gr1Camera t;
    ASSERT_NE(nullptr, dynamic_cast<LevelOneGr1API*>(t.driver.get()));
}

TEST(LevelOneGr1, SameSettingsOnlyRead)
{
    Gr1Camera t;
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("levelone/gr1-encoders.dialogue")));
    // The requested values equal what the dialogue's camera already holds, so the call ends after
    // the two reads: no write is sent, and without a write there is no pause.
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ((std::vector<std::string>{kReadMpeg4, kReadJpeg}), t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());

    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    std::string path;
    int port = 0;
    ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/img/media.sav", path);
    EXPECT_EQ(554, port);
}

TEST(LevelOneGr1, ChangesWriteBothGroupsWithAPauseEach)
{
    // An empty resolution, rate or quality leaves that value as the camera has it; live picks
    // SetLiveStream over SetStream, which must send the same kind of writes.
    struct Case {
        const char* name;
        bool live;
        const char* resolution;
        const char* quality;
        const char* type;   // the camera's MPEG4 quality_type
        // A write carries the group's whole set of values in alphabetical order, unchanged ones
        // included. In the first case 320x240 becomes code 2 while rate 15 and level 4 are copied
        // from the read. In the second, level 4 is already set and only quality_type moves from 0
        // to 1, yet the JPEG group is written too.
        const char* mpeg4;
        const char* jpeg;
    } cases[] = {
        {"resolution only", false, "320x240", "", "1",
         "/adm/set_group.cgi?group=MPEG4&frame_rate=15&quality_level=4&quality_type=1&resolution=2",
         "/adm/set_group.cgi?group=JPEG&frame_rate=15&quality_level=4&resolution=2"},
        {"quality type brought to 1", true, "", "4", "0",
         "/adm/set_group.cgi?group=MPEG4&frame_rate=15&quality_level=4&quality_type=1&resolution=3",
         "/adm/set_group.cgi?group=JPEG&frame_rate=15&quality_level=4&resolution=3"},
    };
    for (const Case& c : cases) {
        Gr1Camera t;
        t.Serve();
        t.Encoders("3", c.type, "4");
        int result = c.live ? t.driver->SetLiveStream(c.resolution, "", c.quality)
                            : t.driver->SetStream(c.resolution, "", c.quality);
        EXPECT_EQ(0, result) << c.name;
        // Both reads finish before the first write, so a failing read can never leave one encoder
        // changed and the other not.
        EXPECT_EQ((std::vector<std::string>{kReadMpeg4, kReadJpeg, c.mpeg4, c.jpeg}), t.Targets())
            << c.name;
        // One pause of 2 seconds follows each of the two writes, the last one included.
        EXPECT_EQ((std::vector<long long>{2, 2}), t.SleepSeconds()) << c.name;
    }
}

TEST(LevelOneGr1, AValueNeitherWriteCanCarrySendsNoWrite)
{
    // A value of either group that cannot go into its write leaves both
    // encoders as they are: no write, no pause.
    for (const char* group : {"MPEG4.", "JPEG."}) {
        // The level is copied from the read into the write's query, so a character with a meaning
        // there would change the request: "3&resolution=1" would become two items instead of one
        // value.
        for (const char* value : {"3&resolution=1", "3 4", "3#", "3?"}) {
            Gr1Camera t;
            t.Serve();
            t.Encoders("3", "1", "3");
            // Spoils one group only, after Encoders() has filled both. The JPEG rounds show that
            // the second group's values are checked before the first group is written.
            t.camera.SetParam(std::string(group) + "quality_level", value);
            EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("320x240", "", ""))
                << group << value;
            EXPECT_EQ((std::vector<std::string>{kReadMpeg4, kReadJpeg}), t.Targets()) << group << value;
            EXPECT_TRUE(t.clock.Sleeps().empty());
            EXPECT_EQ("3", t.camera.Param("MPEG4.resolution"));
            EXPECT_EQ("3", t.camera.Param("JPEG.resolution"));
        }
    }
}

TEST(LevelOneGr1, FailuresStopBeforeTheNextStep)
{
    // requests counts what reached the camera: 1 when the first read fails, 3 when both reads
    // succeed and the MPEG4 write fails, 0 when the connection is closed. No pause is expected in
    // these cases because no write succeeded.
    struct Case {
        const char* name;
        const char* path;
        CATALOG_FAULT fault;
        int result;
        size_t requests;
        size_t pauses;
    } cases[] = {
        {"MPEG4 read 401", "/adm/get_group.cgi", CATALOG_FAULT_AUTH, RET_CAMAPI_AUTH, 1, 0},
        {"read empty", "/adm/get_group.cgi", CATALOG_FAULT_EMPTY, RET_CAMAPI_HTTP_ERROR, 1, 0},
        {"closed", "/adm/get_group.cgi", CATALOG_FAULT_CLOSED, RET_CAMAPI_CONNECTION, 0, 0},
        {"MPEG4 write 401", "/adm/set_group.cgi", CATALOG_FAULT_AUTH, RET_CAMAPI_AUTH, 3, 0},
        {"MPEG4 write 500", "/adm/set_group.cgi", CATALOG_FAULT_ERROR, RET_CAMAPI_HTTP_ERROR, 3, 0},
    };
    for (const Case& c : cases) {
        Gr1Camera t;
        // The fault is registered before the store so that it answers the path they share. The
        // other path still reaches the store, which lets the write cases get through their two
        // reads.
        CatalogServeFault(t, "GET", c.path, c.fault);
        t.Serve();
        t.Encoders("3", "1", "3");
        EXPECT_EQ(c.result, t.driver->SetStream("320x240", "", "")) << c.name;
        EXPECT_EQ(c.requests, t.Targets().size()) << c.name;
        EXPECT_EQ(c.pauses, t.clock.Sleeps().size()) << c.name;
    }

    // The JPEG write failing: the MPEG4 write stands, one pause, nothing stored.
    Gr1Camera t;
    // Only set_group requests with group=JPEG fail; the MPEG4 write goes on to the store and takes
    // effect.
    t.camera.RouteItem("GET", "/adm/set_group.cgi", "group", "JPEG", FakeReply::Status(500, "E"));
    t.Serve();
    t.Encoders("3", "1", "3");
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, t.driver->SetStream("320x240", "", ""));
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());
    // There is no rollback: MPEG4 keeps the new code 2 while JPEG stays at 3, so after this error
    // the two encoders differ.
    EXPECT_EQ("2", t.camera.Param("MPEG4.resolution"));
    EXPECT_EQ("3", t.camera.Param("JPEG.resolution"));

    // A JPEG group without quality_level (or with it past the reply limit): 8.
    for (bool cut : {false, true}) {
        Gr1Camera m;
        const std::string jpeg = "resolution=3\nframe_rate=15\n";
        m.camera.RouteQuery("GET", "/adm/get_group.cgi", "group=JPEG",
                            cut ? CatalogLongReply(jpeg + "quality_level=3\n") : FakeReply::Ok(jpeg));
        m.Serve();
        m.Encoders("3", "1", "3");
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, m.driver->SetStream("320x240", "", "")) << cut;
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, m.driver->SetLiveStream("320x240", "", "")) << cut;
        // Two calls with two reads each. Neither call gets as far as a write, although the MPEG4
        // group was complete.
        EXPECT_EQ(4u, m.Targets().size()) << cut;
    }
}

TEST(LevelOneGr1, UnsafeOrUnknownWordsSendNothing)
{
    // The caller's words are checked before any request goes out, unlike bad values found on the
    // camera, which show up only after the reads. A size or level without a code is refused, as
    // are a rate that would add a second group item and a level with a trailing newline, which is
    // not trimmed.
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {{"704x576", "", ""}, {"", "", "9"}, {"", "15&group=AUDIO", ""}, {"", "", "3\n"}};
    for (const Case& c : cases) {
        Gr1Camera t;
        t.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetLiveStream(c.resolution, c.frameRate, c.quality))
            << c.resolution << c.frameRate;
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(LevelOneGr1, StreamPaths)
{
    // The codec and transport pair set by SetVdoStmType selects the path. For RTSP the port is
    // then read from the camera; if that fails, path has already been filled and port keeps its
    // old value. A refused pair changes neither, as the "untouched" and -1 start values show.
    struct Case {
        const char* name;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        const char* rtspPort;   // null: not stored
        int result;
        const char* path;
        int port;   // -2: the HTTP port
    } cases[] = {
        {"MJPEG over HTTP", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "554", 0, "/img/video.mjpeg", -2},
        {"MPEG-4 over RTSP", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "8554", 0, "/img/media.sav", 8554},
        {"port not a number", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "x", RET_CAMAPI_KEY_MISSING,
         "/img/media.sav", -1},
        {"port missing", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, nullptr, RET_CAMAPI_KEY_MISSING,
         "/img/media.sav", -1},
        {"H.264", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "554", RET_CAMAPI_NOT_POSSIBLE, "untouched", -1},
        {"MJPEG over RTSP", VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, "554", RET_CAMAPI_NOT_POSSIBLE,
         "untouched", -1},
    };
    for (const Case& c : cases) {
        Gr1Camera t;
        t.Serve();
        // Keeps the RTSP_RTP group from being empty when no port is stored, so that case tests a
        // missing key and not an empty reply, which is a different error.
        t.camera.SetParam("RTSP_RTP.other", "1");
        if (c.rtspPort)
            t.camera.SetParam("RTSP_RTP.rtsp_port", c.rtspPort);
        t.driver->SetVdoStmType(c.video, c.streaming);
        std::string path = "untouched";
        int port = -1;
        EXPECT_EQ(c.result, t.driver->GetPathPort(path, port)) << c.name;
        EXPECT_EQ(c.path, path) << c.name;
        EXPECT_EQ(c.port == -2 ? t.camera.port() : c.port, port) << c.name;
    }
}

TEST(LevelOneGr1, SnapshotSize)
{
    // Without a word the size item is dropped. 320x240 becomes size=2, the same code as in the
    // encoder writes, and a word without a code leaves the item in place with an empty value while
    // the call still returns 0.
    struct Case {
        const char* word;
        const char* path;
    } cases[] = {{"", "/img/snapshot.cgi?quality=3"},
                 {"320x240", "/img/snapshot.cgi?quality=3&size=2"},
                 {"704x576", "/img/snapshot.cgi?quality=3&size="}};
    for (const Case& c : cases) {
        Gr1Camera t;
        t.driver->SetShotReso(c.word);
        std::string path;
        int port = 0;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_EQ(c.path, path);
        EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
        EXPECT_EQ(t.camera.port(), port);
    }
}

TEST(LevelOneGr1, AudioCodec)
{
    // Type 0 stands for G.711 and 1 for G.726. A write sends mode and type together even if one
    // already fits: with G.711 requested and audio off, the type is already 0 and only the mode
    // has to change. The unsupported codec is refused after the read, so one request is still
    // seen.
    struct Case {
        const char* name;
        AUDIO_TYPE audio;
        const char* mode;
        const char* type;
        int result;
        const char* write;   // null: none
    } cases[] = {
        {"AAC refused after the read", AUDIO_TYPE_AAC, "1", "1", RET_CAMAPI_BAD_ARGUMENT, nullptr},
        {"G.726 already", AUDIO_TYPE_G726, "1", "1", 0, nullptr},
        {"G.711, audio off", AUDIO_TYPE_G711, "0", "0", 0,
         "/adm/set_group.cgi?group=AUDIO&audio_mode=1&out_audio_type=0"},
        {"G.726 from G.711", AUDIO_TYPE_G726, "1", "0", 0,
         "/adm/set_group.cgi?group=AUDIO&audio_mode=1&out_audio_type=1"},
    };
    for (const Case& c : cases) {
        Gr1Camera t;
        t.Serve();
        t.camera.SetParam("AUDIO.audio_mode", c.mode);
        t.camera.SetParam("AUDIO.out_audio_type", c.type);
        EXPECT_EQ(c.result, t.driver->SetAudio(c.audio)) << c.name;
        std::vector<std::string> targets = {"/adm/get_group.cgi?group=AUDIO"};
        if (c.write)
            targets.push_back(c.write);
        EXPECT_EQ(targets, t.Targets()) << c.name;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }

    // Without audio_format in the model, setting a codec succeeds and does nothing, not even the
    // read.
    Gr1Camera mute("mjpeg=http\n");
    EXPECT_EQ(0, mute.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_TRUE(mute.Targets().empty());
}

TEST(LevelOneGr1, PanTiltAndHome)
{
    struct Case {
        PTZ_TYPE type;
        int result;
        const char* target;
    } cases[] = {
        {PTZ_PAN_LEFT, 0, "/pt/ptctrl.cgi?mv=L,5,5"},  {PTZ_PAN_RIGHT, 0, "/pt/ptctrl.cgi?mv=R,5,5"},
        {PTZ_TILT_UP, 0, "/pt/ptctrl.cgi?mv=U,5,5"},   {PTZ_TILT_DOWN, 0, "/pt/ptctrl.cgi?mv=D,5,5"},
        {PTZ_HOME, 0, "/pt/ptctrl.cgi?preset=move,103"}, {PTZ_ZOOM_IN, RET_CAMAPI_NOT_POSSIBLE, nullptr},
        {PTZ_ZOOM_OUT, RET_CAMAPI_NOT_POSSIBLE, nullptr},
    };
    for (const Case& c : cases) {
        Gr1Camera t;
        t.camera.Route("GET", "/pt/ptctrl.cgi", FakeReply::Ok("OK\n"));
        EXPECT_EQ(c.result, t.driver->LensPTZ(c.type)) << c.type;
        // A null target means the move is refused before anything is sent.
        EXPECT_EQ(c.target ? std::vector<std::string>{c.target} : std::vector<std::string>{},
                  t.Targets());
    }

    // Home depends on the pan/tilt capability as well: without it the call is refused and no
    // request leaves.
    Gr1Camera fixed("mjpeg=http\n");
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, fixed.driver->LensPTZ(PTZ_HOME));
    EXPECT_TRUE(fixed.Targets().empty());

    Gr1Camera failing;
    failing.camera.Route("GET", "/pt/ptctrl.cgi", FakeReply::Status(500, "E"));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, failing.driver->LensPTZ(PTZ_PAN_LEFT));
}
