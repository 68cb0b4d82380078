/*
 * Drives EKHttpClient against scripted servers on the loopback address and compares both sides:
 * the bytes the server recorded and the codes, headers and body the client hands back. The order
 * of use is SendRequest, CheckResponse, then the header and body readers; for a GET the head is
 * already waited for in SendRequest, but its failures are reported by CheckResponse. A POST goes
 * through libcurl, returns its result from SendRequest and leaves no body to read. Further groups
 * cover refused paths, hosts and ports, deadlines and cancelling, bodies bounded by a length or by
 * chunks, and replies cut short.
 */
#include "foundation/ekhttpclient.h"

#include "platform/syslogsink.h"
#include "support/chunkedbody.h"
#include "support/loopbackserver.h"
#include "support/fastclock.h"
#include "support/refusingport.h"
#include "support/startedprogram.h"
#include "platform/zumtexec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kHost[] = "127.0.0.1";

// A port nobody listens on and no parallel test program can take.
int ClosedPort()
{
    return RefusedLoopbackPort();
}

// A server that records the request and answers with the given bytes.
void Answer(LoopbackServer& server, const std::string& reply)
{
    // The request is read before the reply is sent, so the server has it on record and the client
    // is not answered before it has asked.
    server.SetScript(LoopbackScript().ReadRequest().Send(reply));
}

