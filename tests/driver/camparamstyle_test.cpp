#include "driver/camparamstyle.h"

#include "driver/camapienums.h"
#include "foundation/ekhttpclient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CamReplyStyle Reply(CAM_REPLY_FORM form, const char* separators = "=", bool missingIsEmpty = false)
{
    CamReplyStyle style;
    style.form = form;
    style.separators = separators;
    style.missingIsEmpty = missingIsEmpty;
    return style;
}

// Records what a driver would send and answers every request with result.
struct Recorder {
    struct Sent {
        CAM_METHOD method;
        std::string path;
    };
    std::vector<Sent> sent;
    std::vector<int> results;   // per request in turn; 0 after the list

    CamSendFn Fn()
    {
        return [this](CAM_METHOD method, const std::string& path, std::string*) {
            sent.push_back({method, path});
            size_t at = sent.size() - 1;
            return at < results.size() ? results[at] : 0;
        };
    }
};

} // namespace

TEST(CamParamStyle, ReplyLookups)
{
    struct Case {
        const char* name;
        CamReplyStyle style;
        std::string reply;
        std::string key;
        int result;
        std::string value;
    } cases[] = {
        {"lines, a name ending with the key", Reply(CAM_REPLY_LINES),
         "root.Image.I0.Stream.FPS=15\n", "Image.I0.Stream.FPS", 0, "15"},
        {"lines with another separator", Reply(CAM_REPLY_LINES, ":"), "Sense: '4'\r\n", "Sense", 0,
         "4"},
        {"lines, missing", Reply(CAM_REPLY_LINES), "A=1\n", "B", -1, "untouched"},
        {"lines, missing is an empty slot", Reply(CAM_REPLY_LINES, "=", true), "A=1\n", "B", 0, ""},
        {"cut at the first &", Reply(CAM_REPLY_LINES_CUT), "mode=2&x=1\n", "mode", 0, "2"},
        {"cut without &", Reply(CAM_REPLY_LINES_CUT), "mode=2\n", "mode", 0, "2"},
        {"pairs, last of a line without end", Reply(CAM_REPLY_PAIRS), "A=1&B=2&C=3", "C", 0, "3"},
        {"pairs, LF lines", Reply(CAM_REPLY_PAIRS), "A=1&\nB=2&C=3\n", "C", 0, "3"},
        {"pairs, CR LF lines", Reply(CAM_REPLY_PAIRS), "A=1\r\nB=2\r\n", "B", 0, "2"},
        {"pairs, CR lines", Reply(CAM_REPLY_PAIRS), "A=1\rB=2\r", "B", 0, "2"},
        {"pairs, a longer name is another key", Reply(CAM_REPLY_PAIRS), "JpQuality=3&Quality=5",
         "Quality", 0, "5"},
        {"pairs, an empty value", Reply(CAM_REPLY_PAIRS), "A=&B=2", "A", 0, ""},
        {"pairs, a key without =", Reply(CAM_REPLY_PAIRS), "A=1&B", "B", -1, "untouched"},
        {"pairs, quotes and blanks", Reply(CAM_REPLY_PAIRS), "A= 'x y' &B=2", "A", 0, "x y"},
        {"pairs, missing is an empty slot", Reply(CAM_REPLY_PAIRS, "=", true), "A=1", "Z", 0, ""},
        {"pairs, an empty reply", Reply(CAM_REPLY_PAIRS), "", "A", -1, "untouched"},
    };
    for (const Case& c : cases) {
        std::string value = "untouched";
        EXPECT_EQ(c.result, CamReplyFind(c.style, c.reply, c.key, value)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
}

TEST(CamParamStyle, ReadsNameTheKeysOrSendThePathAndMayStayQuiet)
{
    CamParamMap params = {{"b", ""}, {"a", ""}};
    std::string request;
    CamReadStyle names;
    names.namesKeys = true;
    ASSERT_EQ(0, CamBuildStyleRead(names, "/get.oid?2.4", params, request));
    EXPECT_EQ("/get.oid?2.4&a&b", request);
    ASSERT_EQ(0, CamBuildStyleRead(CamReadStyle(), "/param.cgi?action=list&group=I0", params, request));
    EXPECT_EQ("/param.cgi?action=list&group=I0", request);
    request = "unchanged";
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildStyleRead(names, "/p", {{"a&b=1", ""}}, request));
    EXPECT_EQ("unchanged", request);

    int gets = 0;
    CamGetFn get = [&gets](const std::string&, std::string* reply) {
        ++gets;
        *reply = "a=1\nb=2\n";
        return 0;
    };
    CamParamMap empty;
    names.emptyMapSends = false;
    EXPECT_EQ(0, CamStyleRead(get, names, "/p", empty));
    EXPECT_EQ(0, gets);
    CamReadStyle group;   // sends even for an empty map
    EXPECT_EQ(0, CamStyleRead(get, group, "/p", empty));
    EXPECT_EQ(1, gets);

    // A missing key: 8, the keys before it updated, the rest kept.
    params = {{"a", "old"}, {"c", "old"}, {"d", "old"}};
    std::string missing;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, CamStyleRead(get, group, "/p", params, &missing));
    EXPECT_EQ("c", missing);
    CamParamMap expected = {{"a", "1"}, {"c", "old"}, {"d", "old"}};
    EXPECT_EQ(expected, params);
    // A failed request leaves the map alone.
    CamGetFn failing = [](const std::string&, std::string*) { return RET_CAMAPI_AUTH; };
    EXPECT_EQ(RET_CAMAPI_AUTH, CamStyleRead(failing, group, "/p", params));
    EXPECT_EQ(expected, params);
}

