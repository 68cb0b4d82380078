// The alarm-input pollers' shared pattern: each cycle asks the inputs 1 to
// the count in ascending order and stops at the first active one; a cycle
// in which none was active and a question failed is a failed cycle.
#ifndef EKVANE_DETECT_INPUTPOLLER_H
#define EKVANE_DETECT_INPUTPOLLER_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

#include <string>

class Camera;

class InputPoller : public DetectorBase {
public:
    ~InputPoller() override;
    // Asks one input (numbered from 1).
    virtual void QueryCamera(int input, bool& active) = 0;
    // -1 without a camera, or when no input was active and a question failed.
    int DoEID(bool& triggered);
    int EventDetecor() override;

protected:
    InputPoller(Camera* camera, int inputCount, int periodMicros);
    // One check request; a failed one marks the cycle.
    void Ask(const std::string& path, const std::string& key, const std::string& value, bool& active);

    Camera* m_camera;
    int m_inputCount;

private:
    int m_periodMicros;
    bool m_failed = false;
};

#endif
