/*
 * Drives MultipartFetch over real loopback connections, mostly against scripted servers that send
 * exact bytes, and checks result codes, part lengths, types, bodies and the stray header texts.
 * NextPartInfo connects by itself when TestConnect was not called, reads a part's header and gives
 * its length; the body is then taken with FetchContent or skipped with DropData before the next
 * part is asked for. NextPart and Content wrap that pair of calls. Later tests cut the stream at
 * awkward places, speed up the clock to reach deadlines, cancel a read and use chunked transfer.
 */
#include "stream/multipartfetch.h"

#include "support/chunkedbody.h"
#include "support/fastclock.h"
#include "support/ffmpegrelay.h"
#include "support/jpegcheck.h"
#include "support/jpegmaker.h"
#include "platform/syslogsink.h"
#include "support/loopbackserver.h"
#include "support/refusingport.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Names the boundary without its two leading hyphens, so the line on the wire is --ekframe. No
// boundary line is included: each test has to send the first one itself, usually through Part.
const char kHead[] =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ekframe\r\n\r\n";

// Each line in headers must bring its own line end, as the one added here is the blank line that
// closes the header. The line end after the body belongs to the next boundary, which is not
// written: a test whose last part has no Content-Length must append it, or the search for the
// body's end finds nothing.
std::string Part(const std::string& headers, const std::string& body)
{
    return "--ekframe\r\n" + headers + "\r\n" + body + "\r\n";
}

// A camera that answers every connection with the bytes.
struct Camera {
    LoopbackServer server;
    explicit Camera(const std::string& bytes, size_t piece = 0)
    {
        // A piece of 0 sends everything in one go, any other value is the size of each write.
        // Waiting for the client to close keeps the connection open after the last byte, so that
        // an early end of stream does not decide the result.
        LoopbackScript script;
        script.ReadRequest();
        if (piece)
            script.SendSplit(bytes, piece, 0);
        else
            script.Send(bytes);
        script.ReadUntilClose(2000);
        server.SetScript(script);
    }
    int Port() const { return server.port(); }
};

// The type is filled in only when result is 0; after a failure it stays empty.
struct Next {
    int result;
    unsigned length;
    std::string type;
};

Next NextPart(MultipartFetch& fetch, unsigned typeSize = 128)
{
    Next next{0, 0, ""};
    // Filled with x and not with zeros, so the terminator that the conversion to a string relies
    // on has to come from NextPartInfo.
    std::vector<char> type(typeSize, 'x');
    next.result = fetch.NextPartInfo(next.length, type.data(), typeSize);
    if (next.result == 0)
        next.type = type.data();
    return next;
}

// The spare byte keeps the buffer pointer usable for a length of 0, and the call is told of the
// larger size. EXPECT is used because gtest's ASSERT macros can't return from a function that
// gives back a value.
std::string Content(MultipartFetch& fetch, unsigned length)
{
    std::vector<unsigned char> buffer(length + 1);
    EXPECT_EQ(0, fetch.FetchContent(buffer.data(), length + 1));
    return std::string(reinterpret_cast<char*>(buffer.data()), length);
}

TEST(MultipartFetch, WithoutStateEveryCallReturnsNoState)
{
    // The first round has no host, the second a host with port -1. Either one leaves the object
    // without state, so each call that returns a code must give 3, and the two that return nothing
    // just have to come back.
    for (int variant = 0; variant < 2; ++variant) {
        MultipartFetch fetch(variant ? "127.0.0.1" : nullptr, variant ? -1 : 80, "/", "", "");
        unsigned length = 0;
        char type[8];
        unsigned char buffer[MultipartFetch::kTextSize];
        EXPECT_EQ(3, fetch.TestConnect());
        EXPECT_EQ(3, fetch.NextPartInfo(length, type, sizeof(type)));
        EXPECT_EQ(3, fetch.FetchContent(buffer, sizeof(buffer)));
        EXPECT_EQ(3, fetch.FetchFrontOptContent(buffer));
        EXPECT_EQ(3, fetch.FetchBackOptContent(buffer));
        fetch.DropData();
        fetch.SetReconnect();
    }
}

TEST(MultipartFetch, ArgumentChecks)
{
    // Host and port are acceptable here, so the object has its state and the checks get past code
    // 3. Port 1 has no listener: a call that tried to connect before looking at its arguments
    // would give 4 instead of 2.
    MultipartFetch fetch("127.0.0.1", 1, "/", "", "");
    unsigned length = 0;
    char type[4];
    EXPECT_EQ(2, fetch.NextPartInfo(length, nullptr, 4));
    EXPECT_EQ(2, fetch.NextPartInfo(length, type, 0));
    EXPECT_EQ(2, fetch.FetchContent(nullptr, 4));
    EXPECT_EQ(2, fetch.FetchFrontOptContent(nullptr));
    EXPECT_EQ(-1, fetch.GetContentType(nullptr, 4));
    EXPECT_EQ(-1, fetch.GetContentType(type, 0));
}

