/*
 * Checks how the Sony drivers switch codec, write picture settings and build stream paths. The
 * writing calls follow one pattern: read the camera group, compare it with the wanted values, and
 * send a single write followed by a pause if something relevant differs. SetVdoStmType must
 * succeed before GetPathPort or GetLivePathPort can give a path, since the path depends on the
 * accepted pair of codec and transport. The fake camera stores what is written, so repeating a
 * call shows whether the driver recognises its own settings. Clear empties the recorded requests
 * and pauses between steps and leaves the stored values alone.
 */
#include "drivers/camapi-sony-gen3.h"
#include "drivers/camapi-sony-gen4.h"
#include "sonyfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;
typedef std::vector<long long> Pauses;

const char kCameraInq[] = "/command/inquiry.cgi?inq=camera";

// Seeds all eight keys that generation 3 reads, each with a value other than the one "640x480",
// "15", "3" asks for, so that such a call has to write every one.
void Gen3Picture(Sony& t)
{
    t.Set("camera", {{"JpImageSize", "320,0"}, {"M4ImageSize", "320,0"}, {"H264ImageSize", "320,0"},
                     {"JpQuality", "2"}, {"M4BitRate", "256"}, {"H264BitRate", "256"},
                     {"M4FrameRate", "30"}, {"H264FrameRate", "30"}});
}

} // namespace

TEST(SonyCodec, Gen3SwitchesTheCodecThenViewerAuthen)
{
    Sony t("sonygen3");
    // RtpExpire already has the wanted value but is still sent, because ImageCodec differs and the
    // keys of a codec go out together. JpAreaSelect and JpBandwidth belong to the JPEG set and
    // stay out of an H264 write.
    t.Set("camera", {{"ImageCodec", "jpeg"}, {"JpAreaSelect", "on"}, {"JpBandwidth", "0.0"},
                     {"RtpExpire", "60000"}});
    t.Set("user", {{"ViewerAuthen", "off"}});
    EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    EXPECT_EQ((Targets{kCameraInq, "/command/camera.cgi?ImageCodec=h264&RtpExpire=60000",
                       "/command/inquiry.cgi?inq=user", "/command/user.cgi?ViewerAuthen=on"}),
              t.Targets());
    // Two groups were written, camera and user, but there is one pause of 4 seconds for the whole
    // switch.
    EXPECT_EQ((Pauses{4}), t.SleepSeconds());
    t.Clear();
    EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    // The stored values now match, so both groups are read and nothing is written.
    EXPECT_EQ((Targets{kCameraInq, "/command/inquiry.cgi?inq=user"}), t.Targets());
    EXPECT_TRUE(t.SleepSeconds().empty());
    t.Clear();
    EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP));
    EXPECT_EQ("/command/camera.cgi?ImageCodec=jpeg&JpAreaSelect=off&JpBandwidth=0.0", t.Targets()[1]);
    std::string path = "kept";
    int port = -1;
    // The switch to JPEG over RTSP writes the codec, but that pair has no stream path, so the call
    // gives 7 and leaves path alone.
    EXPECT_EQ(7, t.driver->GetPathPort(path, port));
    EXPECT_EQ("kept", path);
}

