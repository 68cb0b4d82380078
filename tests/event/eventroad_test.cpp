// One event from its name to its deletion, as the recording daemon and the
// host programs use the library.
#include "camera/camera.h"
#include "event/event.h"
#include "event/eventdelete.h"
#include "event/eventutils.h"
#include "event/mdlog.h"
#include "platform/kyvoea.h"
#include "support/eventstore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// Each step works on what the one before it left: the folder, then the saved event, the video
// file, the level log beside it, the listings and at last the deletion.
TEST(EventRoad, FromItsNameToItsDeletion)
{
    EventStore store;
    ASSERT_TRUE(store.Ready());
    int cam = store.AddCamera("Lobby", "cam1");
    Camera camera(cam);
    std::string period;
    std::string relative;
    // 1798286399 is 11:59:59 UTC on 2026-12-26, so the frames logged below run past noon while the
    // file stays in the period folder chosen here.
    GetFileName("Lobby-", 1798286399, ".avi", period, relative);
    ASSERT_EQ(0, CheckAndMakeCameraDir(GetFullPath(camera.GetStoragePath(), period)));
    Event event(cam, 640, 480, EVENT_CAUSE_MOTION, relative, VIDEO_TYPE_MJPEG);
    event.SetStartTime(1798286399);
    event.SetEndTime(1798286399);
    event.SetRecording(true);
    ASSERT_EQ(0, event.Save());
    std::string file;
    ASSERT_EQ(0, EventFullPath(camera, event, file));
    ASSERT_TRUE(WriteFile(file, std::string(1000, 'v')));
    {
        // The writer holds values back until it is destroyed, so this block has to end before
        // GetMotionLevel reads the log.
        EventLog motion(EVENT_LOG_MOTION, file, 30, 1);
        for (int frame = 0; frame < 20; ++frame) {
            // Only frame 12 reaches the threshold of 30, and it falls in the second second, as 12
            // / 10 = 1.
            int level = frame == 12 ? 80 : 5;
            ASSERT_EQ(0, motion.WriteLevel(1798286399 + frame / 10, &level, 1));
            event.SetFrameCount(frame + 1);
            event.SetEndTime(1798286399 + frame / 10);
            ASSERT_EQ(0, event.Save());
        }
    }
    // A listing while it records takes the metadata file.
    std::list<Event> live = GetEvents(0, 10, 0, cam, 0, 0, EVENT_CAUSE_ANY, false, "",
                                      EVENT_LOCK_ALL);
    ASSERT_EQ(1u, live.size());
    EXPECT_EQ(20, live.front().GetFrameCount());
    // The same query with true in this place leaves out an event that is still recording; after
    // the last Save it finds it.
    EXPECT_TRUE(GetEvents(0, 10, 0, cam, 0, 0, EVENT_CAUSE_ANY, true, "", EVENT_LOCK_ALL).empty());

    ASSERT_EQ(0, UpdateFileSize(file, &event));
    event.SetEndTime(1798286401);
    event.SetRecording(false);
    ASSERT_EQ(0, event.Save());
    EXPECT_FALSE(PathExists(event.MetadataTempName()));
    std::list<Event> done = GetEvents(0, 10, 0, cam, 0, 0, EVENT_CAUSE_ANY, true, "",
                                      EVENT_LOCK_ALL);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(1000, done.front().GetSize());
    unsigned char slots[4] = {};
    // The event now lasts two seconds with 20 frames, so at interval 1 slot 0 holds frames 0-9 and
    // slot 1 frames 10-19, where the hit is.
    EXPECT_EQ(2, GetMotionLevel(done.front(), camera.GetStoragePath(), 1, slots, 4,
                                EVENT_LOG_MOTION));
    EXPECT_EQ(0, slots[0]);
    EXPECT_EQ(1, slots[1]);

    EXPECT_EQ(0, DeleteEvent(event.GetID()));
    EXPECT_FALSE(PathExists(file));
    EXPECT_FALSE(PathExists(KYVOEAStreamPath(file, "KYVOEK:MOTION.log")));
    // The period folder held only this recording and goes with it.
    EXPECT_FALSE(PathExists(camera.GetStoragePath() + "/" + period));
    EXPECT_EQ(0, store.CountRows(""));
}