// Makes a single ReadData call, so it suits bodies up to 8192 bytes. Both the end of the body (0)
// and a failed read (-1) come back as an empty string; tests that must tell them apart call
// ReadData themselves.
std::string ReadBody(EKHttpClient& client)
{
    char buffer[8192];
    int n = client.ReadData(buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

} // namespace

TEST(EKHttpClient, GetRequestOnTheWire)
{
    // Leading slashes are reduced to one, so three spellings of the path give the same request
    // line. The colon between user and password stays when either is empty: "admin:" encodes to
    // YWRtaW46 and ":secret" to OnNlY3JldA==. With both empty no Authorization line is sent.
    struct Case {
        const char* name;
        std::string path, user, password;
        std::string wire;
    } cases[] = {
        {"relative path", "cgi/x?a=1", "", "", "GET /cgi/x?a=1 HTTP/1.0\r\n\r\n"},
        {"one slash", "/cgi/x?a=1", "", "", "GET /cgi/x?a=1 HTTP/1.0\r\n\r\n"},
        {"two slashes", "//cgi/x?a=1", "", "", "GET /cgi/x?a=1 HTTP/1.0\r\n\r\n"},
        {"empty path", "", "", "", "GET / HTTP/1.0\r\n\r\n"},
        {"user and password", "a", "admin", "secret",
         "GET /a HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n"},
        {"user only", "a", "admin", "", "GET /a HTTP/1.0\r\nAuthorization: Basic YWRtaW46\r\n\r\n"},
        {"password only", "a", "", "secret", "GET /a HTTP/1.0\r\nAuthorization: Basic OnNlY3JldA==\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.SetScript(LoopbackScript().ReadRequest().SendLine("HTTP/1.0 200 OK").SendLine(""));
        EKHttpClient client(kHost, server.port(), c.path, c.user, c.password, 2);
        EXPECT_EQ(0, client.SendRequest(EK_HTTP_GET));
        int status = 0;
        EXPECT_EQ(0, client.CheckResponse(status));
        EXPECT_EQ(200, status);
        // The recorded bytes are compared only once the server has finished its script, since it
        // runs alongside the client.
        ASSERT_TRUE(server.WaitForFinished(1, 5000));
        EXPECT_EQ(c.wire, server.received()[0]);
    }
}

TEST(EKHttpClient, StatusLineAndHeaderTable)
{
    // The rows fall into three groups: a head that was read whole, where headers and body are then
    // checked; a head that was cut or is malformed, where both must stay unreadable; and bodies
    // whose end is set by a length, by chunks or by the close. A multipart reply ignores its
    // head's Content-Length, so "abc" arrives whole in spite of a length of 1.
    struct Case {
        const char* name;
        std::string reply;
        // What CheckResponse returns. In these rows 0 goes with 200 and 204, 4 with 401, and 5
        // with other statuses or a first line that is not HTTP/1.x. A stream that ends before the
        // head does gives 3, and a header line without a name or value gives 1.
        int result;
        // Kept even when the head fails later: "HTTP/1.0 200 OK" followed by a close gives result
        // 3 with status 200. It is 0 when no status could be read.
        int status;
        bool headRead;           // state 2: headers and body readable
        std::string contentType;  // "-": absent (6)
        std::string contentLength;
        std::string body;
    } cases[] = {
        {"ok with both headers",
         "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nCONTENT-LENGTH:  1234  \r\n\r\nbody", 0, 200,
         true, "image/jpeg", "1234", "body"},
        {"http/1.1 and lf line ends", "HTTP/1.1 204 No Content\nServer: x\n\n", 0, 204, true, "-", "-", ""},
        {"first content-type wins",
         "HTTP/1.0 200 OK\r\ncontent-type: text/plain\r\nContent-Type: image/jpeg\r\n\r\n", 0, 200, true,
         "text/plain", "-", ""},
        {"parameters kept",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--frame \r\n\r\n", 0, 200,
         true, "multipart/x-mixed-replace; boundary=--frame", "-", ""},
        {"longer name counts", "HTTP/1.0 200 OK\r\nContent-Typeish: odd\r\n\r\n", 0, 200, true, "odd", "-", ""},
        {"credentials refused", "HTTP/1.0 401 Unauthorized\r\nContent-Length: 6\r\n\r\ndenied", 4, 401, true,
         "-", "6", "denied"},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\nnope", 5, 404, true, "-", "-", "nope"},
        {"redirection not followed", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 5, 302, true, "-", "-", ""},
        {"informational", "HTTP/1.1 100 Continue\r\n\r\n", 5, 100, true, "-", "-", ""},
        {"status without digits", "HTTP/1.0 OK\r\n\r\n", 5, 0, true, "-", "-", ""},
        {"longer version field passes", "HTTP/1.10 200 OK\r\n\r\n", 0, 200, true, "-", "-", ""},
        {"closed after status line", "HTTP/1.0 200 OK\r\n", 3, 200, false, "", "", ""},
        {"status line without its line end", "HTTP/1.0 200 OK", 3, 200, false, "", "", ""},
        {"closed within a header name", "HTTP/1.0 200 OK\r\nContent-Ty", 3, 200, false, "", "", ""},
        {"closed after a header line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", 3, 200, false,
         "", "", ""},
        {"refusal cut before its empty line", "HTTP/1.0 401 Unauthorized\r\n", 3, 401, false, "", "", ""},
        {"chunked reply decoded", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n",
         0, 200, true, "-", "-", "body"},
        {"chunks override the length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4\r\nbody\r\n0\r\n\r\n", 0, 200, true, "-", "2", "body"},
        {"chunked refusal keeps its status", "HTTP/1.1 401 No\r\nTransfer-Encoding: Chunked\r\n\r\n", 4,
         401, true, "-", "-", ""},
        {"body ends at content-length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 0, 200, true,
         "-", "3", "abc"},
        {"multipart head length ignored",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\nContent-Length: 1\r\n\r\nabc",
         0, 200, true, "multipart/x-mixed-replace;boundary=b", "1", "abc"},
        {"length without digits ignored", "HTTP/1.0 200 OK\r\nContent-Length: x5\r\n\r\nabc", 0, 200, true,
         "-", "x5", "abc"},
        {"http/2.0", "HTTP/2.0 200 OK\r\n\r\n", 5, 0, false, "", "", ""},
        {"icy", "ICY 200 OK\r\n\r\n", 5, 0, false, "", "", ""},
        {"lower-case version", "http/1.0 200 OK\r\n\r\n", 5, 0, false, "", "", ""},
        {"empty first line", "\r\n\r\n", 3, 0, false, "", "", ""},
        {"nothing at all", "", 3, 0, false, "", "", ""},
        {"version alone", "HTTP/1.1\r\n\r\n", 3, 0, false, "", "", ""},
        {"content-length without value", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\n", 1, 200, false, "", "", ""},
        {"content-type without value", "HTTP/1.0 200 OK\r\nContent-Type\r\n\r\n", 1, 200, false, "", "", ""},
        {"separators only", "HTTP/1.0 200 OK\r\n :;= \r\n\r\n", 1, 200, false, "", "", ""},
        {"stream ends after a header cr", "HTTP/1.0 200 OK\r\nServer: x\r", 3, 200, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        Answer(server, c.reply);
        EKHttpClient client(kHost, server.port(), "x", "", "", 2);
        ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
        // Starts at -1 so that the rows expecting 0 prove CheckResponse writes the status even
        // when it fails.
        int status = -1;
        EXPECT_EQ(c.result, client.CheckResponse(status));
        EXPECT_EQ(c.status, status);
        std::string value = "unset";
        // Without a whole head the client is not in its readable state, so the header lookup gives
        // 1, not the 6 of an absent header, and the body read gives -1.
        if (!c.headRead) {
            EXPECT_EQ(1, client.GetHttpContent(HTTP_CONTENT_TYPE, value));
            char byte;
            EXPECT_EQ(-1, client.ReadData(&byte, 1));
            continue;
        }
        if (c.contentType == "-") {
            EXPECT_EQ(6, client.GetHttpContent(HTTP_CONTENT_TYPE, value));
        } else {
            EXPECT_EQ(0, client.GetHttpContent(HTTP_CONTENT_TYPE, value));
            EXPECT_EQ(c.contentType, value);
        }
        if (c.contentLength == "-") {
            EXPECT_EQ(6, client.GetHttpContent(HTTP_CONTENT_LENGTH, value));
        } else {
            EXPECT_EQ(0, client.GetHttpContent(HTTP_CONTENT_LENGTH, value));
            EXPECT_EQ(c.contentLength, value);
        }
        EXPECT_EQ(c.body, ReadBody(client));
    }
}

TEST(EKHttpClient, HeadEndsAfterThirtyHeaderLines)
{
    std::string reply = "HTTP/1.0 200 OK\r\n";
    for (int i = 1; i <= 31; ++i)
        reply += "X-Line-" + std::to_string(i) + ": v\r\n";
    reply += "Content-Length: 4\r\n\r\nbody";
    LoopbackServer server;
    Answer(server, reply);
    EKHttpClient client(kHost, server.port(), "x", "", "", 2);
    ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
    int status = 0;
    EXPECT_EQ(0, client.CheckResponse(status));
    std::string value;
    // The length line came after the cut, so it was never taken as a header; the body below is
    // bounded by the close instead of by 4 bytes.
    EXPECT_EQ(6, client.GetHttpContent(HTTP_CONTENT_LENGTH, value));
    char line[64];
    // The count leaves out the line end: "X-Line-31: v" is 12 characters, and "Content-Length: 4"
    // is 17.
    ASSERT_EQ(12, client.ReadToLineEnd(line, sizeof line));
    EXPECT_STREQ("X-Line-31: v", line);
    EXPECT_EQ(17, client.ReadToLineEnd(line, sizeof line));
    // This 0 is the empty line between head and body, not the end of the data, as the read after
    // it still returns "body". ReadToLineEnd's return value alone does not tell the two apart.
    EXPECT_EQ(0, client.ReadToLineEnd(line, sizeof line));
    EXPECT_EQ("body", ReadBody(client));
}

TEST(EKHttpClient, BodyArrivingInPiecesIsReadWhole)
{
    std::string body(20000, 'q');
    // Puts a varying letter at every 97th byte, so a lost, repeated or shifted piece changes the
    // text. Index 0 gets 'a', index 97 gets 't' (97 % 26 is 19) and index 194 gets 'm' (194 % 26
    // is 12).
    for (size_t i = 0; i < body.size(); i += 97)
        body[i] = static_cast<char>('a' + i % 26);
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().SendSplit(
        "HTTP/1.0 200 OK\r\nContent-Length: 20000\r\n\r\n" + body, 1500, 3));
    EKHttpClient client(kHost, server.port(), "snapshot.jpg", "", "", 2);
    ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
    int status = 0;
    ASSERT_EQ(0, client.CheckResponse(status));
    std::vector<char> buffer(30000);
    // One call has to gather the whole body although the server writes it 1500 bytes at a time; a
    // ReadData that returned after the first piece would fail here.
    EXPECT_EQ(20000, client.ReadData(buffer.data(), 20000));
    EXPECT_EQ(body, std::string(buffer.data(), 20000));
    // The length is used up, so the next read reports the end with 0 rather than an error.
    EXPECT_EQ(0, client.ReadData(buffer.data(), 10));
}

TEST(EKHttpClient, FreshClientAndFailedConnectReportNotReady)
{
    // This client sends no request, so nothing has to listen on port 80.
    EKHttpClient fresh(kHost, 80, "x", "", "", 2);
    int status = -1;
    EXPECT_EQ(1, fresh.CheckResponse(status));
    EXPECT_EQ(0, status);
    std::string value;
    EXPECT_EQ(1, fresh.GetHttpContent(HTTP_CONTENT_LENGTH, value));
    // The key is checked before the state: an unknown key gives 2 even on a client that has no
    // reply, where a known key gives 1.
    EXPECT_EQ(2, fresh.GetHttpContent(static_cast<HTTP_MAP_KEY>(2), value));
    char byte = 'x';
    EXPECT_EQ(-1, fresh.ReadData(&byte, 1));
    EXPECT_EQ(-1, fresh.WriteData(&byte, 1));

    // One host refuses the connection and the other cannot be resolved, as the .invalid domain is
    // reserved to have no addresses. Both must end in 3 and leave the client as if nothing had
    // been sent, so CheckResponse gives 1.
    for (const char* host : {"127.0.0.1", "no-such-camera.invalid"}) {
        SCOPED_TRACE(host);
        EKHttpClient client(host, ClosedPort(), "x", "admin", "pw", 2);
        EXPECT_EQ(3, client.SendRequest(EK_HTTP_GET));
        EXPECT_EQ(1, client.CheckResponse(status));
        EXPECT_EQ(0, status);
    }
}

TEST(EKHttpClient, GetHttpContentCodes)
{
    LoopbackServer server;
    Answer(server, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    EKHttpClient client(kHost, server.port(), "x", "", "", 2);
    ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
    // A lookup that fails must leave the caller's string as it was, whether the key is unknown (2)
    // or the header absent (6).
    std::string value = "kept";
    EXPECT_EQ(2, client.GetHttpContent(static_cast<HTTP_MAP_KEY>(2), value));
    EXPECT_EQ(2, client.GetHttpContent(static_cast<HTTP_MAP_KEY>(-1), value));
    EXPECT_EQ(6, client.GetHttpContent(HTTP_CONTENT_LENGTH, value));
    EXPECT_EQ("kept", value);
    EXPECT_EQ(0, client.GetHttpContent(HTTP_CONTENT_TYPE, value));
    EXPECT_EQ("text/plain", value);
}

TEST(EKHttpClient, SilentServerFailsTheStatusLineAfterTheTimeOut)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().Silence(8000));
    EKHttpClient client(kHost, server.port(), "x", "", "", 1);
    auto start = std::chrono::steady_clock::now();
    // The wait for the status line happens inside this call, as the elapsed time shows, yet it
    // returns 0 because the request itself went out. The failure comes from CheckResponse as 3.
    EXPECT_EQ(0, client.SendRequest(EK_HTTP_GET));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 2.0);
    int status = -1;
    EXPECT_EQ(3, client.CheckResponse(status));
    EXPECT_EQ(0, status);
}

TEST(EKHttpClient, PathsThatWouldChangeTheRequestAreRefused)
{
    LoopbackServer server;
    Answer(server, "HTTP/1.0 200 OK\r\n\r\n");
    // Line breaks and a NUL would alter the request, so the path is refused as a whole, not
    // trimmed. The explicit length of 7 keeps the NUL and the "b" after it; without it the string
    // would end at "x?a=1". The last entry is too long: 2040 bytes and 16 around them make 2056.
    const std::string paths[] = {
        "x?a=1\r\nX-Injected: 1",
        "x?a=1\nHost: elsewhere",
        std::string("x?a=1\0b", 7),
        "x?a=1\r",
        std::string(2040, 'p'),   // request line over 2047 bytes
    };
    for (const std::string& path : paths) {
        for (EK_HTTP_METHOD method : {EK_HTTP_GET, EK_HTTP_POST}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " path length " << path.size());
            // The log is emptied for each combination, so the message found below belongs to this
            // request and not to an earlier one.
            EKPlatformSyslogClear();
            EKHttpClient client(kHost, server.port(), path, "", "", 2);
            EXPECT_EQ(3, client.SendRequest(method));
            EXPECT_TRUE(EKPlatformSyslogContains("Refused a request"));
        }
    }
    // Only the longest GET still fits its request line: 16 bytes around the path.
    EKHttpClient fits(kHost, server.port(), std::string(2031, 'p'), "", "", 2);
    // The 16 bytes are "GET /" (5) and " HTTP/1.0" with its line end (11). 2031 + 16 is exactly
    // 2047, while one more byte of path makes 2048 and is refused.
    EXPECT_EQ(0, fits.SendRequest(EK_HTTP_GET));
    EKHttpClient over(kHost, server.port(), std::string(2032, 'p'), "", "", 2);
    EXPECT_EQ(3, over.SendRequest(EK_HTTP_GET));
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    // The refusals must come before a connection is opened, so the one request that fits is the
    // only one to reach the server.
    EXPECT_EQ(1, server.connections());
    // The extra byte is the slash the client puts in front of the path.
    EXPECT_EQ(2031u + 1, server.requests()[0].target.size());
}