TEST(SonyCodec, GenerationsCarryTheirOwnCodecs)
{
    Sony gen4("sonygen4");
    gen4.Set("camera", {{"ImageCodec", "jpeg"}, {"RtpExpire", "0"}});
    gen4.Set("user", {{"ViewerAuthen", "on"}});
    // Generation 4 refuses H264 before it sends anything, unlike generation 2 below, which reads
    // the camera group before it returns 7 for MPEG4.
    EXPECT_EQ(7, gen4.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    EXPECT_TRUE(gen4.Targets().empty());
    EXPECT_EQ(0, gen4.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    // MPEG4 is written as "jpeg-mpeg4" on this generation, and RtpExpire goes from 0 to 60000 in
    // the same request.
    EXPECT_EQ("/command/camera.cgi?ImageCodec=jpeg-mpeg4&RtpExpire=60000", gen4.Targets()[1]);

    Sony gen2("sonygen2");
    gen2.Set("camera", {{"AreaSelect", "on"}, {"ImageCodec", "jpeg"}, {"JpBandwidth", "0.0"}});
    EXPECT_EQ(7, gen2.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ((Targets{kCameraInq}), gen2.Targets());
    // Only "AreaSelect" differs: nothing goes out.
    EXPECT_EQ(0, gen2.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ((Targets{kCameraInq, kCameraInq}), gen2.Targets());
    EXPECT_TRUE(gen2.SleepSeconds().empty());
    // With the codec changed as well, the write does go out and now carries AreaSelect=off, the
    // difference that was not enough by itself.
    gen2.camera.SetParam("camera.ImageCodec", "mpeg4");
    EXPECT_EQ(0, gen2.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ("/command/camera.cgi?AreaSelect=off&ImageCodec=jpeg&JpBandwidth=0.0",
              gen2.Targets().back());
    EXPECT_EQ((Pauses{4}), gen2.SleepSeconds());
}

TEST(SonyCodec, FailuresKeepThePair)
{
    Sony t("sonygen3", kSonyModel, false);
    t.camera.Route("GET", "/command/user.cgi", FakeReply::Status(401, "Unauthorized"));
    t.Serve();
    // The camera group already matches, so the failure comes from the ViewerAuthen write alone.
    // The result is 5 and the pair is not taken over, which is why GetPathPort still answers 7.
    t.Set("camera", {{"ImageCodec", "jpeg"}, {"JpAreaSelect", "off"}, {"JpBandwidth", "0.0"}});
    t.Set("user", {{"ViewerAuthen", "off"}});
    EXPECT_EQ(5, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    std::string path = "kept";
    int port = -1;
    EXPECT_EQ(7, t.driver->GetPathPort(path, port));

    // An empty store lacks the codec keys; the call stops with 8 after the read instead of writing
    // blindly.
    Sony missing("sonygen3");
    EXPECT_EQ(8, missing.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ(1u, missing.Targets().size());
}

TEST(SonyPicture, Gen3WritesAllEightKeysOnceThenSettles)
{
    Sony t("sonygen3");
    Gen3Picture(t);
    // One quality word becomes three values: "3" gives JpQuality 6, H264BitRate 768 and M4BitRate
    // 1024. The resolution and frame rate are repeated for each codec that has such a key.
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ((Targets{kCameraInq,
                       "/command/camera.cgi?H264BitRate=768&H264FrameRate=15&H264ImageSize=640,0&"
                       "JpImageSize=640,0&JpQuality=6&M4BitRate=1024&M4FrameRate=15&M4ImageSize=640,0"}),
              t.Targets());
    EXPECT_EQ((Pauses{2}), t.SleepSeconds());
    t.Clear();
    EXPECT_EQ(0, t.driver->SetLiveStream("640x480", "15", "3"));
    // Empty words ask for no change, but the camera group is still read; the two inquiries below
    // are one per call.
    EXPECT_EQ(0, t.driver->SetLiveStream("", "", ""));
    EXPECT_EQ((Targets{kCameraInq, kCameraInq}), t.Targets());
    EXPECT_TRUE(t.SleepSeconds().empty());
}

TEST(SonyPicture, Gen2WritesTheWidthAndTheDigitAndKeepsTheFrameRate)
{
    Sony t("sonygen2");
    // JpImageSize is a decoy here: generation 2 reads and writes ImageSize, so 999 must play no
    // part.
    t.Set("camera", {{"ImageSize", "320"}, {"JpImageSize", "999"}, {"JpQuality", "1"},
                     {"AreaSelect", "off"}, {"ImageCodec", "jpeg"}, {"JpBandwidth", "0.0"}});
    // The frame rate has no key in the write. The driver keeps "15" and GetLivePathPort puts it
    // into the path as "speed=15", while GetPathPort returns the plain "/mjpeg".
    EXPECT_EQ(0, t.driver->SetLiveStream("640x480", "15", "3"));
    EXPECT_EQ("/command/camera.cgi?ImageSize=640&JpQuality=3", t.Targets().back());
    EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/mjpeg?speed=15", path);
    EXPECT_EQ(t.camera.port(), port);
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/mjpeg", path);
}

TEST(SonyPicture, Gen4WritesTheLightFunnelWithEveryResolution)
{
    // The funnel is "on" for 640x480 and "off" for the other two. 641x480 shows that the
    // neighbouring size is not treated alike.
    struct Case {
        const char* resolution;
        const char* funnel;
    } cases[] = {{"640x480", "on"}, {"641x480", "off"}, {"1280x960", "off"}};
    for (const Case& c : cases) {
        Sony t("sonygen4");
        t.Set("camera", {{"JpImageSize", std::string(c.resolution).substr(0, 3) + "," +
                                             std::string(c.resolution).substr(3, 1)},
                         {"M4ImageSize", "x"}, {"JpQuality", "6"}, {"M4BitRate", "1024"},
                         {"M4FrameRate", "30"}});
        // Replaces the rough sizes set above with the driver's own text for the resolution. Size,
        // quality, bit rate and frame rate then all match, and the write still has to go out with
        // LightFunnel.
        t.camera.SetParam("camera.JpImageSize", CatalogAs<SONYAPI_GEN4>(t).GetRealResoText(c.resolution));
        t.camera.SetParam("camera.M4ImageSize", CatalogAs<SONYAPI_GEN4>(t).GetRealResoText(c.resolution));
        EXPECT_EQ(0, t.driver->SetStream(c.resolution, "30", "3")) << c.resolution;
        ASSERT_EQ(2u, t.Targets().size());
        EXPECT_NE(std::string::npos,
                  t.Targets()[1].find(std::string("LightFunnel=") + c.funnel)) << t.Targets()[1];
        EXPECT_EQ((Pauses{2}), t.SleepSeconds());
    }
    Sony t("sonygen4");
    t.Set("camera", {{"JpImageSize", "640,0"}, {"M4ImageSize", "640,0"}, {"JpQuality", "6"},
                     {"M4BitRate", "1024"}, {"M4FrameRate", "30"}});
    // Without a resolution the funnel is not involved, so the same matching picture ends after the
    // read.
    EXPECT_EQ(0, t.driver->SetStream("", "30", "3"));
    EXPECT_EQ(1u, t.Targets().size());
}

TEST(SonyPicture, FailuresAndRefusedWords)
{
    // faults and results are paired by index and the loop bound is a literal 4, so a new fault
    // needs an entry in both arrays and a higher bound.
    const CATALOG_FAULT faults[] = {CATALOG_FAULT_AUTH, CATALOG_FAULT_ERROR, CATALOG_FAULT_EMPTY,
                                    CATALOG_FAULT_CLOSED};
    const int results[] = {5, 6, 6, 4};
    for (int i = 0; i < 4; ++i) {
        Sony t("sonygen3", kSonyModel, false);
        CatalogServeFault(t, "GET", "/command/inquiry.cgi", faults[i]);
        t.Serve();
        EXPECT_EQ(results[i], t.driver->SetStream("640x480", "15", "3")) << CatalogFaultName(faults[i]);
        EXPECT_EQ(results[i], t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    }
    // A write refused with 500 counts as written; 401 does not.
    Sony six("sonygen3", kSonyModel, false);
    six.camera.Route("GET", "/command/camera.cgi", FakeReply::Status(500, "Internal Server Error"));
    six.Serve();
    // The read has to succeed with differing values, otherwise no write would reach the routed
    // 500. The same status on the read gives 6 instead.
    Gen3Picture(six);
    EXPECT_EQ(0, six.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ((Pauses{2}), six.SleepSeconds());
    Sony denied("sonygen3", kSonyModel, false);
    denied.camera.Route("GET", "/command/camera.cgi", FakeReply::Status(401, "Unauthorized"));
    denied.Serve();
    Gen3Picture(denied);
    EXPECT_EQ(5, denied.driver->SetLiveStream("640x480", "15", "3"));
    EXPECT_TRUE(denied.SleepSeconds().empty());

    Sony missing("sonygen3");
    Gen3Picture(missing);
    // Only a resolution is asked for, but all eight keys must be in the reply: one missing bit
    // rate gives 8 and prevents the write.
    missing.camera.EraseParam("camera.H264BitRate");
    EXPECT_EQ(8, missing.driver->SetStream("640x480", "", ""));
    EXPECT_EQ(1u, missing.Targets().size());

    // All eight keys are present in the text, so the 8 comes from the way CatalogLongReply
    // delivers it and not from a missing name.
    Sony cut("sonygen3", kSonyModel, false);
    cut.camera.Route("GET", "/command/inquiry.cgi",
                     CatalogLongReply("JpImageSize=1&M4ImageSize=1&H264ImageSize=1&JpQuality=1&"
                                      "M4BitRate=1&H264BitRate=1&M4FrameRate=1&H264FrameRate=1"));
    EXPECT_EQ(8, cut.driver->SetStream("640x480", "", ""));

    Sony words("sonygen4");
    // Words must match a table entry exactly. "640" lacks the height, "6" is the camera's
    // JpQuality value and not a quality word, "3 " has a trailing space, and text with "&" would
    // add a pair to the query. All are refused before the read.
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {{"640", "", ""}, {"", "", "6"}, {"640x480&LightFunnel=on", "", ""},
                 {"", "15&x=1", ""}, {"", "", "3 "}};
    for (const Case& c : cases) {
        EXPECT_EQ(3, words.driver->SetStream(c.resolution, c.frameRate, c.quality)) << c.resolution;
        EXPECT_EQ(3, words.driver->SetLiveStream(c.resolution, c.frameRate, c.quality));
    }
    EXPECT_TRUE(words.Targets().empty());
}

TEST(SonyPaths, RtspPathsAndPortsPerGeneration)
{
    struct Case {
        const char* key;
        int video;
        int result;
        const char* path;
    } cases[] = {
        {"sonygen3", VIDEO_TYPE_MPEG4, 0, "/media/video0"},
        {"sonygen3", VIDEO_TYPE_H264, 0, "/media/video0"},
        {"sonygen4", VIDEO_TYPE_MPEG4, 0, "/media/video1"},
    };
    for (const Case& c : cases) {
        // The two generations are served with different line ends, CR alone for 4 and CRLF for 3,
        // so the port and the settings must be read correctly with either.
        Sony t(c.key, kSonyModel, true, std::string(c.key) == "sonygen4" ? FAKE_CR : FAKE_CRLF);
        // "x" and 0 differ from the wanted values, so SetVdoStmType performs a real switch before
        // the path is asked for.
        t.Set("camera", {{"ImageCodec", "x"}, {"RtpExpire", "0"}, {"RTSPPort", "554"}});
        t.Set("user", {{"ViewerAuthen", "on"}});
        ASSERT_EQ(0, t.driver->SetVdoStmType(static_cast<VIDEO_TYPE>(c.video), STREAMING_TYPE_RTSP));
        t.Clear();
        std::string path;
        int port = 0;
        EXPECT_EQ(c.result, t.driver->GetLivePathPort(path, port)) << c.key;
        EXPECT_EQ(c.path, path);
        EXPECT_EQ(554, port);
        // The RTSP port is fetched from the camera by the path call itself, at the cost of one
        // inquiry.
        EXPECT_EQ((Targets{kCameraInq}), t.Targets());
        // Both a missing port and one that is not a number give 8. Path and port are only assigned
        // together on success, so the caller's "kept" and -1 survive.
        t.camera.EraseParam("camera.RTSPPort");
        path = "kept";
        port = -1;
        EXPECT_EQ(8, t.driver->GetPathPort(path, port));
        EXPECT_EQ("kept", path);
        EXPECT_EQ(-1, port);
        t.camera.SetParam("camera.RTSPPort", "rtsp");
        EXPECT_EQ(8, t.driver->GetPathPort(path, port));
        EXPECT_EQ("kept", path);
        EXPECT_EQ(-1, port);
    }
    // Uses the recorded dialogue in place of the stored values and does not call Serve. The added
    // reply reports ViewerAuthen as already on, so no user write has to be answered.
    Sony gen3("sonygen3", kSonyModel, false);
    ASSERT_TRUE(gen3.camera.LoadDialogue(FakeCamera::DataPath("sony/gen3-camera.dialogue")));
    gen3.camera.Route("GET", "/command/inquiry.cgi", FakeReply::Ok("ViewerAuthen=on\n"));
    ASSERT_EQ(0, gen3.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    std::string path;
    int port = 0;
    EXPECT_EQ(0, gen3.driver->GetPathPort(path, port));
    EXPECT_EQ(554, port);

    Sony gen2("sonygen2");
    SHOT_METHOD method = SHOT_METHOD_NONE;
    // The still picture path needs no earlier SetVdoStmType and no request. The stream path does
    // need the pair, hence the 7 on the same new driver.
    EXPECT_EQ(0, gen2.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/oneshotimage.jpg", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    EXPECT_EQ(gen2.camera.port(), port);
    path = "kept";
    EXPECT_EQ(7, gen2.driver->GetPathPort(path, port));
    EXPECT_EQ("kept", path);
    EXPECT_TRUE(gen2.Targets().empty());
}

TEST(SonyWords, TablesAndTheModelsResolution)
{
    Sony t("sonygen3");
    SONYAPI_GEN3& d = CatalogAs<SONYAPI_GEN3>(t);
    EXPECT_EQ("640,0", d.GetRealResoText("640x480"));
    // The lookup is case sensitive, and an unknown word gives an empty string, as "0" does below.
    EXPECT_EQ("", d.GetRealResoText("640X480"));
    EXPECT_EQ("10", d.GetRealJPEGQualText("5"));
    EXPECT_EQ("1536", d.GetRealH264QualText("5"));
    EXPECT_EQ("2048", d.GetRealMp4QualText("5"));
    EXPECT_EQ("", d.GetRealMp4QualText("0"));
    // An empty width gives the first entry of resolutions_mjpeg. "480" gives 640x480 too, although
    // 480x360 is in the list. H264 gives an empty string even for "640", as the model has no
    // resolutions for it.
    EXPECT_EQ("640x480", d.GetVirtuelResoText(VIDEO_TYPE_MJPEG, ""));
    EXPECT_EQ("640x480", d.GetVirtuelResoText(VIDEO_TYPE_MJPEG, "480"));
    EXPECT_EQ("", d.GetVirtuelResoText(VIDEO_TYPE_H264, "640"));
}
