/*
 * Exercises RtpFetch against real RTSP servers and scripted ones, and pins the number each call
 * returns. A test builds a fetch from host, port, path, user, password and user agent, may call
 * TestConnect, then asks NextPartInfo or NextHdrInfo for a length before FetchContent or
 * FetchExtData copies the bytes out. Zero means success; the other results tell apart bad
 * arguments, a missing state, no reply, a refused step and a short buffer. Scripted cameras record
 * their requests, so tests also check what went over the wire. The last test repeats fetches in a
 * fresh process to look for credentials in the output.
 */
#include "stream/rtpfetch.h"

#include "platform/syslogsink.h"
#include "stream/mediatools.h"
#include "stream/rtspclient.h"

#include "support/fastclock.h"
#include "support/loopbackserver.h"
#include "support/ownsignal.h"
#include "support/jpegcheck.h"
#include "support/rtsppeer.h"
#include "support/rtspscript.h"
#include "support/stderrcapture.h"
#include "support/vlcpeer.h"

#include <gtest/gtest.h>

#include <gst/gst.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Far more than a 320x240 JPEG needs, so that FetchContent in the picture test cannot answer 7,
// its result for a buffer that is too small.
const unsigned kBig = 2 * 1024 * 1024;

TEST(RtpFetch, WithoutStateEveryCallReturnsNoState)
{
    // Variant 0 has an empty host with port 554, variant 1 a good host with port -1. Either fault
    // alone must leave the fetch without state. SetReconnect and DropData return nothing to
    // compare, so here they only have to come back.
    for (int variant = 0; variant < 2; ++variant) {
        RtpFetch fetch(variant == 0 ? "" : "127.0.0.1", variant == 0 ? 554 : -1, "/x", "", "",
                       "");
        unsigned length = 0;
        char type[8];
        unsigned char buffer[8];
        EXPECT_EQ(3, fetch.TestConnect());
        EXPECT_EQ(3, fetch.NextPartInfo(length, type, sizeof(type)));
        EXPECT_EQ(3, fetch.NextHdrInfo(length));
        EXPECT_EQ(3, fetch.FetchContent(buffer, sizeof(buffer)));
        EXPECT_EQ(3, fetch.FetchExtData(buffer, sizeof(buffer)));
        fetch.SetReconnect();
        fetch.DropData();
    }
}

TEST(RtpFetch, ArgumentChecks)
{
    // Host and port are well formed, so the fetch is not one of those that answer 3. The result 2
    // must come from the null pointer or the zero size alone.
    RtpFetch fetch("127.0.0.1", 1, "/x", "", "", "");
    unsigned length = 0;
    char type[4];
    EXPECT_EQ(2, fetch.NextPartInfo(length, nullptr, 4));
    EXPECT_EQ(2, fetch.NextPartInfo(length, type, 0));
    EXPECT_EQ(2, fetch.FetchContent(nullptr, 4));
    EXPECT_EQ(2, fetch.FetchExtData(nullptr, 4));
}

// Shares one camera process among the tests of the suite, while each test makes its own RtpFetch,
// so no session carries over from one test to the next. SetUp repeats the Started check before
// each test: a camera that did not come up then fails the tests at once instead of letting them
// run into odd results.
class RtpFetchCamera : public testing::Test {
protected:
    static void SetUpTestSuite() { camera_ = new RtspServerPeer(); }
    static void TearDownTestSuite()
    {
        delete camera_;
        camera_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(camera_->Started()); }
    static int Port() { return camera_->Port(); }
    static RtspServerPeer* camera_;
};
// Null outside the span between SetUpTestSuite and TearDownTestSuite, so Port() may only be called
// from within a test of this fixture.
RtspServerPeer* RtpFetchCamera::camera_ = nullptr;

