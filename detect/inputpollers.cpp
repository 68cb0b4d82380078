/*
 * Polls the alarm inputs of two camera makes. VivotekEID has its own cycle, in which the function
 * group picks path, key, active value and first number; JVCEID only builds the question for one
 * input and leaves loop and failures to InputPoller.
 */
#include "detect/inputpollers.h"

#include "detect/eventrequest.h"

#include <string>

VivotekEID::VivotekEID(Camera* camera, VIVO_FUNC_GR group, int inputCount)
    : m_camera(camera), m_group(group), m_inputCount(inputCount)
{
}

VivotekEID::~VivotekEID()
{
    if (IsStarted())
        Stop();
}

int VivotekEID::DoEID(bool& triggered)
{
    const char* path;
    const char* key;
    const char* active;
    int first;
    switch (m_group) {
    case VIVO_FUNC_GR0:
    case VIVO_FUNC_GR1:
        path = "cgi-bin/getdi.cgi?di";
        key = "DI";
        active = "H";
        first = 1;
        break;
    case VIVO_FUNC_GR2:
    case VIVO_FUNC_GR3:
        path = "cgi-bin/dido/getdi.cgi?di";
        key = "di";
        active = "1";
        first = 0;
        break;
    default:
        triggered = false;
        return -1;
    }
    bool failed = false;
    for (int i = 0; i < m_inputCount; ++i) {
        // With two inputs, VIVO_FUNC_GR0 asks for DI1 and DI2, and VIVO_FUNC_GR2 for di0 and di1.
        std::string number = std::to_string(first + i);
        if (CheckHttpReqResp(m_camera, path + number, key + number, active, triggered) != 0)
            failed = true;
        if (triggered)
            return 0;
    }
    return failed ? -1 : 0;
}

int VivotekEID::EventDetecor()
{
    if (m_camera == nullptr)
        return 0;
    // The interval is read once per run, so a later Init changes the pace only after a restart.
    RunCycles(IntervalMicros(), [this](bool& triggered, int& value) {
        value = 1;
        return DoEID(triggered);
    });
    return 0;
}

JVCEID::JVCEID(Camera* camera, int inputCount) : InputPoller(camera, inputCount, 1000000) {}

JVCEID::~JVCEID()
{
    // Stopped while QueryCamera is still this class's; in the base it is pure virtual, and the
    // thread must not reach it there.
    if (IsStarted())
        Stop();
}

void JVCEID::QueryCamera(int input, bool& active)
{
    std::string pin = "peripheral.input_pin.pin(" + std::to_string(input) + ").status";
    Ask("/api/param?" + pin, pin, "make&200", active);
}