TEST(CamParamStyle, WriteRequests)
{
    CamWriteStyle get;
    CamWriteStyle quiet;
    quiet.emptyMapSends = false;
    CamWriteStyle strip;
    strip.stripPrefix = "root.";
    CamWriteStyle oid;
    oid.addPrefix = "OidTR";
    struct Case {
        const char* name;
        CamWriteStyle style;
        std::string path;
        CamParamMap params;
        int result;
        std::vector<std::string> requests;
    } cases[] = {
        {"pairs in map order", get, "/command/camera.cgi", {{"b", "2"}, {"a", "1"}}, 0,
         {"/command/camera.cgi?a=1&b=2"}},
        {"after a query", get, "/param.cgi?action=update", {{"a", "1"}}, 0,
         {"/param.cgi?action=update&a=1"}},
        {"an empty map sends the bare path", get, "/param.cgi?action=update", {}, 0,
         {"/param.cgi?action=update"}},
        {"an empty map sends nothing", quiet, "/setparam.cgi", {}, 0, {}},
        {"root. taken off, in the map's order", strip, "/p",
         {{"root.Image.I0.Appearance.Resolution", "640x480"}, {"Image.I0.Stream.FPS", "15"}}, 0,
         {"/p?Image.I0.Stream.FPS=15&Image.I0.Appearance.Resolution=640x480"}},
        {"OidTR put before every id", oid, "/set.oid", {{"1.2.7", "92"}, {"1.2.6.2", "1280"}}, 0,
         {"/set.oid?OidTR1.2.6.2=1280&OidTR1.2.7=92"}},
        {"a hostile value sends nothing", get, "/p",
         {{"res", "640x480&root.Network.eth0.IPAddress=10.9.9.9"}}, RET_CAMAPI_BAD_ARGUMENT, {}},
        {"a blank sends nothing", get, "/p", {{"fps", "5 HTTP/1.0"}}, RET_CAMAPI_BAD_ARGUMENT, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> requests = {"stale"};
        EXPECT_EQ(c.result, CamBuildStyleWrites(c.style, c.path, c.params, requests)) << c.name;
        EXPECT_EQ(c.requests, requests) << c.name;
    }
}

TEST(CamParamStyle, LongPostFormsAreSplitOrRefusedNeverCut)
{
    CamParamMap params;
    for (int i = 0; i < 30; ++i)
        params["key" + std::to_string(100 + i)] = std::string(50, 'v');   // 57 bytes a pair
    CamWriteStyle form;
    form.method = CAM_METHOD_POST;
    std::vector<std::string> requests;
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildStyleWrites(form, "/VIDEO.HTM", params, requests));
    EXPECT_TRUE(requests.empty());

    form.splitLong = true;
    ASSERT_EQ(0, CamBuildStyleWrites(form, "/VIDEO.HTM", params, requests));
    ASSERT_GT(requests.size(), 1u);
    // Every request fits, holds whole pairs, and together they hold each
    // pair once, in map order.
    std::string joined;
    for (const std::string& request : requests) {
        EXPECT_LE(request.size() - 1, EK_HTTP_MAX_POST_PATH);
        EXPECT_TRUE(CamRequestFits(CAM_METHOD_POST, request));
        ASSERT_EQ(0u, request.find("/VIDEO.HTM?key"));
        joined += (joined.empty() ? "" : "&") + request.substr(std::string("/VIDEO.HTM?").size());
    }
    std::string expected;
    for (const auto& entry : params)
        expected += (expected.empty() ? "" : "&") + entry.first + "=" + entry.second;
    EXPECT_EQ(expected, joined);
    // A first request filled to the limit: one byte more would not fit.
    std::string first = requests[0];
    EXPECT_FALSE(CamRequestFits(CAM_METHOD_POST, first + "&" + "key" + std::string(54, 'x')));

    // A single pair beyond the limit cannot be split.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT,
              CamBuildStyleWrites(form, "/VIDEO.HTM", {{"a", std::string(1100, 'v')}}, requests));

    // The POST limit counts the path without its leading "/"; a GET has the
    // longer request line.
    std::string atLimit = "/" + std::string(EK_HTTP_MAX_POST_PATH, 'p');
    EXPECT_TRUE(CamRequestFits(CAM_METHOD_POST, atLimit));
    EXPECT_FALSE(CamRequestFits(CAM_METHOD_POST, atLimit + "p"));
    EXPECT_TRUE(CamRequestFits(CAM_METHOD_GET, atLimit + "p"));
    EXPECT_FALSE(CamRequestFits(CAM_METHOD_GET, std::string(EK_HTTP_MAX_REQUEST_LINE, 'p')));
}

