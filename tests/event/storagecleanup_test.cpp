/*
 * Checks the clean-up that compares the service folder with the camera table in both directions:
 * ClearObsoleteDir moves entries of no camera to a scratch folder and has them removed there, and
 * CheckAndDropEventDBEntry deletes the event rows of cameras whose folder is gone. The cases start
 * with two cameras, alter folders, links or recording paths, and then look at the disk, the rows
 * and the log. Where the camera list or the service folder cannot be read, the calls must return
 * -1 and not take everything for obsolete.
 */
#include "event/storagecleanup.h"

#include "foundation/ekdb.h"
#include "platform/syslogsink.h"
#include "support/childprocess.h"
#include "support/eventstore.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

class StorageCleanUp : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        one = store.AddCamera("One", "cam1");
        two = store.AddCamera("Two", "cam2");
        ASSERT_GT(two, 0);
        service = store.ServiceDir();
    }

    EventStore store;
    int one = 0;
    int two = 0;
    std::string service;
};

} // namespace

TEST_F(StorageCleanUp, OnlyFoldersOfNoCameraAreMovedAndRemoved)
{
    // Camera two keeps its folder under a trailing "/" form of its path.
    ASSERT_TRUE(TestSql("UPDATE camera SET recording_path = recording_path || '/' WHERE id = " +
                        std::to_string(two)));
    ASSERT_TRUE(WriteFile(service + "/cam1/a.avi", "x"));
    // These two names belong to no camera either, yet they are kept.
    ASSERT_EQ(0, mkdir((service + "/@eaDir").c_str(), 0755));
    ASSERT_EQ(0, mkdir((service + "/@EKEmap").c_str(), 0755));
    ASSERT_EQ(0, mkdir((service + "/cam9").c_str(), 0755));
    ASSERT_TRUE(WriteFile(service + "/cam9/old.avi", "x"));
    // Plain files of no camera go as well as folders.
    ASSERT_TRUE(WriteFile(service + "/loose.txt", "x"));
    EXPECT_EQ(0, ClearObsoleteDir());
    EXPECT_TRUE(PathExists(service + "/cam1/a.avi"));
    EXPECT_TRUE(PathExists(service + "/cam2"));
    EXPECT_TRUE(PathExists(service + "/@eaDir"));
    EXPECT_TRUE(PathExists(service + "/@EKEmap"));
    EXPECT_FALSE(PathExists(service + "/cam9"));
    EXPECT_FALSE(PathExists(service + "/loose.txt"));
    EXPECT_TRUE(EKPlatformSyslogContains("camera folder " + service + "/cam9 will be removed!"));
    std::string scratch = store.VolumeDir() + "/@tmp/ekvane";
    // The scratch folder is emptied after the call has returned, so its end has to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(scratch); }, 10000));
}

TEST_F(StorageCleanUp, AnEntryThatCannotBeMovedStaysAndTheWalkGoesOn)
{
    std::string scratch = store.VolumeDir() + "/@tmp/ekvane";
    ASSERT_EQ(0, mkdir((store.VolumeDir() + "/@tmp").c_str(), 0777));
    ASSERT_EQ(0, mkdir(scratch.c_str(), 0777));
    ASSERT_EQ(0, mkdir((scratch + "/cam8").c_str(), 0777));
    // A folder that is not empty cannot be replaced by a rename, so this file keeps the service
    // folder's cam8 from taking its place.
    ASSERT_TRUE(WriteFile(scratch + "/cam8/busy", "x"));
    ASSERT_EQ(0, mkdir((service + "/cam8").c_str(), 0755));
    ASSERT_TRUE(WriteFile(service + "/cam8/x", "x"));
    ASSERT_EQ(0, mkdir((service + "/cam7").c_str(), 0755));
    EXPECT_EQ(0, ClearObsoleteDir());
    EXPECT_TRUE(PathExists(service + "/cam8/x"));
    // Nothing blocks cam7, so it has to go although cam8 failed; the call as a whole still returns
    // 0.
    EXPECT_FALSE(PathExists(service + "/cam7"));
    EXPECT_TRUE(EKPlatformSyslogContains("Remove to tmp " + service + "/cam8"));
}

TEST_F(StorageCleanUp, UnreadableCameraListMovesNothing)
{
    // Renaming makes the camera query fail while the rows survive, so the table can be put back
    // afterwards.
    ASSERT_TRUE(TestSql("ALTER TABLE camera RENAME TO camera_gone"));
    EXPECT_EQ(-1, ClearObsoleteDir());
    EXPECT_EQ(-1, CheckAndDropEventDBEntry());
    ASSERT_TRUE(TestSql("ALTER TABLE camera_gone RENAME TO camera"));
    // An unreachable database in the same way.
    const char* host = gszDBHost;
    gszDBHost = "/nonexistent-socket-folder";
    EXPECT_EQ(-1, ClearObsoleteDir());
    EXPECT_EQ(-1, CheckAndDropEventDBEntry());
    gszDBHost = host;
    EXPECT_TRUE(PathExists(service + "/cam1"));
    EXPECT_TRUE(PathExists(service + "/cam2"));
}

