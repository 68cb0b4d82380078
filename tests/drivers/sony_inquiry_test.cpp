/*
 * Checks how Sony camera replies are parsed and how the three generation drivers read and write
 * parameters over HTTP. ParseSonyInquiry is tested directly on reply texts first, then through
 * drivers reading from a fake camera, and last with failing or incomplete replies. Reads go to
 * inquiry.cgi with the section in inq, writes to the CGI named by the caller. Output values start
 * with a known text, so a test can tell a value left alone from one that was overwritten.
 */
#include "drivers/camapi-sony-gen2.h"
#include "drivers/camapi-sony-gen3.h"
#include "drivers/camapi-sony-gen4.h"
#include "drivers/sonycamera.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

} // namespace

TEST(SonyInquiry, PairsToTheNextAmpersandOrTheLineEnd)
{
    // A pair ends at &, CR, LF or the end of the reply. The key must match the whole name, so
    // Quality skips JpQuality, and ImageSize is not found in JpImageSize. Outer blanks and quotes
    // are removed while commas and inner blanks stay. An empty value is found, with result 0; a
    // missing key gives -1 and leaves the "u".
    struct Case {
        const char* reply;
        const char* key;
        int result;
        const char* value;
    } cases[] = {
        {"A=1&B=2&C=3", "B", 0, "2"},
        {"A=1&B=2&C=3", "C", 0, "3"},
        {"A=1&B=2&C=3&", "C", 0, "3"},
        {"A=1&B=2&C=3\n", "C", 0, "3"},
        {"A=1&B=2&C=3\r\n", "C", 0, "3"},
        {"A=1&B=2&C=3\r", "C", 0, "3"},
        {"A=1&B=2&C=3", "D", -1, "u"},
        {"A=1&B=", "B", 0, ""},
        {"A=&B=2", "A", 0, ""},
        {"JpQuality=3&Quality=5", "Quality", 0, "5"},
        {"JpImageSize=640,0&X=1", "ImageSize", -1, "u"},
        {"A= 'x y' &B=2", "A", 0, "x y"},
        {"A=1&\nB=2&\n", "B", 0, "2"},
        {"A=1\rB=2\rC=3", "B", 0, "2"},
        {"A=1\r\nRTSPPort=554\r\n", "RTSPPort", 0, "554"},
        {"PresetName=1,kyvo1", "PresetName", 0, "1,kyvo1"},
        {"", "A", -1, "u"},
    };
    for (const Case& c : cases) {
        std::string value = "u";
        EXPECT_EQ(c.result, ParseSonyInquiry(c.reply, c.key, value, "=")) << c.reply << " " << c.key;
        EXPECT_EQ(c.value, value) << c.reply << " " << c.key;
    }
    std::string value = "u";
    // Without a separator nothing can be matched, so even a key that is present gives -1.
    EXPECT_EQ(-1, ParseSonyInquiry("A=1", "A", value, nullptr));
    // The line the limit may have cut supplies nothing.
    std::string cut(8200 - 12, 'z');
    // The text comes to 8202 characters: 2 for Z=, 8188 of filler and 12 for the last line with
    // its break. That 55 might be the start of 554, so it is not used, whereas the last line of a
    // short reply counts without a line end.
    cut = "Z=" + cut + "\nRTSPPort=55";
    EXPECT_EQ(-1, ParseSonyInquiry(cut, "RTSPPort", value, "="));
}

