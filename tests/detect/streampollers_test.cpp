#include "detect/streampollers.h"

#include "detect/eventpart.h"
#include "stream/multipartfetch.h"
#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

namespace {
struct Verdict {
    int result;
    bool triggered;
    int value;
    bool operator==(const Verdict& o) const
    {
        return result == o.result && triggered == o.triggered && value == o.value;
    }
};

template <class Read>
std::vector<Verdict> Parts(const FakeReply& stream, int count, Read read)
{
    FakeCamera cam;
    cam.Route("GET", "/s", stream);
    MultipartFetch fetch("127.0.0.1", cam.port(), "s", "", "");
    std::vector<Verdict> out;
    for (int i = 0; i < count; ++i) {
        bool t = false;
        int value = 0;
        int r = read(&fetch, t, value);
        out.push_back({r, t, value});
    }
    return out;
}
} // namespace

TEST(ReadBufferLine, LinesAsTheScannerCutsThem)
{
    std::string text = "ab\r\ncd\ref\n" + std::string(200, 'x') + "\n\nz";
    std::vector<std::string> lines;
    int position = -1;
    char line[128];
    while (position < static_cast<int>(text.size()) - 1) {
        ReadBufferLine(text.data(), position, static_cast<int>(text.size()), line, sizeof(line));
        lines.push_back(line);
    }
    // The byte after a lone CR is lost, a long line loses its 128th character.
    EXPECT_EQ((std::vector<std::string>{"ab", "cd", "f", std::string(127, 'x'), std::string(72, 'x'), "", "z"}),
              lines);
    position = -1;
    EXPECT_EQ(0, ReadBufferLine(text.data(), position, 0, line, sizeof(line)));
}

TEST(StreamPollers, LineDecisions)
{
    unsigned level = 0;
    EXPECT_TRUE(EdimaxTextDecides("motion-event: 1\r\n", 17));
    EXPECT_FALSE(EdimaxTextDecides("motion-event: 0\r\n", 17));
    EXPECT_FALSE(EdimaxTextDecides("motion-event: 2\r\n", 17));
    // Anything but a number reads as 0 and the scan goes on.
    EXPECT_TRUE(EdimaxTextDecides("motion-event: x\r\nmotion-event: 1\n", 33));
    EXPECT_FALSE(EdimaxTextDecides("motion\r\nmotion-event: 1\n", 25));
    EXPECT_TRUE(IQeyeTriggerDecides("Pragma: trigger=motion", 22, "motion"));
    EXPECT_FALSE(IQeyeTriggerDecides("Pragma: trigger=input1", 22, "motion"));
    EXPECT_TRUE(IQeyeTriggerDecides("Pragma: trigger=input1", 22, "input"));
    // A beginning of the format ends the scan even when a deciding line follows.
    EXPECT_FALSE(IQeyeTriggerDecides("Pragma\nPragma: trigger=motion\n", 30, "motion"));
    EXPECT_TRUE(IQeyeLevelsDecide("window=1;level=30;threshold=20\n", 31, level));
    EXPECT_EQ(30u, level);
    EXPECT_FALSE(IQeyeLevelsDecide("window=1;level=20;threshold=20\n", 31, level));
    EXPECT_EQ(20u, level);
    std::string two = "window=1;level=5;threshold=20\nwindow=2;level=40;threshold=20\n";
    EXPECT_TRUE(IQeyeLevelsDecide(two.data(), static_cast<int>(two.size()), level));
    EXPECT_EQ(40u, level);
    EXPECT_FALSE(IQeyeLevelsDecide("window\nwindow=2;level=40;threshold=20\n", 38, level));
    EXPECT_EQ(0u, level);
    EXPECT_FALSE(IQeyeLevelsDecide("window=1;level=-3;threshold=-1\n", 31, level));
    EXPECT_EQ(0u, level);
    EXPECT_TRUE(SonySensorDecides("Sensor1=1\n", 10, 2));
    EXPECT_FALSE(SonySensorDecides("Sensor3=1\n", 10, 2));
    EXPECT_TRUE(SonySensorDecides("Sensor2=0\nSensor1=1\n", 20, 2));
    EXPECT_FALSE(SonySensorDecides("x\rSensor1=1\n", 12, 2));  // "ensor1=1"
    EXPECT_FALSE(SonySensorDecides("Sensor\nSensor1=1\n", 17, 2));
    EXPECT_FALSE(SonySensorDecides("Sensor1\n", 8, 2));
    EXPECT_TRUE(SonyWindowDecides("OdWin5=1\n", 9));
    EXPECT_FALSE(SonyWindowDecides("OdWin5=0\nSensor1=1\n", 19));
}

TEST(EDIMAXMD, LeadingHeaderLineOfEachPart)
{
    Camera camera = CameraOn(1);
    EDIMAXMD md(&camera, nullptr);
    std::string picture(3000, 'j');
    auto stream = FakeReply::Multipart({TextPart(picture, {"Motion-Event: 1"}, {}, "image/jpeg"),
                                        TextPart(picture, {"motion-event: 0"}, {}, "image/jpeg"),
                                        TextPart(picture, {"MOTION-EVENT: 1"}, {}, "image/jpeg"),
                                        TextPart("motion-event: 1\n", {}, {}, "image/jpeg"),
                                        TextPart(picture, {}, {}, "image/jpeg")});
    auto seen = Parts(stream, 6, [&](MultipartFetch* f, bool& t, int& v) {
        unsigned level = 0;
        int r = md.DoMD(f, t, level);
        v = static_cast<int>(level);
        return r;
    });
    EXPECT_EQ((std::vector<Verdict>{{0, true, 100}, {0, false, 0}, {0, true, 100}, {0, true, 100},
                                    {0, false, 0}, {-1, false, 0}}),
              seen);
}