TEST(EKHttpClient, HostThatWouldAddAPortOrPathIsRefusedForBothMethods)
{
    LoopbackServer camera;
    Answer(camera, "HTTP/1.0 200 OK\r\n\r\n");
    LoopbackServer other;
    Answer(other, "HTTP/1.0 200 OK\r\n\r\n");
    const std::string other_port = std::to_string(other.port());
    // A host must be a bare name or address. Put into a URL, the first entry would name the other
    // server's port and push the real port and path behind the "#"; the next ones would add a
    // port, a user or a path. Blanks and an empty host are refused too.
    const std::string hosts[] = {
        "127.0.0.1:" + other_port + "/steal#",
        "127.0.0.1:" + other_port,
        "user@127.0.0.1",
        "127.0.0.1/x?",
        "127.0.0.1 ",
        "127.0.0.1\t",
        "",
    };
    for (const std::string& host : hosts) {
        for (EK_HTTP_METHOD method : {EK_HTTP_GET, EK_HTTP_POST}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " host " << host);
            EKPlatformSyslogClear();
            EKHttpClient client(host, camera.port(), "ptz.cgi?move=left", "admin", "secret", 2);
            EXPECT_EQ(3, client.SendRequest(method));
            EXPECT_TRUE(EKPlatformSyslogContains("Refused a request to an invalid host"));
        }
    }
    // Neither server may see a connection. The first count shows that the credentials did not go
    // to the port named in the host, the second that the host was not shortened to its valid part
    // and used.
    EXPECT_EQ(0, other.connections());
    EXPECT_EQ(0, camera.connections());
}