TEST(SonyInquiry, EveryGenerationReadsEveryLineEnd)
{
    for (const char* key : {"sonygen2", "sonygen3", "sonygen4"}) {
        for (FAKE_LINE_END end : {FAKE_LF, FAKE_CRLF, FAKE_CR}) {
            CatalogDriver t(key, "mjpeg=http\n");
            FakeParamStyle inquiry;
            // The inq item picks the section, so camera.RTSPPort is listed for inq=camera, each
            // pair on its own line.
            inquiry.sectionItem = "inq";
            inquiry.listAll = true;
            inquiry.join = "\n";
            inquiry.lineEnd = end;
            t.camera.SetParam("camera.AreaSelect", "off");
            t.camera.SetParam("camera.ImageCodec", "jpeg");
            t.camera.SetParam("camera.JpBandwidth", "0.0");
            t.camera.SetParam("camera.RTSPPort", "554");
            t.camera.ServeStore("GET", "/command/inquiry.cgi", inquiry);
            std::string value;
            CameraAPI* d = t.driver.get();
            // The reads are called on the class of each generation, so the base pointer is cast to
            // the one that belongs to the key.
            int result = std::string(key) == "sonygen2"
                             ? static_cast<SONYAPI_GEN2*>(d)->GetParam("camera", "RTSPPort", value)
                         : std::string(key) == "sonygen3"
                             ? static_cast<SONYAPI_GEN3*>(d)->GetParam("camera", "RTSPPort", value)
                             : static_cast<SONYAPI_GEN4*>(d)->GetParam("camera", "RTSPPort", value);
            EXPECT_EQ(0, result) << key << end;
            EXPECT_EQ("554", value) << key << end;
            // The empty texts are placeholders; the names say what to fetch, and the values found
            // replace them.
            CamParamMap params = {{"ImageCodec", ""}, {"JpBandwidth", ""}};
            if (std::string(key) == "sonygen2")
                EXPECT_EQ(0, static_cast<SONYAPI_GEN2*>(d)->GetParams("camera", params));
            else if (std::string(key) == "sonygen3")
                EXPECT_EQ(0, static_cast<SONYAPI_GEN3*>(d)->GetParams("camera", params));
            else
                EXPECT_EQ(0, static_cast<SONYAPI_GEN4*>(d)->GetParams("camera", params));
            EXPECT_EQ("0.0", params["JpBandwidth"]) << key << end;
            // Each call sends its own inquiry, with no reuse of the reply before, but two names in
            // one call share a single request.
            EXPECT_EQ((Targets{"/command/inquiry.cgi?inq=camera", "/command/inquiry.cgi?inq=camera"}),
                      [&] {
                          Targets out;
                          for (auto& r : t.camera.Requests())
                              out.push_back(r.target);
                          return out;
                      }());
        }
    }
}

TEST(SonyInquiry, ReadsAndWritesThroughTheDriver)
{
    CatalogDriver t("sonygen3", "mjpeg=http\n");
    t.camera.Route("GET", "/command/inquiry.cgi", FakeReply::Ok("A=1&C=3\n"));
    t.camera.Route("GET", "/command/camera.cgi", FakeReply::Status(500, "Internal Server Error"));
    t.camera.Route("GET", "/command/user.cgi", FakeReply::Status(401, "Unauthorized"));
    SONYAPI_GEN3& d = CatalogAs<SONYAPI_GEN3>(t);
    CamParamMap params = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    EXPECT_EQ(8, d.GetParams("camera", params));
    // Names are looked up in map order, and the first one missing ends the call with 8. A was
    // already filled, B is absent, and C keeps its old text although the reply has it. After an 8
    // the map may therefore be partly updated.
    EXPECT_EQ((CamParamMap{{"A", "1"}, {"B", "b"}, {"C", "c"}}), params);
    std::string value = "u";
    EXPECT_EQ(8, d.GetParam("camera", "B", value));
    EXPECT_EQ("u", value);
    // Items go out in key order, a before b, and the comma is sent as it is. The camera answers
    // this write with status 500 and the result is still 0; a 401, as for user.cgi below, gives 5.
    EXPECT_EQ(0, d.SetParams("camera.cgi", {{"b", "2"}, {"a", "1,5"}}));
    // With no items the request has no question mark.
    EXPECT_EQ(0, d.SetParams("camera.cgi", {}));
    EXPECT_EQ(0, d.SetParam("camera.cgi", "K", "v"));
    EXPECT_EQ(5, d.SetParam("user.cgi", "K", "v"));
    // The & would smuggle in a second setting, so the value is refused and no request appears in
    // the list below.
    EXPECT_EQ(3, d.SetParam("camera.cgi", "K", "v&ViewerAuthen=off"));
    EXPECT_EQ((Targets{"/command/inquiry.cgi?inq=camera", "/command/inquiry.cgi?inq=camera",
                       "/command/camera.cgi?a=1,5&b=2", "/command/camera.cgi",
                       "/command/camera.cgi?K=v", "/command/user.cgi?K=v"}),
              t.Targets());
    EXPECT_EQ("Basic YWRtaW46cHc=", t.camera.Requests()[0].authorization);

    CatalogDriver empty("sonygen2", "mjpeg=http\n");
    empty.camera.Route("GET", "/command/inquiry.cgi", FakeReply::Ok(""));
    // An empty reply is an error of its own, 6, unlike the 8 for a reply that lacks the name.
    EXPECT_EQ(6, CatalogAs<SONYAPI_GEN2>(empty).GetParam("camera", "A", value));
    CatalogDriver closed("sonygen4", "mjpeg=http\n");
    CatalogServeFault(closed, "GET", "", CATALOG_FAULT_CLOSED);
    EXPECT_EQ(4, CatalogAs<SONYAPI_GEN4>(closed).GetParam("camera", "A", value));
    EXPECT_EQ(4, CatalogAs<SONYAPI_GEN4>(closed).SetParam("camera.cgi", "A", "1"));
}
