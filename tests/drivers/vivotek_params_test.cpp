/*
 * Checks how the drivers read and write camera parameters, and how the stream calls build on that.
 * A stream call reads its whole key set, compares it with the wanted words, and sends one write
 * followed by a pause if something differs. The fake camera logs request targets and a fake clock
 * logs the pauses, so the tests can tell "nothing to do" from "written" and from "refused before
 * sending". Parameters have to be stored on the fake camera before the call, because an absent key
 * ends it with an error.
 */
#include "drivers/camapi-vivotek2-mp.h"
#include "drivers/camapi-vivotek2.h"
#include "drivers/camapi-vivotek7-v1.h"
#include "drivers/camapi-vivotek7-v2.h"
#include "drivers/vivotekcamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// The keys stand in alphabetical order, as in the other parameter requests here, so the comparison
// with the whole target is stable.
const char kRead0[] =
    "/cgi-bin/admin/getparam.cgi?videoin_c0_s0_mjpeg_maxframe&videoin_c0_s0_mjpeg_quant&"
    "videoin_c0_s0_mpeg4_maxframe&videoin_c0_s0_mpeg4_quant&videoin_c0_s0_mpeg4_ratecontrolmode&"
    "videoin_c0_s0_resolution";

// Fills the key set that the live stream call reads. Both frame rates are fixed at 15 and one
// quality serves both codecs, so a caller can make the camera match or differ with a single word.
void SetStream1(VivotekCamera& t, const std::string& resolution, const std::string& quant,
                const std::string& rate)
{
    t.Set({{"videoin_c0_s1_resolution", resolution},
           {"videoin_c0_s1_mjpeg_maxframe", "15"},
           {"videoin_c0_s1_mpeg4_maxframe", "15"},
           {"videoin_c0_s1_mpeg4_ratecontrolmode", rate},
           {"videoin_c0_s1_mpeg4_quant", quant},
           {"videoin_c0_s1_mjpeg_quant", quant}});
}

} // namespace

TEST(VivotekParams, FactoryKeysAreExact)
{
    // The temporary camera, and with it the driver, lives until the end of the full expression, so
    // the pointer is still valid while it is cast and compared.
    EXPECT_NE(nullptr, dynamic_cast<Vivotek2API*>(VivotekCamera("vivotek2").driver.get()));
    EXPECT_NE(nullptr, dynamic_cast<Vivotek7v1API*>(VivotekCamera("vivotek7v1").driver.get()));
    EXPECT_NE(nullptr, dynamic_cast<Vivotek7v2API*>(VivotekCamera("vivotek7v2").driver.get()));
    EXPECT_NE(nullptr, dynamic_cast<Vivotek2MPAPI*>(VivotekCamera("vivotek2mp").driver.get()));
    // The lookup is case sensitive: a capital V does not lead to the 7v1 class.
    EXPECT_EQ(nullptr, dynamic_cast<Vivotek7v1API*>(VivotekCamera("Vivotek7v1").driver.get()));
}

TEST(VivotekParams, ReadsNameEveryKeyInOrderAndStopAtTheMissingOne)
{
    VivotekCamera t("vivotek7v2");
    t.Serve();
    Vivotek7v2API& api = CatalogAs<Vivotek7v2API>(t);
    // An empty map counts as success and costs no request.
    CamParamMap none;
    EXPECT_EQ(0, api.GetParams(none));
    EXPECT_TRUE(t.Targets().empty());

    t.camera.SetParam("a", "x=y");
    // The camera knows "a" but not "b". The call reports the gap, yet "a" has already been filled
    // in and "b" keeps its old content, so a caller must not take an error to mean that the map is
    // unchanged.
    CamParamMap two = {{"b", "old"}, {"a", "old"}};
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, api.GetParams(two));
    EXPECT_EQ(Targets{"/cgi-bin/admin/getparam.cgi?a&b"}, t.Targets());
    EXPECT_EQ("x=y", two["a"]);   // quotes and blanks stripped, the inner "=" kept
    EXPECT_EQ("old", two["b"]);

    // The single read writes to its output only on success; after a missing key the caller's value
    // survives.
    std::string value = "kept";
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, api.GetParam("b", value));
    EXPECT_EQ("kept", value);
    EXPECT_EQ(0, api.GetParam("a", value));
    EXPECT_EQ("x=y", value);

    // A key that would add a parameter is refused before anything is sent.
    t.Clear();
    CamParamMap hostile = {{"a&b", ""}};
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, api.GetParams(hostile));
    // The write applies the same rule to values: "1&b=2" would otherwise set a second parameter.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, api.SetParam("a", "1&b=2"));
    EXPECT_TRUE(t.Targets().empty());

    // The word must be one digit within the range: "0" and "6" fall outside it, and "33" fails as
    // a whole although "3" alone passes. A refused word comes back as an empty string.
    EXPECT_EQ("3", api.GetRealQualText("3"));
    for (const char* word : {"0", "6", "", "33"})
        EXPECT_EQ("", api.GetRealQualText(word)) << word;
}