TEST_F(RtpFetchCamera, FramesAreWholeJpegPicturesWithTheirExtension)
{
    RtpFetch fetch("127.0.0.1", Port(), "/video", "", "", "");
    ASSERT_EQ(0, fetch.TestConnect());
    std::vector<unsigned char> frame(kBig);
    for (int i = 0; i < 5; ++i) {
        unsigned length = 0;
        char type[16];
        // NextPartInfo moves on to the next frame and gives its length; FetchContent then copies
        // that same frame. The length has to be kept, because FetchContent reports only success
        // and the buffer is much larger than the picture.
        ASSERT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type)));
        EXPECT_STREQ("RTSP", type);
        ASSERT_GT(length, 100u);
        ASSERT_EQ(0, fetch.FetchContent(frame.data(), static_cast<unsigned>(frame.size())));
        int width = 0;
        int height = 0;
        ASSERT_TRUE(DecodeJpeg(frame.data(), length, width, height)) << "frame " << i;
        EXPECT_EQ(320, width);
        EXPECT_EQ(240, height);

        // The extension belongs to the frame just fetched. It is 8 bytes long, so 16 leave room to
        // spare; the first four are a fixed tag and the other four a number that the next test
        // reads.
        unsigned char extension[16];
        ASSERT_EQ(0, fetch.FetchExtData(extension, sizeof(extension)));
        EXPECT_EQ(0, memcmp(extension, "EKVX", 4));
    }
    unsigned extensionLength = 0;
    ASSERT_EQ(0, fetch.NextHdrInfo(extensionLength));
    EXPECT_EQ(8u, extensionLength);
    // Four bytes are too few for the 8-byte extension and for a picture of more than 100 bytes.
    // Both calls must answer 7 rather than hand out a part.
    unsigned char small[4];
    EXPECT_EQ(7, fetch.FetchExtData(small, sizeof(small)));
    EXPECT_EQ(7, fetch.FetchContent(small, sizeof(small)));

    unsigned length = 0;
    // The type, unlike the content, is cut to fit: three bytes hold "RT" and the terminating zero,
    // and the call still succeeds.
    char type[3];
    ASSERT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type)));
    EXPECT_STREQ("RT", type);
}

TEST_F(RtpFetchCamera, ExtensionBytesFollowThePackets)
{
    RtpFetch fetch("127.0.0.1", Port(), "/video", "", "", "VUVUrOzizov");
    // There is no TestConnect here: the first NextHdrInfo has to open the session by itself.
    unsigned first = 0;
    unsigned last = 0;
    for (int i = 0; i < 3; ++i) {
        unsigned length = 0;
        ASSERT_EQ(0, fetch.NextHdrInfo(length));
        ASSERT_EQ(8u, length);
        unsigned char extension[8];
        ASSERT_EQ(0, fetch.FetchExtData(extension, sizeof(extension)));
        // The number is stored with its high byte first: the bytes 0, 0, 1, 2 give 1 * 256 + 2 =
        // 258.
        unsigned number = (extension[4] << 24) | (extension[5] << 16) | (extension[6] << 8) |
                          extension[7];
        if (i == 0)
            first = number;
        last = number;
    }
    // Only the first and third numbers are compared. Frames may be skipped between two calls, so a
    // step of exactly one is not asked for.
    EXPECT_GT(last, first);
}

TEST_F(RtpFetchCamera, PacketsWithoutExtensionLeaveItsLengthAtZero)
{
    RtpFetch fetch("127.0.0.1", Port(), "/plain", "", "", "");
    // Starts at 99 so that the zero below must have been written by the call and cannot be left
    // over from the initial value.
    unsigned length = 99;
    ASSERT_EQ(0, fetch.NextHdrInfo(length));
    EXPECT_EQ(0u, length);
}

TEST_F(RtpFetchCamera, UnknownPathIsNotFound)
{
    RtpFetch fetch("127.0.0.1", Port(), "/nothing-here", "", "", "");
    // The same 5 that the scripted 404 replies give further down, here from a real server.
    EXPECT_EQ(5, fetch.TestConnect());
}

TEST_F(RtpFetchCamera, AudioOnlySessionIsNotPlayed)
{
    // Nothing is set up, so the camera refuses the PLAY of no session.
    RtpFetch fetch("127.0.0.1", Port(), "/audio", "", "", "");
    EXPECT_EQ(15, fetch.TestConnect());
}

