/*
 * Polls a camera's alarm inputs on a fixed period. RunCycles calls DoEID, which asks input after
 * input through the derived QueryCamera; requests made with Ask note a failure in m_failed, judged
 * at the cycle's end.
 */
#include "detect/inputpoller.h"

#include "detect/eventrequest.h"

InputPoller::InputPoller(Camera* camera, int inputCount, int periodMicros)
    : m_camera(camera), m_inputCount(inputCount), m_periodMicros(periodMicros)
{
}

InputPoller::~InputPoller()
{
    if (IsStarted())
        Stop();
}

void InputPoller::Ask(const std::string& path, const std::string& key, const std::string& value,
                      bool& active)
{
    if (CheckHttpReqResp(m_camera, path, key, value, active) != 0)
        m_failed = true;
}

int InputPoller::DoEID(bool& triggered)
{
    if (m_camera == nullptr)
        return -1;
    triggered = false;
    m_failed = false;
    for (int input = 1; input <= m_inputCount && !triggered; ++input)
        QueryCamera(input, triggered);
    // An active input outweighs an earlier failure: input 1 failing and input 2 active gives 0.
    return !triggered && m_failed ? -1 : 0;
}

int InputPoller::EventDetecor()
{
    if (m_camera == nullptr)
        return 0;
    RunCycles(m_periodMicros, [this](bool& triggered, int& value) {
        value = 1;
        return DoEID(triggered);
    });
    return 0;
}