TEST(VivotekParams, WritesGoInOneRequestAndSetParamWantsTheEcho)
{
    VivotekCamera t("vivotek7v1");
    // With false the camera stores a write but does not echo it. SetParams is content with the
    // accepted request, while SetParam also looks for its key in the reply, so the same camera
    // gives 0 for one and an error for the other.
    t.Serve(false);
    Vivotek7v1API& api = CatalogAs<Vivotek7v1API>(t);
    CamParamMap two = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(0, api.SetParams(two));
    EXPECT_EQ(Targets{"/cgi-bin/admin/setparam.cgi?a=1&b=2"}, t.Targets());
    EXPECT_EQ("2", t.camera.Param("b"));
    // Accepted but not reported back: 8.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, api.SetParam("audio_type", "AAC4"));

    // The same call on a camera that does echo succeeds, which pins the difference on the echo
    // alone.
    VivotekCamera echo("vivotek7v1");
    echo.Serve(true);
    EXPECT_EQ(0, CatalogAs<Vivotek7v1API>(echo).SetParam("audio_type", "AAC4"));
}

TEST(VivotekParams, FailuresOfTheCameraComeBackAsTheyAre)
{
    for (const CatalogFaultResult& c : CatalogGetFaults()) {
        VivotekCamera t("vivotek7v2");
        CatalogServeFault(t, "GET", "/cgi-bin/admin/getparam.cgi", c.fault);
        // The stream call begins with a read, so a fault on getparam ends it and its result is
        // handed through unchanged.
        EXPECT_EQ(c.result, t.driver->SetStream("640x480", "10", "3")) << CatalogFaultName(c.fault);
        std::string value = "kept";
        EXPECT_EQ(c.result, CatalogAs<Vivotek7v2API>(t).GetParam("a", value));
        EXPECT_EQ("kept", value);
        // MJPEG over HTTP is a pair this class supports, so the path call gets as far as the
        // faulty read instead of being refused earlier. Path and port must then both keep their
        // old contents.
        t.driver->SetDetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        std::string path = "untouched";
        int port = -1;
        EXPECT_EQ(c.result, t.driver->GetDetPathPort(path, port));
        EXPECT_EQ("untouched", path);
        EXPECT_EQ(-1, port);
    }
    // A key whose line lies beyond the 8192 bytes the driver reads: missing.
    VivotekCamera t("vivotek7v2");
    t.camera.Route("GET", "/cgi-bin/admin/getparam.cgi", CatalogLongReply("audioin_c0_s0_codectype='gamr'\n"));
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetAudio(AUDIO_TYPE_AAC));
    // The single request is the read. A codec that cannot be read is an error, not a reason to
    // write one blindly.
    EXPECT_EQ(1u, t.Targets().size());
    // A write answered 404: 6, nothing stored, no pause.
    VivotekCamera w("vivotek7v2");
    // Only the read side is served from the store here; setparam gets its own route below, so
    // reading works and writing fails.
    FakeParamStyle read;
    read.format = "%k='%v'";
    w.camera.ServeStore("GET", "/cgi-bin/admin/getparam.cgi", read);
    SetStream1(w, "640x480", "3", "vbr");
    w.camera.Route("GET", "/cgi-bin/admin/setparam.cgi", FakeReply::Status(404, "Not Found"));
    // 320x240 differs from the stored 640x480, which forces the write that the camera then answers
    // with 404.
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, w.driver->SetLiveStream("320x240", "", ""));
    EXPECT_TRUE(w.clock.Sleeps().empty());
}