TEST(RtpFetchScripted, AudioOnlySessionGivesNoFrame)
{
    const std::string audio = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=a\r\nt=0 0\r\n"
                              "m=audio 0 RTP/AVP 0\r\na=control:stream=0\r\n";
    // This camera accepts a PLAY although nothing was set up, unlike the one in the test before.
    // TestConnect therefore gives 0, and the lack of a video stream shows only when a frame is
    // asked for, as 15.
    ScriptedServer camera([&](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection,
                        {{"OPTIONS", RtspReply("200 OK", "Public: DESCRIBE, SETUP, PLAY\r\n")},
                         {"DESCRIBE", RtspReply("200 OK", "", audio)},
                         {"PLAY", RtspReply("200 OK")}});
    });
    RtpFetch fetch("127.0.0.1", camera.Port(), "/cam", "", "", "");
    EXPECT_EQ(0, fetch.TestConnect());
    unsigned length = 0;
    char type[8];
    EXPECT_EQ(15, fetch.NextPartInfo(length, type, sizeof(type)));
    for (const std::string& request : camera.Requests())
        EXPECT_NE("SETUP", RequestMethod(request));
}

namespace {

// Counts directory entries, not just descriptors: "." and ".." and the descriptor opendir itself
// holds are among them. With 0, 1 and 2 open it returns 6. The surplus is the same at each call,
// so only the difference of two calls means something. If the folder cannot be opened the count is
// 0.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

} // namespace

TEST(RtpFetchScripted, DescriptionWithThousandsOfVideoTracksSetsUpOne)
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=many\r\nt=0 0\r\n";
    // One track takes at most 67 bytes, so the description comes to about 200,000 bytes. Each
    // control name ends in its own number, which lets the SETUP request show which track was
    // chosen.
    for (int i = 0; i < 3000; ++i)
        sdp += "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=control:track" +
               std::to_string(i) + "\r\n";
    ASSERT_LT(sdp.size(), 1024u * 1024u);
    ScriptedServer camera([&](ScriptedServer::Connection& connection) {
        ServeRtspScript(
            connection,
            {{"OPTIONS", RtspReply("200 OK", "Public: DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")},
             {"DESCRIBE", RtspReply("200 OK", "", sdp)},
             {"SETUP", RtspReply("200 OK", "Session: 7\r\nTransport: RTP/AVP;unicast;"
                                           "client_port=5000-5001;server_port=6000-6001\r\n")},
             {"PLAY", RtspReply("200 OK", "Session: 7\r\n")},
             {"TEARDOWN", RtspReply("200 OK", "Session: 7\r\n")}});
    });
    RtpFetch fetch("127.0.0.1", camera.Port(), "/cam", "", "", "");
    // Taken once the server is up, so that its listening socket is not charged to the fetch. A
    // port pair for each of the 3000 tracks would add 6000 descriptors, far above the limit below.
    int before = OpenDescriptors();
    ASSERT_EQ(0, fetch.TestConnect());
    // The RTSP connection and one receiver's port pair.
    EXPECT_LE(OpenDescriptors() - before, 4);
    std::vector<std::string> setups;
    for (const std::string& request : camera.Requests()) {
        // "SETUP " is six characters long, so a search from index 6 skips the blank after the
        // method and finds the one after the URL. What is kept is the method and the URL, without
        // the protocol version.
        if (RequestMethod(request) == "SETUP")
            setups.push_back(request.substr(0, request.find(' ', 6)));
    }
    // The control name in the description is relative, so it is joined to the requested URL: /cam
    // and track0 become /cam/track0. Comparing whole vectors also fails if a second SETUP was
    // sent.
    EXPECT_EQ(std::vector<std::string>(
                  {"SETUP rtsp://127.0.0.1:" + std::to_string(camera.Port()) + "/cam/track0"}),
              setups);
}

TEST_F(RtpFetchCamera, ReconnectsAfterSetReconnect)
{
    RtpFetch fetch("127.0.0.1", Port(), "/video", "", "", "");
    unsigned length = 0;
    char type[8];
    ASSERT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type)));
    // Only marks the session as one to renew. The NextPartInfo after it has to reconnect and bring
    // a frame within that one call, with no TestConnect between them.
    fetch.SetReconnect();
    ASSERT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type)));
    EXPECT_GT(length, 0u);
}

// One set of credentials and the TestConnect result it must give; the name goes into the failure
// message, since several cases share one test body.
struct AuthCase {
    const char* name;
    const char* scheme;
    const char* user;
    const char* password;
    int expected;
};

class RtpFetchAuth : public testing::TestWithParam<const char*> {};

