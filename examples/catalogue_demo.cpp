// Uses the camera model catalogue the way a host program does: lists the
// known models and prints what one of them can do. The catalogue files are
// the platform stand-in's samples, put where the system looks for them.
#include "demo_common.h"

#include "catalogue/cameracatalogue.h"
#include "driver/camapifactory.h"
#include "platform/syspaths.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

// The samples sit beside the sources; the demo copies them under the root.
bool InstallSample(const std::string& name, EK_SYS_PATH target)
{
    std::ifstream in(std::string(EKVANE_SOURCE_DIR) + "/platform/catalogue/" + name,
                     std::ios::binary);
    std::ofstream out(EKSysPath(target), std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    // Inserting an empty buffer sets the stream's fail bit, so an empty sample is reported as not
    // installed.
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// Puts a comma before every item once there is text, so two sizes give "640x480,320x240". An empty
// list gives an empty string, for which the capability printer shows words of its own.
std::string Join(const std::list<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

std::string Join(const std::list<int>& items)
{
    std::string text;
    for (int item : items)
        text += (text.empty() ? "" : ",") + std::to_string(item);
    return text;
}

// Queries the catalogue for one model and prints a line for each codec it offers, the frame rates
// for each resolution, then control, alarm and audio. It only prints and has no effect on the
// program's result.
void PrintCapabilities(const std::string& vendor, const std::string& model)
{
    CameraCap cap;
    GetCameraCap(vendor, model, cap);
    printf("  %s %s: driver key \"%s\"\n", vendor.c_str(), model.c_str(), cap.GetAPI().c_str());
    // Indexed by the VIDEO_TYPE value, with an empty name at 0, so the order here must follow the
    // enumeration.
    static const char* const kCodecs[] = {"", "MJPEG", "MPEG-4", "H.264"};
    for (int type = VIDEO_TYPE_MJPEG; type <= VIDEO_TYPE_H264; ++type) {
        unsigned int streams = 0;
        // A nonzero result skips the codec, so models list only what they offer.
        if (cap.GetStmByVdo(static_cast<VIDEO_TYPE>(type), streams) != 0)
            continue;
        std::list<std::string> resos;
        cap.GetResoList(resos, static_cast<VIDEO_TYPE>(type));
        // The dash stays in place when no default resolution is filled in.
        std::string defReso = "-";
        cap.GetDefReso(defReso, static_cast<VIDEO_TYPE>(type));
        // The stream kinds are bits of one value, so a codec may show RTSP, HTTP or both. The
        // joined text is a temporary that lives until printf returns, which keeps its pointer
        // usable.
        printf("    %-6s over%s%s, resolutions %s (default %s)\n", kCodecs[type],
               (streams & CAP_STM_RTSP) ? " RTSP" : "", (streams & CAP_STM_HTTP) ? " HTTP" : "",
               resos.empty() ? "not listed" : Join(resos).c_str(), defReso.c_str());
        for (const std::string& reso : resos) {
            std::list<int> fps;
            if (cap.GetFPSList(fps, static_cast<VIDEO_TYPE>(type), reso) == 0)
                printf("           %s at %s fps\n", reso.c_str(), Join(fps).c_str());
        }
    }
    // Starts at zero, as do the counts below, so a value that is not filled in prints as none or
    // 0.
    unsigned int control = 0;
    cap.GetControl(control);
    int presets = 0;
    cap.GetPresetCnt(presets);
    int inputs = 0, outputs = 0;
    cap.GetIO(inputs, outputs);
    std::list<std::string> audio;
    cap.GetAudFmtList(audio);
    // "none" appears only when no control bit is set at all; otherwise each of pan, tilt and zoom
    // is named by its own bit.
    printf("    PTZ:%s%s%s, %d presets, %d alarm inputs, %d outputs, audio %s\n",
           (control & CAP_CTRL_PAN) ? " pan" : "", (control & CAP_CTRL_TILT) ? " tilt" : "",
           (control & CAP_CTRL_ZOOM) ? " zoom" : (control ? "" : " none"), presets, inputs,
           outputs, audio.empty() ? "none" : Join(audio).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("catalogue\n");
    bool ok = true;
    // Without a root the system's own catalogue files are read, never replaced.
    if (!args.root.empty()) {
        ok &= DemoStep("install the sample support file",
                       InstallSample("camera_support.conf", EK_PATH_CAMERA_SUPPORT_CONF));
        ok &= DemoStep("install the sample model file",
                       InstallSample("camera_model.conf", EK_PATH_CAMERA_MODEL_CONF));
    }

    std::set<CameraModel> models;
    ok &= DemoStep("list the known models", enumCameraModels(models) == 0 && !models.empty());
    std::string vendor;
    // A vendor heading is printed whenever the vendor differs from the previous model's, so models
    // share a line only when the set yields them next to each other. The line break goes before
    // each heading except the first.
    for (const CameraModel& m : models) {
        if (m.vendor != vendor)
            printf("%s  %s:", vendor.empty() ? "" : "\n", m.vendor.c_str());
        printf(" [%s]", m.model.c_str());
        vendor = m.vendor;
    }
    printf("\n");

    PrintCapabilities("AXIS", "P1344");
    PrintCapabilities("TRENDNET", "TV-IP110");

    // An empty host and port 0 are enough here, because the driver is only made and released and
    // no camera call is made on it.
    CameraAPI* driver = newCameraAPI("", 0, "", "", "AXIS", "P1344", "1");
    ok &= DemoStep("a driver for a supported model", driver != nullptr);
    releaseCameraAPI(driver);
    driver = newCameraAPI("", 0, "", "", "Nobody", "X", "1");
    // A null result is the expected outcome, so there is nothing to release.
    ok &= DemoStep("no driver for an unknown model", driver == nullptr);
    return ok ? 0 : 1;
}
