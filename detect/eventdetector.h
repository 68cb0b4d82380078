// The detector interface the host programs use, and DetectorBase, which
// implements it once: the bound status buffer, the polling interval, the
// running flag and the detector's thread. A concrete detector supplies the
// thread body EventDetecor; it loops while IsStarted() and keeps every
// blocking step bounded, since Stop waits for it.
#ifndef EKVANE_DETECT_EVENTDETECTOR_H
#define EKVANE_DETECT_EVENTDETECTOR_H

#include "platform/ekabi.h"

#include "detect/eventstatusbuf.h"

#include <functional>
#include <pthread.h>

// What a camera-side detector watches.
enum EVENT_DET_TYPE : int {
    EVENT_DET_MOTION = 0,
    EVENT_DET_SIGNAL = 1,
};

// The function group of a Vivotek camera, given by the host.
enum VIVO_FUNC_GR : int {
    VIVO_FUNC_GR0 = 0,
    VIVO_FUNC_GR1 = 1,
    VIVO_FUNC_GR2 = 2,
    VIVO_FUNC_GR3 = 3,
};

// The function group of a Panasonic camera.
enum PANA_FUNC_GR : int {
    PANA_FUNC_GR0 = 0,
    PANA_FUNC_GR1 = 1,
};

class EventDetector {
public:
    virtual int Init(EventStatusBuf* buf, int intervalMs) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual bool IsStarted() = 0;

protected:
    ~EventDetector() {}
};

class DetectorBase : public EventDetector {
public:
    DetectorBase();
    // 0; -1 for a null buffer or an interval below 1.
    int Init(EventStatusBuf* buf, int intervalMs) override;
    // 0; -1 unbound or a bad interval; -2 already started; -3 the thread
    // could not be made (the detector is then not started).
    int Start() override;
    // 0; -2 when not started. Joins the thread; never call it from the body.
    int Stop() override;
    bool IsStarted() override;
    // Stops a running thread first. A derived detector must call Stop in its
    // own destructor before it releases its members.
    virtual ~DetectorBase();

    DetectorBase(const DetectorBase&) = delete;
    DetectorBase& operator=(const DetectorBase&) = delete;

    virtual int EventDetecor() = 0;

    static void* DetThreadFunc(void* arg);

protected:
    // Read under the mutex: Init may rebind while the thread runs.
    EventStatusBuf* StatusBuf();
    int Interval();
    // Interval x 1000 microseconds for a DelayTimer, in 64 bits and capped
    // at the timer's int range.
    int IntervalMicros();
    // Sleeps up to five one-second steps, ending early once stopped.
    void FailureWait();
    void Publish(bool triggered, int value);

    // The loop of the polling detectors. One cycle: it sets triggered and
    // value and returns 0 (published as they are), kSkipStatus (nothing
    // published) or anything else (published as (false, 0)). Cycles begin
    // periodMicros apart (one after the other for 0); (false, 0) once more
    // after Stop.
    static const int kSkipStatus = 1;
    using Cycle = std::function<int(bool& triggered, int& value)>;
    void RunCycles(int periodMicros, const Cycle& cycle);
    // The same for a motion detector's cycle, published as (triggered, level).
    using MotionCycle = std::function<int(bool& triggered, unsigned int& level)>;
    void RunMotionCycles(int periodMicros, const MotionCycle& cycle);

private:
    pthread_t m_thread;
    pthread_mutex_t m_mutex;
    EventStatusBuf* m_statusBuf;
    bool m_running;
    int m_interval;
};

#endif