// Runs once for each scheme, with a camera of its own, because scheme and credentials are fixed
// when the camera starts.
TEST_P(RtpFetchAuth, CredentialsAreCheckedByTheCamera)
{
    RtspServerPeer camera({"--auth", GetParam(), "--user", "admin", "--password", "s3cret"});
    ASSERT_TRUE(camera.Started());
    // A user without a password must end like no credentials at all, with 6. A 0 in that row would
    // mean the camera had let the request in.
    const AuthCase cases[] = {
        {"right", GetParam(), "admin", "s3cret", 0},
        {"wrong password", GetParam(), "admin", "wrong", 6},
        {"no credentials", GetParam(), "", "", 6},
        {"empty password is not sent", GetParam(), "admin", "", 6},
    };
    for (const AuthCase& c : cases) {
        RtpFetch fetch("127.0.0.1", camera.Port(), "/video", c.user, c.password, "");
        EXPECT_EQ(c.expected, fetch.TestConnect()) << c.name;
        // An accepted login must also carry through to a frame, not just through the requests up
        // to PLAY.
        if (c.expected == 0) {
            unsigned length = 0;
            char type[8];
            EXPECT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type))) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, RtpFetchAuth, testing::Values("basic", "digest"));

// Cameras started side by side, as parallel test programs start them, must
// each listen on a port of their own: a camera that lost its port to another
// would have its test talk to the other's credentials.
TEST(RtpFetchAuthCameras, StartedTogetherEachChecksItsOwnCredentials)
{
    std::unique_ptr<RtspServerPeer> first;
    std::unique_ptr<RtspServerPeer> second;
    // One camera starts on a second thread while the other starts on this one, so that their
    // searches for a port can overlap. The join has to come before first is read, as the thread
    // writes that pointer.
    std::thread starting([&] {
        first.reset(new RtspServerPeer({"--auth", "digest", "--user", "admin", "--password", "one"}));
    });
    second.reset(new RtspServerPeer({"--auth", "digest", "--user", "admin", "--password", "two"}));
    starting.join();
    ASSERT_TRUE(first->Started());
    ASSERT_TRUE(second->Started());
    EXPECT_NE(first->Port(), second->Port());
    // Signal 0 delivers nothing by the convention of kill and only asks whether the process is
    // there. Two different port numbers would prove little if one of the cameras had already
    // exited.
    EXPECT_TRUE(SignalOwnProcess(first->Pid(), 0));
    EXPECT_TRUE(SignalOwnProcess(second->Pid(), 0));
    RtpFetch firstRight("127.0.0.1", first->Port(), "/video", "admin", "one", "");
    // Uses the password of the second camera on the port of the first. If the second camera
    // answered there, this would give 0 instead of 6.
    RtpFetch firstWrong("127.0.0.1", first->Port(), "/video", "admin", "two", "");
    RtpFetch secondRight("127.0.0.1", second->Port(), "/video", "admin", "two", "");
    EXPECT_EQ(0, firstRight.TestConnect());
    EXPECT_EQ(6, firstWrong.TestConnect());
    EXPECT_EQ(0, secondRight.TestConnect());
}

// Answers of a camera that a real server will not give on demand.
struct ScriptCase {
    // A script maps a request method to the whole reply for it; expected is what TestConnect
    // returns once the script has run its course.
    const char* name;
    std::map<std::string, std::string> replies;
    int expected;
};

