// The shipped camera support file against the drivers: every choice a model
// offers (a codec pair, a resolution, a preset, a lens move, a motion
// parameter) is one its driver serves. Each model's driver comes from the
// factory, talking to a fake camera on 127.0.0.1 that answers every request.
#include "catalogue/cameracap.h"
#include "catalogue/cameracatalogue.h"
#include "drivers/samplecatalogue.h"
#include "foundation/camapienums.h"
#include "support/catalogdriver.h"
#include "support/fakecamera.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// What a driver answers when it does not serve a choice.
bool Refused(int result)
{
    return result == RET_CAMAPI_NOT_SUPPORT || result == RET_CAMAPI_BAD_ARGUMENT ||
           result == RET_CAMAPI_NOT_POSSIBLE;
}

// Every request is answered with the words the drivers read before they
// give a stream path (an RTSP port, an access name, a stream id) or their
// motion settings, one line in each vendor's form, so the answers of the
// path getters and of GetMDParam are the driver's own.
const char kPathWords[] =
    "root.network.rtsp.port=554\n"
    "V2_PORT_RTSP='554'\n"
    "Network.RTSP.Port=554\n"
    "1.17.3.1=554\n"
    "rtsp_port=554\n"
    "root.General.Network.RTSP.R0.Port=554\n"
    "root.General.System.HTTPViewerPort2=80\n"
    "RTSPPortNo:554\n"
    "RTSPPort=554\n"
    "root.Network.RTSP.Port=554\n"
    "network.accessname=live.sdp\n"
    "network.rtspport=554\n"
    "network_rtsp_s0_accessname=live.sdp\n"
    "network_rtsp_s1_accessname=live.sdp\n"
    "network_rtsp_s2_accessname=live.sdp\n"
    "network_http_s0_accessname=video.mjpg\n"
    "network_http_s1_accessname=video.mjpg\n"
    "network_http_s2_accessname=video.mjpg\n"
    "network_rtsp_port=554\n"
    "UID,5a1d\n"
    "UID=5a1d\n"
    "root.Motion.M0.Sensitivity=50\n"
    "root.Motion.M0.ObjectSize=50\n"
    "root.Motion.M0.Threshold=50\n"
    "root.Motion.M0.Name=kyvo\n"
    "root.Motion.M0.ImageSource=0\n"
    "root.ImageSource.I0.Name=0\n"
    "1.11.1.8.1=20\n"
    "1.11.1.9.1=0.04\n"
    "2.4=1\n"
    "Od99ThresholdR=50\n"
    "Od99ThresholdG=50\n"
    "Od99ThresholdB=50\n"
    "Od99MinObjectSize=40,40\n"
    "motion.winsensitivity.0=50\n"
    "motion.winobjsize.0=50\n"
    "motion_c0_win_i0_sensitivity=50\n"
    "motion_c0_win_i0_objsize=50\n"
    "camera.detection.level=50\n";

// The driver of a shipped model as the recorder makes it.
struct ShippedModel : CatalogDriver {
    explicit ShippedModel(const CameraModel& m)
        : CatalogDriver("none", ""), name(m.vendor + "*" + m.model)
    {
        InstallSampleCatalogue();
        GetCameraCap(m.vendor, m.model, cap);
        camera.SetFallback(FakeReply::Ok(kPathWords));
        UseSampleCatalogue(*this, m.vendor, m.model);
    }
    std::string name;
    CameraCap cap;
};

std::vector<CameraModel> ShippedModels()
{
    TempRoot root;
    InstallSampleCatalogue();
    std::set<CameraModel> models;
    enumCameraModels(models);
    return std::vector<CameraModel>(models.begin(), models.end());
}

const char* VideoName(VIDEO_TYPE video)
{
    return video == VIDEO_TYPE_MJPEG ? "MJPEG" : video == VIDEO_TYPE_MPEG4 ? "MPEG-4" : "H.264";
}

const char* StreamName(STREAMING_TYPE streaming)
{
    return streaming == STREAMING_TYPE_RTSP ? "RTSP" : "HTTP";
}

} // namespace

