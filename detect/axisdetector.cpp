/*
 * Polls alarm inputs over HTTP and reads motion levels from a multipart stream. EventDetecor takes
 * the stream's path and port from the driver and keeps one fetcher for the whole run; DoMD reads a
 * part through it and IsMotionDetected judges the part's lines.
 */
#include "detect/axisdetector.h"

#include "camera/camera.h"
#include "detect/eventpart.h"
#include "driver/cameraapi.h"
#include "stream/multipartfetch.h"

#include <cstdio>
#include <memory>

// The prefix is kept as a pointer, so the string must outlive the object, as a literal does.
AxisStyleEID::AxisStyleEID(Camera* camera, int inputCount, const char* queryPrefix)
    : InputPoller(camera, inputCount, 1000000), m_queryPrefix(queryPrefix)
{
}

AxisStyleEID::~AxisStyleEID()
{
    // Stopping has to happen here, while QueryCamera still resolves to this class.
    if (IsStarted())
        Stop();
}

void AxisStyleEID::QueryCamera(int input, bool& active)
{
    std::string n = std::to_string(input);
    Ask(m_queryPrefix + n, "input" + n, "active", active);
}

AxisStyleMD::AxisStyleMD(Camera* camera, CameraAPI* api) : m_camera(camera), m_api(api) {}

AxisStyleMD::~AxisStyleMD()
{
    if (IsStarted())
        Stop();
}

bool AxisStyleMD::IsMotionDetected(char* data, int length, unsigned& level)
{
    if (length < 0 || data == nullptr)
        return false;
    return ScanEventLines(data, length, [&](const char* line) {
        char group = 0;
        int fields[2] = {0, 0};
        // Cleared for each line, so a line without fields does not keep the level of the one
        // before.
        level = 0;
        if (ScanEventFields(line, "group=%c;level=%d;threshold=%d;", &group, fields) == EOF)
            return -1;
        int now = fields[0], threshold = fields[1];
        // Without this, -1 would turn into a huge unsigned level and pass for motion.
        if (now < 0)
            now = 0;
        level = static_cast<unsigned>(now);
        // The level must exceed the threshold: 30 over 20 is motion, 20 over 20 is not.
        return level > static_cast<unsigned>(threshold) ? 1 : 0;
    });
}

int AxisStyleMD::DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    level = 0;
    triggered = false;
    EventPart part;
    if (part.Read(fetcher) != 0)
        return -1;
    triggered = IsMotionDetected(const_cast<char*>(part.Data()), part.Length(), level);
    return 0;
}

int AxisStyleMD::EventDetecor()
{
    if (m_camera == nullptr || m_api == nullptr)
        return 0;
    std::string path;
    int port = 0;
    // Without a path from the driver the detector ends before its first cycle.
    if (m_api->GetDetPathPort(path, port) != 0)
        return 0;
    std::unique_ptr<MultipartFetch> fetcher(
        new MultipartFetch(m_camera->GetHost().c_str(), port, path.c_str(),
                           m_camera->GetUsername().c_str(), m_camera->GetPassword().c_str()));
    // Stop ends a part read under way.
    fetcher->SetCancel([this] { return !IsStarted(); });
    RunMotionCycles(0, [&](bool& triggered, unsigned int& level) {
        return DoMD(fetcher.get(), triggered, level);
    });
    return 0;
}

AXISEID::AXISEID(Camera* camera, int inputCount)
    : AxisStyleEID(camera, inputCount, "axis-cgi/io/input.cgi?checkactive=")
{
}

AXISEID::~AXISEID()
{
    if (IsStarted())
        Stop();
}

AxisMD::AxisMD(Camera* camera, CameraAPI* api) : AxisStyleMD(camera, api) {}

AxisMD::~AxisMD()
{
    if (IsStarted())
        Stop();
}
