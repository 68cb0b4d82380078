// The recorder's main road in one host program: a camera record points at a
// simulated MJPEG camera on 127.0.0.1, its stream is fetched into a frame
// ring buffer in shared memory, a JpegDiffMD detector watches the ring, the
// motion it finds is recorded into an MJPEG AVI file with its event row, and
// a motion notification goes out by mail to an SMTP sink.
#include "demo_common.h"

#include "camera/camera.h"
#include "detect/eventstatusbuf.h"
#include "detect/jpegdiffmd.h"
#include "event/event.h"
#include "event/eventdelete.h"
#include "event/eventutils.h"
#include "foundation/ekmsgsender.h"
#include "notify/ekmail.h"
#include "notify/notification.h"
#include "notify/notificationfilter.h"
#include "platform/kyvoservice.h"
#include "platform/zumtexec.h"
#include "stream/mjpegaviwriter.h"
#include "stream/multipartfetch.h"
#include "stream/streambuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One loop on the main thread does both the receiving and the recording: each part of the stream
// goes into the ring, the detector's verdict is polled, and once it has triggered the newest frame
// is copied from the ring to the AVI file. The ring and the status buffer are shared with the
// detector thread, so that thread must stop before the ring is unmapped. The start time and
// relative file name set at the trigger then feed the event row and the mail.
const int kWidth = 320;
const int kHeight = 240;
const int kStillFrames = 30;
const int kMovedFrames = 40;
const size_t kBlockSize = 4 * 1024 * 1024;
const int kIntervalMs = 50;

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("mainroad\n");
    bool ok = true;

    // 1. The camera: a still picture, then a changed one.
    std::vector<std::string> frames(kStillFrames, DemoJpeg(kWidth, kHeight, 0));
    // The stream holds 70 frames: 1 to 30 show the still picture and 31 to 70 the changed one. The
    // loop below tells them apart by this count alone.
    frames.insert(frames.end(), kMovedFrames, DemoJpeg(kWidth, kHeight, 20));
    DemoMjpegCamera simulated(frames);
    if (!DemoStep("serve an MJPEG stream on 127.0.0.1", simulated.Port() > 0))
        return 1;

    // Only motion is mailed: saving the camera sends no camera-added mail.
    NotificationFilter filter;
    filter.SetFilterSettingByType(EK_NOTIFY_MOTION_DETECTED, EK_NOTIFY_BY_MAIL);
    ok &= DemoStep("send motion notifications by mail", filter.Save() == 0);
    KYVOSERVICEINFO service;
    ok &= DemoStep("service volume found", KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) > 0);
    // The result is ignored because the folder may exist already; the camera folder step shows
    // whether the path can be used.
    mkdir(service.serviceDir.c_str(), 0777);
    std::string folder = service.serviceDir + "/road";
    ok &= DemoStep("camera folder made", CheckAndMakeCameraDir(folder) == 0);
    Camera record;
    record.SetName("Road camera");
    record.SetHost("127.0.0.1");
    record.SetPort(simulated.Port());
    record.SetPath("video.mjpg");
    record.SetVideoType(VIDEO_TYPE_MJPEG);
    record.SetStmType(STREAMING_TYPE_HTTP);
    record.SetImageWidth(kWidth);
    record.SetImageHeight(kHeight);
    record.SetStoragePath(folder);
    if (!DemoStep("camera saved", record.Save(false) == 0))
        return 1;
    // From here on the copy read back by id is used, so a field lost in saving would show in the
    // fetch and the file paths.
    Camera camera(record.GetId());
    ok &= DemoStep("camera " + std::to_string(camera.GetId()) + " loaded back: " + camera.GetHost() +
                       ":" + std::to_string(camera.GetPort()) + "/" + camera.GetPath(),
                   camera.GetHost() == "127.0.0.1" && camera.GetPort() == simulated.Port());

    // 2. The ring in shared memory, as the recording daemon shares it.
    void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
    // mmap reports failure with MAP_FAILED, not with null.
    if (!DemoStep("map a shared block for the ring", block != MAP_FAILED))
        return 1;
    // The object lives inside the mapping and no constructor runs, so Init must succeed before
    // anything else uses the ring. For the same reason it ends with Destroy and munmap instead of
    // delete.
    StreamBuffer* ring = static_cast<StreamBuffer*>(block);
    if (!DemoStep("initialise the frame ring buffer",
                  ring->Init(getpid(), static_cast<int>(kBlockSize), 16) == 0))
        return 1;

    // 3. The detector watches the ring while the stream comes in.
    EventStatusBuf status;
    JpegDiffMD detector(&camera, ring, nullptr);
    ok &= DemoStep("start the detector", detector.Init(&status, kIntervalMs) == 0 &&
                                              detector.Start() == 0);

    // 4. From the trigger on, the newest frame of the ring goes to the file.
    long start = 0;
    std::string period;
    std::string relative;
    std::string file;
    MJE_PRIV* avi = nullptr;
    // This is only a marker of the unit recorded last, handed back to ReadLatest; its data is not
    // read again after ReadFinish.
    DataUnit* last = nullptr;
    int recorded = 0;
    bool stillTriggered = false;
    bool movedTriggered = false;

    MultipartFetch fetch(camera.GetHost().c_str(), camera.GetPort(), camera.GetPath().c_str(), "",
                         "");
    int fetched = 0;
    // A failed read leaves the loop early with fetched below 70, which the frame count step then
    // reports. Frames dropped for want of room still count as fetched.
    while (fetched < kStillFrames + kMovedFrames) {
        unsigned int length = 0;
        char type[128];
        if (fetch.NextPartInfo(length, type, sizeof(type)) != 0)
            break;
        // The part is received straight into the ring's unit; without room
        // the frame is dropped.
        DataUnit* unit = ring->WriteAlloc(static_cast<int>(length));
        if (!unit) {
            // The body must still be taken off the connection, or the next NextPartInfo would
            // start in the middle of this picture.
            fetch.DropData();
        } else if (fetch.FetchContent(unit->GetData(), length) != 0) {
            // A partly received picture is given back and not finished, so it does not enter the
            // ring as a frame.
            ring->DiscardAlloc(unit);
            break;
        } else {
            ring->WriteFinish(unit);
        }
        ++fetched;

        EVENT_STATUS s;
        // The status is looked at only when the call returned 0, since s is not initialised here.
        bool triggered = status.GetTriggerStatus(&s) == 0 && s.triggered;
        if (triggered && fetched <= kStillFrames)
            stillTriggered = true;
        // The flag lets this run once, at the first trigger after frame 30, so one file is opened
        // at most. If that fails, avi stays null, nothing is recorded and the recording step
        // fails.
        if (triggered && fetched > kStillFrames && !movedTriggered) {
            movedTriggered = true;
            start = static_cast<long>(time(nullptr));
            GetFileName("road-", start, ".avi", period, relative);
            file = GetFullPath(camera.GetStoragePath(), relative);
            if (CheckAndMakeCameraDir(GetFullPath(camera.GetStoragePath(), period)) != 0 ||
                MJE_CreateCompress(&avi, file.c_str(), kWidth, kHeight, 25) != MJE_OK)
                avi = nullptr;
        }
        // Recording begins in the same pass as the trigger: if that comes at frame 33, at most 38
        // frames are written, for passes 33 to 70.
        if (avi) {
            DataUnit* newest = ring->ReadLatest(last);
            if (newest) {
                if (MJE_WriteFrame(&avi, newest->GetData(),
                                   static_cast<uint32_t>(newest->GetSize())) == MJE_OK)
                    ++recorded;
                // The frame is written straight from the ring's memory, so the unit is released
                // only after MJE_WriteFrame is done with it.
                ring->ReadFinish(newest);
                last = newest;
            }
        }
    }
    ok &= DemoStep("fetch " + std::to_string(fetched) + " frames into the ring",
                   fetched == kStillFrames + kMovedFrames);
    ok &= DemoStep("the still picture did not trigger", !stillTriggered);
    ok &= DemoStep("the changed picture triggered", movedTriggered);
    // The detector's own destructor runs only at the end of main, after munmap, so the thread has
    // to be stopped here while the ring is still mapped.
    ok &= DemoStep("stop the detector", detector.Stop() == 0);
    if (avi)
        MJE_FinishCompress(&avi);
    ok &= DemoStep("recorded " + std::to_string(recorded) + " frames into " + relative,
                   recorded > 0);
    ring->Destroy();
    munmap(block, kBlockSize);

    // 5. The event row for the file, listed back.
    Event event(camera.GetId(), kWidth, kHeight, EVENT_CAUSE_MOTION, relative, VIDEO_TYPE_MJPEG);
    event.SetStartTime(start);
    // Whole seconds at 25 frames each: 38 frames end at start + 1, and fewer than 25 end at start
    // itself.
    event.SetEndTime(start + recorded / 25);
    event.SetFrameCount(recorded);
    UpdateFileSize(file, &event);
    ok &= DemoStep("event saved", event.Save() == 0);
    std::list<Event> listed = GetEvents(0, 10, 0, camera.GetId(), 0, 0, EVENT_CAUSE_ANY, true, "",
                                        EVENT_LOCK_ALL);
    ok &= DemoStep("event listed back", listed.size() == 1 && listed.front().GetID() == event.GetID());
    for (Event& e : listed)
        printf("  event %d: %s, %lld bytes, %d frames\n", e.GetID(), e.GetPath().c_str(),
               e.GetSize(), e.GetFrameCount());

    // 6. The motion notification by mail.
    ok &= DemoStep("install the English texts", DemoInstallTexts());
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char sinkFolder[] = "/tmp/ekvane-demo-sink-XXXXXX";
    if (!mkdtemp(sinkFolder))
        return 1;
    {
        // The block ends the sink before its folder is removed below.
        DemoSmtpSink sink(sinkFolder);
        ok &= DemoStep("start an SMTP sink on 127.0.0.1", sink.port() > 0);
        Notification mail(NOTIFICATION_OWN_SERVER, "127.0.0.1", sink.port(), false, "", "", false,
                          false, "admin@example.org", "");
        ok &= DemoStep("save the mail settings", mail.Save() == 0);
        time_t when = static_cast<time_t>(start);
        EKMsgSender sender;
        ok &= DemoStep("notify the motion",
                       sender.SendByThread(EK_NOTIFY_MOTION_DETECTED, &camera, &when,
                                           const_cast<char*>(relative.c_str())) == 0 &&
                           EKMailSenderWaitIdle(20000));
        ok &= DemoStep("the sink received the mail", sink.WaitForMail(5000));
        std::string received = sink.Mail();
        // The wording comes from the English texts installed above; without that step this
        // comparison has nothing firm to match.
        ok &= DemoStep("it names the camera and the file",
                       received.find("Motion was detected by the camera Road camera") !=
                               std::string::npos &&
                           received.find(relative) != std::string::npos);
    }
    ZUMTExecv({"/bin/rm", "-rf", std::string(sinkFolder)});

    ok &= DemoStep("event deleted", DeleteEvent(event.GetID()) == 0);
    ok &= DemoStep("camera removed", camera.Delete() == 0);
    return ok ? 0 : 1;
}