// The reply is everything the camera sends, from the status line on; expected is what TestConnect
// must return for it.
struct HandshakeCase {
    const char* name;
    std::string reply;
    int expected;
};

TEST(MultipartFetch, HandshakeResults)
{
    const std::string ok = Part("Content-Type: text/plain\r\nContent-Length: 2\r\n", "hi");
    const HandshakeCase cases[] = {
        {"plain boundary", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=abc\r\n\r\n--abc\r\n", 0},
        {"quoted with hyphens", "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"--abc\"\r\n\r\n--abc\r\n", 0},
        {"hyphen ends the token", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=my-mark\r\n\r\n--my\r\n", 0},
        {"not x-mixed-replace", "HTTP/1.0 200 OK\r\nContent-Type: multipart/mixed; boundary=abc\r\n\r\n--abc\r\n", 8},
        {"no boundary parameter", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n", 8},
        {"no content type", "HTTP/1.0 200 OK\r\nServer: cam\r\n\r\n--abc\r\n", 1},
        {"unauthorized", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n", 6},
        {"server error", "HTTP/1.0 500 Internal Server Error\r\n\r\n", 5},
        {"not http", "ICY 200 OK\r\n\r\n", 5},
        {"boundary not in 30 lines", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=abc\r\n\r\n" + std::string(40, '\n') + "--abc\r\n", 11},
        {"connection closed before the boundary", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=abc\r\n\r\n", 11},
    };
    for (const HandshakeCase& c : cases) {
        Camera camera(c.reply);
        MultipartFetch fetch("127.0.0.1", camera.Port(), "/mjpg/video.mjpg", "", "");
        EXPECT_EQ(c.expected, fetch.TestConnect()) << c.name;
    }
    // Nothing is expected to listen on port 1, so this is the code for a connection that can't be
    // made.
    MultipartFetch closed("127.0.0.1", 1, "/", "", "");
    EXPECT_EQ(4, closed.TestConnect());
}

TEST(MultipartFetch, PortOutsideTheRangeReachesNothing)
{
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    // Emptied first, so that a line logged by an earlier test can't satisfy the check below.
    EKPlatformSyslogClear();
    MultipartFetch fetch("127.0.0.1", peer.Wrapped(), "/mjpg/video.mjpg", "admin", "secret");
    // A closed port gives 4 as well, so the code alone doesn't tell a refusal from a failed
    // attempt. The log line and the peer's count of 0 do.
    EXPECT_EQ(4, fetch.TestConnect());
    EXPECT_TRUE(EKPlatformSyslogContains("Refused a request to port " + std::to_string(peer.Wrapped())));
    EXPECT_EQ(0, peer.Reached());
}

TEST(MultipartFetch, SendsOneGetWithBasicAuthorization)
{
    Camera camera(kHead + Part("Content-Type: text/plain\r\nContent-Length: 2\r\n", "hi"));
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/mjpg/video.mjpg", "root", "pass");
    ASSERT_EQ(0, fetch.TestConnect());
    // The request list may be indexed only once a request has been recorded, which is why this is
    // an assertion and comes first.
    ASSERT_TRUE(camera.server.WaitForRequests(1, 2000));
    LoopbackRequest request = camera.server.requests()[0];
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/mjpg/video.mjpg", request.target);
    // HTTP Basic sends the user, a colon and the password in Base64, so this text has to change
    // together with the last two constructor arguments.
    EXPECT_EQ("Basic cm9vdDpwYXNz", request.Header("Authorization"));
}

TEST(MultipartFetch, PartsWithContentLengthInEitherOrderAndCase)
{
    const std::string body1(1234, 'a');
    const std::string body2 = "second";
    // The first part gives the length before the type, the second the other way round and in mixed
    // case. Header names match in any case, and the type comes back in lower case: Image/JPEG is
    // reported as image/jpeg.
    Camera camera(kHead + Part("Content-Length: 1234\r\nContent-Type: image/jpeg\r\n", body1) +
                  "--ekframe\r\n" + "CONTENT-TYPE: Image/JPEG\r\ncontent-length: 6\r\n\r\n" + body2 +
                  "\r\n--ekframe\r\n");
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    Next next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ(1234u, next.length);
    EXPECT_EQ("image/jpeg", next.type);
    EXPECT_EQ(body1, Content(fetch, next.length));
    next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ("image/jpeg", next.type);
    EXPECT_EQ(body2, Content(fetch, next.length));
}

TEST(MultipartFetch, PartsWithoutContentLengthEndBeforeTheLineEnd)
{
    // The three bodies end with CR LF, with a bare LF, and with an LF after a cut-short boundary.
    // Just the line end right before the real boundary is dropped, so the CR LF inside the third
    // body and its --ekfr remain, nine bytes in all.
    Camera camera(kHead + Part("Content-Type: text/plain\r\n", "ABC") +
                  "--ekframe\r\nContent-Type: text/plain\r\n\r\nDEF\n--ekframe\r\n" +
                  "Content-Type: text/plain\r\n\r\n-\r\n--ekfr\n--ekframe\r\n");
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    const char* expected[] = {"ABC", "DEF", "-\r\n--ekfr"};
    for (const char* body : expected) {
        Next next = NextPart(fetch);
        ASSERT_EQ(0, next.result) << body;
        EXPECT_EQ(strlen(body), next.length);
        EXPECT_EQ(body, Content(fetch, next.length));
    }
}

TEST(MultipartFetch, SplitWritesGiveTheSameParts)
{
    std::vector<uint8_t> jpeg = MakeJpeg(64, 48, 80);
    std::string picture(jpeg.begin(), jpeg.end());
    // The same picture is sent twice, first with its end marked by the boundary, then with a
    // Content-Length. Both ways must give the same size.
    std::string stream = kHead + Part("Content-Type: image/jpeg\r\n", picture) +
                         Part("Content-Type: image/jpeg\r\nContent-Length: " +
                                  std::to_string(picture.size()) + "\r\n",
                              picture) +
                         "--ekframe\r\n";
    // The boundary is nine bytes long, so with writes of seven it can never arrive whole in one of
    // them.
    Camera camera(stream, 7);
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    for (int i = 0; i < 2; ++i) {
        Next next = NextPart(fetch);
        ASSERT_EQ(0, next.result) << i;
        ASSERT_EQ(picture.size(), next.length) << i;
        std::string content = Content(fetch, next.length);
        int width = 0;
        int height = 0;
        EXPECT_TRUE(DecodeJpeg(reinterpret_cast<const unsigned char*>(content.data()),
                               content.size(), width, height));
        EXPECT_EQ(64, width);
    }
}

TEST(MultipartFetch, FrontAndBackTexts)
{
    Camera camera(kHead +
                  Part("X-First: 1\r\nX-Motion-Event: 1\r\nContent-Type: text/plain\r\n"
                       "Content-Length: 2\r\nPragma: trigger=motion\r\nPx: 1\r\n",
                       "ok"));
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    Next next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    unsigned char text[MultipartFetch::kTextSize];
    ASSERT_EQ(0, fetch.FetchFrontOptContent(text));
    // The front text has its name in lower case and ends with CR LF, whereas the back text below
    // keeps its case and has no line end.
    EXPECT_STREQ("x-motion-event: 1\r\n", reinterpret_cast<char*>(text));
    // Fetching the front text empties it, so a second call succeeds with an empty string.
    ASSERT_EQ(0, fetch.FetchFrontOptContent(text));
    EXPECT_STREQ("", reinterpret_cast<char*>(text));
    ASSERT_EQ(0, fetch.FetchBackOptContent(text));
    EXPECT_STREQ("Px: 1", reinterpret_cast<char*>(text));
}

TEST(MultipartFetch, LongHeaderLinesAreCutToTheTextBuffer)
{
    const std::string longValue(3000, 'v');
    // X-Long with its value has 3008 characters, which is more than two full lines of 1023, so the
    // reader hands it on as three.
    Camera camera(kHead + Part("X-Long: " + longValue + "\r\nContent-Type: text/plain\r\n"
                               "Content-Length: 2\r\nX-Back: " + longValue + "\r\n",
                               "ok"));
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    Next next = NextPart(fetch);
    // The line reader cuts at 1023 characters and hands the rest on as more
    // lines; no text outgrows its buffer.
    ASSERT_EQ(0, next.result);
    // The 16 bytes past kTextSize are a guard: they hold 0xAA before each call, and a text written
    // beyond its size would change the first of them.
    unsigned char text[MultipartFetch::kTextSize + 16];
    memset(text, 0xAA, sizeof(text));
    ASSERT_EQ(0, fetch.FetchFrontOptContent(text));
    EXPECT_LT(strlen(reinterpret_cast<char*>(text)), MultipartFetch::kTextSize);
    EXPECT_EQ(0xAA, text[MultipartFetch::kTextSize]);
    // Filled again so that the second check doesn't lean on what the first call left behind.
    memset(text, 0xAA, sizeof(text));
    ASSERT_EQ(0, fetch.FetchBackOptContent(text));
    EXPECT_LT(strlen(reinterpret_cast<char*>(text)), MultipartFetch::kTextSize);
    EXPECT_EQ(0xAA, text[MultipartFetch::kTextSize]);
}

TEST(MultipartFetch, ZeroContentLengthLeavesTheBoundaryLine)
{
    Camera camera(kHead + Part("Content-Type: text/plain\r\nContent-Length: 0\r\n", "") +
                  Part("Content-Type: text/plain\r\nContent-Length: 3\r\n", "abc") + "--ekframe\r\n");
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    Next next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ(0u, next.length);
    unsigned char buffer[4];
    // Called directly because Content would pass a size of 1. A size of 0 is accepted when the
    // part is empty.
    EXPECT_EQ(0, fetch.FetchContent(buffer, 0));
    // The boundary line is read as a header line and becomes the front text.
    next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ("abc", Content(fetch, next.length));
    unsigned char text[MultipartFetch::kTextSize];
    ASSERT_EQ(0, fetch.FetchFrontOptContent(text));
    // A front text is put together as name, colon and value. The boundary line has no colon, so
    // the whole line counts as the name and gains a colon that was never sent.
    EXPECT_STREQ("--ekframe:\r\n", reinterpret_cast<char*>(text));
}

TEST(MultipartFetch, ShortBufferThenDropDataSkipsThePart)
{
    Camera camera(kHead + Part("Content-Type: image/jpeg\r\nContent-Length: 10\r\n", "0123456789") +
                  Part("Content-Type: image/jpeg\r\nContent-Length: 4\r\n", "next") + "--ekframe\r\n");
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    Next next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    unsigned char small[4];
    // Four bytes can't hold the ten of this part: the call is refused with 7. DropData then
    // discards the body, so the next header read starts at the second part and not inside the
    // digits.
    EXPECT_EQ(7, fetch.FetchContent(small, sizeof(small)));
    fetch.DropData();
    next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ("next", Content(fetch, next.length));
}

// The part is sent right after the response head, so it has to begin with its own boundary line.
struct BadPartCase {
    const char* name;
    std::string part;
    int expected;
};

TEST(MultipartFetch, BadPartHeaders)
{
    // Thirty lines are the most a header search reads, so these use up the whole allowance without
    // offering a type or a length.
    std::string thirtyLines;
    for (int i = 0; i < 30; ++i)
        thirtyLines += "X-Filler-" + std::to_string(i) + ": y\r\n";
    // The code tells how far the header got: 9 when it fails before a first valid type or length,
    // 10 when it fails after one. That is why a length over the limit gives 9 at the start but 10
    // behind a type. The limit itself is 2 * 1024 * 1024 = 2097152, so 2097153 is the smallest
    // length refused.
    const BadPartCase cases[] = {
        {"30 lines without type or length", "--ekframe\r\n" + thirtyLines, 9},
        {"length without a value", "--ekframe\r\nContent-Length:\r\n", 9},
        {"length above the 2 MiB limit", "--ekframe\r\nContent-Length: 2097153\r\nContent-Type: image/jpeg\r\n\r\n", 9},
        {"negative length", "--ekframe\r\nContent-Length: -5\r\nContent-Type: image/jpeg\r\n\r\n", 9},
        {"type without a value", "--ekframe\r\nContent-Type: \r\n", 9},
        {"30 lines after the type", "--ekframe\r\nContent-Type: text/plain\r\n" + thirtyLines, 10},
        {"tokenless line after the type", "--ekframe\r\nContent-Type: text/plain\r\n :: \r\n", 10},
        {"length above the limit after the type", "--ekframe\r\nContent-Type: image/jpeg\r\nContent-Length: 99999999\r\n\r\n", 10},
        {"header end missing", "--ekframe\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n" + thirtyLines, 10},
    };
    for (const BadPartCase& c : cases) {
        Camera camera(kHead + c.part);
        MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
        EXPECT_EQ(c.expected, NextPart(fetch).result) << c.name;
    }
}

TEST(MultipartFetch, BodyWithoutBoundaryEndsAt2MiB)
{
    // One hundred bytes more than the body buffer holds, with no boundary among them. The search
    // has to stop at the capacity with 11, the code that also stands for a boundary not found in
    // the handshake.
    std::string endless = kHead + std::string("--ekframe\r\nContent-Type: text/plain\r\n\r\n") +
                          std::string(MultipartFetch::kBodyCapacity + 100, 'z');
    Camera camera(endless);
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    EXPECT_EQ(11, NextPart(fetch).result);
}

TEST(MultipartFetch, BoundaryRightAfterTheHeaderIsAnError)
{
    // The boundary follows the blank line directly, without the line end that should precede it.
    // An empty body that does have its line end is a valid part of length 0, as ReferenceBody
    // below defines it.
    Camera camera(kHead + std::string("--ekframe\r\nContent-Type: text/plain\r\n\r\n--ekframe\r\n"));
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    EXPECT_EQ(11, NextPart(fetch).result);
}

TEST(MultipartFetch, DropMidPartFailsThenReconnects)
{
    // The pushed script serves the first connection, and the one set afterwards serves the next.
    // The first promises 100 bytes, sends nine and closes.
    LoopbackServer server;
    server.PushScript(LoopbackScript()
                          .ReadRequest()
                          .Send(kHead + std::string("--ekframe\r\nContent-Type: image/jpeg\r\n"
                                                    "Content-Length: 100\r\n\r\nonly part"))
                          .Close());
    server.SetScript(LoopbackScript()
                         .ReadRequest()
                         .Send(kHead +
                               Part("Content-Type: image/jpeg\r\nContent-Length: 4\r\n", "good") +
                               "--ekframe\r\n")
                         .ReadUntilClose(2000));
    MultipartFetch fetch("127.0.0.1", server.port(), "/", "", "");
    Next next = NextPart(fetch);
    // The header is complete, so the part is announced with success; the loss shows only when the
    // body is fetched.
    ASSERT_EQ(0, next.result);
    std::vector<unsigned char> buffer(100);
    EXPECT_EQ(4, fetch.FetchContent(buffer.data(), 100));
    // No call to reconnect is needed: after the failure NextPartInfo opens a new connection and
    // reads its stream from the start. The count of 2 below confirms it.
    next = NextPart(fetch);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ("good", Content(fetch, next.length));
    EXPECT_EQ(2, server.connections());
}

TEST(MultipartFetch, WholePartIsHandedOverWithoutWaitingForTheNextBoundary)
{
    // The camera closes right after the part, or holds the connection open
    // without starting another one: either way the part is whole.
    for (bool closes : {true, false}) {
        LoopbackServer server;
        LoopbackScript script;
        script.ReadRequest().Send(kHead +
                                  Part("Content-Type: image/jpeg\r\nContent-Length: 4\r\n", "last"));
        if (closes)
            script.Close();
        else
            script.ReadUntilClose(2000);
        server.SetScript(script);
        MultipartFetch fetch("127.0.0.1", server.port(), "/", "", "");
        Next next = NextPart(fetch);
        ASSERT_EQ(0, next.result) << closes;
        EXPECT_EQ("last", Content(fetch, next.length)) << closes;
        // Asked only after a close, where the stream has ended. On the connection held open no
        // byte would come to end the wait.
        if (closes) {
            EXPECT_NE(0, NextPart(fetch).result) << "no boundary follows";
        }
    }
}

TEST(MultipartFetch, ContentTypeIsCutToTheCallersBuffer)
{
    Camera camera(kHead + Part("Content-Type: image/jpeg\r\nContent-Length: 1\r\n", "x") +
                  "--ekframe\r\n");
    MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
    // Six bytes take five letters and the terminator. A type that is cut is still a success, and
    // GetContentType follows the same rule: a size of 4 gives ima.
    Next next = NextPart(fetch, 6);
    ASSERT_EQ(0, next.result);
    EXPECT_EQ("image", next.type);
    char type[4];
    EXPECT_EQ(0, fetch.GetContentType(type, sizeof(type)));
    EXPECT_STREQ("ima", type);
}

// A body of boundary-like bytes: starts of the boundary, cut short, stand
// all over it, several around the size of the socket's read buffer.
std::string NearBoundaryBody(size_t size)
{
    std::string body(size, 'j');
    // The fixed seed gives the same body in every run, so a failure can be repeated.
    uint32_t seed = 777;
    const char alphabet[] = {'-', 'e', 'k', 'f', 'r', '\r', '\n', 'j', '\xFF'};
    for (char& c : body) {
        seed = seed * 1103515245 + 12345;
        // The upper bits are used because the low bits of such a generator repeat after a short
        // cycle.
        c = alphabet[(seed >> 16) % sizeof(alphabet)];
    }
    // The text put in is the line end and the boundary without its last letter, ten bytes
    // replacing ten, so the size stays the same. The loop's bound keeps it from running over the
    // end.
    for (size_t at = 100; at + 16 < size; at += 4099)
        body.replace(at, 10, "\r\n--ekfram");
    // Covers offsets from 65136 to 65935, so size has to be well above that; the only caller asks
    // for 150000.
    for (size_t at = 65536 - 400; at < 65536 + 400; at += 37)
        body.replace(at, 10, "\r\n--ekfram");
    // A random e after a planted piece, or chance alone, can complete a boundary. Its last letter
    // is overwritten until none is left, so the first match in the stream is the real end of the
    // body. Each pass removes an e and adds none, so the loop ends.
    for (size_t at; (at = body.find("--ekframe")) != std::string::npos;)
        body[at + 8] = 'j';
    return body;
}

TEST(MultipartFetch, PartWithoutLengthLeavesTheNextHeaderForTheNextPart)
{
    const std::string big = NearBoundaryBody(150000);
    // Parts with and without a length alternate. To find the end of the first body, the reader may
    // already have taken in bytes of the second part's header; these must be kept for the next
    // call.
    const std::string stream =
        kHead + Part("Content-Type: text/plain\r\n", "first") +
        "--ekframe\r\nX-Motion: 1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
        "Pragma: trigger=motion\r\n\r\nXYZ\r\n" +
        Part("Content-Type: image/jpeg\r\n", big) + Part("Content-Type: text/plain\r\n", "last") +
        "--ekframe\r\n";
    // 0: one write, so the next part's header comes in the same segment as
    // the body before it; then boundaries split across writes and buffers.
    for (size_t piece : {size_t(0), size_t(5), size_t(4093), size_t(65537)}) {
        SCOPED_TRACE(testing::Message() << "writes of " << piece);
        Camera camera(stream, piece);
        MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
        Next next = NextPart(fetch);
        ASSERT_EQ(0, next.result);
        EXPECT_EQ("first", Content(fetch, next.length));

        next = NextPart(fetch);
        ASSERT_EQ(0, next.result);
        EXPECT_EQ("text/plain", next.type);
        EXPECT_EQ("XYZ", Content(fetch, next.length));
        unsigned char text[MultipartFetch::kTextSize];
        // These texts come from the header that stood right behind the first body, so they show
        // that no line of it was lost in that body's search.
        ASSERT_EQ(0, fetch.FetchFrontOptContent(text));
        EXPECT_STREQ("x-motion: 1\r\n", reinterpret_cast<char*>(text));
        ASSERT_EQ(0, fetch.FetchBackOptContent(text));
        EXPECT_STREQ("Pragma: trigger=motion", reinterpret_cast<char*>(text));

        next = NextPart(fetch);
        ASSERT_EQ(0, next.result);
        EXPECT_EQ("image/jpeg", next.type);
        ASSERT_EQ(big.size(), next.length);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print 150000 bytes of binary
        // data.
        EXPECT_TRUE(big == Content(fetch, next.length));

        next = NextPart(fetch);
        ASSERT_EQ(0, next.result);
        EXPECT_EQ("last", Content(fetch, next.length));
    }
}

} // namespace

namespace {

// The body search as the camera protocol defines it, one byte at a time: the
// first place where the held bytes end with the boundary.
int ReferenceBody(const std::string& data, const std::string& boundary, std::string& body)
{
    // Grows the held bytes one at a time and stops at the first that end with the boundary. Gives
    // 0 and the body, 11 when the boundary comes first, or -1 when there is none.
    for (size_t held = boundary.size(); held <= data.size(); ++held) {
        if (data.compare(held - boundary.size(), boundary.size(), boundary) != 0)
            continue;
        size_t before = held - boundary.size();
        if (before == 0)
            return 11;
        // The byte before the boundary is dropped whatever it is, and a CR before that one as
        // well. With the boundary --aab, both ab CR LF and ab LF give ab, while ab directly before
        // the boundary gives just a.
        size_t length = before >= 2 && data[before - 2] == '\r' ? before - 2 : before - 1;
        body = data.substr(0, length);
        return 0;
    }
    return -1;
}

TEST(MultipartFetch, BodySearchMatchesTheByteByByteDefinition)
{
    // Bodies made of the boundary's own characters, so that partial and
    // overlapping boundaries come up often.
    const char alphabet[] = {'-', '-', 'a', 'b', '\r', '\n', 'x'};
    // Must match the boundary=aab sent below plus its two hyphens. Its repeated characters make
    // false starts overlap real ones: in ---aab the match begins at the second hyphen, so a search
    // that simply restarts after a mismatch would miss it.
    const std::string boundary = "--aab";
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string body;
        // From 0 to 39 bytes, taken from the seed the previous round left. The first round gives
        // 12345 >> 8 = 48, and 48 % 40 = 8.
        size_t length = (seed >> 8) % 40;
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245 + 12345;
            body += alphabet[(seed >> 16) % sizeof(alphabet)];
        }
        // Needed for empty bodies: when the length is 0 the loop above never moves the seed, and
        // without this step every later round would be empty too.
        seed = seed * 1103515245 + 12345;
        std::string after = body + "\r\n" + boundary + "\r\n";
        std::string expected;
        int want = ReferenceBody(after, boundary, expected);
        // The boundary was just appended, so the reference always finds one. It may be an earlier
        // one that the random bytes happened to form; the expected body is then shorter, or the
        // result 11.
        ASSERT_NE(-1, want);
        // Every fourth body comes in writes of a few bytes, so that the
        // boundary and its false starts arrive cut between reads.
        LoopbackScript script;
        script.ReadRequest().Send(
            "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=aab\r\n\r\n"
            "--aab\r\nContent-Type: text/plain\r\n\r\n");
        // Rounds 3, 7 and 11 use writes of 1, 2 and 3 bytes, and the pattern repeats from there.
        if (round % 4 == 3)
            script.SendSplit(after, 1 + round % 3, 1);
        else
            script.Send(after);
        script.ReadUntilClose(2000);
        LoopbackServer server;
        server.SetScript(script);
        MultipartFetch fetch("127.0.0.1", server.port(), "/", "", "");
        Next next = NextPart(fetch);
        ASSERT_EQ(want, next.result) << "body [" << body << "]";
        if (want == 0) {
            ASSERT_EQ(expected.size(), next.length) << "body [" << body << "]";
            EXPECT_EQ(expected, Content(fetch, next.length)) << "body [" << body << "]";
        }
    }
}

} // namespace

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The clock runs this many times as fast: a part's 10 s are a quarter second.
const int kScale = 40;

} // namespace

TEST(MultipartFetch, APartThatTricklesEndsAtItsDeadline)
{
    // One byte every 0.5 s of the clock: 2000 bytes would take 1000 s; each
    // byte comes well within the 10 s wait.
    ScaledClock clock(kScale);
    std::string part = "--ekframe\r\nContent-Type: image/jpeg\r\nContent-Length: 2000\r\n\r\n" +
                       std::string(2000, 'j') + "\r\n--ekframe\r\n";
    struct Case {
        const char* name;
        bool withLength;
    } cases[] = {{"with content-length", true}, {"up to the boundary", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.withLength ? part
                                         : "--ekframe\r\nContent-Type: image/jpeg\r\n\r\n" +
                                               std::string(2000, 'j') + "\r\n--ekframe\r\n";
        LoopbackServer server;
        // The first boundary goes out at once so that TestConnect can finish. The substr(11)
        // leaves out that line, already sent, and the rest follows a byte at a time, 500 / 40 = 12
        // ms apart in real time.
        server.SetScript(LoopbackScript()
                             .ReadRequest()
                             .Send(kHead + std::string("--ekframe\r\n"))
                             .Pause(20)
                             .SendSplit(bytes.substr(11), 1, 500 / kScale)
                             .Silence());
        MultipartFetch fetch("127.0.0.1", server.port(), "/", "", "");
        ASSERT_EQ(0, fetch.TestConnect());
        // Taken after the handshake, so only the time spent on the part is measured.
        auto start = std::chrono::steady_clock::now();
        Next next = NextPart(fetch);
        int result = next.result;
        // The deadline may run out in the header or in the body, so the first call that fails
        // supplies the result.
        if (result == 0) {
            std::vector<unsigned char> buffer(4096);
            result = fetch.FetchContent(buffer.data(), static_cast<unsigned>(buffer.size()));
        }
        EXPECT_EQ(MF_IO_FAIL, result);
        double elapsed = SecondsSince(start);
        // The deadline is 10 s / 40 = 0.25 s of real time. The lower bound shows that the read
        // wasn't given up at once; the upper one is far below the 24 s that 2000 bytes would take.
        EXPECT_GE(elapsed, 0.2);
        EXPECT_LT(elapsed, 1.0);
    }
}

TEST(MultipartFetch, AStreamLongerThanTheDeadlineGoesOn)
{
    // A part every 2 s of the clock for 60 s: each part has a deadline of its
    // own, so the stream is never cut.
    ScaledClock clock(kScale);
    LoopbackScript script;
    script.ReadRequest().Send(kHead);
    // Each pause lasts 50 ms of real time, 1.5 s over the 30 parts. Counting from 100 keeps every
    // body at four characters, p100 to p129, as the fixed Content-Length demands.
    for (int i = 0; i < 30; ++i)
        script.Pause(2000 / kScale).Send(Part("Content-Type: image/jpeg\r\nContent-Length: 4\r\n",
                                             "p" + std::to_string(100 + i)));
    LoopbackServer server;
    server.SetScript(script.Send("--ekframe\r\n").ReadUntilClose(2000));
    MultipartFetch fetch("127.0.0.1", server.port(), "/", "", "");
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        Next next = NextPart(fetch);
        ASSERT_EQ(0, next.result);
        EXPECT_EQ("p" + std::to_string(100 + i), Content(fetch, next.length));
    }
    // Without this, a stream that was cut and then opened again could go unnoticed.
    EXPECT_EQ(1, server.connections());
}

TEST(MultipartFetch, CancelEndsAPartReadUnderWay)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().Send(kHead + std::string("--ekframe\r\n")).Silence());
    MultipartFetch fetch("127.0.0.1", server.port(), "/", "", "");
    std::atomic<bool> stop{false};
    // The callback is asked on the thread that reads while another thread sets the flag, hence the
    // atomic.
    fetch.SetCancel([&stop] { return stop.load(); });
    ASSERT_EQ(0, fetch.TestConnect());
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MF_IO_FAIL, NextPart(fetch).result);
    stopper.join();
    // The clock isn't scaled here, so the part's own deadline is 10 s away. An end within 0.8 s
    // can only come from the cancel after 200 ms.
    EXPECT_LT(SecondsSince(start), 0.8);
}