TEST(RtpFetchScripted, ResultOfEachRefusal)
{
    const std::string options =
        RtspReply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n");
    // Each case answers well up to one step and fails there, so the result names the step: 4 for
    // OPTIONS, 14 for a description without media, 13 for SETUP, 15 for PLAY. A 404 and a 401 to
    // DESCRIBE have their own results 5 and 6, and a 500 falls to 1. In the case of OPTIONS
    // without CSeq the 5 proves that this reply was accepted, because it can only come from the
    // DESCRIBE after it.
    const ScriptCase cases[] = {
        {"OPTIONS without DESCRIBE", {{"OPTIONS", RtspReply("200 OK", "Public: OPTIONS, PLAY\r\n")}}, 1},
        {"OPTIONS refused", {{"OPTIONS", RtspReply("500 Internal Server Error")}}, 4},
        {"DESCRIBE 404", {{"OPTIONS", options}, {"DESCRIBE", RtspReply("404 Not Found")}}, 5},
        // VLC answers a missing path so: no CSeq header.
        {"DESCRIBE 404 without CSeq", {{"OPTIONS", options}, {"DESCRIBE", "RTSP/1.0 404 Not found\r\n\r\n"}}, 5},
        {"OPTIONS without CSeq", {{"OPTIONS", "RTSP/1.0 200 OK\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY\r\n\r\n"}, {"DESCRIBE", RtspReply("404 Not Found")}}, 5},
        {"DESCRIBE 401", {{"OPTIONS", options}, {"DESCRIBE", RtspReply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n")}}, 6},
        {"DESCRIBE 500", {{"OPTIONS", options}, {"DESCRIBE", RtspReply("500 Internal Server Error")}}, 1},
        {"description without media", {{"OPTIONS", options}, {"DESCRIBE", RtspReply("200 OK", "Content-Type: application/sdp\r\n", "v=0\r\ns=x\r\nt=0 0\r\n")}}, 14},
        {"SETUP refused", {{"OPTIONS", options}, {"DESCRIBE", RtspReply("200 OK", "Content-Type: application/sdp\r\n", JpegSdp())}, {"SETUP", RtspReply("461 Unsupported Transport")}}, 13},
        {"PLAY refused", {{"OPTIONS", options}, {"DESCRIBE", RtspReply("200 OK", "Content-Type: application/sdp\r\n", JpegSdp())}, {"SETUP", RtspReply("200 OK", "Session: 42\r\nTransport: RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001\r\n")}, {"PLAY", RtspReply("455 Method Not Valid In This State")}, {"TEARDOWN", RtspReply("200 OK")}}, 15},
    };
    for (const ScriptCase& c : cases) {
        // Server and fetch are made anew for each case, so no session or recorded request reaches
        // the next one. The fetch is declared later and so is destroyed first, while its server
        // still exists.
        ScriptedServer camera([&](ScriptedServer::Connection& connection) {
            ServeRtspScript(connection, c.replies);
        });
        RtpFetch fetch("127.0.0.1", camera.Port(), "/cam", "", "", "");
        EXPECT_EQ(c.expected, fetch.TestConnect()) << c.name;
    }
}

// The next frame of the fetch, which must come and hold something.
void NextFrame(RtpFetch& fetch, std::vector<unsigned char>& frame)
{
    unsigned length = 0;
    char type[16];
    // A failed ASSERT leaves only this helper, not the test that called it. A caller that goes on
    // to use the frame has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type)));
    ASSERT_GT(length, 0u);
    // Sized to exactly this frame, so that the vector's size is the frame's length and nothing of
    // a longer frame before it stays behind.
    frame.assign(length, 0);
    ASSERT_EQ(0, fetch.FetchContent(frame.data(), length));
}

// Each frame of an H.264 stream is one whole NAL unit: with start codes put
// before them, FFmpeg decodes the units as they came.
TEST(RtpFetchH264, FramesAreNalUnitsThatFfmpegDecodes)
{
    RtspServerPeer camera({"--fps", "20", "--width", "320", "--height", "240"});
    ASSERT_TRUE(camera.Started());
    RtpFetch fetch("127.0.0.1", camera.Port(), "/h264", "", "", "");
    ASSERT_EQ(0, fetch.TestConnect());
    std::string stream;
    std::set<int> types;
    int slices = 0;
    // Ends at 25 slices. The bound of 400 units stops a stream that sends parameter sets but no
    // pictures from holding the test forever.
    for (int i = 0; i < 400 && slices < 25; ++i) {
        std::vector<unsigned char> unit;
        // Without the wrapper a failed fetch could leave the unit empty, and unit[0] below would
        // read past its end.
        ASSERT_NO_FATAL_FAILURE(NextFrame(fetch, unit));
        // A NAL header, never a fragment or aggregation header.
        EXPECT_EQ(0, unit[0] & 0x80);
        // The low five bits hold the type: 0x67 gives 7, a sequence parameter set, and 0x65 gives
        // 5, an IDR slice. Types 24 to 29 are the aggregation and fragmentation forms of RTP,
        // which must have been undone by now.
        int nalType = unit[0] & 0x1F;
        EXPECT_TRUE(nalType >= 1 && nalType <= 23) << nalType;
        // Noted before the skip below, so units ahead of the first sequence parameter set count as
        // seen although they are not decoded.
        types.insert(nalType);
        // Decoding starts at the first parameter set.
        if (stream.empty() && nalType != 7)
            continue;
        // Types 1 and 5 are the slices of ordinary and of IDR pictures; parameter sets and other
        // units do not count towards the 25.
        if (nalType == 1 || nalType == 5)
            ++slices;
        // The length 4 is needed because the literal begins with a zero byte: without it the
        // string would come out empty and the units would run together.
        stream += std::string("\0\0\0\1", 4);
        stream.append(reinterpret_cast<char*>(unit.data()), unit.size());
    }
    EXPECT_EQ(25, slices);
    EXPECT_TRUE(types.count(7) && types.count(8) && types.count(5)) << "no SPS, PPS or IDR";
    TempRoot root;
    std::string file = root.Sub("units.h264");
    ASSERT_TRUE(WriteFile(file, stream));
    EXPECT_TRUE(DecodesCleanly(file, root.Sub("errors.txt"))) << ReadFile(root.Sub("errors.txt"));
    std::map<std::string, std::string> probe = ProbeVideo(file, root.Sub("probe.txt"));
    EXPECT_EQ("h264", probe["codec_name"]);
    EXPECT_EQ("320", probe["width"]);
    // A picture may come in more than one slice.
    EXPECT_GE(atoi(probe["nb_read_frames"].c_str()), 8) << probe["nb_read_frames"];
}

// VLC answers a missing path with a 404 that has no CSeq header.
TEST(RtpFetchVlc, MissingPathIsNotFoundAndTheClipGivesFrames)
{
    // One VLC serves both halves, so the 5 for the missing path cannot be blamed on a server that
    // serves nothing.
    VlcRtspPeer vlc;
    ASSERT_TRUE(vlc.Started()) << vlc.Why();
    RtpFetch missing("127.0.0.1", vlc.Port(), "/no-such-stream", "", "", "");
    EXPECT_EQ(5, missing.TestConnect());

    RtpFetch fetch("127.0.0.1", vlc.Port(), "/cam", "", "", "");
    ASSERT_EQ(0, fetch.TestConnect());
    std::vector<unsigned char> frame;
    // The frame has to arrive, since TestConnect shows only that the requests were answered. A
    // failure inside the helper still fails the test, and nothing after it relies on the frame.
    NextFrame(fetch, frame);
}

TEST(RtpFetchScripted, SilentCameraGivesNoReply)
{
    // The empty script holds no reply to a request, so the connection is made but OPTIONS stays
    // unanswered. The result is the same 4 as for a port that refuses the connection.
    ScriptedServer camera([](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection, {});
    });
    FastClock clock(250000);
    RtpFetch fetch("127.0.0.1", camera.Port(), "/cam", "", "", "");
    EXPECT_EQ(4, fetch.TestConnect());
}

TEST(RtpFetchScripted, PortOutsideTheRangeReachesNothing)
{
    // A port number cut to 16 bits can land on a real port: 70536 becomes 5000. The result 4 alone
    // would not tell a refusal from a failed connect, so the log line and the peer's count of zero
    // are checked as well.
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    // Emptied first, so that the line found below was logged by this fetch.
    EKPlatformSyslogClear();
    RtpFetch fetch("127.0.0.1", peer.Wrapped(), "/cam", "admin", "secret", "");
    EXPECT_EQ(4, fetch.TestConnect());
    EXPECT_TRUE(EKPlatformSyslogContains("Refused an RTSP session to port " + std::to_string(peer.Wrapped())));
    EXPECT_EQ(0, peer.Reached());
}

TEST(RtpFetchScripted, ClosedPortGivesNoReply)
{
    RefusingLoopbackPort closed;
    RtpFetch fetch("127.0.0.1", closed.Port(), "/cam", "", "", "");
    EXPECT_EQ(4, fetch.TestConnect());
}

// The answers of a camera that plays one JPEG stream and sends nothing.
std::map<std::string, std::string> PlayingCameraReplies()
{
    // Content-Base gives an address without a port. The stream's control name is joined to this
    // base and not to the URL that was requested, and the request order test relies on that.
    return {
        {"OPTIONS", RtspReply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")},
        {"DESCRIBE", RtspReply("200 OK", "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1/cam/\r\n", JpegSdp(true))},
        {"SETUP", RtspReply("200 OK", "Session: 42;timeout=60\r\nTransport: RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001\r\n")},
        {"PLAY", RtspReply("200 OK", "Session: 42\r\n")},
        {"TEARDOWN", RtspReply("200 OK", "Session: 42\r\n")},
    };
}

TEST(RtpFetchScripted, RequestsGoInOrderWithoutCredentialsInTheUrl)
{
    const std::map<std::string, std::string> replies = PlayingCameraReplies();
    ScriptedServer camera([&](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection, replies);
    });
    {
        // The block ends the fetch before the requests are read. Its destruction sends the last
        // TEARDOWN, which would otherwise be absent from the list.
        FastClock clock(250000);
        RtpFetch fetch("127.0.0.1", camera.Port(), "/cam", "admin", "pw", "VUVUrOzizov");
        ASSERT_EQ(0, fetch.TestConnect());
        // No packet ever comes: the wait ends with the old lengths, the next
        // call finds the read still pending, the one after reconnects.
        unsigned length = 77;
        char type[8];
        // The result is 0 although no frame came; the length of 0 is what tells. Code that calls
        // NextPartInfo has to look at both.
        EXPECT_EQ(0, fetch.NextPartInfo(length, type, sizeof(type)));
        EXPECT_EQ(0u, length);
        EXPECT_EQ(15, fetch.NextPartInfo(length, type, sizeof(type)));
        // Ends the stalled session and opens a new one, which gives the TEARDOWN in the middle of
        // the expected list and the second OPTIONS right after it.
        EXPECT_EQ(0, fetch.TestConnect());
    }
    std::vector<std::string> methods;
    for (const std::string& request : camera.Requests()) {
        methods.push_back(RequestMethod(request));
        // The CSeq header goes out once.
        size_t first = request.find("\r\nCSeq:");
        ASSERT_NE(std::string::npos, first) << request;
        // The search resumes one character past the first match, so it can only find a second CSeq
        // header.
        EXPECT_EQ(std::string::npos, request.find("\r\nCSeq:", first + 1)) << request;
        // Looks through the whole request, headers included. This camera never asks for a login,
        // so the user name has no place in it.
        EXPECT_EQ(std::string::npos, request.find("admin")) << request;
        // The last constructor argument goes out unchanged as the User-Agent of each request.
        EXPECT_EQ("VUVUrOzizov", HeaderValue(request, "User-Agent"));
        EXPECT_EQ(std::string::npos, request.find("RTP/AVP/TCP"));
    }
    const std::vector<std::string> expected = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY",
                                               "TEARDOWN", "OPTIONS",  "DESCRIBE", "SETUP",
                                               "PLAY",     "TEARDOWN"};
    EXPECT_EQ(expected, methods);
    // Only the video stream is set up, at the URL the description names.
    for (const std::string& request : camera.Requests()) {
        if (RequestMethod(request) == "SETUP")
        {
            // A find result of 0 means that the request starts with this text, which fixes the
            // method, the full URL and the protocol version together.
            EXPECT_EQ(0u, request.find("SETUP rtsp://127.0.0.1/cam/stream=0 RTSP/1.0")) << request;
        }
    }
}

TEST(RtpFetchScripted, TheCameraIsReachedDirectlyWhateverProxyTheEnvironmentNames)
{
    const std::map<std::string, std::string> replies = PlayingCameraReplies();
    ScriptedServer camera([&](ScriptedServer::Connection& connection) {
        ServeRtspScript(connection, replies);
    });
    // A proxy that would see the session, the credentials included.
    LoopbackServer proxy;
    // Takes a request and then closes. A session sent here would therefore fail, besides being
    // counted in connections().
    proxy.SetScript(LoopbackScript().ReadRequest(2000).Close());
    std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    // Lower and upper case are both set, since libraries differ in which spelling they read.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "rtsp_proxy"};
    for (const char* name : names)
        setenv(name, address.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    int result = -1;
    {
        FastClock clock(250000);
        RtpFetch fetch("127.0.0.1", camera.Port(), "/cam", "admin", "pw", "");
        // Kept for later, so that the variables are gone from the process before a check is made.
        result = fetch.TestConnect();
    }
    for (const char* name : names)
        unsetenv(name);
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, proxy.connections());
    // Guards the index below: without a recorded request there is no element 0.
    ASSERT_FALSE(camera.Requests().empty());
    EXPECT_EQ("OPTIONS", RequestMethod(camera.Requests()[0]));
}

} // namespace