TEST(EKHttpClient, PortOutsideTheRangeIsRefusedForBothMethods)
{
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    // The port arrives as an int but has 16 bits in a socket address. Narrowing without a check
    // would turn 65536 + 8080 into 8080 and reach a real listener, so the range is tested first.
    // Zero and negative values are refused in the same way.
    for (int port : {peer.Wrapped(), 0, -1}) {
        for (EK_HTTP_METHOD method : {EK_HTTP_GET, EK_HTTP_POST}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " port " << port);
            EKPlatformSyslogClear();
            EKHttpClient client(kHost, port, "ptz.cgi?move=left", "admin", "secret", 2);
            EXPECT_EQ(3, client.SendRequest(method));
            // The message carries the number as the caller gave it, not a narrowed one.
            EXPECT_TRUE(EKPlatformSyslogContains("Refused a request to port " + std::to_string(port)));
        }
    }
    EXPECT_EQ(0, peer.Reached());
}

TEST(EKHttpClient, PostSendsBodyUrlAndCredentials)
{
    LoopbackServer server;
    Answer(server, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    // The user and password hold a space, "@", ":", "/" and "?", which have a meaning of their own
    // in a URL. They must arrive unchanged inside the Authorization value.
    EKHttpClient client(kHost, server.port(), "/ptz.cgi?move=left&speed=5", "ad min", "p@ss:w/rd?", 2);
    EXPECT_EQ(0, client.SendRequest(EK_HTTP_POST));
    int status = -1;
    EXPECT_EQ(0, client.CheckResponse(status));
    EXPECT_EQ(0, status);   // the POST keeps no status
    char byte;
    // The reply had the body "ok", but a POST does not hand its body to the readers, so reading
    // fails here although the request succeeded.
    EXPECT_EQ(-1, client.ReadData(&byte, 1));
    EXPECT_EQ(-1, client.WriteData(&byte, 1));
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    LoopbackRequest request = server.requests()[0];
    EXPECT_EQ("POST", request.method);
    // A POST splits the path at its first "?": the part before it is the target and the part after
    // it becomes the form body, so no query stays in the target.
    EXPECT_EQ("/ptz.cgi", request.target);
    EXPECT_EQ("move=left&speed=5", request.body);
    EXPECT_EQ("application/x-www-form-urlencoded", request.Header("Content-Type"));
    // base64 of "ad min:p@ss:w/rd?"
    EXPECT_EQ("Basic YWQgbWluOnBAc3M6dy9yZD8=", request.Header("Authorization"));
}

TEST(EKHttpClient, PostWithoutCredentialsSendsNoAuthorization)
{
    LoopbackServer server;
    Answer(server, "HTTP/1.0 204 No Content\r\n\r\n");
    EKHttpClient client(kHost, server.port(), "set.cgi??a=1?b=2", "", "", 2);
    EXPECT_EQ(0, client.SendRequest(EK_HTTP_POST));
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    LoopbackRequest request = server.requests()[0];
    EXPECT_FALSE(request.HasHeader("Authorization"));
    EXPECT_EQ("/set.cgi", request.target);
    EXPECT_EQ("?a=1?b=2", request.body);
}

TEST(EKHttpClient, PostFailuresGiveThreeAndRefusedCredentialsFour)
{
    LoopbackServer server;
    Answer(server, "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    for (const char* path : {"ptz.cgi", "", "???"}) {
        SCOPED_TRACE(path);
        EKHttpClient client(kHost, server.port(), path, "a", "b", 2);
        EXPECT_EQ(3, client.SendRequest(EK_HTTP_POST));
        int status = -1;
        // After a failed POST this repeats the code of SendRequest. A GET that could not connect
        // gives 1 here instead.
        EXPECT_EQ(3, client.CheckResponse(status));
    }
    EXPECT_EQ(0, server.connections());

    // Credentials refused read the same for both methods.
    EKHttpClient refused(kHost, server.port(), "ptz.cgi?move=left", "a", "b", 2);
    EXPECT_EQ(4, refused.SendRequest(EK_HTTP_POST));
    int status = -1;
    EXPECT_EQ(4, refused.CheckResponse(status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(1, server.connections());

    LoopbackServer failing;
    Answer(failing, "HTTP/1.0 500 Oops\r\nContent-Length: 0\r\n\r\n");
    EKHttpClient broken(kHost, failing.port(), "ptz.cgi?move=left", "a", "b", 2);
    // A POST reports a server error as a plain failure, 3, where a GET keeps 5 for statuses such
    // as 404.
    EXPECT_EQ(3, broken.SendRequest(EK_HTTP_POST));
    EXPECT_EQ(3, broken.CheckResponse(status));

    EKHttpClient closed(kHost, ClosedPort(), "ptz.cgi?move=left", "", "", 2);
    EXPECT_EQ(3, closed.SendRequest(static_cast<EK_HTTP_METHOD>(7)));
}

TEST(EKHttpClient, PostToSilentServerEndsWithTheTimeOut)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().Silence(8000));
    EKHttpClient client(kHost, server.port(), "ptz.cgi?move=left", "", "", 1);
    auto start = std::chrono::steady_clock::now();
    // Unlike a GET to a silent server, which returns 0 and fails later in CheckResponse, a POST
    // waits for the reply here and returns the failure itself.
    EXPECT_EQ(3, client.SendRequest(EK_HTTP_POST));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 3.0);
}

