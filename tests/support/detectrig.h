// Pieces the detector tests share: a driver whose stream paths the test
// sets, a frame ring in shared memory, and a virtual clock that lets a
// detector thread run one cycle at a time.
#ifndef EKVANE_TESTS_SUPPORT_DETECTRIG_H
#define EKVANE_TESTS_SUPPORT_DETECTRIG_H

#include "detect/eventdetector.h"
#include "driver/cameraapi.h"
#include "stream/streambuffer.h"
#include "support/fakeclock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Paths and results are set before the detector starts.
class TestDriver : public CameraAPI {
public:
    TestDriver() : CameraAPI("127.0.0.1", 80, "", "", "1") {}
    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int SetDetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;

    std::string path;
    int port = 0;
    int result = 0;       // of GetPathPort
    std::string detPath;
    int detPort = 0;
    int detResult = 0;    // of GetDetPathPort
    // "rec V S" / "det V S" for each Set*VdoStmType, "path" / "detpath".
    std::vector<std::string> Calls();

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A frame ring in a shared memory file, so a forked child can write to it.
class RingBlock {
public:
    explicit RingBlock(int size = 4 << 20, int maxUnits = 16);
    ~RingBlock();
    RingBlock(const RingBlock&) = delete;
    RingBlock& operator=(const RingBlock&) = delete;
    bool ok() const { return ok_; }
    StreamBuffer* Get() { return buffer_; }
    bool Write(const std::vector<uint8_t>& frame);

private:
    int size_;
    int fd_ = -1;
    bool ok_ = false;
    StreamBuffer* buffer_ = nullptr;
};

// A blocking virtual clock for one detector thread. Each cycle ends in a
// sleep: Sleeping() waits (really, bounded) until the thread sleeps, so the
// status it wrote can be read; Advance lets it go on.
class CycleClock : public InstalledFakeClock {
public:
    CycleClock();
    ~CycleClock() override;
    bool Sleeping(int timeoutMs = 5000) { return WaitForSleepers(1, timeoutMs); }
    // Moves time on by usec and waits until the thread sleeps again (its
    // next cycle has written its status); false when it did not.
    bool Cycle(long long usec, int timeoutMs = 5000);
    // Stops the detector from another thread, letting each of its sleeps
    // run out in virtual time; the virtual microseconds Stop took, or -1
    // when it did not end. The thread must be asleep or about to sleep.
    long long StopWithin(DetectorBase& detector);
};

// Declared after the detector: stops it through the clock when a test ends
// early, so its destructor does not wait on a blocked sleep.
class DetectorStopper {
public:
    DetectorStopper(CycleClock& clock, DetectorBase& detector) : clock_(clock), detector_(detector) {}
    ~DetectorStopper()
    {
        if (detector_.IsStarted())
            clock_.StopWithin(detector_);
    }

private:
    CycleClock& clock_;
    DetectorBase& detector_;
};

EVENT_STATUS CurStatus(EventStatusBuf& buf);
// True when nothing was ever written.
bool NeverWritten(EventStatusBuf& buf);

#endif
