// The road of one camera in a host process of its own, as the recording
// daemon runs it: the MJPEG stream fetched straight into the frame ring, a
// JpegDiffMD detector on the ring, the newest frame into the AVI writer and
// an event row on each trigger. Ends when the camera closes its stream and
// prints "road frames=N written=N events=N" and the CPU seconds of each
// stage: "cpu start=S setup=S fetch=S ring=S avi=S db=S detector=S" (setup:
// the ring, the detector's thread and the AVI file; db: the camera's load
// and the event rows).
//
//   ekvane-mainroad-host PGSOCKET CAMERA_ID PORT AVI_PATH
#include "camera/camera.h"
#include "detect/eventstatusbuf.h"
#include "detect/jpegdiffmd.h"
#include "event/event.h"
#include "foundation/ekdb.h"
#include "stream/mjpegaviwriter.h"
#include "stream/multipartfetch.h"
#include "stream/streambuffer.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const size_t kBlockSize = 4 * 1024 * 1024;
const int kIntervalMs = 100;

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Adds the thread's CPU time since the last call to the stage given.
class Stages {
public:
    Stages() : mark_(ThreadSeconds()) {}
    void Charge(double& stage)
    {
        double now = ThreadSeconds();
        stage += now - mark_;
        mark_ = now;
    }

private:
    double mark_;
};

} // namespace

int main(int argc, char** argv)
{
    double start = ThreadSeconds();
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PGSOCKET CAMERA_ID PORT AVI_PATH\n", argv[0]);
        return 2;
    }
    gszDBHost = argv[1];
    gszDBUser = "admin";
    gszDBName = "ekvane";
    int port = std::atoi(argv[3]);
    double fetchCpu = 0, ringCpu = 0, aviCpu = 0, dbCpu = 0, setupCpu = 0;
    Stages stages;

    Camera camera(std::atoi(argv[2]));
    stages.Charge(dbCpu);
    // The ring's pages are made at once, as in a recorder whose ring has
    // gone round: a run of a few seconds would otherwise take a page fault
    // on every 4 KB of the block its frames reach for the first time.
    void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        return 1;
    StreamBuffer* ring = static_cast<StreamBuffer*>(block);
    if (ring->Init(getpid(), static_cast<int>(kBlockSize), 16) != 0)
        return 1;
    EventStatusBuf status;
    JpegDiffMD detector(&camera, ring, nullptr);
    if (detector.Init(&status, kIntervalMs) != 0 || detector.Start() != 0)
        return 1;
    MJE_PRIV* avi = nullptr;
    if (MJE_CreateCompress(&avi, argv[4], 640, 480, 10) != MJE_OK)
        return 1;
    stages.Charge(setupCpu);

    MultipartFetch fetch("127.0.0.1", port, "video.mjpg", "", "");
    int frames = 0, written = 0, events = 0, dropped = 0;
    for (;;) {
        unsigned int length = 0;
        char type[128];
        if (fetch.NextPartInfo(length, type, sizeof(type)) != 0)
            break;
        stages.Charge(fetchCpu);
        DataUnit* unit = ring->WriteAlloc(static_cast<int>(length));
        stages.Charge(ringCpu);
        if (!unit) {
            fetch.DropData();
            ++dropped;
            continue;
        }
        // Received straight into the ring's unit.
        int fetched = fetch.FetchContent(unit->GetData(), length);
        stages.Charge(fetchCpu);
        if (fetched != 0) {
            ring->DiscardAlloc(unit);
            break;
        }
        ring->WriteFinish(unit);
        ++frames;
        stages.Charge(ringCpu);
        // The newest frame is the one just written: only this writer can
        // reuse its unit, so it goes to the file without reading it back.
        if (MJE_WriteFrame(&avi, unit->GetData(), length) == MJE_OK)
            ++written;
        stages.Charge(aviCpu);
        EVENT_STATUS s;
        if (status.GetTriggerStatus(&s) == 0 && s.triggered) {
            Event event(camera.GetId(), 640, 480, EVENT_CAUSE_MOTION, "road.avi",
                        VIDEO_TYPE_MJPEG);
            long now = static_cast<long>(time(nullptr));
            event.SetStartTime(now);
            event.SetEndTime(now);
            if (event.Save() == 0)
                ++events;
        }
        stages.Charge(dbCpu);
    }
    detector.Stop();
    MJE_FinishCompress(&avi);
    stages.Charge(aviCpu);
    ring->Destroy();
    double mainThread = ThreadSeconds();
    double detectorCpu = ProcessSeconds() - mainThread;
    std::printf("road frames=%d written=%d events=%d dropped=%d\n", frames, written, events,
                dropped);
    std::printf("cpu start=%.6f setup=%.6f fetch=%.6f ring=%.6f avi=%.6f db=%.6f detector=%.6f\n",
                start, setupCpu, fetchCpu, ringCpu, aviCpu, dbCpu, detectorCpu);
    return 0;
}
