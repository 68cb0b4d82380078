// Alarm-input pollers of Vivotek and JVC cameras: each cycle asks the
// inputs in ascending order and stops at the first active one. A cycle in
// which no input was active and a question failed is a failed cycle.
#ifndef EKVANE_DETECT_INPUTPOLLERS_H
#define EKVANE_DETECT_INPUTPOLLERS_H

#include "platform/ekabi.h"

#include "detect/inputpoller.h"

class Camera;

// Cycles one detector interval apart; the function group chooses the CGI.
class VivotekEID : public DetectorBase {
public:
    VivotekEID(Camera* camera, VIVO_FUNC_GR group, int inputCount);
    ~VivotekEID() override;
    // -1 for a group outside 0..3 (no request) or a failed cycle.
    int DoEID(bool& triggered);
    int EventDetecor() override;

private:
    Camera* m_camera;
    VIVO_FUNC_GR m_group;
    int m_inputCount;
};

// Cycles one second apart, whatever the interval.
class JVCEID : public InputPoller {
public:
    JVCEID(Camera* camera, int inputCount);
    ~JVCEID() override;
    void QueryCamera(int input, bool& active) override;
};

#endif