TEST(VivotekStreams, RecordedStreamWriteSendsTheWholeSetThenPauses)
{
    VivotekCamera t("vivotek7v2");
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("vivotek/stream0.dialogue")));
    // The empty resolution means "keep what the camera has", so 640x480 from the read goes back
    // out in the write. The frame rate 10 and the quality 4 are each written for both codecs, and
    // the rate control is sent as vbr.
    EXPECT_EQ(0, t.driver->SetStream("", "10", "4"));
    ASSERT_EQ(2u, t.Targets().size());
    EXPECT_EQ(kRead0, t.Targets()[0]);
    EXPECT_EQ("/cgi-bin/admin/setparam.cgi?videoin_c0_s0_mjpeg_maxframe=10&"
              "videoin_c0_s0_mjpeg_quant=4&videoin_c0_s0_mpeg4_maxframe=10&"
              "videoin_c0_s0_mpeg4_quant=4&videoin_c0_s0_mpeg4_ratecontrolmode=vbr&"
              "videoin_c0_s0_resolution=640x480",
              t.Targets()[1]);
    // One write, one pause of two seconds. The read adds none.
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());
}

TEST(VivotekStreams, ReadCompareWriteOnTheLiveStream)
{
    // The rate field is the camera's rate control before the call. It matters only together with a
    // quality word: three empty words leave cbr alone, but quality "3" on a camera already at 3
    // still writes, because a quality also demands vbr.
    struct Case {
        const char* name;
        const char* resolution;
        const char* fps;
        const char* quality;
        const char* rate;
        bool writes;
    } cases[] = {
        {"three empty words", "", "", "", "cbr", false},
        {"the camera's values", "640x480", "15", "3", "vbr", false},
        {"quality only, rate control differs", "", "", "3", "cbr", true},
        {"new resolution", "1280x800", "", "", "vbr", true},
    };
    for (const Case& c : cases) {
        VivotekCamera t("vivotek7v2");
        t.Serve();
        SetStream1(t, "640x480", "3", c.rate);
        EXPECT_EQ(0, t.driver->SetLiveStream(c.resolution, c.fps, c.quality)) << c.name;
        // The read takes place in all cases, so one request means that nothing differed and two
        // mean that a write followed.
        EXPECT_EQ(c.writes ? 2u : 1u, t.Targets().size()) << c.name;
        EXPECT_EQ(c.writes ? std::vector<long long>{2} : std::vector<long long>{}, t.SleepSeconds())
            << c.name;
        if (c.writes && *c.quality) {
            EXPECT_EQ("vbr", t.camera.Param("videoin_c0_s1_mpeg4_ratecontrolmode"));
        }
        if (*c.resolution) {
            EXPECT_EQ(c.resolution, t.camera.Param("videoin_c0_s1_resolution"));
        }
    }
}

TEST(VivotekStreams, UnsafeOrUnknownWordsSendNothingAndStoreNothing)
{
    // The refused words are a quality outside the range, a resolution that would add a parameter
    // and a frame rate with a blank. The empty target list shows that they are checked before the
    // first read.
    for (const char* key : {"vivotek7v1", "vivotek7v2", "vivotek2mp"}) {
        VivotekCamera t(key);
        t.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("640x480", "10", "6")) << key;
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("640x480&x=1", "10", "3")) << key;
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetLiveStream("640x480", "1 0", "3")) << key;
        EXPECT_TRUE(t.Targets().empty()) << key;
    }
}

TEST(VivotekStreams, OneStreamOfGroup7v1TakesBothCalls)
{
    VivotekCamera t("vivotek7v1");
    t.Serve();
    // This class keeps one set of video keys, and both stream calls work on it. The quality word
    // goes to video_quant; video_quality changes from 0 to 1 along with it.
    t.Set({{"video_resolution", "640x480"}, {"video_maxframe", "30"}, {"video_quality", "0"},
           {"video_quant", "5"}});
    EXPECT_EQ(0, t.driver->SetStream("320x240", "10", "2"));
    EXPECT_EQ((Targets{"/cgi-bin/admin/getparam.cgi?video_maxframe&video_quality&video_quant&"
                       "video_resolution",
                       "/cgi-bin/admin/setparam.cgi?video_maxframe=10&video_quality=1&"
                       "video_quant=2&video_resolution=320x240"}),
              t.Targets());
    // The live call overwrites the resolution that the recording call has just set, while its
    // empty frame rate leaves the 10 from that call in place.
    EXPECT_EQ(0, t.driver->SetLiveStream("640x480", "", ""));
    EXPECT_EQ("640x480", t.camera.Param("video_resolution"));
    EXPECT_EQ("10", t.camera.Param("video_maxframe"));
    // Both calls changed something, so each one paused.
    EXPECT_EQ((std::vector<long long>{2, 2}), t.SleepSeconds());
}

