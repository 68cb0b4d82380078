// A camera's weekly plan of patrols (tables guard and guardSchedule).
#ifndef EKVANE_PTZ_GUARD_H
#define EKVANE_PTZ_GUARD_H

#include "platform/ekabi.h"

#include "camera/camera.h"

struct __tag_DBResult;

struct GuardScheduleInfo {
    int patrolId;
    RECORD_TYPE type;
};

class Guard {
public:
    // Camera 0, cycle 1, interval 10, every slot empty.
    Guard();

    void SetCamId(int value) { camId = value; }
    void SetCycle(int value) { cycle = value; }
    void SetInterval(int value) { interval = value; }
    int GetCamId() const { return camId; }
    int GetCycle() const { return cycle; }
    int GetInterval() const { return interval; }

    void SetSchedule(int day, int halfHour, RECORD_TYPE type, int patrolId);
    int GetSchedule(int day, int halfHour, GuardScheduleInfo* info) const;
    // The slot of the current local time. 0, or -1 (info patrol 0, type 0).
    int GetCurrentSchedule(GuardScheduleInfo* info) const;

    // 0 when the camera has exactly one guard row and the record was filled
    // from it and its schedule; -1 otherwise (the record is then unchanged).
    int Load(int camId);
    int PutRowIntoClassGuard(__tag_DBResult* result, unsigned int row);
    // Replaces the camera's rows in both tables in one transaction. 0 or -1.
    int Save();
    // Deletes the camera's rows of both tables. 0 or -1.
    int Delete();

private:
    int camId;
    int cycle;
    int interval;
    int patrolId[7][48];
    RECORD_TYPE type[7][48];
};

// Delete the camera's schedule slots of types 3 and 4 / 2 and 4, and every
// camera's slots naming the patrol. 0 or -1.
int GuardDeleteIOItem(int camId);
int GuardDeleteMotionItem(int camId);
int GuardDeleteAllPatrol(int patrolId);

#endif