TEST(MultipartFetch, ChunkedStreamInAnyCutGivesEveryPart)
{
    // Boundaries, headers and bodies split across chunks and across writes,
    // parts with and without their length.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ekframe\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    std::string stream;
    std::vector<std::string> bodies;
    for (int i = 0; i < 6; ++i) {
        // Bodies grow from 7 to 3507 bytes, so they range from smaller than one chunk of 500 to
        // several of them.
        std::string body = "frame-" + std::to_string(i) + std::string(static_cast<size_t>(i * 700), 'x');
        bodies.push_back(body);
        std::string headers = "Content-Type: image/jpeg\r\n";
        if (i % 2 == 0)
            headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        stream += Part(headers, body);
    }
    stream += "--ekframe\r\n";
    // A write of 0 sends the whole response at once. Chunks of one byte cut every boundary and
    // header line, while 65536 puts the entire stream into a single chunk.
    const struct {
        size_t chunk;
        size_t write;
    } cuts[] = {{1, 0}, {3, 5}, {9, 2}, {500, 7}, {65536, 0}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.chunk);
        Camera camera(head + ChunkedBody(stream, cut.chunk, true), cut.write);
        MultipartFetch fetch("127.0.0.1", camera.Port(), "/", "", "");
        ASSERT_EQ(0, fetch.TestConnect());
        for (const std::string& body : bodies) {
            Next next = NextPart(fetch);
            ASSERT_EQ(0, next.result);
            EXPECT_EQ("image/jpeg", next.type);
            EXPECT_EQ(body, Content(fetch, next.length));
        }
    }
}