TEST(VivotekStreams, MegapixelAddsRegionAndH264Keys)
{
    VivotekCamera t("vivotek2mp");
    t.Serve();
    const std::string s = "videoin_c0_s0_";
    // These values already match H.264 over RTSP: streams 0 and 1 on h264, stream 2 on mjpeg, the
    // options word and the authentication in order. SetVdoStmType therefore finds nothing to
    // write, and Clear removes its read before the counting starts.
    t.Set({{"roi_c0_s0_home", "0,0"}, {"roi_c0_s0_size", "1280x1024"},
           {s + "h264_maxframe", "15"}, {s + "h264_quant", "3"}, {s + "h264_ratecontrolmode", "vbr"},
           {s + "mjpeg_maxframe", "15"}, {s + "mjpeg_quant", "3"}, {s + "mpeg4_maxframe", "15"},
           {s + "mpeg4_quant", "3"}, {s + "mpeg4_ratecontrolmode", "vbr"}, {s + "resolution", "640x480"},
           {"network_rtsp_authmode", "basic"}, {"videoin_c0_options", "quality"},
           {s + "codectype", "h264"}, {"videoin_c0_s1_codectype", "h264"},
           {"videoin_c0_s2_codectype", "mjpeg"}});
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    t.Clear();
    // Region already right: three empty words only read.
    EXPECT_EQ(0, t.driver->SetStream("", "", ""));
    EXPECT_EQ(1u, t.Targets().size());
    EXPECT_EQ("/cgi-bin/admin/getparam.cgi?roi_c0_s0_home&roi_c0_s0_size&videoin_c0_s0_h264_maxframe&"
              "videoin_c0_s0_h264_quant&videoin_c0_s0_h264_ratecontrolmode&"
              "videoin_c0_s0_mjpeg_maxframe&videoin_c0_s0_mjpeg_quant&videoin_c0_s0_mpeg4_maxframe&"
              "videoin_c0_s0_mpeg4_quant&videoin_c0_s0_mpeg4_ratecontrolmode&videoin_c0_s0_resolution",
              t.Targets()[0]);
    // A region moved on the camera is set back even with empty words.
    t.camera.SetParam("roi_c0_s0_home", "10,10");
    EXPECT_EQ(0, t.driver->SetStream("", "5", "1"));
    EXPECT_EQ("0,0", t.camera.Param("roi_c0_s0_home"));
    // The one frame rate and quality also reach the H.264 keys, next to those of MJPEG and MPEG-4.
    EXPECT_EQ("5", t.camera.Param(s + "h264_maxframe"));
    EXPECT_EQ("1", t.camera.Param(s + "h264_quant"));

    // A camera without the H.264 keys of an H.264 model: 8, nothing written.
    t.camera.EraseParam(s + "h264_quant");
    t.Clear();
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("", "7", ""));
    // The one request is the read. The set is not written without the missing key, not even for
    // the frame rate alone.
    EXPECT_EQ(1u, t.Targets().size());

    // No resolution list for the recording codec: the size stays as read.
    VivotekCamera m("vivotek2mp", "mjpeg=http\n");
    m.Serve();
    const std::string l = "videoin_c0_s1_";
    // This model's catalogue entry names only MJPEG, and the camera has no H.264 keys, yet the
    // call below succeeds: they are not asked for here. Quality 3 with vbr is already stored, so
    // nothing is written.
    m.Set({{"roi_c0_s1_home", "0,0"}, {"roi_c0_s1_size", "800x600"}, {l + "mjpeg_maxframe", "15"},
           {l + "mjpeg_quant", "3"}, {l + "mpeg4_maxframe", "15"}, {l + "mpeg4_quant", "3"},
           {l + "mpeg4_ratecontrolmode", "vbr"}, {l + "resolution", "640x480"}});
    EXPECT_EQ(0, m.driver->SetLiveStream("", "", "3"));
    EXPECT_EQ(1u, m.Targets().size());
    EXPECT_EQ("800x600", m.camera.Param("roi_c0_s1_size"));
}