TEST(EKHttpClient, WorksWithTheHttpLayerOfTheLoopbackServer)
{
    LoopbackHttpServer http;
    // The route is matched without the query, so "cgi/param?list" reaches it; the handler of the
    // next route still sees the whole target and returns what follows the "?".
    http.Route("GET", "/cgi/param", LoopbackHttpReply::Ok("root.Brand=Acme\n"));
    http.Route("GET", "/cgi/echo", [](const LoopbackRequest& request) {
        return LoopbackHttpReply::Ok(request.target.substr(request.target.find('?') + 1));
    });
    {
        EKHttpClient client(kHost, http.port(), "cgi/param?list", "u", "p", 2);
        ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
        int status = 0;
        EXPECT_EQ(0, client.CheckResponse(status));
        EXPECT_EQ("root.Brand=Acme\n", ReadBody(client));
    }
    {
        EKHttpClient client(kHost, http.port(), "cgi/echo?a=1", "", "", 2);
        ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
        int status = 0;
        EXPECT_EQ(0, client.CheckResponse(status));
        EXPECT_EQ("a=1", ReadBody(client));
    }
    {
        EKHttpClient client(kHost, http.port(), "elsewhere", "", "", 2);
        ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
        int status = 0;
        EXPECT_EQ(5, client.CheckResponse(status));
        EXPECT_EQ(404, status);
    }
    ASSERT_TRUE(http.WaitForRequests(3, 5000));
    // This is base64 of "u:p", from the first of the three clients. The wait above ensures the
    // record exists before it is indexed.
    EXPECT_EQ("Basic dTpw", http.requests()[0].Header("Authorization"));
}