TEST(MultipartFetch, ChunkedStreamWithABadChunkFails)
{
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ekframe\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    const std::string part = Part("Content-Type: text/plain\r\n", "body");
    // In the first four cases the opening chunk carries just the first boundary line, so the
    // handshake succeeds and the fault meets NextPartInfo. Size 2 covers only the two hyphens, so
    // the line end due after them is missing; ff promises 255 bytes where 45 follow. Taking four
    // bytes off the part leaves bo of the body before the last chunk.
    const struct {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"size not hexadecimal", ChunkedBody("--ekframe\r\n", 64, true) + "zz\r\n" + part},
        {"size over the bound", ChunkedBody("--ekframe\r\n", 64, true) + "10000000\r\n" + part},
        {"chunk longer than its size", ChunkedBody("--ekframe\r\n", 64, true) + "2\r\n" + part},
        {"stream ends within a chunk", ChunkedBody("--ekframe\r\n", 64, true) + "ff\r\n" + part},
        {"last chunk within a body", ChunkedBody("--ekframe\r\n" + part.substr(0, part.size() - 4), 64)},
        {"last chunk within the next boundary",
         ChunkedBody("--ekframe\r\nContent-Type: text/plain\r\n\r\nbody\r\n--ekfr", 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer camera;
        camera.SetScript(LoopbackScript().ReadRequest().Send(head + c.chunks).Close());
        MultipartFetch fetch("127.0.0.1", camera.port(), "/", "", "");
        // Has to succeed, or the failure expected below could come from the handshake and not from
        // the bad chunk.
        ASSERT_EQ(0, fetch.TestConnect());
        EXPECT_EQ(MF_IO_FAIL, NextPart(fetch).result);
    }
}

TEST(MultipartFetch, FramesFromFfmpegsOwnHttpServer)
{
    TempRoot root;
    // Here the stream comes from ffmpeg and not from a script, so neither the frame sizes nor the
    // header layout are fixed by the test.
    FfmpegRelay relay(root.Path(), 3);
    ASSERT_TRUE(relay.Started()) << relay.Log();
    MultipartFetch fetch("127.0.0.1", relay.Port(), FfmpegRelay::Path(), "", "");
    ASSERT_EQ(0, fetch.TestConnect()) << relay.Log();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        Next next = NextPart(fetch);
        ASSERT_EQ(0, next.result);
        EXPECT_EQ("image/jpeg", next.type);
        std::string frame = Content(fetch, next.length);
        int width = 0;
        int height = 0;
        // Decoding shows that the part holds a whole picture, which matching lengths alone
        // wouldn't prove. Eight in a row show that the reader stays in step from one part to the
        // next.
        ASSERT_TRUE(DecodeJpeg(reinterpret_cast<const unsigned char*>(frame.data()), frame.size(),
                               width, height));
        EXPECT_EQ(320, width);
        EXPECT_EQ(240, height);
    }
}
