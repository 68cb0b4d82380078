#include "driver/camparams.h"

#include "driver/camapienums.h"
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

TEST(CamParams, QueryBuilderRefusesLineBreaksAndNul)
{
    const std::string bad[] = {"a\rb", "a\nb", std::string("a\0b", 3)};
    for (const std::string& word : bad) {
        std::string request = "unchanged";
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildParamRead("/p", {{word, ""}}, request));
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamBuildParamWrite("/p", {{"k", word}}, request));
        EXPECT_EQ("unchanged", request);
        std::string query = "/p";
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddKey(query, word));
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamQueryAddPair(query, word, "v"));
        EXPECT_EQ("/p", query);
    }
    std::string query = "/p";
    EXPECT_EQ(0, CamQueryAddPair(query, "name", "a b%"));
    EXPECT_EQ("/p?name=a b%", query);
}

TEST(CamParams, ReadStopsWithEightAtTheFirstMissingKey)
{
    RecordingGet get;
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
    auto write = [&writes](CamParamMap& params) {
        writes.push_back(params);
        return 0;
    };

    bool written = true;
    EXPECT_EQ(0, CamUpdateParams(read, write, {{"fps", "30"}}, 3, &written));
    EXPECT_FALSE(written);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(0, clock.TotalSleptMicros());

    EXPECT_EQ(0, CamUpdateParams(read, write, {{"fps", "15"}, {"reso", "640x480"}}, 3, &written));
    EXPECT_TRUE(written);
    ASSERT_EQ(1u, writes.size());
    CamParamMap expected = {{"fps", "15"}, {"reso", "640x480"}};
    EXPECT_EQ(expected, writes[0]);
    EXPECT_EQ(3000000, clock.TotalSleptMicros());

    // A failed write is returned and does not settle.
    clock.ClearRecord();
    auto failing = [](CamParamMap&) { return RET_CAMAPI_CONNECTION; };
    EXPECT_EQ(RET_CAMAPI_CONNECTION, CamUpdateParams(read, failing, {{"fps", "5"}}, 3, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(0, clock.TotalSleptMicros());
    // A failed read writes nothing.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING,
              CamUpdateParams([](CamParamMap&) { return RET_CAMAPI_KEY_MISSING; }, write,
                              {{"fps", "5"}}, 3));
    EXPECT_EQ(1u, writes.size());
}