TEST(EKHttpClient, BodyBytesAlreadyHeldCanBeScannedInPlace)
{
    LoopbackServer server;
    Answer(server, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n0123456789\nend\n");
    EKHttpClient client(kHost, server.port(), "x", "", "", 2);
    const char* data = nullptr;
    // Before a reply there is nothing to look at: peeking reports an error with -1, while skipping
    // just drops 0 bytes.
    EXPECT_EQ(-1, client.PeekReadBuffer(&data, 1));
    EXPECT_EQ(0, client.SkipReadBuffer(1));
    ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
    int status = 0;
    ASSERT_EQ(0, client.CheckResponse(status));
    int held = 0;
    // PeekReadBuffer may return fewer bytes than asked for while they are still arriving, so it is
    // repeated until all 15 are held. The limit of 100 rounds makes the test fail instead of
    // running on without end.
    for (int i = 0; i < 100 && held < 15; ++i)
        held = client.PeekReadBuffer(&data, 15);
    ASSERT_EQ(15, held);
    EXPECT_EQ("0123456789\nend\n", std::string(data, 15));
    // Peeking takes nothing away, so the skip starts at the first byte. After "0123" is dropped
    // the line reader returns "456789" and consumes its line end, which leaves the 4 bytes of
    // "end\n" for ReadData.
    EXPECT_EQ(4, client.SkipReadBuffer(4));
    char buffer[16];
    ASSERT_EQ(6, client.ReadToLineEnd(buffer, sizeof buffer));
    EXPECT_STREQ("456789", buffer);
    EXPECT_EQ(4, client.ReadData(buffer, sizeof buffer));
    EXPECT_EQ(0, client.PeekReadBuffer(&data, 1));
}

namespace {

// The declared 29 bytes are the two lines of the body: 16 for the brand and 13 for the model, line
// ends included.
const char kSlowReply[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 29\r\n\r\n"
    "root.Brand=Acme\nroot.Model=X\n";

// The hostile peers, and two that hold the body rather than the head.
std::vector<HostilePeer> SlowPeers()
{
    std::vector<HostilePeer> peers = HostileHttpPeers(kSlowReply);
    // The entry is dropped by its position, so this relies on HostileHttpPeers keeping that peer
    // last. Left in, it would end too early for the lower time limit of the test below.
    peers.pop_back();   // a reply with its length kept open ends at once
    // These peers send a complete head at once, so CheckResponse succeeds and it is the body
    // readers that must meet the deadline. They cover a body with no length and a chunked one,
    // each both trickled and cut off by silence.
    std::vector<HostilePeer> more = {
        {"head at once, body trickled",
         LoopbackScript()
             .ReadRequest()
             .Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")
             .SendSplit("root.Brand=Acme\nroot.Model=X\n", 1, 500)},
        {"body then silence, no length",
         LoopbackScript().ReadRequest().Send("HTTP/1.1 200 OK\r\n\r\nroot.Brand=Acme\n").Silence()},
        {"chunked body trickled",
         LoopbackScript()
             .ReadRequest()
             .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
             .SendSplit(ChunkedBody("root.Brand=Acme\nroot.Model=X\n", 1), 1, 200)},
        {"chunked body, then silence before the last chunk",
         LoopbackScript()
             .ReadRequest()
             .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   ChunkedBody("root.Brand=Acme\n", 4, true))
             .Silence()},
    };
    peers.insert(peers.end(), more.begin(), more.end());
    return peers;
}

} // namespace

TEST(EKHttpClient, RequestEndsAtItsDeadlineWhateverThePeerSends)
{
    // The per-wait time-out alone would let each of them hold the caller for
    // 10 s or far longer.
    for (const HostilePeer& peer : SlowPeers()) {
        SCOPED_TRACE(peer.name);
        LoopbackServer server;
        server.SetScript(peer.script);
        EKHttpClient client(kHost, server.port(), "x", "", "", 10);
        // The deadline spans the whole request, head and body together, and is far shorter than
        // the 10 seconds of the constructor. Peers that keep sending a byte now and then would
        // renew a limit that counts from the last byte.
        client.SetRequestTimeoutMs(700);
        auto start = std::chrono::steady_clock::now();
        client.SendRequest(EK_HTTP_GET);
        int status = 0;
        // Peers that hold back the head fail here and skip the reads. For the others both readers
        // are called, so the second must not start a fresh wait after the first has used up the
        // time.
        if (client.CheckResponse(status) == 0) {
            char line[64];
            while (client.ReadToLineEnd(line, sizeof line) > 0) {
            }
            char body[256];
            client.ReadData(body, sizeof body);
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The lower limit shows that the deadline ended the request and not an early close by the
        // peer.
        EXPECT_GE(elapsed, 0.6);
        EXPECT_LT(elapsed, 2.0);
    }
}

TEST(EKHttpClient, DefaultDeadlineIsTheTimeOutOnTheClockSeam)
{
    // A 10 s client on a clock running 20 times as fast: the request ends
    // after half a second of real time against a trickling head.
    ScaledClock clock(20);
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().SendSplit(kSlowReply, 1, 200));
    // SetRequestTimeoutMs is not called, so the 10 seconds given here must also bound the request
    // as a whole. On the fast clock they last 10 / 20 = 0.5 seconds, which is where the limits of
    // 0.4 and 2.0 come from.
    EKHttpClient client(kHost, server.port(), "x", "", "", 10);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, client.SendRequest(EK_HTTP_GET));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = -1;
    EXPECT_EQ(3, client.CheckResponse(status));
    EXPECT_GE(elapsed, 0.4);
    EXPECT_LT(elapsed, 2.0);
}

TEST(EKHttpClient, KeptOpenConnectionEndsAtContentLength)
{
    // An HTTP/1.1 camera that keeps the connection open after the body.
    LoopbackServer server;
    server.SetScript(LoopbackScript()
                         .ReadRequest()
                         .Send("HTTP/1.1 200 OK\r\nContent-Length: 24\r\nContent-Type: text/plain\r\n\r\n"
                               "root.A=1\nroot.B=2\nlast=3")
                         .Silence());
    EKHttpClient client(kHost, server.port(), "x", "", "", 30);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
    int status = 0;
    ASSERT_EQ(0, client.CheckResponse(status));
    char line[64];
    // The line is 8 characters and its line end makes 9 consumed bytes, which leaves 24 - 9 = 15
    // for the next read.
    ASSERT_EQ(8, client.ReadToLineEnd(line, sizeof line));
    EXPECT_STREQ("root.A=1", line);
    char body[8192];
    // The buffer is far larger than the rest of the body. The read must stop at the declared
    // length, since waiting for more from a connection that stays open would last until the
    // time-out.
    ASSERT_EQ(15, client.ReadData(body, sizeof body));
    EXPECT_EQ("root.B=2\nlast=3", std::string(body, 15));
    // From here on each reader must report the end with 0 and at once, without touching the open
    // connection.
    EXPECT_EQ(0, client.ReadData(body, sizeof body));
    EXPECT_EQ(0, client.ReadToLineEnd(line, sizeof line));
    const char* data = nullptr;
    EXPECT_EQ(0, client.PeekReadBuffer(&data, 1));
    EXPECT_EQ(0, client.SkipReadBuffer(1));
    // Far below the 30-second time-out: a busy machine is slow, not stuck.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(elapsed, 10.0);
}

