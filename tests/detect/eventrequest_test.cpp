/*
 * Tests the helpers that ask a camera one question over HTTP and look for a key in its text reply.
 * The check form reports whether the key holds an expected value, the value form copies the value
 * out, and both return -1 for a failed exchange so that it is not mistaken for an inactive input.
 * Each table serves one body per route and pairs it with its case by index. The cases fix the line
 * rules, among them the limit of ten lines and the stop at an empty line.
 */
#include "detect/eventrequest.h"

#include "camera/camera.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

namespace {
struct CameraAt : Camera {
    explicit CameraAt(int port)
    {
        SetHost("127.0.0.1");
        SetPort(port);
        SetUsername("admin");
        // The & and the blank would need escaping in a URL; the credentials must come through in
        // the Authorization header instead.
        SetPassword("a&b c");
    }
};

// Builds a body of count lines with the wanted one at the end, so Lines(11, x) puts ten fillers
// before x.
std::string Lines(int count, const std::string& last)
{
    std::string body;
    for (int i = 1; i < count; ++i)
        body += "other" + std::to_string(i) + "=x\n";
    return body + last + "\n";
}
} // namespace

// The key must match in full, so input12 is not input1, while the value need only begin as
// expected, so activex passes. Case does not matter for either. An empty line, a line of
// separators or a key without a value ends the search, even if a match follows.
TEST(EventRequest, CheckFormReadsKeyAndValueTokens)
{
    struct Case {
        const char* name;
        std::string body;
        bool found;
    } cases[] = {
        {"equals", "input1=active\n", true},
        {"capitals", "INPUT1=ACTIVE\n", true},
        {"colon", "input1:active\n", true},
        {"colon and blank", "input1: active\n", true},
        {"value with more after it", "input1=activex\n", true},
        {"other value", "input1=inactive\n", false},
        {"blanks around equals", "input1 = active\n", false},
        {"longer key no longer matches", "input12=active\n", false},
        {"key in a later line", "input2=active\ninput1=active\n", true},
        {"eleventh line", Lines(11, "input1=active"), false},
        {"tenth line", Lines(10, "input1=active"), true},
        {"after an empty line", "x=1\n\ninput1=active\n", false},
        {"after separators only", "==\ninput1=active\n", false},
        {"key without value stops", "input1\ninput1=active\n", false},
        {"CR line ends", "a=b\rinput1=active\r", false},  // the byte after a CR is lost
        {"CR LF line ends", "a=b\r\ninput1=active\r\n", true},
        {"leading separators", "  :=input1=active\n", true},
    };
    FakeCamera cam;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        cam.Route("GET", "/q" + std::to_string(i), FakeReply::Ok(cases[i].body));
    CameraAt camera(cam.port());
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The path is given without its leading slash and must be requested as /q0?x=1.
        EXPECT_EQ(cases[i].found, SendHttpReqAndCheckResp(&camera, "q" + std::to_string(i) + "?x=1",
                                                          "input1", "active"));
    }
    // One connection per question, HTTP/1.0, the credentials as Basic.
    auto requests = cam.Requests();
    // The counts agree only if no question was repeated or left out.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), requests.size());
    EXPECT_EQ("/q0?x=1", requests[0].target);
    EXPECT_EQ("Basic YWRtaW46YSZiIGM=", requests[0].authorization);
}