TEST_F(StorageCleanUp, RowsOfCamerasWithoutFolderGo)
{
    store.AddEvent(one, 1, 2, "p/a.avi", 1);
    store.AddEvent(two, 1, 2, "p/b.avi", 1);
    std::list<std::string> entries;
    ASSERT_EQ(0, WalkEventDir(entries));
    EXPECT_EQ(2u, entries.size());
    // The entries are full paths, not bare names.
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), service + "/cam1"));

    // Every folder present: nothing is deleted.
    EXPECT_EQ(0, CheckAndDropEventDBEntry());
    EXPECT_EQ(2, store.CountRows(""));
    // Only the folder goes; the camera keeps its row in the table, and its events are dropped all
    // the same.
    RemoveTree(service + "/cam2");
    EXPECT_EQ(0, CheckAndDropEventDBEntry());
    EXPECT_EQ(1, store.CountRows("camera_id = " + std::to_string(one)));
    EXPECT_EQ(0, store.CountRows("camera_id = " + std::to_string(two)));

    // A service folder that cannot be read deletes nothing.
    RemoveTree(service);
    // With the service folder gone, camera one's folder is missing too. Its row must stay, because
    // a failed walk is not the same as a walk that found no folders.
    EXPECT_EQ(-1, WalkEventDir(entries));
    EXPECT_EQ(-1, CheckAndDropEventDBEntry());
    EXPECT_EQ(1, store.CountRows(""));
}

// A camera's folder written in another form than the entry that holds it
// (through a link, with "//", nested one level down) is still its folder.
TEST_F(StorageCleanUp, ACameraFolderInAnotherWrittenFormIsNeverMovedNorItsRowsDropped)
{
    std::string volume = store.VolumeDir();
    ASSERT_EQ(0, symlink(service.c_str(), (volume + "/svclink").c_str()));
    // No recording path equals this entry; it has to stay because a camera's folder lies inside
    // it.
    ASSERT_EQ(0, mkdir((service + "/group").c_str(), 0755));
    ASSERT_EQ(0, mkdir((service + "/group/cam4").c_str(), 0755));
    ASSERT_EQ(0, mkdir((service + "/real5").c_str(), 0755));
    // Camera five's path names the link, while its files lie in real5. Both are entries of the
    // service folder, and moving either would cut the camera off.
    ASSERT_EQ(0, symlink((service + "/real5").c_str(), (service + "/cam5").c_str()));
    // Outside the service folder, so the walk never meets it; camera six must not lose its rows
    // for that.
    std::string outside = store.Root().Sub("usbdisk/cam6");
    ASSERT_EQ(0, mkdir(store.Root().Sub("usbdisk").c_str(), 0755));
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    int four = store.AddCamera("Four", "cam4x");
    int five = store.AddCamera("Five", "cam5x");
    int six = store.AddCamera("Six", "cam6x");
    // path is the form written to the camera's row, and file is where the recording really lies,
    // so the check at the end does not depend on the form.
    struct Form {
        int camera;
        std::string path;
        std::string file;
    } forms[] = {
        {one, volume + "/svclink/cam1", service + "/cam1/a.avi"},
        {two, service + "//cam2", service + "/cam2/a.avi"},
        {four, service + "/group/cam4", service + "/group/cam4/a.avi"},
        {five, service + "/cam5", service + "/real5/a.avi"},
        {six, outside, outside + "/a.avi"},
    };
    for (const Form& form : forms) {
        ASSERT_TRUE(TestSql("UPDATE camera SET recording_path = '" + form.path + "' WHERE id = " +
                            std::to_string(form.camera)));
        ASSERT_TRUE(WriteFile(form.file, "x"));
        store.AddEvent(form.camera, 1, 2, "p/a.avi", 1, false, false, false);
    }
    // AddCamera's own folders belong to no camera once the paths are changed. Left in place they
    // would be moved and logged, and the last check would fail.
    RemoveTree(service + "/cam4x");
    RemoveTree(service + "/cam5x");
    RemoveTree(service + "/cam6x");
    EXPECT_EQ(0, ClearObsoleteDir());
    EXPECT_EQ(0, CheckAndDropEventDBEntry());
    for (const Form& form : forms) {
        SCOPED_TRACE(form.path);
        EXPECT_TRUE(PathExists(form.file));
        EXPECT_EQ(1, store.CountRows("camera_id = " + std::to_string(form.camera)));
    }
    // Files that are still there do not prove that no other entry was moved, such as the cam5
    // link, so the log must be free of the message too.
    EXPECT_FALSE(EKPlatformSyslogContains("will be removed!"));
}