TEST(EKHttpClient, KeptOpenConnectionScannedInPlaceStopsAtContentLength)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript()
                         .ReadRequest()
                         .Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdefEXTRA")
                         .Silence());
    EKHttpClient client(kHost, server.port(), "x", "", "", 30);
    ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
    int status = 0;
    ASSERT_EQ(0, client.CheckResponse(status));
    const char* data = nullptr;
    int held = 0;
    for (int i = 0; i < 100 && held < 6; ++i)
        held = client.PeekReadBuffer(&data, 6);
    ASSERT_EQ(6, held);
    // Bytes beyond the declared length are not shown, though the server sent "EXTRA" in the same
    // write: asking for 100 gives the 6 that belong to the body.
    EXPECT_EQ(6, client.PeekReadBuffer(&data, 100));
    EXPECT_EQ(2, client.SkipReadBuffer(2));
    // The skip is held to the body too: 6 - 2 leaves 4, so asking for 10 drops 4.
    EXPECT_EQ(4, client.SkipReadBuffer(10));
    auto start = std::chrono::steady_clock::now();
    // With nothing left of the body this must return straight away; a wait for more bytes would
    // run towards the 30-second time-out.
    EXPECT_EQ(0, client.PeekReadBuffer(&data, 1));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

TEST(EKHttpClient, CancelEndsARequestUnderWay)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().SendSplit(kSlowReply, 1, 500));
    EKHttpClient client(kHost, server.port(), "x", "", "", 10);
    // Atomic because the stopper thread sets it while the client's callback reads it on the thread
    // running the request.
    std::atomic<bool> stop{false};
    client.SetCancel([&stop] { return stop.load(); });
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    auto start = std::chrono::steady_clock::now();
    // A cancelled GET still returns 0, since the request was sent; the missing head shows up as 3
    // in CheckResponse.
    EXPECT_EQ(0, client.SendRequest(EK_HTTP_GET));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The thread must be joined before the function is left, or its destructor ends the program.
    // For that reason no ASSERT, which would return early, stands between its start and this line.
    stopper.join();
    int status = -1;
    EXPECT_EQ(3, client.CheckResponse(status));
    EXPECT_LT(elapsed, 1.0);
}

TEST(EKHttpClient, CancelEndsAPostUnderWay)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().Silence());
    EKHttpClient client(kHost, server.port(), "ptz.cgi?move=left", "", "", 10);
    std::atomic<bool> stop{false};
    client.SetCancel([&stop] { return stop.load(); });
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    auto start = std::chrono::steady_clock::now();
    // A cancelled POST returns 3 from this call, while a cancelled GET returns 0 and fails in
    // CheckResponse.
    EXPECT_EQ(3, client.SendRequest(EK_HTTP_POST));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    // libcurl asks about once a second while nothing moves.
    EXPECT_LT(elapsed, 3.0);
}

TEST(EKHttpClient, PostEndsAtTheRequestTimeOut)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().SendSplit(kSlowReply, 1, 500));
    EKHttpClient client(kHost, server.port(), "ptz.cgi?move=left", "", "", 10);
    // The reply keeps trickling in, so there is no silence to time out on. The total of 800 ms has
    // to end the transfer, well before the 10 seconds of the constructor.
    client.SetRequestTimeoutMs(800);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(3, client.SendRequest(EK_HTTP_POST));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.7);
    EXPECT_LT(elapsed, 2.0);
}

// A program started while a camera request is under way holds no connection
// of it: when the request ends the camera sees the close at once, not when
// that program ends.
TEST(EKHttpClient, AProgramStartedDuringAPostHoldsNoConnectionAndTheCameraSeesTheClose)
{
    // Taken before the camera and the client exist, so their sockets cannot be in this list and be
    // mistaken for descriptors that were there already.
    std::vector<int> before = ZUMTInheritableDescriptors();
    HoldingHttpServer camera;
    // Starts at -1, so the 0 expected at the end can only come from SendRequest.
    std::atomic<int> sent{-1};
    std::thread request([&] {
        EKHttpClient client(kHost, camera.Port(), "/ptz.cgi?move=left", "", "", 5);
        sent = client.SendRequest(EK_HTTP_POST);
    });
    bool closeSeen = false;
    std::vector<std::string> stray = camera.ProgramStartedWhileHeld(before, &closeSeen);
    // The thread uses camera and sent by reference, so it has to end before either goes out of
    // scope and before the result is read.
    request.join();
    EXPECT_EQ(std::vector<std::string>(), stray);
    EXPECT_TRUE(closeSeen);
    EXPECT_EQ(0, sent.load());
}