TEST(VivotekStreams, CodecAndTransport)
{
    // The codec and authAfter fields are what the camera must hold after the call. For refused
    // pairs that is still the starting "x" and the old authentication word.
    struct Case {
        const char* name;
        const char* key;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        const char* auth;
        int result;
        const char* codec;
        const char* authAfter;
    } cases[] = {
        {"7v2 mpeg4 rtsp", "vivotek7v2", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "disable", 0, "mpeg4", "basic"},
        {"7v2 keeps digest", "vivotek7v2", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "digest", 0, "mpeg4", "digest"},
        {"7v2 mjpeg http keeps auth", "vivotek7v2", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "disable", 0, "mjpeg", "disable"},
        {"7v2 h264", "vivotek7v2", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "disable", 7, "x", "disable"},
        {"7v2 mjpeg rtsp", "vivotek7v2", VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP, "disable", 7, "x", "disable"},
        {"2mp h264", "vivotek2mp", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "disable", 0, "h264", "basic"},
        {"2mp mpeg4 http", "vivotek2mp", VIDEO_TYPE_MPEG4, STREAMING_TYPE_HTTP, "disable", 7, "x", "disable"},
    };
    for (const Case& c : cases) {
        VivotekCamera t(c.key);
        t.Serve();
        // The codec "x" matches no real word, so an accepted pair has something to change and must
        // write. Streams 0 and 1 are both expected to follow.
        t.Set({{"network_rtsp_authmode", c.auth}, {"videoin_c0_s0_codectype", "x"},
               {"videoin_c0_s1_codectype", "x"}, {"videoin_c0_options", "quality"},
               {"videoin_c0_s2_codectype", "mjpeg"}});
        EXPECT_EQ(c.result, t.driver->SetVdoStmType(c.video, c.streaming)) << c.name;
        EXPECT_EQ(c.codec, t.camera.Param("videoin_c0_s0_codectype")) << c.name;
        EXPECT_EQ(c.codec, t.camera.Param("videoin_c0_s1_codectype")) << c.name;
        // RTSP turns "disable" into "basic" but leaves "digest" alone, and HTTP does not touch the
        // word.
        EXPECT_EQ(c.authAfter, t.camera.Param("network_rtsp_authmode")) << c.name;
        // A codec change pauses for three seconds, not the two of a stream write.
        EXPECT_EQ(c.result == 0 ? std::vector<long long>{3} : std::vector<long long>{},
                  t.SleepSeconds()) << c.name;
        // A refused pair still costs one request, since these classes read the current settings
        // before they judge the pair.
        EXPECT_EQ(c.result == 0 ? 2u : 1u, t.Targets().size()) << c.name;
        // The pair is stored only on success.
        std::string path = "untouched";
        int port = 0;
        t.driver->GetPathPort(path, port);
        if (c.result != 0) {
            EXPECT_EQ("untouched", path) << c.name;
        }
    }
    // 2MP always wants the options word and stream 2 on MJPEG.
    VivotekCamera t("vivotek2mp");
    t.Serve();
    // Only the options word is off here: "framerate" instead of "quality". That alone must cause a
    // write, although the codecs already fit.
    t.Set({{"network_rtsp_authmode", "basic"}, {"videoin_c0_s0_codectype", "mjpeg"},
           {"videoin_c0_s1_codectype", "mjpeg"}, {"videoin_c0_options", "framerate"},
           {"videoin_c0_s2_codectype", "mjpeg"}});
    EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ("quality", t.camera.Param("videoin_c0_options"));
    EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ(3u, t.Targets().size());   // the second call only reads
    EXPECT_EQ(std::vector<long long>{3}, t.SleepSeconds());

    // 7v1 keeps the default: no request.
    VivotekCamera one("vivotek7v1");
    EXPECT_EQ(0, one.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ(0, one.driver->SetDetStream());
    EXPECT_TRUE(one.Targets().empty());
}

TEST(VivotekStreams, DetectionStreamOfTheMegapixelCamera)
{
    VivotekCamera t("vivotek2mp");
    t.Serve();
    // Frame rate 5 and quality 1 are the values the driver wants on stream 2, so the first call
    // stops after its read.
    t.Set({{"videoin_c0_s2_mjpeg_maxframe", "5"}, {"videoin_c0_s2_mjpeg_quant", "1"}});
    EXPECT_EQ(0, t.driver->SetDetStream());
    EXPECT_EQ(1u, t.Targets().size());
    // One differing value is enough to send both keys, including the frame rate that was already
    // right.
    t.camera.SetParam("videoin_c0_s2_mjpeg_quant", "4");
    EXPECT_EQ(0, t.driver->SetDetStream());
    EXPECT_EQ("/cgi-bin/admin/setparam.cgi?videoin_c0_s2_mjpeg_maxframe=5&videoin_c0_s2_mjpeg_quant=1",
              t.Targets().back());
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());
}
