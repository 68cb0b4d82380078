/*
 * Reads event notices from multipart HTTP streams and decides from their text lines whether motion
 * or an input is active. StreamPoller::EventDetecor asks the subclass for its path, opens one
 * MultipartFetch for the whole run and calls OnePart once per cycle. Each OnePart forwards to DoMD
 * or DoEID, which reads one EventPart and gives its text to one of the Decides functions at the
 * top. Those supply ScanEventLines with a callback that judges a single line: 1 for an event, 0
 * for none, -1 when the line ends before a value could be read.
 */
#include "detect/streampollers.h"

#include "camera/camera.h"
#include "detect/eventpart.h"
#include "driver/cameraapi.h"
#include "stream/multipartfetch.h"

#include <cstdio>
#include <cstring>
#include <memory>

bool EdimaxTextDecides(const char* text, int length)
{
    return ScanEventLines(text, length, [](const char* line) {
        int flag = 0;
        // sscanf gives EOF for an empty line or one that stops right after the colon. A line with
        // other text gives 0 conversions and leaves flag at 0, so it counts as no event.
        if (std::sscanf(line, "motion-event: %d", &flag) == EOF)
            return -1;
        return flag == 1 ? 1 : 0;
    });
}

bool IQeyeTriggerDecides(const char* text, int length, const char* word)
{
    return ScanEventLines(text, length, [word](const char* line) {
        char trigger[64];
        std::memset(trigger, 0, sizeof(trigger));
        // The width of 63 leaves room for the terminator in trigger. A line that does not match
        // leaves the zeroed buffer empty, and word is then not found in it.
        if (std::sscanf(line, "Pragma: trigger=%63s", trigger) == EOF)
            return -1;
        return std::strstr(trigger, word) != nullptr ? 1 : 0;
    });
}

bool IQeyeLevelsDecide(const char* text, int length, unsigned& level)
{
    level = 0;
    return ScanEventLines(text, length, [&level](const char* line) {
        int window = 0, now = 0, threshold = 0;
        // Reset for each line, so the caller ends up with the level of the last line judged and
        // not one left from an earlier line.
        level = 0;
        if (std::sscanf(line, "window=%d;level=%d;threshold=%d", &window, &now, &threshold) == EOF)
            return -1;
        if (now < 0)
            now = 0;
        level = static_cast<unsigned>(now);
        // The level must exceed the threshold: "window=1;level=40;threshold=25" gives 1, while a
        // level of 25 gives 0 and is still reported to the caller.
        return level > static_cast<unsigned>(threshold) ? 1 : 0;
    });
}

bool SonySensorDecides(const char* text, int length, int inputCount)
{
    return ScanEventLines(text, length, [inputCount](const char* line) {
        int sensor = 0, state = 0;
        int got = std::sscanf(line, "Sensor%d=%d", &sensor, &state);
        if (got == EOF)
            return -1;
        // Both numbers must be present and the sensor must not lie above the camera's input count:
        // with inputCount 1, "Sensor1=1" is an event and "Sensor2=1" is not.
        return got == 2 && sensor <= inputCount && state == 1 ? 1 : 0;
    });
}

bool SonyWindowDecides(const char* text, int length)
{
    return ScanEventLines(text, length, [](const char* line) {
        int window = 0, state = 0;
        int got = std::sscanf(line, "OdWin%d=%d", &window, &state);
        if (got == EOF)
            return -1;
        // Any window number will do: "OdWin3=1" is an event, "OdWin3=0" is not.
        return got == 2 && state == 1 ? 1 : 0;
    });
}

StreamPoller::StreamPoller(Camera* camera, bool inputPoller)
    : m_camera(camera), m_inputPoller(inputPoller)
{
}

StreamPoller::~StreamPoller()
{
    // Covers only a run that the derived destructor did not stop. Each subclass stops in its own
    // destructor, while its members and its overrides of StreamPath and OnePart still exist.
    if (IsStarted())
        Stop();
}

int StreamPoller::EventDetecor()
{
    std::string path;
    // A missing camera or a subclass that has no path ends the run before any cycle.
    if (m_camera == nullptr || !StreamPath(path))
        return 0;
    std::unique_ptr<MultipartFetch> fetcher(
        new MultipartFetch(m_camera->GetHost().c_str(), m_camera->GetPort(), path.c_str(),
                           m_camera->GetUsername().c_str(), m_camera->GetPassword().c_str()));
    // Stop ends a part read under way.
    fetcher->SetCancel([this] { return !IsStarted(); });
    if (m_inputPoller) {
        RunCycles(1000000, [&](bool& triggered, int& value) {
            unsigned level = 0;
            // Input pollers report a fixed value of 1 in each cycle, whether triggered or not; the
            // level given to OnePart is discarded.
            value = 1;
            return OnePart(fetcher.get(), triggered, level);
        });
    } else {
        RunMotionCycles(0, [&](bool& triggered, unsigned& level) {
            return OnePart(fetcher.get(), triggered, level);
        });
    }
    return 0;
}

EDIMAXMD::EDIMAXMD(Camera* camera, CameraAPI* api) : StreamPoller(camera, false), m_api(api) {}

