/*
 * Checks the helpers that build parameter queries, screen and encode words, read keys from a reply
 * and update a camera's settings. Builders are compared by their exact path text; reads go through
 * a callback that returns a canned reply, so no network is used. Keys travel in a CamParamMap,
 * which fixes the order of the request and also the order in which a read fills its values and
 * meets a missing key. Several cases preload the output with a marker to show what a failure
 * leaves untouched.
 */
#include "driver/camparams.h"

#include "foundation/camapienums.h"
#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A GET that records what it was asked and answers from the test.
struct RecordingGet {
    std::vector<std::string> requests;
    int result = 0;
    std::string reply;

    CamGetFn Fn()
    {
        return [this](const std::string& path, std::string* out) {
            requests.push_back(path);
            if (result == 0 && out != nullptr)
                *out = reply;
            return result;
        };
    }
};

} // namespace

TEST(CamParams, RequestsNameTheKeysInMapOrder)
{
    CamParamMap params = {{"VIDEO_RESOLUTION", ""}, {"VIDEO_FPS_NUM", ""}};
    std::string request;
    ASSERT_EQ(0, CamBuildParamRead("/cgi-bin/cmd/encoder", params, request));
    EXPECT_EQ("/cgi-bin/cmd/encoder?VIDEO_FPS_NUM&VIDEO_RESOLUTION", request);

    params = {{"V2_STREAMING_METHOD", "3"}, {"RTSP_AUTHEN", "1"}};
    ASSERT_EQ(0, CamBuildParamWrite("/cgi-bin/cmd/system", params, request));
    EXPECT_EQ("/cgi-bin/cmd/system?RTSP_AUTHEN=1&V2_STREAMING_METHOD=3", request);

    // A path that already holds a query goes on with "&".
    ASSERT_EQ(0, CamBuildParamWrite("/cgi-bin/admin/param.cgi?action=update", params, request));
    EXPECT_EQ("/cgi-bin/admin/param.cgi?action=update&RTSP_AUTHEN=1&V2_STREAMING_METHOD=3",
              request);

    // An empty map names nothing.
    ASSERT_EQ(0, CamBuildParamRead("/cgi-bin/cmd/system", CamParamMap(), request));
    EXPECT_EQ("/cgi-bin/cmd/system", request);
}

TEST(CamParams, QueryBuilderRefusesHostileKeysAndValues)
{
    struct Case {
        const char* name;
        // The NUL row needs a std::string with a length: ("a\0b", 3) keeps three bytes, where a
        // const char* would end after the "a". The split literals, such as "a\x1b" "b", keep the
        // "b" from being read as one more hex digit.
        std::string word;
    } cases[] = {
        {"an added camera parameter", "640x480&root.Network.eth0.IPAddress=10.9.9.9"},
        {"a split request line", "5 HTTP/1.0"},
        {"a tab", "a\tb"},
        {"a carriage return", "a\rb"},
        {"a line feed", "a\nb"},
        {"a NUL", std::string("a\0b", 3)},
        {"another control byte", "a\x1b" "b"},
        {"DEL", "a\x7f" "b"},
        {"a fragment", "15#x"},
        {"a second query", "15?x=1"},
        {"a leading blank", " 15"},
    };
    for (const Case& c : cases) {
        std::string request = "unchanged";
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildParamRead("/p", {{c.word, ""}}, request)) << c.name;
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildParamWrite("/p", {{"k", c.word}}, request))
            << c.name;
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildParamWrite("/p", {{c.word, "v"}}, request))
            << c.name;
        EXPECT_EQ("unchanged", request) << c.name;
        std::string query = "/p";
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddKey(query, c.word)) << c.name;
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddPair(query, c.word, "v")) << c.name;
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddPair(query, "k", c.word)) << c.name;
        EXPECT_EQ("/p", query) << c.name;
        // The same text encoded is always accepted and stays one value.
        EXPECT_EQ(0, CamQueryAddEncoded(query, "name", c.word)) << c.name;
        // The search starts at 3 to step over "/p?", whose own "?" would match. After it come
        // "name=" and the encoded value, where a raw blank, "&", "#" or second "?" would mean that
        // the value had leaked into the query's structure.
        EXPECT_EQ(std::string::npos, query.find_first_of(" &#?\r\n", 3)) << c.name;
    }

    // A key holding "=" would turn a read into a write; a value may hold one.
    std::string query = "/p";
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddKey(query, "VIDEO_FPS_NUM=5"));
    EXPECT_EQ(0, CamQueryAddPair(query, "motiondef", "0,0,s=5"));
    EXPECT_EQ(0, CamQueryAddPair(query, "empty", ""));
    EXPECT_EQ(0, CamQueryAddPair(query, "pct", "a%2Bb+c"));
    EXPECT_EQ("/p?motiondef=0,0,s=5&empty=&pct=a%2Bb+c", query);
}