TEST(IQeye, TrailingHeaderLineAndTextParts)
{
    Camera camera = CameraOn(1);
    IQeyeV1MD v1(&camera);
    IQeyeV2EID v2in(&camera, 1);
    IQeyeV2MD v2md(&camera);
    std::string picture(5000, 'p');
    auto triggers = FakeReply::Multipart({TextPart(picture, {}, {"Pragma: trigger=motion"}, "image/jpeg"),
                                          TextPart(picture, {}, {"Pragma: trigger=input1"}, "image/jpeg"),
                                          TextPart("", {}, {"Pragma: trigger=motion"}, "image/jpeg")});
    EXPECT_EQ((std::vector<Verdict>{{0, true, 100}, {0, false, 0}, {0, true, 100}}),
              Parts(triggers, 3, [&](MultipartFetch* f, bool& t, int& v) {
                  unsigned level = 0;
                  int r = v1.DoMD(f, t, level);
                  v = static_cast<int>(level);
                  return r;
              }));
    // The image-less trigger stream: empty bodies, the header line decides.
    auto inputs = FakeReply::Multipart({TextPart("", {}, {"Pragma: trigger=input1"}),
                                        TextPart("", {}, {"Pragma: trigger=motion"})});
    EXPECT_EQ((std::vector<Verdict>{{0, true, 1}, {0, false, 1}}),
              Parts(inputs, 2, [&](MultipartFetch* f, bool& t, int& v) {
                  v = 1;
                  return v2in.DoEID(f, t);
              }));
    auto levels = FakeReply::Multipart({TextPart("window=1;level=30;threshold=20\r\n"),
                                        TextPart("window=1;level=20;threshold=20\r\n")});
    EXPECT_EQ((std::vector<Verdict>{{0, true, 30}, {0, false, 20}}),
              Parts(levels, 2, [&](MultipartFetch* f, bool& t, int& v) {
                  unsigned level = 0;
                  int r = v2md.DoMD(f, t, level);
                  v = static_cast<int>(level);
                  return r;
              }));
}

TEST(SONY, SensorsAndWindowsFromOneStream)
{
    Camera camera = CameraOn(1);
    SONYEID eid(&camera, 2);
    SONYMD md(&camera);
    std::string big = std::string(5000, '#') + "\nOdWin2=1\n";
    auto stream = FakeReply::Multipart({TextPart("Sensor1=1\nOdWin1=0\n"), TextPart("Sensor3=1\n"),
                                        TextPart(big)});
    EXPECT_EQ((std::vector<Verdict>{{0, true, 1}, {0, false, 1}, {0, false, 1}}),
              Parts(stream, 3, [&](MultipartFetch* f, bool& t, int& v) {
                  v = 1;
                  return eid.DoEID(f, t);
              }));
    EXPECT_EQ((std::vector<Verdict>{{0, false, 0}, {0, false, 0}, {0, true, 100}}),
              Parts(stream, 3, [&](MultipartFetch* f, bool& t, int& v) {
                  unsigned level = 0;
                  int r = md.DoMD(f, t, level);
                  v = static_cast<int>(level);
                  return r;
              }));
}

TEST(StreamPollers, ThreadsOnTheCamerasPort)
{
    FakeCamera cam;
    cam.Route("GET", "/command/alarmdata.cgi",
              FakeReply::Multipart({TextPart("Sensor1=1\n"), TextPart("Sensor2=0\n")}));
    Camera camera = CameraOn(cam.port());
    CycleClock clock;
    EventStatusBuf buf;
    SONYEID eid(&camera, 2);
    DetectorStopper stopper(clock, eid);
    eid.Init(&buf, 100);
    ASSERT_EQ(0, eid.Start());
    ASSERT_TRUE(clock.Sleeping());
    EXPECT_EQ(1000000, clock.Sleeps().back());
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(1, s.value);
    ASSERT_TRUE(clock.Cycle(1000000));
    EXPECT_FALSE(CurStatus(buf).triggered);
    EXPECT_GE(clock.StopWithin(eid), 0);
    EXPECT_EQ("/command/alarmdata.cgi?interval=1", cam.Requests().at(0).target);
    EXPECT_EQ("Basic cm9vdDpwYXNz", cam.Requests().at(0).authorization);

    // A refused camera: the motion detector tries again at once, publishing (false, 0).
    Camera gone = CameraOn(FakeCamera::ClosedPort());
    EventStatusBuf buf2;
    SONYMD md(&gone);
    md.Init(&buf2, 100);
    ASSERT_EQ(0, md.Start());
    for (int i = 0; i < 200 && NeverWritten(buf2); ++i)
        clock.Advance(1);  // the wall clock moves for the stamps; no sleep happens
    EXPECT_EQ(0, md.Stop());
    EXPECT_FALSE(CurStatus(buf2).triggered);
    EXPECT_TRUE(clock.Sleeps().size() == 2u || clock.Sleeps().size() == 1u);

    // Edimax without a detection path, and no camera: no status at all.
    EventStatusBuf buf3;
    TestDriver driver;
    driver.detResult = 2;
    EDIMAXMD edimax(&camera, &driver);
    IQeyeV2MD nocam(nullptr);
    edimax.Init(&buf3, 100);
    nocam.Init(&buf3, 100);
    ASSERT_EQ(0, edimax.Start());
    ASSERT_EQ(0, nocam.Start());
    EXPECT_EQ(0, edimax.Stop());
    EXPECT_EQ(0, nocam.Stop());
    EXPECT_TRUE(NeverWritten(buf3));
}