TEST(CamParamStyle, WriteResultsAndTheSixRule)
{
    CamWriteStyle form;
    form.method = CAM_METHOD_POST;
    form.splitLong = true;
    CamParamMap params;
    for (int i = 0; i < 40; ++i)
        params["k" + std::to_string(10 + i)] = std::string(40, 'v');

    Recorder all;
    EXPECT_EQ(0, CamStyleWrite(all.Fn(), form, "/VIDEO.HTM", params));
    ASSERT_GT(all.sent.size(), 1u);
    EXPECT_EQ(CAM_METHOD_POST, all.sent[0].method);

    // The first failure ends the write.
    Recorder failing;
    failing.results = {0, RET_CAMAPI_CONNECTION};
    EXPECT_EQ(RET_CAMAPI_CONNECTION, CamStyleWrite(failing.Fn(), form, "/VIDEO.HTM", params));
    EXPECT_EQ(2u, failing.sent.size());

    CamWriteStyle command;
    Recorder six;
    six.results = {RET_CAMAPI_HTTP_ERROR};
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, CamStyleWrite(six.Fn(), command, "/c", {{"a", "1"}}));
    command.sixIsSuccess = true;
    six.sent.clear();
    EXPECT_EQ(0, CamStyleWrite(six.Fn(), command, "/c", {{"a", "1"}}));
    six.results = {RET_CAMAPI_AUTH};
    six.sent.clear();
    EXPECT_EQ(RET_CAMAPI_AUTH, CamStyleWrite(six.Fn(), command, "/c", {{"a", "1"}}));
    EXPECT_EQ(CAM_METHOD_GET, six.sent[0].method);

    // A refused value sends nothing.
    Recorder none;
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamStyleWrite(none.Fn(), command, "/c", {{"a", "1#2"}}));
    EXPECT_TRUE(none.sent.empty());
}

TEST(CamParamStyle, ListRequests)
{
    struct Case {
        const char* name;
        CAM_LIST_FORM form;
        std::vector<std::string> words;
        int result;
        std::vector<std::string> requests;
    } cases[] = {
        {"repeated item", CAM_LIST_REPEAT, {"3", "4"}, 0,
         {"/ptzconfig.cgi?camera=1&removeserverpresetno=3&removeserverpresetno=4"}},
        {"one item, comma list", CAM_LIST_COMMA, {"2", "5"}, 0,
         {"/ptzconfig.cgi?camera=1&removeserverpresetno=2,5"}},
        {"no words, no request", CAM_LIST_REPEAT, {}, 0, {}},
        {"an unsafe word", CAM_LIST_REPEAT, {"3", "Gate 2"}, RET_CAMAPI_BAD_ARGUMENT, {}},
        {"a comma inside a comma list", CAM_LIST_COMMA, {"2", "5,6"}, RET_CAMAPI_BAD_ARGUMENT, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> requests;
        EXPECT_EQ(c.result, CamBuildListRequests(CAM_METHOD_GET, "/ptzconfig.cgi?camera=1",
                                                 "removeserverpresetno", c.words, c.form, requests))
            << c.name;
        EXPECT_EQ(c.requests, requests) << c.name;
    }

    // A comma list too long for one POST goes out in whole words.
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i)
        words.push_back(std::to_string(1000 + i));
    std::vector<std::string> requests;
    ASSERT_EQ(0, CamBuildListRequests(CAM_METHOD_POST, "/command/presetposition.cgi", "PresetClear",
                                      words, CAM_LIST_COMMA, requests));
    ASSERT_GT(requests.size(), 1u);
    std::string joined;
    for (const std::string& request : requests) {
        EXPECT_TRUE(CamRequestFits(CAM_METHOD_POST, request));
        const std::string head = "/command/presetposition.cgi?PresetClear=";
        ASSERT_EQ(0u, request.find(head));
        joined += (joined.empty() ? "" : ",") + request.substr(head.size());
    }
    std::string expected;
    for (const std::string& word : words)
        expected += (expected.empty() ? "" : ",") + word;
    EXPECT_EQ(expected, joined);
}