TEST(EventRequest, FailedRequestsAreToldApartFromAnInactiveInput)
{
    FakeCamera cam;
    cam.Route("GET", "/ok", FakeReply::Ok("input1=no\n"));
    cam.Route("GET", "/denied", FakeReply::Status(401, "Unauthorized"));
    cam.Route("GET", "/broken", FakeReply::Status(500, "Internal Server Error"));
    // The line would match, but the reply is labelled as an image, so the request has to fail.
    cam.Route("GET", "/html", FakeReply::Ok("input1=active\n", "image/jpeg"));
    // The type is accepted whatever its case and with a charset after it.
    cam.Route("GET", "/params", FakeReply::Ok("input1=active\n", "Text/Plain; charset=utf-8"));
    CameraAt camera(cam.port());
    CameraAt closed(FakeCamera::ClosedPort());
    // Starts as true, so the false after the first call was written by it.
    bool found = true;
    EXPECT_EQ(0, CheckHttpReqResp(&camera, "ok", "input1", "active", found));
    EXPECT_FALSE(found);
    for (const char* path : {"denied", "broken", "html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(-1, CheckHttpReqResp(&camera, path, "input1", "active", found));
        EXPECT_FALSE(found);
        std::string value = "kept";
        EXPECT_EQ(-1, SendHttpReqAndGetResp(&camera, path, "input1", value));
        // A failure leaves the caller's string alone, which lets callers keep a default in it.
        EXPECT_EQ("kept", value);
    }
    EXPECT_EQ(0, CheckHttpReqResp(&camera, "params", "input1", "active", found));
    EXPECT_TRUE(found);
    EXPECT_EQ(-1, CheckHttpReqResp(&closed, "ok", "input1", "active", found));
    EXPECT_EQ(-1, CheckHttpReqResp(nullptr, "ok", "input1", "active", found));
    EXPECT_FALSE(SendHttpReqAndCheckResp(nullptr, "ok", "input1", "active"));
    std::string value;
    EXPECT_EQ(-1, SendHttpReqAndGetResp(nullptr, "ok", "k", value));
}

// Reading goes on after a match, so a later line overwrites an earlier one. Quotes and blanks both
// end a token, which is why '60 02' yields 60. An empty line ends the reading with 0, while a line
// without a value gives -1; in neither case is the string touched.
TEST(EventRequest, ValueFormTakesTheLastMatchingLine)
{
    struct Case {
        const char* name;
        std::string body;
        int result;
        std::string value;
    } cases[] = {
        {"quoted", "PORT_CONTROL='6002'\n", 0, "6002"},
        {"quoted with a blank", "PORT_CONTROL='60 02'\n", 0, "60"},
        {"two lines, the second wins", "PORT_CONTROL=1\nPORT_CONTROL=2\n", 0, "2"},
        {"none matching", "OTHER=1\n\nPORT_CONTROL=3\n", 0, "unchanged"},
        {"separators only before", "==::\nPORT_CONTROL=3\n", -1, "unchanged"},
        {"key without value", "PORT_CONTROL\n", -1, "unchanged"},
        {"key prefix is another key", "PORT_CONTROLX=9\n", 0, "unchanged"},
        {"eleventh line", Lines(11, "PORT_CONTROL=5"), 0, "unchanged"},
        {"empty body", "", 0, "unchanged"},
    };
    FakeCamera cam;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        cam.Route("GET", "/v" + std::to_string(i), FakeReply::Ok(cases[i].body));
    CameraAt camera(cam.port());
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string value = "unchanged";
        EXPECT_EQ(cases[i].result,
                  SendHttpReqAndGetResp(&camera, "/v" + std::to_string(i), "PORT_CONTROL", value));
        EXPECT_EQ(cases[i].value, value);
    }
    // An empty key matches every line.
    std::string value;
    // Route /v2 holds the two-line body, so the answer is the value of its second line.
    EXPECT_EQ(0, SendHttpReqAndGetResp(&camera, "/v2", "", value));
    EXPECT_EQ("2", value);
}

// Runs the check form on a recorded camera exchange, in which input 1 is active and input 2 is
// not.
TEST(EventRequest, RecordedDialogue)
{
    FakeCamera cam;
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("axis/input.dialogue")));
    CameraAt camera(cam.port());
    EXPECT_TRUE(SendHttpReqAndCheckResp(&camera, "axis-cgi/io/input.cgi?checkactive=1", "input1",
                                        "active"));
    EXPECT_FALSE(SendHttpReqAndCheckResp(&camera, "axis-cgi/io/input.cgi?checkactive=2", "input2",
                                         "active"));
}
