/*
 * Checks the style records that tell shared code how a camera wants its parameters read, written
 * and listed. The first half compares built request paths and canned replies through callbacks,
 * including how long POST forms are split. The second half runs the helpers through StyleDriver
 * against FakeCamera: a FakeParamStyle sets how the fake server stores and prints keys, a write
 * puts values into its store, and a read must bring them back. Both sides have to agree on prefix,
 * separator and section, so changing one of them alone can break a round trip.
 */
#include "driver/camparamstyle.h"

#include "foundation/camapienums.h"
#include "foundation/ekhttpclient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets the form, the separators and the rule for missing keys in one expression for the table
// rows; other fields keep their defaults.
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
            // The request is already in the list, so its own index is size - 1: the first one
            // takes results[0]. Clearing sent therefore starts the answers again from the front,
            // which the test of the six rule relies on.
            size_t at = sent.size() - 1;
            return at < results.size() ? results[at] : 0;
        };
    }
};

} // namespace

TEST(CamParamStyle, ReplyLookups)
{
    // The line forms accept a longer name that ends with the key, so "root.Image.I0.Stream.FPS"
    // answers for "Image.I0.Stream.FPS". The pairs form wants the whole name and takes "&", CR and
    // LF as ends of a pair. Quotes and blanks around a value are removed in both.
    struct Case {
        const char* name;
        CamReplyStyle style;
        std::string reply;
        std::string key;
        // A missing key is -1 at this level and leaves value alone; CamStyleRead turns it into
        // RET_CAMAPI_KEY_MISSING. With missingIsEmpty the result is 0 and value is emptied, so a
        // caller can no longer tell an absent key from an empty one.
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
    // By default the path goes out unchanged and the map's keys are only looked up in the reply.
    ASSERT_EQ(0, CamBuildStyleRead(CamReadStyle(), "/param.cgi?action=list&group=I0", params, request));
    EXPECT_EQ("/param.cgi?action=list&group=I0", request);
    request = "unchanged";
    // Such a key would become two items, a and b=1, the second of them a write. The request text
    // keeps its old content on refusal, unlike the list of CamBuildStyleWrites, which is emptied.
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
    // The reply lacks d as well, but the read ends at c, the first missing key in map order.
    EXPECT_EQ("c", missing);
    CamParamMap expected = {{"a", "1"}, {"c", "old"}, {"d", "old"}};
    EXPECT_EQ(expected, params);
    // A failed request leaves the map alone.
    CamGetFn failing = [](const std::string&, std::string*) { return RET_CAMAPI_AUTH; };
    // The map still holds the result of the partial read before, so comparing it with expected
    // again shows that this call added nothing.
    EXPECT_EQ(RET_CAMAPI_AUTH, CamStyleRead(failing, group, "/p", params));
    EXPECT_EQ(expected, params);
}

TEST(CamParamStyle, WriteRequests)
{
    CamWriteStyle get;
    CamWriteStyle quiet;
    quiet.emptyMapSends = false;
    // The prefix is taken off where a key has it, and other keys pass unchanged. Order comes from
    // the full keys: "Image.I0.Stream.FPS" precedes "root.Image.I0.Appearance.Resolution", so
    // Stream stays ahead of Appearance although the shortened names would sort the other way
    // round.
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
        // Starts with an old entry to show that the list is replaced even when the write is
        // refused or has nothing to send. Otherwise a caller looping over it could send a request
        // left from an earlier build.
        std::vector<std::string> requests = {"stale"};
        EXPECT_EQ(c.result, CamBuildStyleWrites(c.style, c.path, c.params, requests)) << c.name;
        EXPECT_EQ(c.requests, requests) << c.name;
    }
}