TEST(ShippedCatalogue, EveryOfferedChoiceIsServedByTheModelsDriver)
{
    std::vector<CameraModel> models = ShippedModels();
    ASSERT_FALSE(models.empty());
    int checked = 0;
    for (const CameraModel& m : models) {
        ShippedModel t(m);
        const CameraCap& cap = t.cap;
        const std::string& name = t.name;
        if (cap.GetAPI().empty() || cap.GetAPI() == "modeled")
            continue;
        ++checked;
        ASSERT_NE(nullptr, t.driver) << name;

        unsigned int videos = 0;
        cap.GetVideo(videos);
        for (VIDEO_TYPE video : {VIDEO_TYPE_MJPEG, VIDEO_TYPE_MPEG4, VIDEO_TYPE_H264}) {
            if ((videos & (1u << (video - 1))) == 0)
                continue;
            unsigned int streams = 0;
            cap.GetStmByVdo(video, streams);
            for (STREAMING_TYPE streaming : {STREAMING_TYPE_RTSP, STREAMING_TYPE_HTTP}) {
                if ((streams & (1u << (streaming - 1))) == 0)
                    continue;
                std::string pair = name + " " + VideoName(video) + " over " + StreamName(streaming);
                int result = t.driver->SetVdoStmType(video, streaming);
                EXPECT_FALSE(Refused(result)) << pair << " SetVdoStmType " << result;
                // The pair as stored, whatever the fake camera made of the
                // switch: recording and live view each have a path for it.
                t.driver->CameraAPI::SetVdoStmType(video, streaming);
                std::string path;
                int port = 0;
                EXPECT_EQ(0, t.driver->GetPathPort(path, port)) << pair << " GetPathPort";
                EXPECT_EQ(0, t.driver->GetLivePathPort(path, port)) << pair << " GetLivePathPort";
                std::list<std::string> resolutions;
                cap.GetResoList(resolutions, video);
                std::string quality;
                cap.GetDefQual(quality);
                for (const std::string& reso : resolutions) {
                    std::string fps;
                    cap.GetDefaultFPS(fps, video, reso);
                    result = t.driver->SetStream(reso, fps, quality);
                    EXPECT_FALSE(Refused(result)) << pair << " SetStream " << reso << " " << result;
                }
            }
        }

        // A model of n presets offers n numbers; the recorder counts from 0,
        // a driver whose camera counts from 1 takes 1 to n.
        int presets = 0;
        cap.GetPresetCnt(presets);
        int stored = 0, moved = 0;
        for (int number = 0; presets > 0 && number <= presets; ++number) {
            std::string preset = "kyvo" + std::to_string(number);
            t.Clear();
            if (!Refused(t.driver->SetPreset(number, preset)) && !t.Targets().empty())
                ++stored;
            t.Clear();
            if (!Refused(t.driver->LensPreset(number, preset)) && !t.Targets().empty())
                ++moved;
        }
        EXPECT_EQ(presets, stored) << name << " presets that SetPreset stores";
        EXPECT_EQ(presets, moved) << name << " presets that LensPreset moves to";
        if (presets > 0) {
            // A camera that cannot list its presets (2) leaves the list to
            // the recorder; its presets still work.
            std::map<int, std::string> listed;
            int result = t.driver->GetPresets(listed);
            EXPECT_TRUE(result != RET_CAMAPI_BAD_ARGUMENT && result != RET_CAMAPI_NOT_POSSIBLE)
                << name << " GetPresets " << result;
        }

        for (PTZ_TYPE move : {PTZ_PAN_LEFT, PTZ_PAN_RIGHT, PTZ_TILT_UP, PTZ_TILT_DOWN,
                              PTZ_ZOOM_IN, PTZ_ZOOM_OUT, PTZ_HOME}) {
            if (!cap.IsPTZValid(move))
                continue;
            t.Clear();
            int result = t.driver->LensPTZ(move);
            EXPECT_FALSE(Refused(result)) << name << " LensPTZ " << move << " " << result;
            EXPECT_FALSE(t.Targets().empty()) << name << " LensPTZ " << move << " sent nothing";
        }

        // A motion parameter is served when the driver reads it back; one it
        // does not serve reads as -1.
        std::list<MD_PARAMETER> params;
        cap.GetMDParam(params);
        if (!params.empty()) {
            int values[5] = {0, 0, 0, 0, 0};
            int result = t.driver->GetMDParam(values[MD_PARAM_SENSITIVITY],
                                              values[MD_PARAM_THRESHOLD],
                                              values[MD_PARAM_PERCENTAGE],
                                              values[MD_PARAM_OBJECT_SIZE]);
            EXPECT_FALSE(Refused(result)) << name << " GetMDParam " << result;
            for (MD_PARAMETER param : params) {
                if (result == 0) {
                    EXPECT_NE(-1, values[param]) << name << " motion parameter " << param;
                }
            }
            result = t.driver->SetMDParam(50, 50, 50, 50);
            EXPECT_FALSE(Refused(result)) << name << " SetMDParam " << result;
        }
    }
    EXPECT_EQ(31, checked);
}