namespace {

// How the fetches of a fresh process went: 0 when every check held.
enum SECRET_RUN {
    // These are the exit codes of the child process, and the only thing the parent test learns
    // from it. Separate values let a failure name the check that did not hold.
    SECRET_RUN_CLEAN = 0,
    SECRET_RUN_NO_CAMERA = 10,
    SECRET_RUN_NOT_CONNECTED = 11,
    SECRET_RUN_NOT_REFUSED = 12,
    SECRET_RUN_QUIET = 13,          // GStreamer wrote no debug output
    SECRET_RUN_IN_STDERR = 14,
    SECRET_RUN_IN_LOG = 15,
    SECRET_RUN_DEBUG_IN_LOG = 16,   // GStreamer's debug output went to the log too
};

// The right password, the wrong one, and the encoded form in which Basic authentication sends the
// right one. Searching for the plain password alone would miss it in a logged request header.
const char* const kSecrets[] = {"Zebra42", "Zebra43", "YWQgqJ88BjFjoiC3Ax"};
// Every line the library logs in the fresh process, GStreamer's among them:
// more than the sink keeps.
bool gSecretLogged = false;
bool gGstLogged = false;

// Sees each line as it is logged, so a secret is noticed even if the sink has dropped the line by
// the time the run ends.
void WatchLine(const EKSyslogLine& line)
{
    if (line.text.find("GStreamer ") != std::string::npos)
        gGstLogged = true;
    for (const char* secret : kSecrets) {
        if (line.text.find(secret) != std::string::npos)
            gSecretLogged = true;
    }
}

// Runs one accepted and one refused login with full debug output, then judges what was written.
// Returns the first check that failed. It must run where GStreamer has not started yet, or the
// debug setting below comes too late.
int FetchWithEveryDebugLine()
{
    RtspServerPeer camera({"--auth", "basic", "--user", "admin", "--password", "Zebra42"});
    if (!camera.Started())
        return SECRET_RUN_NO_CAMERA;
    EKPlatformSyslogClear();
    // In place before GStreamer starts, so that lines from its start are watched too.
    EKPlatformSyslogSetObserver(WatchLine);
    int run = SECRET_RUN_CLEAN;
    std::string written = CaptureStandardError([&] {
        // GStreamer starts here with this setting: every line of every
        // category, the connection's request headers among them.
        setenv("GST_DEBUG", "*:9", 1);
        EKGstEnsureInit();
        RtpFetch fetch("127.0.0.1", camera.Port(), "/video", "admin", "Zebra42", "");
        if (fetch.TestConnect() != 0)
            run = SECRET_RUN_NOT_CONNECTED;
        RtpFetch wrong("127.0.0.1", camera.Port(), "/video", "admin", "Zebra43", "");
        // Skipped when the first login failed, which keeps the earlier cause as the result instead
        // of overwriting it.
        if (run == SECRET_RUN_CLEAN && wrong.TestConnect() != 6)
            run = SECRET_RUN_NOT_REFUSED;
    });
    EKPlatformSyslogSetObserver(nullptr);
    // Comes before the search for secrets: output without the two logins in it would hold none and
    // prove nothing.
    if (run != SECRET_RUN_CLEAN)
        return run;
    // The host asked for GStreamer's debug output: its own writer gives it
    // on standard error, and none goes to the library's log.
    if (written.find("GST_") == std::string::npos)
        return SECRET_RUN_QUIET;
    if (gGstLogged)
        return SECRET_RUN_DEBUG_IN_LOG;
    // "admin:Zebra42" in Base64, and the password itself.
    for (const char* secret : kSecrets) {
        if (written.find(secret) != std::string::npos)
            return SECRET_RUN_IN_STDERR;
    }
    // Reached only when standard error held debug output and no secret, so a clean result means
    // that there was something to search.
    return gSecretLogged ? SECRET_RUN_IN_LOG : SECRET_RUN_CLEAN;
}

TEST(RtpFetchSecrets, CredentialsReachNeitherTheLogNorStandardError)
{
    // GStreamer reads its debug setting once, when it starts: the fetches run
    // in a fresh process of this program, whatever cases ran here before.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style GoogleTest starts the program again for the child and runs it up to this test.
    // A plain fork would inherit a GStreamer that earlier tests had already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit hands the result over at once, without running exit handlers or static destructors.
    // The empty pattern accepts whatever the child wrote to standard error.
    EXPECT_EXIT(_exit(FetchWithEveryDebugLine()), testing::ExitedWithCode(SECRET_RUN_CLEAN), "");
    // Put back so that death tests after this one run in the style that was chosen for the
    // program.
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