TEST(CamParamStyle, LongPostFormsAreSplitOrRefusedNeverCut)
{
    CamParamMap params;
    // "key100" is 6 bytes, "=" is 1 and the value 50, which makes 57. Thirty pairs and 29 joins
    // come to 1739 bytes, too long for one POST. Numbers from 100 to 129 all have three digits, so
    // map order is also number order.
    for (int i = 0; i < 30; ++i)
        params["key" + std::to_string(100 + i)] = std::string(50, 'v');   // 57 bytes a pair
    CamWriteStyle form;
    form.method = CAM_METHOD_POST;
    std::vector<std::string> requests;
    // Without splitLong a form that is too long is refused as a whole, before anything could be
    // sent.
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
        // A split repeats the path and "?" in front of its pairs, and starting at "key" shows that
        // no request begins in the middle of a value.
        ASSERT_EQ(0u, request.find("/VIDEO.HTM?key"));
        joined += (joined.empty() ? "" : "&") + request.substr(std::string("/VIDEO.HTM?").size());
    }
    std::string expected;
    for (const auto& entry : params)
        expected += (expected.empty() ? "" : "&") + entry.first + "=" + entry.second;
    EXPECT_EQ(expected, joined);
    // A first request filled to the limit: one byte more would not fit.
    std::string first = requests[0];
    // Adds "&" and 57 bytes, the size of one more pair. That it does not fit shows that the first
    // request took as many whole pairs as it could.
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
    // A path as long as the whole request line leaves no room for the method and the version
    // around it.
    EXPECT_FALSE(CamRequestFits(CAM_METHOD_GET, std::string(EK_HTTP_MAX_REQUEST_LINE, 'p')));
}

TEST(CamParamStyle, WriteResultsAndTheSixRule)
{
    CamWriteStyle form;
    form.method = CAM_METHOD_POST;
    form.splitLong = true;
    CamParamMap params;
    // A pair is 44 bytes, "k10" and "=" and 40 for the value, so forty pairs with their joins make
    // 1799 bytes and need more than one request.
    for (int i = 0; i < 40; ++i)
        params["k" + std::to_string(10 + i)] = std::string(40, 'v');

    Recorder all;
    EXPECT_EQ(0, CamStyleWrite(all.Fn(), form, "/VIDEO.HTM", params));
    ASSERT_GT(all.sent.size(), 1u);
    EXPECT_EQ(CAM_METHOD_POST, all.sent[0].method);

    // The first failure ends the write.
    Recorder failing;
    // The first request is answered with 0 and the second with the error. A split write is thus
    // not all or nothing: when it fails midway, the earlier parts have already gone out.
    failing.results = {0, RET_CAMAPI_CONNECTION};
    EXPECT_EQ(RET_CAMAPI_CONNECTION, CamStyleWrite(failing.Fn(), form, "/VIDEO.HTM", params));
    EXPECT_EQ(2u, failing.sent.size());

    CamWriteStyle command;
    Recorder six;
    six.results = {RET_CAMAPI_HTTP_ERROR};
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, CamStyleWrite(six.Fn(), command, "/c", {{"a", "1"}}));
    // The flag turns RET_CAMAPI_HTTP_ERROR into 0 and nothing else here: the same request answered
    // with RET_CAMAPI_AUTH still fails. It is off by default, as the call before shows.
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
    // The two forms differ in what a word may hold. Both refuse the blank in "Gate 2"; a comma
    // inside a word of a comma list is refused too, because "2" and "5,6" would arrive as three
    // entries. No words means no request, as a bare path would name nothing to act on.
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
    // Three hundred words of four digits with 299 commas are 1499 bytes, before the path and item
    // name are counted.
    for (int i = 0; i < 300; ++i)
        words.push_back(std::to_string(1000 + i));
    std::vector<std::string> requests;
    ASSERT_EQ(0, CamBuildListRequests(CAM_METHOD_POST, "/command/presetposition.cgi", "PresetClear",
                                      words, CAM_LIST_COMMA, requests));
    ASSERT_GT(requests.size(), 1u);
    std::string joined;
    for (const std::string& request : requests) {
        EXPECT_TRUE(CamRequestFits(CAM_METHOD_POST, request));
        // Each part has to carry the path and the item name again, since the camera sees it as a
        // request of its own. Removing this head from the parts and joining them with commas must
        // give back the full list.
        const std::string head = "/command/presetposition.cgi?PresetClear=";
        ASSERT_EQ(0u, request.find(head));
        joined += (joined.empty() ? "" : ",") + request.substr(head.size());
    }
    std::string expected;
    for (const std::string& word : words)
        expected += (expected.empty() ? "" : ",") + word;
    EXPECT_EQ(expected, joined);
}

