/*
 * Checks listing, single key reads and updates through a param.cgi style script. The tests pass
 * Camera's callbacks in place of HTTP; these log the path and answer with result and reply, which
 * a test may change between calls. Because the log is compared as a whole or by its size, a
 * request too many fails just as a wrong one does.
 */
#include "driver/camparamcgi.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kScript[] = "/cgi-bin/admin/param.cgi";

struct Camera {
    std::vector<std::string> requests;
    std::string reply = "root.Image.I0.Stream1.FPS=15\nNetwork.RTSP.Port=554\n";
    int result = 0;

    CamGetFn Get()
    {
        return [this](const std::string& path, std::string* out) {
            requests.push_back(path);
            // A failed GET leaves the caller's text as it was, so there is no reply to parse.
            if (result == 0 && out != nullptr)
                *out = reply;
            return result;
        };
    }
    CamSendFn Send()
    {
        return [this](CAM_METHOD, const std::string& path, std::string*) {
            requests.push_back(path);
            return result;
        };
    }
};

} // namespace

TEST(CamParamCgi, ListsAGroupAndReadsItsKeys)
{
    Camera camera;
    // The reply names this key with a leading "root." and the port without one; both are found
    // under the name asked for.
    CamParamMap params = {{"Image.I0.Stream1.FPS", ""}};
    ASSERT_EQ(0, CamParamCgiRead(camera.Get(), kScript, "Image", params));
    EXPECT_EQ("15", params["Image.I0.Stream1.FPS"]);
    std::string port = "untouched";
    ASSERT_EQ(0, CamParamCgiReadKey(camera.Get(), kScript, "Network.RTSP.Port", port));
    EXPECT_EQ("554", port);
    EXPECT_EQ((std::vector<std::string>{"/cgi-bin/admin/param.cgi?action=list&group=Image",
                                        "/cgi-bin/admin/param.cgi?action=list&group=Network.RTSP.Port"}),
              camera.requests);

    // An empty map asks nothing; a missing key is 8, the value untouched.
    CamParamMap empty;
    EXPECT_EQ(0, CamParamCgiRead(camera.Get(), kScript, "Image", empty));
    EXPECT_EQ(2u, camera.requests.size());
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, CamParamCgiReadKey(camera.Get(), kScript, "Audio.A0", port));
    EXPECT_EQ("554", port);
    camera.result = RET_CAMAPI_AUTH;
    EXPECT_EQ(RET_CAMAPI_AUTH, CamParamCgiReadKey(camera.Get(), kScript, "Network.RTSP.Port", port));
    EXPECT_EQ("554", port);
}

TEST(CamParamCgi, UnsafeGroupsAndValuesSendNothing)
{
    Camera camera;
    CamParamMap params = {{"A", ""}};
    // Sent unchecked, this group would add an update action and a write of A to what should be a
    // listing.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT,
              CamParamCgiRead(camera.Get(), kScript, "Image&action=update&A=1", params));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT,
              CamParamCgiUpdate(camera.Send(), kScript, {{"A", "1&Network.eth0.IPAddress=1"}}));
    EXPECT_TRUE(camera.requests.empty());
}

TEST(CamParamCgi, UpdatesInMapOrderWithoutThePrefix)
{
    Camera camera;
    // This path has no query yet, so the first item gets "?"; root.B goes out as B, after A.
    ASSERT_EQ(0, CamParamCgiUpdate(camera.Send(), "/cgi-bin/admin/param",
                                   {{"root.B", "2"}, {"A", "1"}}, "root."));
    EXPECT_EQ(std::vector<std::string>{"/cgi-bin/admin/param?action=update&A=1&B=2"}, camera.requests);
    camera.result = RET_CAMAPI_HTTP_ERROR;
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, CamParamCgiUpdate(camera.Send(), kScript, {{"A", "1"}}));
}
