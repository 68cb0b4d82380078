// Software motion detection the way the recording daemon runs it: frames of
// a simulated camera go into a frame ring buffer, a JpegDiffMD detector
// thread compares the newest frame with the one before once per interval,
// and the host polls the event status buffer. A still picture must never
// trigger; a changed picture must.
#include "demo_common.h"

#include "camera/camera.h"
#include "detect/eventstatusbuf.h"
#include "detect/jpegdiffmd.h"
#include "stream/streambuffer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const size_t kBlockSize = 4 * 1024 * 1024;
const int kIntervalMs = 50;

bool WriteFrame(StreamBuffer* ring, const std::string& frame)
{
    DataUnit* unit = ring->WriteAlloc(static_cast<int>(frame.size()));
    if (unit == nullptr)
        return false;
    memcpy(unit->GetData(), frame.data(), frame.size());
    ring->WriteFinish(unit);
    return true;
}

// Writes the frame every 20 ms for the given time and reports whether the
// first consumer saw a trigger meanwhile.
bool FeedAndWatch(StreamBuffer* ring, EventStatusBuf& status, const std::string& frame, int ms)
{
    bool triggered = false;
    for (int t = 0; t < ms; t += 20) {
        WriteFrame(ring, frame);
        usleep(20000);
        EVENT_STATUS s;
        if (status.GetTriggerStatus(&s) == 0 && s.triggered)
            triggered = true;
    }
    return triggered;
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("detect\n");
    bool ok = true;

    void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
    if (!DemoStep("map a shared block for the ring", block != MAP_FAILED))
        return 1;
    StreamBuffer* ring = static_cast<StreamBuffer*>(block);
    if (!DemoStep("initialise the frame ring buffer",
                  ring->Init(getpid(), static_cast<int>(kBlockSize), 16) == 0))
        return 1;

    Camera camera;  // no motion windows: the whole picture is watched
    EventStatusBuf status;
    {
        JpegDiffMD detector(&camera, ring, nullptr);
        ok &= DemoStep("bind the detector", detector.Init(&status, kIntervalMs) == 0);
        ok &= DemoStep("start the detector thread", detector.Start() == 0);

        std::string still = DemoJpeg(320, 240, 0);
        std::string moved = DemoJpeg(320, 240, 20);
        ok &= DemoStep("a still picture for one second never triggers",
                       !FeedAndWatch(ring, status, still, 1000));
        ok &= DemoStep("a changed picture triggers", FeedAndWatch(ring, status, moved, 500));
        ok &= DemoStep("the picture stays still again: no trigger",
                       !FeedAndWatch(ring, status, moved, 1000));
        ok &= DemoStep("stop the detector", detector.Stop() == 0);
        EVENT_STATUS last;
        status.GetCurStatus(&last);
        ok &= DemoStep("the last status is (not triggered, 0)", !last.triggered && last.value == 0);
    }
    ring->Destroy();
    munmap(block, kBlockSize);
    return ok ? 0 : 1;
}
