// The fake camera speaks what the vendor drivers and event pollers meet:
// every test here talks to it over 127.0.0.1.
#include "support/fakecamera.h"

#include "stream/multipartfetch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A bare client socket to the fake camera, for what the library's clients
// never do (a second request on one connection).
class RawClient {
public:
    explicit RawClient(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect resets fd_ to -1, the value that Send, ReadOnce and the destructor
        // test, so a test sees a failed Send instead of a use of a closed descriptor.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Send(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program. A partial send counts as failure.
        return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(bytes.size());
    }
    // Reads until the text holds until, the peer closes, or 5 s pass.
    std::string ReadUntil(const std::string& until)
    {
        for (;;) {
            // An empty until never matches, so ReadUntil("") collects everything up to the close.
            // That suits replies that end by closing the connection.
            if (!until.empty() && received_.find(until) != std::string::npos)
                break;
            // The 5 s limit applies to each wait and starts anew whenever bytes arrive.
            if (!ReadOnce(5000))
                break;
        }
        // Hands over all bytes read, including those after the match, and leaves the buffer empty
        // so that the next reply starts at offset 0.
        std::string out = received_;
        received_.clear();
        return out;
    }
    // Whether the peer closed within ms.
    bool ClosedWithin(int ms)
    {
        // Bytes that still arrive are read and kept, and each of them renews the wait of ms.
        while (ReadOnce(ms)) {
        }
        return closed_;
    }

private:
    bool ReadOnce(int ms)
    {
        pollfd entry = {fd_, POLLIN, 0};
        // A timeout returns false without setting closed_, which is how ClosedWithin tells a
        // silent open connection from a closed one.
        if (fd_ < 0 || poll(&entry, 1, ms) <= 0)
            return false;
        char chunk[4096];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // recv gives 0 when the peer closes in order and -1 on an error such as a reset; both
        // count as closed.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

struct Part {
    // Stays -1 until NextPart sets it to the code from NextPartInfo, or to -2 when the header was
    // read but the body was not.
    int result = -1;
    std::string body;
    std::string front;
    std::string back;
};

// Reads one part in stream order: the header with its length and type, then the body, then the
// optional header text from before and after. A failure returns early with the texts empty.
Part NextPart(MultipartFetch& fetch)
{
    Part part;
    unsigned int length = 0;
    char type[128] = {};
    part.result = fetch.NextPartInfo(length, type, sizeof type);
    if (part.result != 0)
        return part;
    // The extra byte keeps the buffer non-empty, so data() can be used even when length is 0.
    std::vector<unsigned char> body(length + 1);
    // An empty body skips the content call and still counts as a good part.
    if (length > 0 && fetch.FetchContent(body.data(), length) != 0) {
        part.result = -2;
        return part;
    }
    part.body.assign(reinterpret_cast<char*>(body.data()), length);
    // Zeroed first, so the text reads as an empty string if the fetch writes nothing.
    unsigned char text[MultipartFetch::kTextSize] = {};
    fetch.FetchFrontOptContent(text);
    part.front = reinterpret_cast<char*>(text);
    unsigned char back[MultipartFetch::kTextSize] = {};
    fetch.FetchBackOptContent(back);
    part.back = reinterpret_cast<char*>(back);
    return part;
}

// Three parts for both multipart tests: a 30-byte body with extra header lines on both sides of
// the type and length, a part with no body, and a plain one.
std::vector<FakePart> EventParts()
{
    FakePart motion;
    motion.type = "text/plain";
    motion.body = "window=1;level=80;threshold=10";
    motion.before = {"X-Other: 0", "Motion-Event: 1"};
    motion.after = {"X-Late: 1", "Pragma: trigger=motion"};
    FakePart empty;
    empty.type = "text/plain";
    empty.before = {"Motion-Event: 0"};
    FakePart sensor;
    sensor.type = "text/plain";
    sensor.body = "Sensor1=1";
    return {motion, empty, sensor};
}

} // namespace

TEST(FakeCameraMultipart, PartsCarryExtraHeaderLinesAndEmptyBodies)
{
    FakeCamera camera;
    camera.Route("GET", "/events", FakeReply::Multipart(EventParts()));
    MultipartFetch fetch("127.0.0.1", camera.port(), "/events", "", "");

    Part first = NextPart(fetch);
    ASSERT_EQ(0, first.result);
    EXPECT_EQ("window=1;level=80;threshold=10", first.body);
    // Of the lines before the type, just the motion one is returned, with its name in lower case
    // and its line end. The text from behind the length keeps its case and has no line end.
    EXPECT_EQ("motion-event: 1\r\n", first.front);
    EXPECT_EQ("Pragma: trigger=motion", first.back);

    Part second = NextPart(fetch);
    ASSERT_EQ(0, second.result);
    EXPECT_EQ("", second.body);
    EXPECT_EQ("motion-event: 0\r\n", second.front);

    Part third = NextPart(fetch);
    ASSERT_EQ(0, third.result);
    EXPECT_EQ("Sensor1=1", third.body);
}

TEST(FakeCameraMultipart, CarriageReturnOnlyLineEnds)
{
    FakeCamera camera;
    camera.Route("GET", "/events", FakeReply::Multipart(EventParts(), FAKE_CR));
    // Uses the raw client because the exact bytes matter here, which a parsed part would no longer
    // show.
    RawClient client(camera.port());
    ASSERT_TRUE(client.Send("GET /events HTTP/1.0\r\n\r\n"));
    std::string stream = client.ReadUntil("");
    // The reply head keeps CR LF even in this mode; the 4 added below skips the blank line that
    // ends it.
    size_t head = stream.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, head);
    std::string parts = stream.substr(head + 4);
    // After the reply head no line feed is left: every line ends with CR.
    EXPECT_EQ(std::string::npos, parts.find('\n'));
    EXPECT_EQ(0u, parts.find("--ekfakeboundary\rX-Other: 0\rMotion-Event: 1\r"
                             "Content-Type: text/plain\rContent-Length: 30\rX-Late: 1\r"
                             "Pragma: trigger=motion\r\rwindow=1;level=80;threshold=10\r"
                             "--ekfakeboundary\r"));
    // Of the three CRs, the first ends the length line, the second is the blank line after the
    // header and the third follows the empty body.
    EXPECT_NE(std::string::npos,
              parts.find("Content-Length: 0\r\r\r--ekfakeboundary\r"));   // the empty body
}