// Round trips: every style writes through a driver, then reads back through
// the same helpers, against the fake camera on 127.0.0.1.

#include "driver/cameraapi.h"
#include "driver/campresets.h"
#include "support/fakecamera.h"

namespace {

// Makes the send, read and write helpers of CameraAPI public, so the tests can call them with any
// style and need no driver for a particular camera.
class StyleDriver : public CameraAPI {
public:
    explicit StyleDriver(int port) : CameraAPI("127.0.0.1", port, "admin", "pw", "1") {}
    using CameraAPI::HttpSendFn;
    using CameraAPI::ReadParamsAs;
    using CameraAPI::WriteParamsAs;
};

// Style for cameras that must be told which keys to return: the keys go into the query, and an
// empty map sends nothing, since it would ask for no key.
CamReadStyle NamesKeys()
{
    CamReadStyle style;
    style.namesKeys = true;
    style.emptyMapSends = false;
    return style;
}

} // namespace

TEST(CamParamStyleRoundTrip, KeysNamedInTheReadFlatWrites)
{
    FakeCamera camera;
    FakeParamStyle flat;
    flat.format = "%k='%v'";
    flat.lineEnd = FAKE_CRLF;
    // Both scripts work on the one store of this camera, so what setparam takes in is what
    // getparam prints.
    camera.ServeStore("GET", "/cgi-bin/admin/getparam.cgi", flat);
    camera.ServeStore("GET", "/cgi-bin/admin/setparam.cgi", flat);
    StyleDriver driver(camera.port());

    CamParamMap wanted = {{"videoin_c0_s0_resolution", "640x480"}, {"motion_c0_win_i0_left", "0,0"}};
    ASSERT_EQ(0, driver.WriteParamsAs(CamWriteStyle(), "/cgi-bin/admin/setparam.cgi", wanted));
    CamParamMap read = {{"videoin_c0_s0_resolution", ""}, {"motion_c0_win_i0_left", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(NamesKeys(), "/cgi-bin/admin/getparam.cgi", read));
    EXPECT_EQ(wanted, read);
    // Request 0 was the write, so the read is request 1. Its keys are in map order, "motion"
    // before "videoin".
    EXPECT_EQ("/cgi-bin/admin/getparam.cgi?motion_c0_win_i0_left&videoin_c0_s0_resolution",
              camera.Requests()[1].target);
    // A missing slot key is 8 by default and a free slot where the camera's
    // Part says so.
    CamParamMap slots = {{"camctrl.presetname.0", "x"}};
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver.ReadParamsAs(NamesKeys(), "/cgi-bin/admin/getparam.cgi", slots));
    // The same read as the one that just failed, with one flag changed: the absent slot now comes
    // back as empty and replaces the "x".
    CamReadStyle free = NamesKeys();
    free.reply.missingIsEmpty = true;
    ASSERT_EQ(0, driver.ReadParamsAs(free, "/cgi-bin/admin/getparam.cgi", slots));
    EXPECT_EQ("", slots["camctrl.presetname.0"]);
}

