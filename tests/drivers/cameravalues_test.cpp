// Values a camera reports that go into the recorder's stream address: the
// RTSP port and the stream's access name, through every driver that reads
// them, each made by the factory from a shipped catalogue model.
#include "drivers/samplecatalogue.h"
#include "foundation/camapienums.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One driver that reads its RTSP port from the camera. Every request is
// answered with reply, in which "%p" stands for the port text.
struct PortReader {
    const char* key;
    const char* vendor;
    const char* model;
    VIDEO_TYPE video;
    const char* reply;
};

const PortReader kPortReaders[] = {
    {"axis", "AXIS", "207", VIDEO_TYPE_MPEG4, "root.network.rtsp.port=%p\n"},
    {"acti", "ACTi", "ACM-4200", VIDEO_TYPE_MPEG4, "V2_PORT_RTSP='%p'\n"},
    {"avipc", "AVIPC", "323B", VIDEO_TYPE_MPEG4, "Network.RTSP.Port=%p\n"},
    {"avipcv2", "AVIPC", "M9030", VIDEO_TYPE_MPEG4, "Network.RTSP.Port=%p\n"},
    {"iqeyev2", "IQeye", "IQ732N", VIDEO_TYPE_H264, "1.17.3.1=%p\n"},
    {"level1gr1", "Levelone", "FCS-1030(Ver2)", VIDEO_TYPE_MPEG4, "rtsp_port=%p\n"},
    {"level1gr2", "Levelone", "WCS-2030(Ver3)", VIDEO_TYPE_MPEG4,
     "root.General.Network.RTSP.R0.Port=%p\n"},
    {"panasonicfw3", "Panasonic", "BL-C111", VIDEO_TYPE_MPEG4, "RTSPPortNo:%p\n"},
    {"sonygen3", "Sony", "SNC-CS50", VIDEO_TYPE_MPEG4, "RTSPPort=%p\n"},
    {"edimaxv2", "Edimax", "IC-3010", VIDEO_TYPE_MPEG4, "root.Network.RTSP.Port=%p\n"},
    {"vivotek7v1", "Vivotek", "IP7330", VIDEO_TYPE_MPEG4,
     "network.accessname=live.sdp\nnetwork.rtspport=%p\n"},
    {"vivotek7v2", "Vivotek", "IP8161", VIDEO_TYPE_MPEG4,
     "network_rtsp_s0_accessname=live.sdp\nnetwork_rtsp_s1_accessname=live.sdp\n"
     "network_rtsp_port=%p\n"},
};

std::string WithText(const char* format, const std::string& marker, const std::string& text)
{
    std::string out = format;
    out.replace(out.find(marker), marker.size(), text);
    return out;
}

// Every "%n" of format replaced by the name.
std::string Named(const char* format, const std::string& name)
{
    std::string out = format;
    for (size_t at = out.find("%n"); at != std::string::npos; at = out.find("%n", at + name.size()))
        out.replace(at, 2, name);
    return out;
}

struct CatalogueCamera : CatalogDriver {
    CatalogueCamera(const char* key, const char* vendor, const char* model, VIDEO_TYPE video,
                    const std::string& reply)
        : CatalogDriver(key, "mpeg4=rtsp\n")
    {
        // Without a vendor: the test model of the key.
        if (vendor != nullptr)
            UseSampleCatalogue(*this, vendor, model);
        camera.SetFallback(FakeReply::Ok(reply));
        // Only the stored pair, so the path read is the only traffic.
        driver->CameraAPI::SetVdoStmType(video, STREAMING_TYPE_RTSP);
    }
};

} // namespace

TEST(CameraValues, RtspPortsOutsideTheirRangeAreRefused)
{
    struct Port {
        const char* text;
        int result;
        int port;   // -1: untouched
    } ports[] = {
        {"554", 0, 554},
        {"1", 0, 1},
        {"65535", 0, 65535},
        {"0", RET_CAMAPI_KEY_MISSING, -1},
        {"-5", RET_CAMAPI_KEY_MISSING, -1},
        {"65536", RET_CAMAPI_KEY_MISSING, -1},
        {"70000", RET_CAMAPI_KEY_MISSING, -1},
        {"99999999999", RET_CAMAPI_KEY_MISSING, -1},   // beyond int: read as its limit
        {"-99999999999", RET_CAMAPI_KEY_MISSING, -1},
        {"rtsp", RET_CAMAPI_KEY_MISSING, -1},
        {"", RET_CAMAPI_KEY_MISSING, -1},
    };
    for (const PortReader& reader : kPortReaders) {
        for (const Port& p : ports) {
            CatalogueCamera t(reader.key, reader.vendor, reader.model, reader.video,
                              WithText(reader.reply, "%p", p.text));
            ASSERT_NE(nullptr, t.driver) << reader.key;
            std::string path;
            int port = -1;
            EXPECT_EQ(p.result, t.driver->GetPathPort(path, port))
                << reader.key << " port \"" << p.text << "\"";
            EXPECT_EQ(p.port, port) << reader.key << " port \"" << p.text << "\"";
            EXPECT_FALSE(t.Targets().empty()) << reader.key;
        }
    }
}

TEST(CameraValues, AccessNamesThatCutOrClimbThePathAreRefused)
{
    struct Reader {
        const char* key;
        const char* vendor;
        const char* model;
        const char* reply;   // "%n": the name
    } readers[] = {
        {"vivotek7v2", "Vivotek", "IP8161",
         "network_rtsp_s0_accessname=%n\nnetwork_rtsp_s1_accessname=%n\nnetwork_rtsp_port=554\n"},
        {"vivotek7v1", "Vivotek", "IP7330", "network.accessname=%n\nnetwork.rtspport=554\n"},
        // The shipped model has a fixed name; any other takes the camera's.
        {"edimaxv2", nullptr, nullptr,
         "root.Network.RTSP.Path=%n\nroot.Network.RTSP.Port=554\n"},
    };
    struct Name {
        const char* text;
        int result;
        const char* path;   // "" when untouched
    } names[] = {
        {"live.sdp", 0, "/live.sdp"},
        {"/a/b.sdp", 0, "/a/b.sdp"},
        {"live..sdp", 0, "/live..sdp"},   // no climb: a plain name
        {"a#b", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"live.sdp?user=a", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"../../etc", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"a/../b", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"a/..", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"..", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"%2e%2e/etc", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"a/.%2E", RET_CAMAPI_BAD_ARGUMENT, ""},
        {"a%2e.sdp", 0, "/a%2e.sdp"},
        {"a b", RET_CAMAPI_BAD_ARGUMENT, ""},
    };
    for (const Reader& reader : readers) {
        for (const Name& n : names) {
            CatalogueCamera t(reader.key, reader.vendor, reader.model, VIDEO_TYPE_MPEG4,
                              Named(reader.reply, n.text));
            ASSERT_NE(nullptr, t.driver) << reader.key;
            std::string path;
            int port = -1;
            EXPECT_EQ(n.result, t.driver->GetPathPort(path, port)) << reader.key << " " << n.text;
            EXPECT_EQ(n.path, path) << reader.key << " " << n.text;
        }
    }
}
