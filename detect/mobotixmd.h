// Mobotix cameras count their alarms and report the count on request; the
// detector asks once per interval and reports an event whenever the count
// changed. A run's first count read is its reference, never a trigger.
#ifndef EKVANE_DETECT_MOBOTIXMD_H
#define EKVANE_DETECT_MOBOTIXMD_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

#include <string>

class Camera;

class MobotixMD : public DetectorBase {
public:
    MobotixMD(Camera* camera, EVENT_DET_TYPE type);
    ~MobotixMD() override;
    // 0 when the first body line was read (triggered set), -1 on failure.
    int SendReqAndGetResp(Camera* camera, std::string path, bool& triggered);
    int DoMD(bool& triggered, unsigned& level);
    int EventDetecor() override;

private:
    Camera* m_camera;
    EVENT_DET_TYPE m_type;
    int m_counter;
    bool m_haveReference = false;
    bool m_tookReference = false;
};

#endif