TEST(CamParamStyleRoundTrip, GroupListingsAndRootPrefixesOnOneCgi)
{
    FakeCamera camera;
    // Listing and update share one script here, so action must not be taken for a parameter. With
    // keyPrefix set, a key written without "root." reaches the same entry as one written with it,
    // which lets the stripped write below show up in the listing.
    FakeParamStyle axis;
    axis.groupItem = "group";
    axis.keyPrefix = "root.";
    axis.ignored = {"action"};
    camera.ServeStore("GET", "/axis-cgi/admin/param.cgi", axis);
    // A key in group Image.I1, there only to show later that a listing of Image.I0 leaves it out.
    camera.SetParam("root.Image.I1.Stream.FPS", "10");
    StyleDriver driver(camera.port());
    const std::string update = "/axis-cgi/admin/param.cgi?action=update";
    const std::string list = "/axis-cgi/admin/param.cgi?action=list&group=Image.I0";

    // Written with the camera's full names, and without "root." (the
    // LevelOne writes, the Edimax frame rate): both change the listing.
    ASSERT_EQ(0, driver.WriteParamsAs(CamWriteStyle(), update,
                                      {{"root.Image.I0.Appearance.Resolution", "640x480"}}));
    CamWriteStyle stripped;
    stripped.stripPrefix = "root.";
    ASSERT_EQ(0, driver.WriteParamsAs(stripped, update,
                                      {{"root.Image.I0.Appearance.Compression", "60"},
                                       {"Image.I0.Stream.FPS", "15"}}));
    // In the map's order: "Image..." sorts before "root...".
    EXPECT_EQ("/axis-cgi/admin/param.cgi?action=update&Image.I0.Stream.FPS=15"
              "&Image.I0.Appearance.Compression=60",
              camera.Requests()[1].target);
    // Keys with and without "root." are mixed on purpose of the lookup: the line form accepts a
    // printed name that ends with the key, so both spellings find their line. The map keeps the
    // spelling it was given.
    CamParamMap read = {{"Image.I0.Stream.FPS", ""},
                        {"root.Image.I0.Appearance.Compression", ""},
                        {"root.Image.I0.Appearance.Resolution", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(CamReadStyle(), list, read));
    CamParamMap expected = {{"Image.I0.Stream.FPS", "15"},
                            {"root.Image.I0.Appearance.Compression", "60"},
                            {"root.Image.I0.Appearance.Resolution", "640x480"}};
    EXPECT_EQ(expected, read);
    // The listing holds only its group.
    CamParamMap other = {{"root.Image.I1.Stream.FPS", ""}};
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver.ReadParamsAs(CamReadStyle(), list, other));
}