TEST(EKHttpClient, ChunkedReplyReachesEveryBodyReaderDecoded)
{
    // Mixes both kinds of line end with a last line that has none, and contains no empty line,
    // because the loop over ReadToLineEnd would take its 0 for the end.
    const std::string text = "line one\r\nline two\nlast line without end";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The rows vary the framing while the decoded text stays the same. The "A" of the upper-case
    // row is hexadecimal for the 10 bytes after it. The last row never sends the empty line after
    // its trailer: the chunk of size 0 has already ended the body.
    const struct {
        const char* name;
        std::string chunks;
        size_t write;  // bytes a write, 0: all at once
    } cases[] = {
        {"one chunk", ChunkedBody(text, 4096), 0},
        {"chunks of one byte", ChunkedBody(text, 1), 0},
        {"chunks of three bytes trickled", ChunkedBody(text, 3), 2},
        {"extensions on the size lines", ChunkedBody(text, 7, false, ";name=value"), 0},
        {"blank before an extension", ChunkedBody(text, 7, false, " ;x"), 0},
        {"upper-case sizes and a trailer", "A\r\n" + text.substr(0, 10) + "\r\n" +
             ChunkedBody(text.substr(10), 100, true) + "0\r\nExpires: never\r\n\r\n", 0},
        {"trailer never finished", ChunkedBody(text, 5, true) + "0\r\nX-Trailer: 1\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading uses up the body, so each of the three ways to read it gets a server and client
        // of its own: 0 is ReadData, 1 is ReadToLineEnd, and 2 is peeking and skipping.
        for (int reader = 0; reader < 3; ++reader) {
            SCOPED_TRACE(reader);
            LoopbackServer server;
            LoopbackScript script;
            script.ReadRequest().Send(head);
            if (c.write)
                script.SendSplit(c.chunks, c.write, 0);
            else
                script.Send(c.chunks);
            // The connection stays open: the last chunk alone ends the body.
            server.SetScript(script.ReadUntilClose(3000));
            EKHttpClient client(kHost, server.port(), "x", "", "", 2);
            ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
            int status = 0;
            ASSERT_EQ(0, client.CheckResponse(status));
            std::string body;
            auto start = std::chrono::steady_clock::now();
            if (reader == 0) {
                // Five bytes do not line up with chunks of 3 or 7, so reads have to stop inside a
                // chunk and carry on into the next.
                char buffer[5];
                int n = 0;
                while ((n = client.ReadData(buffer, sizeof buffer)) > 0)
                    body.append(buffer, static_cast<size_t>(n));
                // The end must be 0 and not -1, which is what tells a finished chunked body from a
                // broken one.
                EXPECT_EQ(0, n);
            } else if (reader == 1) {
                char line[64];
                std::vector<std::string> lines;
                int n = 0;
                while ((n = client.ReadToLineEnd(line, sizeof line)) > 0)
                    lines.push_back(line);
                EXPECT_EQ(std::vector<std::string>({"line one", "line two", "last line without end"}), lines);
                // The line reader drops the line ends, so the text cannot be rebuilt from the
                // lines. The list above is the real check, and this only satisfies the comparison
                // shared with the other readers.
                body = text;
            } else {
                const char* data = nullptr;
                int n = 0;
                while ((n = client.PeekReadBuffer(&data, 4)) > 0) {
                    // The bytes are copied before the skip gives them up. Skipping exactly n keeps
                    // the two calls in step, so nothing is seen twice or missed.
                    body.append(data, static_cast<size_t>(n));
                    EXPECT_EQ(n, client.SkipReadBuffer(n));
                }
                EXPECT_EQ(0, n);
            }
            EXPECT_EQ(text, body);
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        }
    }
}

TEST(EKHttpClient, BrokenChunkedRepliesFailTheRead)
{
    // The head is complete and correct in every row, so CheckResponse succeeds and the fault can
    // only show while the body is read.
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each row starts with a good 4-byte chunk, followed by the fault. Sizes are hexadecimal:
    // 1000001 is 16777217, one more than 16 MiB; twenty f digits need 80 bits and fit no 64-bit
    // number; and 10 announces 16 bytes that never come.
    const struct {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"size not hexadecimal", "4\r\nbody\r\nxyz\r\nmore\r\n0\r\n\r\n"},
        {"no size at all", "4\r\nbody\r\n\r\nmore\r\n0\r\n\r\n"},
        {"size over the bound", "4\r\nbody\r\n1000001\r\nmore\r\n0\r\n\r\n"},
        {"size that overflows", "4\r\nbody\r\nffffffffffffffffffff\r\nmore\r\n"},
        {"size line too long", "4\r\nbody\r\n4;" + std::string(400, 'x') + "\r\nmore\r\n0\r\n\r\n"},
        {"chunk longer than its size", "4\r\nbodyX\r\n0\r\n\r\n"},
        {"stream ends within a chunk", "4\r\nbody\r\n10\r\n"},
        {"stream ends before the last chunk", "4\r\nbody\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        Answer(server, head + c.chunks);
        EKHttpClient client(kHost, server.port(), "x", "", "", 2);
        ASSERT_EQ(0, client.SendRequest(EK_HTTP_GET));
        int status = 0;
        ASSERT_EQ(0, client.CheckResponse(status));
        char buffer[64];
        // What came before the fault is delivered, then the read fails.
        EXPECT_EQ(4, client.ReadData(buffer, sizeof buffer));
        EXPECT_EQ("body", std::string(buffer, 4));
        // The second read must give -1 and not 0, or a caller would take the cut body for a
        // complete one.
        EXPECT_EQ(-1, client.ReadData(buffer, sizeof buffer));
    }
}

TEST(EKHttpClient, PostWithAHeadCutBeforeItsEndFails)
{
    // A status of 200 is not enough for success; the empty line that ends the head must have
    // arrived. The empty line after "100 Continue" ends only that interim head, so the last row
    // still fails because the head after it is cut.
    const struct {
        const char* name;
        std::string reply;
        int result;
    } cases[] = {
        {"closed within a header name", "HTTP/1.0 200 OK\r\nContent-Ty", 3},
        {"closed after a header line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", 3},
        {"closed after the status line", "HTTP/1.0 200 OK\r\n", 3},
        {"whole head", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", 0},
        {"whole head after a continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", 0},
        {"continue, then a cut head", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nServer: x", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        Answer(server, c.reply);
        EKHttpClient client(kHost, server.port(), "ptz.cgi?move=left", "", "", 2);
        EXPECT_EQ(c.result, client.SendRequest(EK_HTTP_POST));
        int status = -1;
        // The outcome of a POST is kept, so asking afterwards gives the same code as the send, for
        // success as well as failure.
        EXPECT_EQ(c.result, client.CheckResponse(status));
    }
}