EDIMAXMD::~EDIMAXMD()
{
    if (IsStarted())
        Stop();
}

bool EDIMAXMD::StreamPath(std::string& path)
{
    // The port is only needed to make the call: the base class connects to the camera's own port.
    int port = 0;
    return m_api != nullptr && m_api->GetDetPathPort(path, port) == 0;
}

int EDIMAXMD::DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    triggered = false;
    level = 0;
    EventPart part;
    if (part.Read(fetcher, EVENT_PART_FRONT) != 0)
        return -1;
    // Without a header text the beginning of the body is read as text.
    int extent = static_cast<int>(strnlen(part.Data(), static_cast<size_t>(
        part.TextLength() >= 0 ? part.Capacity() : part.Length())));
    triggered = EdimaxTextDecides(part.Data(), extent);
    if (triggered)
        level = 100;
    return 0;
}

int EDIMAXMD::OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    return DoMD(fetcher, triggered, level);
}

IQeyeV1MD::IQeyeV1MD(Camera* camera) : StreamPoller(camera, false) {}

IQeyeV1MD::~IQeyeV1MD()
{
    if (IsStarted())
        Stop();
}

bool IQeyeV1MD::StreamPath(std::string& path)
{
    path = "now.jpg?snap=spush&pragma=motion";
    return true;
}

int IQeyeV1MD::DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    triggered = false;
    level = 0;
    EventPart part;
    if (part.Read(fetcher, EVENT_PART_BACK) != 0)
        return -1;
    // Uses the same line test as IQeyeV2EID, with "motion" as the word in place of "input".
    triggered = IQeyeTriggerDecides(part.Data(), part.TextExtent(), "motion");
    if (triggered)
        level = 100;
    return 0;
}

int IQeyeV1MD::OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    return DoMD(fetcher, triggered, level);
}

IQeyeV2EID::IQeyeV2EID(Camera* camera, int inputCount)
    : StreamPoller(camera, true), m_inputCount(inputCount)
{
}

IQeyeV2EID::~IQeyeV2EID()
{
    if (IsStarted())
        Stop();
}

bool IQeyeV2EID::StreamPath(std::string& path)
{
    path = "now.jpg?snap=spush&pragma=trigger&noimage";
    return true;
}

int IQeyeV2EID::DoEID(MultipartFetch* fetcher, bool& triggered)
{
    triggered = false;
    EventPart part;
    if (part.Read(fetcher, EVENT_PART_BACK) != 0)
        return -1;
    triggered = IQeyeTriggerDecides(part.Data(), part.TextExtent(), "input");
    return 0;
}

int IQeyeV2EID::OnePart(MultipartFetch* fetcher, bool& triggered, unsigned&)
{
    return DoEID(fetcher, triggered);
}

IQeyeV2MD::IQeyeV2MD(Camera* camera) : StreamPoller(camera, false) {}

IQeyeV2MD::~IQeyeV2MD()
{
    if (IsStarted())
        Stop();
}

bool IQeyeV2MD::StreamPath(std::string& path)
{
    path = "now.motiondata";
    return true;
}

int IQeyeV2MD::DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    triggered = false;
    level = 0;
    EventPart part;
    if (part.Read(fetcher) != 0)
        return -1;
    // The level is the one the camera measured, not a fixed 100, and is passed on even when it
    // stays below the threshold.
    triggered = IQeyeLevelsDecide(part.Data(), part.Length(), level);
    return 0;
}

int IQeyeV2MD::OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    return DoMD(fetcher, triggered, level);
}

SONYEID::SONYEID(Camera* camera, int inputCount) : StreamPoller(camera, true), m_inputCount(inputCount) {}

SONYEID::~SONYEID()
{
    if (IsStarted())
        Stop();
}

bool SONYEID::StreamPath(std::string& path)
{
    path = "/command/alarmdata.cgi?interval=1";
    return true;
}

int SONYEID::DoEID(MultipartFetch* fetcher, bool& triggered)
{
    triggered = false;
    EventPart part;
    if (part.Read(fetcher) != 0)
        return -1;
    // SONYMD requests the same path; the two differ in the lines they look for, "Sensor" here and
    // "OdWin" there.
    triggered = SonySensorDecides(part.Data(), part.Length(), m_inputCount);
    return 0;
}

int SONYEID::OnePart(MultipartFetch* fetcher, bool& triggered, unsigned&)
{
    return DoEID(fetcher, triggered);
}

SONYMD::SONYMD(Camera* camera) : StreamPoller(camera, false) {}

SONYMD::~SONYMD()
{
    if (IsStarted())
        Stop();
}

bool SONYMD::StreamPath(std::string& path)
{
    path = "/command/alarmdata.cgi?interval=1";
    return true;
}

int SONYMD::DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    // Both results are cleared before the read, so a failed part returns -1 with no trigger or
    // level left from the previous cycle.
    triggered = false;
    level = 0;
    EventPart part;
    if (part.Read(fetcher) != 0)
        return -1;
    triggered = SonyWindowDecides(part.Data(), part.Length());
    if (triggered)
        level = 100;
    return 0;
}

int SONYMD::OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level)
{
    return DoMD(fetcher, triggered, level);
}