TEST(CamParamStyleRoundTrip, SonyInquiryPairsAndCommandsThatCountSixAsDone)
{
    FakeCamera camera;
    // The inquiry prints a whole section as one line of pairs joined by "&", which is why the read
    // below uses CAM_REPLY_PAIRS and sends no key names.
    FakeParamStyle inquiry;
    inquiry.sectionItem = "inq";
    inquiry.listAll = true;
    inquiry.join = "&";
    inquiry.end = "\n";
    inquiry.lineEnd = FAKE_CR;
    camera.ServeStore("GET", "/command/inquiry.cgi", inquiry);
    FakeParamStyle command;
    // The section comes from the script's name: JpQuality written to /command/camera.cgi is stored
    // as camera.JpQuality, and the inquiry finds it again with inq=camera.
    command.sectionFromPath = true;
    camera.ServeStore("GET", "/command/camera.cgi", command);
    // A CGI that takes the write and answers an error status.
    FakeParamStyle grumpy = command;
    // The write is stored although the answer is always status 500. The sender sees
    // RET_CAMAPI_HTTP_ERROR, which sixIsSuccess counts as done; the later inquiry of section
    // system proves that Mode did arrive.
    grumpy.fixedReply = true;
    grumpy.reply = FakeReply::Status(500, "Internal Server Error");
    camera.ServeStore("GET", "/command/system.cgi", grumpy);
    StyleDriver driver(camera.port());

    CamWriteStyle write;
    write.sixIsSuccess = true;
    ASSERT_EQ(0, driver.WriteParamsAs(write, "/command/camera.cgi", {{"JpQuality", "3"}, {"Quality", "5"}}));
    ASSERT_EQ(0, driver.WriteParamsAs(write, "/command/system.cgi", {{"Mode", "2"}}));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR,
              driver.WriteParamsAs(CamWriteStyle(), "/command/system.cgi", {{"Mode", "2"}}));
    EXPECT_EQ("3", camera.Param("camera.JpQuality"));

    CamReadStyle pairs;
    pairs.reply.form = CAM_REPLY_PAIRS;
    // Quality is also the end of JpQuality, so the two get different values, 5 and 3. A lookup
    // that matched name endings, as the line forms do, could return 3 for Quality.
    CamParamMap read = {{"Quality", ""}, {"JpQuality", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(pairs, "/command/inquiry.cgi?inq=camera", read));
    EXPECT_EQ("5", read["Quality"]);
    EXPECT_EQ("3", read["JpQuality"]);
    CamParamMap system = {{"Mode", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(pairs, "/command/inquiry.cgi?inq=system", system));
    EXPECT_EQ("2", system["Mode"]);
}

TEST(CamParamStyleRoundTrip, SectionsByFunctionWithAColonReply)
{
    FakeCamera camera;
    // The value of Func names the section, so Sense is kept under MotionDetect. Kind is part of
    // every path used here but is no setting; without the ignored entry it could be stored as
    // MotionDetect.Kind, which the last check rules out.
    FakeParamStyle panasonic;
    panasonic.sectionItem = "Func";
    panasonic.ignored = {"Kind"};
    panasonic.listAll = true;
    panasonic.format = "%k: %v";
    panasonic.lineEnd = FAKE_CRLF;
    camera.ServeStore("GET", "/Get", panasonic);
    camera.ServeStore("GET", "/Set", panasonic);
    StyleDriver driver(camera.port());

    ASSERT_EQ(0, driver.WriteParamsAs(CamWriteStyle(), "/Set?Func=MotionDetect&Kind=1",
                                      {{"Sense", "3"}, {"Thresh", "10"}}));
    CamReadStyle colon;
    // The reply prints "Sense: 3", so the separator has to be the colon. The blank after it is not
    // part of the value.
    colon.reply.separators = ":";
    CamParamMap read = {{"Sense", ""}, {"Thresh", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(colon, "/Get?Func=MotionDetect&Kind=1", read));
    EXPECT_EQ("3", read["Sense"]);
    EXPECT_EQ("10", read["Thresh"]);
    EXPECT_FALSE(camera.HasParam("MotionDetect.Kind"));
}

TEST(CamParamStyleRoundTrip, ReadsAndSetsRoutedByAQueryItemOnOnePath)
{
    FakeCamera camera;
    // Reading and setting use the same path and differ only in a bare item, read or set. Both
    // words are ignored by the store, as they choose the route and are not keys.
    FakeParamStyle mobotix;
    mobotix.sectionItem = "section";
    mobotix.ignored = {"read", "set"};
    camera.RouteItem("GET", "/control/control", "read", "", [&camera, mobotix](const FakeCameraRequest& r) {
        return camera.StoreReply(r, mobotix);
    });
    // Differs from the reading style in its answer only: the values are stored, but the reply is a
    // plain "ok" instead of a listing. The handlers copy their style and hold the camera by
    // reference.
    FakeParamStyle setOnly = mobotix;
    setOnly.fixedReply = true;
    setOnly.reply = FakeReply::Ok("ok\n");
    camera.RouteItem("GET", "/control/control", "set", "", [&camera, setOnly](const FakeCameraRequest& r) {
        return camera.StoreReply(r, setOnly);
    });
    StyleDriver driver(camera.port());

    ASSERT_EQ(0, driver.WriteParamsAs(CamWriteStyle(), "/control/control?set&section=imagecontrol",
                                      {{"quality", "60"}, {"size", "640x480"}}));
    CamParamMap read = {{"quality", ""}, {"size", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(NamesKeys(), "/control/control?read&section=imagecontrol", read));
    EXPECT_EQ("60", read["quality"]);
    EXPECT_EQ("640x480", read["size"]);
    // The path already has a query, so the key names follow with "&" and the section stays in
    // front of them.
    EXPECT_EQ("/control/control?read&section=imagecontrol&quality&size", camera.Requests()[1].target);
}

TEST(CamParamStyleRoundTrip, ObjectIdsWrittenWithAPrefix)
{
    FakeCamera camera;
    // Undoes on the server what addPrefix does in the driver: OidTR1.2.7=92 is stored as 1.2.7,
    // the name under which the read asks for it. The bare 2.4 in the read path would otherwise
    // look like one more key.
    FakeParamStyle iqeye;
    iqeye.writeStrip = "OidTR";
    iqeye.ignored = {"2.4"};
    camera.ServeStore("GET", "/get.oid", iqeye);
    camera.ServeStore("GET", "/set.oid", iqeye);
    StyleDriver driver(camera.port());

    CamWriteStyle oid;
    oid.addPrefix = "OidTR";
    ASSERT_EQ(0, driver.WriteParamsAs(oid, "/set.oid", {{"1.2.6.2", "1280"}, {"1.2.7", "92"}}));
    EXPECT_EQ("/set.oid?OidTR1.2.6.2=1280&OidTR1.2.7=92", camera.Requests()[0].target);
    CamParamMap read = {{"1.2.6.2", ""}, {"1.2.7", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(NamesKeys(), "/get.oid?2.4", read));
    EXPECT_EQ("1280", read["1.2.6.2"]);
    EXPECT_EQ("92", read["1.2.7"]);
}

TEST(CamParamStyleRoundTrip, LongPostFormsArriveWholeInSeveralRequests)
{
    FakeCamera camera;
    camera.ServeParamWrites("POST", "/VIDEO.HTM");
    FakeParamStyle page;
    // The read style used below names no keys in its request, so the page has to print all it
    // holds.
    page.listAll = true;
    camera.ServeStore("GET", "/image.cgi", page);
    StyleDriver driver(camera.port());

    CamParamMap wanted;
    // Two-digit key numbers keep the names equally long. A pair is 54 or 55 bytes, which makes
    // 1669 bytes with the joins, more than one POST may carry.
    for (int i = 0; i < 30; ++i)
        wanted["field" + std::to_string(10 + i)] = "value" + std::string(40, 'x') + std::to_string(i);
    CamWriteStyle form;
    form.method = CAM_METHOD_POST;
    form.splitLong = true;
    ASSERT_EQ(0, driver.WriteParamsAs(form, "/VIDEO.HTM", wanted));
    auto requests = camera.Requests();
    ASSERT_GT(requests.size(), 1u);
    for (const FakeCameraRequest& request : requests) {
        EXPECT_EQ("POST", request.method);
        // The helpers pass a POST as path and query in one text. On the wire the part after "?"
        // has moved into the body, so the target is the bare path in all the parts.
        EXPECT_EQ("/VIDEO.HTM", request.target);
        EXPECT_LE(request.body.size(), EK_HTTP_MAX_POST_PATH);
        EXPECT_EQ("Basic YWRtaW46cHc=", request.authorization);
    }
    CamParamMap read;
    // Indexing creates the key with an empty value. A read fills the keys already in the map, so
    // an empty map would come back empty and prove nothing.
    for (const auto& entry : wanted)
        read[entry.first];
    ASSERT_EQ(0, driver.ReadParamsAs(CamReadStyle(), "/image.cgi", read));
    EXPECT_EQ(wanted, read);

    // Without splitting the same write is refused and nothing is posted.
    camera.ClearRequests();
    form.splitLong = false;
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, driver.WriteParamsAs(form, "/VIDEO.HTM", wanted));
    EXPECT_TRUE(camera.Requests().empty());
}

TEST(CamParamStyleRoundTrip, ValuesCutAtTheFirstAmpersand)
{
    FakeCamera camera;
    FakeParamStyle jvc;
    // The store answers "video.fps=15&unit=1". A plain line read would run on to the line end and
    // take "15&unit=1"; the cut form stops at the "&" and gives 15.
    jvc.format = "%k=%v&unit=1";
    camera.ServeStore("GET", "/api/param", jvc);
    StyleDriver driver(camera.port());
    ASSERT_EQ(0, driver.WriteParamsAs(CamWriteStyle(), "/api/param", {{"video.fps", "15"}}));
    CamReadStyle cut = NamesKeys();
    cut.reply.form = CAM_REPLY_LINES_CUT;
    CamParamMap read = {{"video.fps", ""}};
    ASSERT_EQ(0, driver.ReadParamsAs(cut, "/api/param", read));
    EXPECT_EQ("15", read["video.fps"]);
}

TEST(CamParamStyleRoundTrip, EncodedNamesAndForeignPresetsRemovedInOneRequest)
{
    FakeCamera camera;
    FakeParamStyle names;
    names.format = "%k=%v";
    camera.ServeStore("GET", "/cgi-bin/admin/getparam.cgi", names);
    // The preset CGI adds under an encoded name and deletes every named one.
    camera.Route("POST", "/cgi-bin/operator/preset.cgi", [&camera](const FakeCameraRequest& r) {
        std::string added;
        if (r.Item("addpos", &added))
            camera.SetParam("camctrl_c0_preset_i0_name", added);
        for (const auto& entry : camera.Params()) {
            for (const std::string& item : FakeQueryItems(r.body)) {
                // The 7 is the length of "delpos=". The body is split at "&" first and decoded
                // afterwards, so the %26 inside a name does not divide it. A deleted preset keeps
                // its key with an empty value, and a later read still finds the slot.
                if (item.compare(0, 7, "delpos=") == 0 && FakeDecode(item.substr(7)) == entry.second)
                    camera.SetParam(entry.first, "");
            }
        }
        return FakeReply::Ok("OK\n");
    });
    camera.SetParam("camctrl_c0_preset_i1_name", "Door & Gate");
    // Begins with the same kyvo0 as the preset added to slot 0 below, yet it is collected as
    // foreign and removed: the prefix alone does not make a preset one of the driver's own.
    camera.SetParam("camctrl_c0_preset_i2_name", "kyvo0 Yard");
    StyleDriver driver(camera.port());
    CamSendFn send = driver.HttpSendFn();

    std::string add = "/cgi-bin/operator/preset.cgi";
    // Encoding keeps the name in one piece: "&" becomes %26 and "=" becomes %3D. Unencoded, x=1
    // would arrive as an item of its own and the preset would be called "kyvo0 Gate".
    ASSERT_EQ(0, CamQueryAddEncoded(add, "addpos", "kyvo0 Gate&x=1"));
    ASSERT_EQ(0, send(CAM_METHOD_POST, add, nullptr));
    EXPECT_EQ("addpos=kyvo0+Gate%26x%3D1", camera.Requests()[0].body);
    EXPECT_EQ("kyvo0 Gate&x=1", camera.Param("camctrl_c0_preset_i0_name"));

    CamParamMap slots;
    // Creates the keys of slots 0 to 2, since the read asks for just the keys in the map. The
    // callback given to CamPresetCollect builds the same names and must run after the read.
    for (int i = 0; i < 3; ++i)
        slots["camctrl_c0_preset_i" + std::to_string(i) + "_name"];
    ASSERT_EQ(0, driver.ReadParamsAs(NamesKeys(), "/cgi-bin/admin/getparam.cgi", slots));
    std::map<int, std::string> presets;
    std::vector<CamForeignPreset> foreign;
    CamPresetCollect(
        3, [&slots](int i) { return slots["camctrl_c0_preset_i" + std::to_string(i) + "_name"]; },
        presets, foreign);
    ASSERT_EQ(2u, foreign.size());
    EXPECT_EQ("kyvo0 Gate&x=1", presets[0]);

    CamPresetRemoval how;
    how.method = CAM_METHOD_POST;
    how.path = "/cgi-bin/operator/preset.cgi";
    how.item = "delpos";
    // Supplies the preset's name as the word to delete by, which is what this script compares; it
    // also encodes it, as "Door+%26+Gate" in the body shows.
    how.word = CamPresetNameWord;
    camera.ClearRequests();
    ASSERT_EQ(0, CamPresetRemoveForeign(send, how, foreign));
    ASSERT_EQ(1u, camera.Requests().size());
    // Both foreign names travel in a single request as a repeated delpos item, in slot order.
    EXPECT_EQ("delpos=Door+%26+Gate&delpos=kyvo0+Yard", camera.Requests()[0].body);
    EXPECT_EQ("", camera.Param("camctrl_c0_preset_i1_name"));
    EXPECT_EQ("", camera.Param("camctrl_c0_preset_i2_name"));
    // The driver's own preset is not named in the request and has to survive the removal.
    EXPECT_EQ("kyvo0 Gate&x=1", camera.Param("camctrl_c0_preset_i0_name"));
}
