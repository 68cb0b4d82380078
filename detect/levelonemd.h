// Motion pollers that ask the camera once per interval for the levels it
// measures itself: LevelOne (second group) over HTTP and its level service
// on TCP port 19999, Y-cam through "stream.arm".
#ifndef EKVANE_DETECT_LEVELONEMD_H
#define EKVANE_DETECT_LEVELONEMD_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

class Camera;

struct LEVELONE_MOTION_WIN {
    bool enabled;
    int sensitivity;
    int threshold;
    int left;
    int top;
    int right;
    int bottom;
};

class LevelOneGr2MD : public DetectorBase {
public:
    static const int kLevelPort = 19999;

    explicit LevelOneGr2MD(Camera* camera);
    ~LevelOneGr2MD() override;
    // 0 when the settings were read, -1 when the request failed.
    int GetMotionWin();
    int DoMD(bool& triggered, unsigned int& level);
    int EventDetecor() override;

    // The settings lines and the readings line, for tests and fuzzing.
    void ParseWindowLine(char* line, int& current);
    static void ParseReadings(char* line, int readings[3]);
    const LEVELONE_MOTION_WIN& Window(int i) const { return m_windows[i]; }
    void ClearWindows();
    // The verdict over the windows as they stand.
    bool Decide(const int readings[3], unsigned int& level) const;

private:
    Camera* m_camera;
    char m_line[1024];
    LEVELONE_MOTION_WIN m_windows[3];
};

class YCAMMD : public DetectorBase {
public:
    explicit YCAMMD(Camera* camera);
    ~YCAMMD() override;
    int DoMD(bool& triggered, unsigned int& level);
    int EventDetecor() override;
    // The verdict over the answer's first eight bytes.
    static bool Decide(const unsigned char answer[8], unsigned int& level);

private:
    Camera* m_camera;
};

#endif
