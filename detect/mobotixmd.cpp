/*
 * Polls a camera's alarm counter over HTTP and turns a changed count into an event. EventDetecor
 * gives RunCycles a step that calls DoMD, which picks the request path by event type and hands it
 * to SendReqAndGetResp. That method keeps the last count in m_counter and tells the step through
 * m_tookReference when a read only set the reference.
 */
#include "detect/mobotixmd.h"

#include "camera/camera.h"
#include "foundation/ekhttpclient.h"
#include "foundation/ekutils.h"

#include <cstring>
#include <memory>

MobotixMD::MobotixMD(Camera* camera, EVENT_DET_TYPE type)
    : m_camera(camera), m_type(type), m_counter(0)
{
}

MobotixMD::~MobotixMD()
{
    if (IsStarted())
        Stop();
}

int MobotixMD::SendReqAndGetResp(Camera* camera, std::string path, bool& triggered)
{
    if (camera == nullptr)
        return -1;
    std::unique_ptr<EKHttpClient> client(new EKHttpClient(camera->GetHost(), camera->GetPort(),
                                                          path, camera->GetUsername(),
                                                          camera->GetPassword(), 10));
    int status = 0;
    if (client->SendRequest(EK_HTTP_GET) != 0 || client->CheckResponse(status) != 0)
        return -1;
    char line[1024];
    if (client->ReadToLineEnd(line, sizeof(line)) < 1)
        return -1;
    const char* found = std::strstr(line, "alarmcounter=");
    if (found == nullptr) {
        // A line without the counter is a success without an event; m_counter keeps its value for
        // the next comparison.
        triggered = false;
        return 0;
    }
    char* rest = const_cast<char*>(found);
    char* semicolon = std::strchr(rest, ';');
    if (semicolon != nullptr)
        *semicolon = '\0';
    int count = StrToInt32(std::strchr(rest, '=') + 1, 10);
    if (!m_haveReference) {
        m_haveReference = true;
        m_tookReference = true;
        triggered = false;
    } else {
        // Any difference counts, a lower count too: after a reference of 7, reads of 7, 9 and 2
        // give false, true and true.
        triggered = count != m_counter;
    }
    m_counter = count;
    return 0;
}

int MobotixMD::DoMD(bool& triggered, unsigned& level)
{
    level = 0;
    triggered = false;
    const char* path = "";
    if (m_type == EVENT_DET_MOTION)
        path = "/control/event.jpg?output=alarmupdate&filter=VM";
    else if (m_type == EVENT_DET_SIGNAL)
        path = "/control/event.jpg?output=alarmupdate&filter=SI";
    if (SendReqAndGetResp(m_camera, path, triggered) != 0)
        return -1;
    if (triggered)
        level = 100;
    return 0;
}

int MobotixMD::EventDetecor()
{
    bool first = true;
    // Each run takes a new reference, so alarms counted between two runs raise no event.
    m_haveReference = false;
    RunCycles(IntervalMicros(), [&](bool& triggered, int& value) {
        unsigned level = 0;
        m_tookReference = false;
        int result = DoMD(triggered, level);
        value = static_cast<int>(level);
        // The flag first is not enough: when the first request fails, a later cycle takes the
        // reference, and m_tookReference marks that one.
        bool quiet = result == 0 && (first || m_tookReference);
        first = false;
        return quiet ? kSkipStatus : result;
    });
    return 0;
}