TEST(CamParams, RecorderWordsAreLettersDigitsAndDots)
{
    struct Case {
        std::string word;
        // Bytes outside ASCII, a percent sign and a minus are refused as well, so neither UTF-8
        // text nor already encoded text nor a negative number passes.
        bool safe;
    } cases[] = {
        {"640x480", true}, {"7.5", true}, {"5", true}, {"", true}, {"H264", true},
        {"640x480&root.Network.eth0.IPAddress=10.9.9.9", false}, {"5 HTTP/1.0", false},
        {"640x480/../x", false}, {"15,3", false}, {"1%26", false}, {"-1", false},
        {"\xc3\xa9", false}, {std::string("5\0", 2), false}, {"5\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.safe, CamRecorderWordIsSafe(c.word)) << c.word;

    EXPECT_EQ(0, CamCheckRecorderWords({"640x480", "", "3", "1"}));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamCheckRecorderWords({"640x480", "5 HTTP/1.0"}));
    // A word that needs another character is allowed it by name.
    EXPECT_TRUE(CamRecorderWordIsSafe("1,2", ","));
    EXPECT_FALSE(CamRecorderWordIsSafe("1&2", ","));
    // The list of extra characters ends in a NUL of its own. A search such as strchr would find
    // that terminator and let the NUL in the word through, so this case holds the length-aware
    // check in place.
    EXPECT_FALSE(CamRecorderWordIsSafe(std::string("1\0", 2), ","));
}

TEST(CamParams, EncodedTextsKeepLettersAndDigits)
{
    // A blank, tab or line feed becomes "+". Other bytes that are not letters or digits become "%"
    // and two hex digits: the dot, 0x2E, gives %2E, and the two bytes \xc3\xa9 give %C3%A9.
    struct Case {
        std::string text;
        const char* encoded;
    } cases[] = {
        {"kyvo2 Gate", "kyvo2+Gate"}, {"a&b=c", "a%26b%3Dc"}, {"x.y-z_~", "x%2Ey%2Dz%5F%7E"},
        {"\xc3\xa9", "%C3%A9"},       {"", ""},                 {"a\tb\nc", "a+b+c"},
        {std::string("\0", 1), "%00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.encoded, CamEncode(c.text)) << c.encoded;
    std::string query = "/cgi-bin/operator/preset.cgi";
    EXPECT_EQ(0, CamQueryAddEncoded(query, "delpos", "Gate 2"));
    EXPECT_EQ(0, CamQueryAddEncoded(query, "delpos", "Door"));
    EXPECT_EQ("/cgi-bin/operator/preset.cgi?delpos=Gate+2&delpos=Door", query);
    // The name goes into the query as it is, so it is checked; only the value is encoded.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddEncoded(query, "a&b", "x"));
}

TEST(CamParams, ReadStopsWithEightAtTheFirstMissingKey)
{
    RecordingGet get;
    // B is missing between A and C. The read follows map order and stops there, so C keeps its old
    // value although the reply has it.
    get.reply = "A='1'\r\nC='3'\r\n";
    CamParamMap params = {{"A", "old"}, {"B", "old"}, {"C", "old"}};
    std::string missing;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING,
              CamReadParams(get.Fn(), "/g?A&B&C", params, "=", &missing));
    EXPECT_EQ("B", missing);
    EXPECT_EQ("1", params["A"]);
    EXPECT_EQ("old", params["B"]);
    EXPECT_EQ("old", params["C"]);
    ASSERT_EQ(1u, get.requests.size());

    get.result = RET_CAMAPI_AUTH;
    params = {{"A", "old"}};
    EXPECT_EQ(RET_CAMAPI_AUTH, CamReadParams(get.Fn(), "/g?A", params, "="));
    EXPECT_EQ("old", params["A"]);
}

TEST(CamParams, UpdateWritesOnlyWhenSomethingDiffersThenSettles)
{
    InstalledFakeClock clock;
    std::vector<CamParamMap> writes;
    CamParamMap camera = {{"fps", "30"}, {"reso", "640x480"}};
    auto read = [&camera](CamParamMap& params) {
        for (auto& entry : params)
            entry.second = camera[entry.first];
        return 0;
    };
    // This only records the map. The camera map keeps fps 30, so the later wishes for 15 and 5
    // still differ from what is read.
    auto write = [&writes](CamParamMap& params) {
        writes.push_back(params);
        return 0;
    };

    // Starts as true to show that an update with nothing to write sets it to false.
    bool written = true;
    EXPECT_EQ(0, CamUpdateParams(read, write, {{"fps", "30"}}, 3, &written));
    EXPECT_FALSE(written);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(0, clock.TotalSleptMicros());

    EXPECT_EQ(0, CamUpdateParams(read, write, {{"fps", "15"}, {"reso", "640x480"}}, 3, &written));
    EXPECT_TRUE(written);
    ASSERT_EQ(1u, writes.size());
    // One differing key sends the whole wanted map, the unchanged reso included.
    CamParamMap expected = {{"fps", "15"}, {"reso", "640x480"}};
    EXPECT_EQ(expected, writes[0]);
    EXPECT_EQ(3000000, clock.TotalSleptMicros());

    // A failed write is returned and does not settle.
    clock.ClearRecord();
    auto failing = [](CamParamMap&) { return RET_CAMAPI_CONNECTION; };
    EXPECT_EQ(RET_CAMAPI_CONNECTION, CamUpdateParams(read, failing, {{"fps", "5"}}, 3, &written));
    // The successful update before this left written true, so the failed one has to clear it.
    EXPECT_FALSE(written);
    EXPECT_EQ(0, clock.TotalSleptMicros());
    // A failed read writes nothing.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING,
              CamUpdateParams([](CamParamMap&) { return RET_CAMAPI_KEY_MISSING; }, write,
                              {{"fps", "5"}}, 3));
    EXPECT_EQ(1u, writes.size());
}

TEST(CamParams, DecimalValuesOfTheCamera)
{
    // Parsing stops at the first character that does not belong, so " 12x" gives 12 and "abc"
    // gives 0. Values beyond an int are held at its ends: 99999999999 becomes 2147483647. The
    // lowest int is spelled -2147483647 - 1 because 2147483648 itself does not fit an int.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"554", 554},      {"", 0},           {"abc", 0},         {" 12x", 12},
                 {"-5", -5},        {"+7", 7},         {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}, {"-2147483648", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.value, CamDecimal(c.text)) << c.text;
}

TEST(CamParams, AReplyThatFillsTheLimitLosesItsCutLastLine)
{
    // Filler lines before the tail, the whole exactly at the limit.
    auto full = [](const std::string& tail) {
        return std::string(CAM_REPLY_LIMIT - tail.size(), 'x') + tail;
    };
    // What is left once the tail is dropped. The expected texts add the line end back, since the
    // one before the cut line is kept.
    auto head = [](const std::string& tail) {
        return std::string(CAM_REPLY_LIMIT - tail.size(), 'x');
    };
    struct Case {
        const char* name;
        std::string reply;
        std::string kept;
    } cases[] = {
        {"short reply, unterminated", "a=1\nb=2", "a=1\nb=2"},
        {"full reply, cut last line", full("\nname=kyvo1"), head("\nname=kyvo1") + "\n"},
        {"full reply ending in a line end", full("\nname=kyvo12\n"), full("\nname=kyvo12\n")},
        {"full reply, CR line ends", full("\rname=kyvo1"), head("\rname=kyvo1") + "\r"},
        {"full reply, no line end", std::string(CAM_REPLY_LIMIT, 'x'), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kept, CamReplyWholeLines(c.reply)) << c.name;
        // Length alone decides this: a full reply that ends in a line end also counts as possibly
        // cut, although no line is dropped from it.
        EXPECT_EQ(c.reply.size() >= CAM_REPLY_LIMIT, CamReplyMayBeCut(c.reply)) << c.name;
    }

    // A read never takes the value from the cut line.
    RecordingGet get;
    // The limit may have fallen inside a longer name: "name=kyvo1" could be the front of
    // "name=kyvo12", which would be a wrong but believable value.
    get.reply = full("\nname=kyvo1");
    CamParamMap params = {{"name", "old"}};
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, CamReadParams(get.Fn(), "/p", params, "="));
    EXPECT_EQ("old", params["name"]);
}

TEST(CamParams, OneKeyThroughAMapRead)
{
    std::string value = "untouched";
    auto found = [](CamParamMap& params) {
        params["k"] = "v";
        return 0;
    };
    EXPECT_EQ(0, CamReadOne(found, "k", value));
    EXPECT_EQ("v", value);
    value = "untouched";
    auto failing = [](CamParamMap& params) {
        // The map is changed before the error is returned, so value survives only if it is copied
        // after the result has been checked.
        params["k"] = "half";
        return RET_CAMAPI_KEY_MISSING;
    };
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, CamReadOne(failing, "k", value));
    EXPECT_EQ("untouched", value);
}