TEST(FakeCameraKeepAlive, TheConnectionStaysOpenForTheNextRequest)
{
    FakeCamera camera;
    camera.Route("GET", "/inquiry", FakeReply::Ok("A=1\n").KeepAlive());
    camera.Route("GET", "/closing", FakeReply::Ok("B=2\n"));
    RawClient client(camera.port());
    ASSERT_TRUE(client.Send("GET /inquiry HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The match has to be on the body: this connection stays open, so waiting for a close would
    // use up the 5 s.
    std::string first = client.ReadUntil("A=1\n");
    EXPECT_EQ(0u, first.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(std::string::npos, first.find("Connection: keep-alive\r\n"));
    EXPECT_NE(std::string::npos, first.find("Content-Length: 4\r\n"));

    // The same connection serves a second request; a plain reply then closes.
    ASSERT_TRUE(client.Send("GET /closing HTTP/1.1\r\n\r\n"));
    std::string second = client.ReadUntil("B=2\n");
    EXPECT_EQ(0u, second.find("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(client.ClosedWithin(5000));
    // The log has one entry per request, not per connection.
    ASSERT_EQ(2u, camera.Requests().size());
    EXPECT_EQ("/closing", camera.Requests()[1].target);
}

TEST(FakeCameraDialogue, BlocksOfARepeatedTargetAnswerInTurn)
{
    FakeCamera camera;
    ASSERT_TRUE(camera.LoadDialogue(FakeCamera::DataPath("generic/turns.dialogue")));
    const std::string list = "GET /axis-cgi/com/ptz.cgi?query=presetposall&camera=1 HTTP/1.0\r\n\r\n";
    std::vector<std::string> bodies;
    for (const std::string& request :
         {list, std::string("GET /axis-cgi/com/ptzconfig.cgi?camera=1&removeserverpresetno=2 "
                            "HTTP/1.0\r\n\r\n"),
          list, list}) {
        // Each request gets a new connection, as ReadUntil("") reads to the close. The turn of a
        // repeated target is kept by the camera and so outlives the connection.
        RawClient client(camera.port());
        ASSERT_TRUE(client.Send(request));
        std::string reply = client.ReadUntil("");
        size_t head = reply.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, head);
        bodies.push_back(reply.substr(head + 4));
    }
    // The list first shows Door at 2; after the removal request the next block answers without it.
    EXPECT_EQ("presetposno1=Gate kyvo0\r\npresetposno2=Door\r\n", bodies[0]);
    EXPECT_EQ("OK\r\n", bodies[1]);
    EXPECT_EQ("presetposno1=Gate kyvo0\n", bodies[2]);
    EXPECT_EQ(bodies[2], bodies[3]);   // the last block answers from then on
}

TEST(FakeCameraStore, QueriesAndFormsAreDecodedAndLogged)
{
    FakeCamera camera;
    FakeParamStyle flat;
    // The empty method lets one store answer both the GET and the POST below.
    camera.ServeStore("", "/set.cgi", flat);
    RawClient get(camera.port());
    // Both %20 and + become a space, and a % without digits stays as it is. Names are decoded
    // after the split at =, so k%3Dx=1 sets "k=x" to 1.
    ASSERT_TRUE(get.Send("GET /set.cgi?name=Gate%202&title=a+b&odd=100%&k%3Dx=1 HTTP/1.0\r\n"
                         "Authorization: Basic YTpi\r\n\r\n"));
    // Reading to the close makes sure the request has been handled before the parameters are
    // checked.
    get.ReadUntil("");
    EXPECT_EQ("Gate 2", camera.Param("name"));
    EXPECT_EQ("a b", camera.Param("title"));
    EXPECT_EQ("100%", camera.Param("odd"));
    EXPECT_EQ("1", camera.Param("k=x"));

    RawClient post(camera.port());
    // The body is 19 bytes, matching the length header. Its %26 is decoded after the items are
    // split, so the & ends up in the value.
    ASSERT_TRUE(post.Send("POST /set.cgi HTTP/1.0\r\nContent-Length: 19\r\n\r\nname=kyvo1+Yard%26x"));
    post.ReadUntil("");
    EXPECT_EQ("kyvo1 Yard&x", camera.Param("name"));

    auto requests = camera.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    // The log keeps the target as it was sent, while Item looks up the decoded value.
    EXPECT_EQ("/set.cgi?name=Gate%202&title=a+b&odd=100%&k%3Dx=1", requests[0].target);
    EXPECT_EQ("Basic YTpi", requests[0].authorization);
    std::string value;
    EXPECT_TRUE(requests[0].Item("title", &value));
    EXPECT_EQ("a b", value);
    EXPECT_FALSE(requests[0].Item("missing"));
    EXPECT_EQ("POST", requests[1].method);
    EXPECT_EQ("name=kyvo1+Yard%26x", requests[1].body);
    // The credentials of the first request are not carried over to the second.
    EXPECT_EQ("", requests[1].authorization);
}

TEST(FakeCameraStore, RepliesJoinedByAmpersandOrLineEnds)
{
    FakeCamera camera;
    camera.SetParam("camera.A", "1");
    camera.SetParam("camera.B", "2");
    struct Case {
        const char* join;
        FAKE_LINE_END end;
        const char* body;
    } cases[] = {
        {"&", FAKE_LF, "A=1&B=2\n"},
        {"\n", FAKE_LF, "A=1\nB=2\n"},
        {"\n", FAKE_CRLF, "A=1\r\nB=2\r\n"},
        {"\n", FAKE_CR, "A=1\rB=2\r"},
    };
    // Calls StoreReply directly, without a connection. The section name is dropped from the listed
    // keys, so camera.A appears as A. A line-feed join takes on the row's line end, whereas &
    // stays between the items and the line end comes once, at the end.
    for (const Case& c : cases) {
        FakeParamStyle style;
        style.sectionItem = "inq";
        style.listAll = true;
        style.join = c.join;
        style.lineEnd = c.end;
        FakeCameraRequest request;
        request.method = "GET";
        request.query = "inq=camera";
        FakeReply reply = camera.StoreReply(request, style);
        std::string wire = reply.Bytes();
        EXPECT_EQ(c.body, wire.substr(wire.find("\r\n\r\n") + 4)) << c.body;
    }
}

TEST(FakeCameraRouting, OneCgiListsAndUpdatesByItsActionItem)
{
    FakeCamera camera;
    // The fixed reply takes requests with action=add; other actions on the same path reach the
    // store.
    camera.RouteItem("GET", "/param.cgi", "action", "add", FakeReply::Ok("added\n"));
    FakeParamStyle axis;
    axis.groupItem = "group";
    axis.keyPrefix = "root.";
    // Keeps the action item itself from being treated as a parameter to set.
    axis.ignored = {"action"};
    camera.ServeStore("GET", "/param.cgi", axis);
    // A reply without a complete head gives an empty string, so a failed connection or send shows
    // up as a mismatch in the expectations.
    auto fetch = [&camera](const std::string& target) {
        RawClient client(camera.port());
        client.Send("GET " + target + " HTTP/1.0\r\n\r\n");
        std::string reply = client.ReadUntil("");
        size_t head = reply.find("\r\n\r\n");
        return head == std::string::npos ? std::string() : reply.substr(head + 4);
    };
    EXPECT_EQ("added\n", fetch("/param.cgi?action=add&group=Motion"));
    EXPECT_EQ("OK\n", fetch("/param.cgi?action=update&Image.I0.Stream.FPS=15"));
    // The key was written without "root." and is listed with it. The group selects by the start of
    // the key, so Image.I0 finds Image.I0.Stream.FPS.
    EXPECT_EQ("root.Image.I0.Stream.FPS=15\n", fetch("/param.cgi?action=list&group=Image.I0"));
    // The add request got its fixed reply, and its group item left no such key in the store.
    EXPECT_FALSE(camera.HasParam("root.Motion"));
}
