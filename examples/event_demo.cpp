// Recorded events the way the recording daemon and the web administration
// use them: a simulated camera's frames are recorded into MJPEG AVI files
// with their motion logs and event rows, listed, rotated by size and deleted.
#include "demo_common.h"

#include "camera/camera.h"
#include "event/ekrotate.h"
#include "event/event.h"
#include "event/eventdelete.h"
#include "event/eventutils.h"
#include "event/mdlog.h"
#include "notify/notificationfilter.h"
#include "platform/kyvoservice.h"
#include "stream/mjpegaviwriter.h"

#include <cstdio>
#include <ctime>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Four events go through one life cycle: RecordEvent writes the row, the AVI file and the motion
// log of each, then main lists, rotates and deletes them. Two things tie these halves together:
// file names are kept relative to the camera's storage path, and the ids collected while recording
// later check the listing and drive the deletion. After set-up a failed step only clears ok, so
// the later steps still run and the exit code covers them all.
const int kWidth = 320;
const int kHeight = 240;
const int kFrames = 25;

// Records one event of the simulated camera: its file, motion log and row.
bool RecordEvent(Camera& camera, long start, int seed, Event& event)
{
    std::string period;
    std::string relative;
    GetFileName("front-", start, ".avi", period, relative);
    if (CheckAndMakeCameraDir(GetFullPath(camera.GetStoragePath(), period)) != 0)
        return false;
    event = Event(camera.GetId(), kWidth, kHeight, EVENT_CAUSE_MOTION, relative, VIDEO_TYPE_MJPEG);
    event.SetStartTime(start);
    event.SetEndTime(start);
    event.SetRecording(true);
    // The row is saved before the file exists, marked as recording; the flag is cleared by the
    // last save, once the file is closed and its size known.
    if (event.Save() != 0)
        return false;
    std::string file = GetFullPath(camera.GetStoragePath(), relative);
    MJE_PRIV* avi = nullptr;
    if (MJE_CreateCompress(&avi, file.c_str(), kWidth, kHeight, 25) != MJE_OK)
        return false;
    {
        // The block ends the motion log's life before the AVI file is finished and measured.
        EventLog motion(EVENT_LOG_MOTION, file, 40, 1);
        for (int frame = 0; frame < kFrames; ++frame) {
            std::string jpeg = DemoJpeg(kWidth, kHeight, seed * 100 + frame);
            MJE_WriteFrame(&avi, reinterpret_cast<const unsigned char*>(jpeg.data()),
                           static_cast<uint32_t>(jpeg.size()));
            // One frame in ten gets a high level, shifted by the seed: for seed 3 these are frames
            // 3, 13 and 23, so the four logs differ.
            int level = frame % 10 == seed % 10 ? 90 : 10;
            // Integer division counts 25 frames to a second; frames 0 to 24 all give 0, so these
            // levels all carry the start time.
            motion.WriteLevel(start + frame / 25, &level, 1);
            event.SetFrameCount(frame + 1);
            event.Save();
        }
    }
    // The file is finished before UpdateFileSize so that the stored size is that of the complete
    // file.
    MJE_FinishCompress(&avi);
    event.SetEndTime(start + 2);
    UpdateFileSize(file, &event);
    event.SetRecording(false);
    return event.Save() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("event\n");
    bool ok = true;

    KYVOSERVICEINFO service;
    ok &= DemoStep("service volume found", KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) > 0);
    mkdir(service.serviceDir.c_str(), 0777);
    std::string folder = service.serviceDir + "/front-door";
    ok &= DemoStep("camera folder made", CheckAndMakeCameraDir(folder) == 0);
    // Nothing is notified: the settings an earlier demo stored may name a
    // mail server that is gone.
    NotificationFilter filter;
    ok &= DemoStep("send no notifications", filter.Save() == 0);
    Camera camera;
    camera.SetName("Front door");
    camera.SetStoragePath(folder);
    ok &= DemoStep("camera created", camera.Save(false) == 0);

    // Two events of three days ago and two of the last hour.
    long now = static_cast<long>(time(nullptr));
    std::list<int> ids;
    bool recorded = true;
    for (int i = 0; i < 4; ++i) {
        Event event;
        // With i * 60 added the start times rise with i: event 1 starts 60 s after event 0, and
        // event 3 at now - 3420. The last id is therefore the newest event, which the listing
        // check relies on.
        long start = (i < 2 ? now - 3 * 86400 : now - 3600) + i * 60;
        recorded = recorded && RecordEvent(camera, start, i, event);
        ids.push_back(event.GetID());
    }
    ok &= DemoStep("four events recorded with motion logs", recorded);

    std::list<Event> listed = GetEvents(0, 10, 0, camera.GetId(), 0, 0, EVENT_CAUSE_ANY, true, "",
                                        EVENT_LOCK_ALL);
    ok &= DemoStep("events listed newest first",
                   listed.size() == 4 && listed.front().GetID() == ids.back());
    for (Event& event : listed) {
        unsigned char slots[8] = {};
        int n = GetMotionLevel(event, camera.GetStoragePath(), 1, slots, 8, EVENT_LOG_MOTION);
        printf("  event %d: %s, %lld bytes, %d frames, motion slots %d\n", event.GetID(),
               event.GetPath().c_str(), event.GetSize(), event.GetFrameCount(), n);
    }

    // Rotation: a size limit above what is recorded, and two days by age.
    long long total = GetTotalSizeOfEventInByte(camera.GetId());
    // Adding 1 makes up for a fraction of a megabyte lost in the conversion: 2.7 MB recorded gives
    // a limit of 3. Size then removes nothing, and only the age rule can.
    int limit = static_cast<int>(TransByteToMB(total)) + 1;
    EKRotate rotate(&camera);
    ok &= DemoStep("rotation started", rotate.Start(limit, 2) == 0);
    // Rotation goes on after Start returns, so this polls for about five seconds at least; if it
    // is still running then, the step below fails.
    for (int i = 0; i < 5000 && rotate.IsRotateStarted(); ++i)
        usleep(1000);
    int left = GetEventCount(0, camera.GetId(), 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL);
    printf("  %lld bytes against a limit of %d MB and 2 days: %d events left\n", total, limit,
           left);
    ok &= DemoStep("rotation removed the old events", !rotate.IsRotateStarted() && left == 2);

    // The list still holds the two ids that rotation removed, so this step needs DeleteEvent to
    // return 0 for them too.
    ok &= DemoStep("remaining events deleted", DeleteEvent(ids) == 0 &&
                                                   GetEventCount(0, camera.GetId(), 0, 0,
                                                                 EVENT_CAUSE_ANY, false, "",
                                                                 EVENT_LOCK_ALL) == 0);
    ok &= DemoStep("camera removed", camera.Delete() == 0);
    return ok ? 0 : 1;
}
