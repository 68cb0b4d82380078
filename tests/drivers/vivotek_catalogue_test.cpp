/*
 * Takes four catalogue models from model name to working driver against a fake camera. Each driver
 * is built through the sample catalogue, given a codec and transport, then stream words, and
 * finally asked for its recording path. That order matters, because the path depends on the pair
 * and, for the IP7137, on the words as well. A second part rebuilds the driver model by model and
 * checks its class with dynamic_cast.
 */
#include "drivers/camapi-vivotek2-mp.h"
#include "drivers/camapi-vivotek2.h"
#include "drivers/camapi-vivotek7-v1.h"
#include "drivers/camapi-vivotek7-v2.h"
#include "drivers/samplecatalogue.h"
#include "drivers/vivotekcamera.h"

#include <gtest/gtest.h>

#include <string>

// The shipped models of each Vivotek key: the factory's class, a stream
// setting and the recording path against the fake camera.
TEST(VivotekCatalogue, ShippedModelsWork)
{
    struct Case {
        const char* model;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        const char* path;
    } cases[] = {
        {"IP7137", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/cgi-bin/video.jpg?size=2&quality=3"},
        {"IP7330", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "/live.sdp"},
        {"IP8161", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "/live.sdp"},
        {"IP8151", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "/live.sdp"},
    };
    for (const Case& c : cases) {
        VivotekCamera t("vivotek7v2");
        UseSampleCatalogue(t, "Vivotek", c.model);
        ASSERT_NE(nullptr, t.driver.get()) << c.model;
        t.Serve();
        t.Set({{"network.accessname", "live.sdp"}, {"network.rtspport", "554"},
               {"network_rtsp_s0_accessname", "live.sdp"}, {"network_rtsp_port", "554"},
               {"network_rtsp_authmode", "basic"}, {"videoin_c0_options", "quality"}});
        for (const char* codec : {"videoin_c0_s0_codectype", "videoin_c0_s1_codectype",
                                  "videoin_c0_s2_codectype"})
            t.camera.SetParam(codec, "mjpeg");
        // A read fails when the camera lacks one of the requested keys, so the union of the
        // classes' keys is filled in, not just those of one model.
        for (const char* key : {"resolution", "mjpeg_maxframe", "mpeg4_maxframe", "mpeg4_quant",
                                "mpeg4_ratecontrolmode", "mjpeg_quant", "h264_maxframe",
                                "h264_quant", "h264_ratecontrolmode"})
            t.camera.SetParam(std::string("videoin_c0_s0_") + key, "0");
        t.Set({{"roi_c0_s0_home", "0,0"}, {"roi_c0_s0_size", "0"}, {"video_resolution", "0"},
               {"video_maxframe", "0"}, {"video_quality", "0"}, {"video_quant", "0"}});
        // For the IP7137, "standard" and "3" below end up in the path as size=2 and quality=3. The
        // RTSP models take their path from the access name live.sdp instead.
        EXPECT_EQ(0, t.driver->SetVdoStmType(c.video, c.streaming)) << c.model;
        EXPECT_EQ(0, t.driver->SetStream("standard", "15", "3")) << c.model;
        std::string path;
        int port = 0;
        EXPECT_EQ(0, t.driver->GetPathPort(path, port)) << c.model;
        EXPECT_EQ(c.path, path) << c.model;
    }
    // One fixture is enough here: UseSampleCatalogue replaces its driver, so the key given to the
    // constructor does not decide the class under test.
    VivotekCamera t("vivotek7v2");
    UseSampleCatalogue(t, "Vivotek", "IP7137");
    EXPECT_NE(nullptr, dynamic_cast<Vivotek2API*>(t.driver.get()));
    UseSampleCatalogue(t, "Vivotek", "IP7330");
    EXPECT_NE(nullptr, dynamic_cast<Vivotek7v1API*>(t.driver.get()));
    UseSampleCatalogue(t, "Vivotek", "IP8161");
    EXPECT_NE(nullptr, dynamic_cast<Vivotek7v2API*>(t.driver.get()));
    UseSampleCatalogue(t, "Vivotek", "IP8151");
    EXPECT_NE(nullptr, dynamic_cast<Vivotek2MPAPI*>(t.driver.get()));
}
