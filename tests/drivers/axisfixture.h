// The fake AXIS camera the AXIS driver tests talk to: "param.cgi" lists a
// group and stores updates and window adds, "ptzconfig.cgi" and "ptz.cgi"
// keep presets, every pause goes through a fake clock, and a driver of any of
// the five classes is made for it with a model record of the test's choice.
#ifndef EKVANE_TESTS_DRIVERS_AXISFIXTURE_H
#define EKVANE_TESTS_DRIVERS_AXISFIXTURE_H

#include "catalogue/cameracap.h"
#include "driver/cameraapi.h"
#include "drivers/camapi-axis-v3s.h"
#include "drivers/camapi-axis-v5-m7.h"
#include "drivers/camapi-axis-v5.h"
#include "drivers/camapi-axis-v5s.h"
#include "drivers/camapi-axis.h"
#include "support/fakeaxispresets.h"
#include "support/fakecamera.h"
#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

enum AxisClass { AXIS_BASE, AXIS_V3S, AXIS_V5, AXIS_V5_M7, AXIS_V5S };

inline const char* AxisClassName(AxisClass c)
{
    static const char* names[] = {"AXISAPI", "AXISAPI_V3S", "AXISAPI_V5", "AXISAPI_V5_M7",
                                  "AXISAPI_V5S"};
    return names[c];
}

inline const std::vector<AxisClass>& AllAxisClasses()
{
    static const std::vector<AxisClass> all = {AXIS_BASE, AXIS_V3S, AXIS_V5, AXIS_V5_M7, AXIS_V5S};
    return all;
}

// A model record: presets, a channel list, audio formats and lens controls.
inline CameraCap AxisCap(const std::string& presets = "4", const std::string& channels = "1",
                         const std::string& audio = "G711,G726,AAC", bool lens = true)
{
    CameraDescMap desc = {{"api", "axis"},         {"vendor", "AXIS"},
                          {"model", "test"},       {"preset", presets},
                          {"channel_list", channels}, {"audio_format", audio},
                          {"mjpeg", "http"},       {"mpeg4", "rtsp"},
                          {"h264", "rtsp"}};
    if (lens) {
        desc["pan"] = "yes";
        desc["tilt"] = "yes";
        desc["zoom"] = "yes";
    }
    return CameraCap(desc);
}

inline std::unique_ptr<CameraAPI> MakeAxis(AxisClass c, int port, const std::string& channel,
                                           CameraCap cap)
{
    const std::string host = "127.0.0.1";
    switch (c) {
    case AXIS_BASE: return std::unique_ptr<CameraAPI>(new AXISAPI(host, port, "root", "pass", channel, cap));
    case AXIS_V3S: return std::unique_ptr<CameraAPI>(new AXISAPI_V3S(host, port, "root", "pass", channel, cap));
    case AXIS_V5: return std::unique_ptr<CameraAPI>(new AXISAPI_V5(host, port, "root", "pass", channel, cap));
    case AXIS_V5_M7: return std::unique_ptr<CameraAPI>(new AXISAPI_V5_M7(host, port, "root", "pass", channel, cap));
    case AXIS_V5S: return std::unique_ptr<CameraAPI>(new AXISAPI_V5S(host, port, "root", "pass", channel, cap));
    }
    return nullptr;
}

// The parameter CGI as an AXIS camera serves it.
inline void ServeAxisParams(FakeCamera& camera)
{
    FakeParamStyle axis;
    axis.groupItem = "group";
    axis.keyPrefix = "root.";
    axis.ignored = {"action", "template"};
    camera.ServeStore("GET", "/axis-cgi/admin/param.cgi", axis);
}

class AxisTest : public ::testing::Test {
protected:
    AxisTest()
    {
        ServeAxisParams(camera);
        FakeServeAxisPresets(camera);
    }

    std::unique_ptr<CameraAPI> Make(AxisClass c, const std::string& channel = "1",
                                    CameraCap cap = AxisCap())
    {
        return MakeAxis(c, camera.port(), channel, cap);
    }

    // The targets of the requests so far, in order; a POST shows as
    // "POST path body".
    std::vector<std::string> Targets() const
    {
        std::vector<std::string> targets;
        for (const FakeCameraRequest& r : camera.Requests())
            targets.push_back(r.method == "POST" ? "POST " + r.path + " " + r.body : r.target);
        return targets;
    }

    void Clear()
    {
        camera.ClearRequests();
        clock.ClearRecord();
    }

    InstalledFakeClock clock;
    FakeCamera camera;
};

inline std::string List(const std::string& group)
{
    return "/axis-cgi/admin/param.cgi?action=list&group=" + group;
}

inline std::string Update(const std::string& pairs)
{
    return "/axis-cgi/admin/param.cgi?action=update" + pairs;
}

#endif
