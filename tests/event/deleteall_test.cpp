/*
 * Checks DeleteAllEventOfCamera against a test database, a folder tree and a fake daemon. On
 * success the camera's rows go, the daemon is stopped, the folder is moved to @tmp/ekvane on the
 * same volume, an empty one takes its place and the daemon starts again. SetUp leaves camera 4
 * with two rows, the file old.avi and a daemon started once. The failure tests break one step each
 * and read from the rows, signals, starts and old.avi how far the call went and what it put back.
 */
#include "event/eventdelete.h"

#include "camera/camera.h"
#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "service/services.h"
#include "support/childprocess.h"
#include "support/fakedaemon.h"
#include "support/otheruser.h"
#include "support/servicefixture.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// The folder name cam4 and the SQL below spell this number out, so they have to change with it.
const int kCam = 4;

class DeleteAll : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        volume = EKSysPath(EK_PATH_SERVICE_VOLUME);
        service = volume + "/surveillance";
        folder = service + "/cam4";
        ASSERT_EQ(0, mkdir(service.c_str(), 0755));
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        ASSERT_TRUE(WriteFile(folder + "/old.avi", "x"));
        ASSERT_TRUE(TestSql("DELETE FROM event"));
        ASSERT_TRUE(AddCamera(kCam, true));
        ASSERT_TRUE(SetFolder(folder));
        // Camera 5's row is the bystander that has to survive. The paths are rows only; old.avi is
        // the one file on disk.
        ASSERT_TRUE(TestSql("INSERT INTO event (camera_id, path) VALUES (4, 'p/a.avi'), "
                            "(4, 'p/b.avi'), (5, 'p/c.avi')"));
        ASSERT_TRUE(InstallEkd("status=2\n"));
        EkdCtrl running(kCam);
        // This is start number one, so Starts() of 2 later means a single restart and 1 means the
        // daemon was left alone.
        ASSERT_EQ(0, running.Run());
    }

    // Changes the database row only; the tests call it before they build the Camera that is to use
    // the path.
    bool SetFolder(const std::string& path)
    {
        return TestSql("UPDATE camera SET recording_path = '" + path + "' WHERE id = 4");
    }
    std::string Status()
    {
        auto rows = TestQuery("SELECT status FROM camerastatus WHERE cameraid = 4");
        return rows.empty() ? "none" : rows[0];
    }
    // Counts the argv lines the fake daemon logged, one for each start.
    int Starts() { return static_cast<int>(FakeDaemonLines(EkdPath(), "argv").size()); }
    long Rows(int camera)
    {
        auto rows = TestQuery("SELECT count(*) FROM event WHERE camera_id = " + itos(camera));
        // A failed query gives -1, so it cannot pass for an empty table.
        return rows.empty() ? -1 : atol(rows[0].c_str());
    }

    std::string volume;
    std::string service;
    std::string folder;
};

} // namespace

TEST_F(DeleteAll, RowsGoThenTheFolderIsSwappedWithTheDaemonStopped)
{
    EXPECT_EQ("2", Status());
    Camera camera(kCam);
    EXPECT_EQ(0, DeleteAllEventOfCamera(camera));
    EXPECT_EQ(0, Rows(kCam));
    EXPECT_EQ(1, Rows(5));
    // Exactly one SIGINT: the daemon was asked to stop once.
    EXPECT_EQ((std::vector<int>{SIGINT}), FakeDaemonSignals(EkdPath()));
    EXPECT_EQ(2, Starts());
    EXPECT_EQ("2", Status());
    EXPECT_TRUE(PathExists(folder));
    // The folder exists but its old file does not, which tells a fresh folder from one left in
    // place.
    EXPECT_FALSE(PathExists(folder + "/old.avi"));
    // The moved folder may still be on its way out when the call returns, so its end is waited
    // for.
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(volume + "/@tmp/ekvane/cam4"); }, 10000));
}

TEST_F(DeleteAll, UnderUmaskZeroTheFoldersMadeAreWritableByUsAlone)
{
    // With an ordinary umask of 022 a folder requested as 0777 would also come out as 0755; a mask
    // of zero shows the mode the code really asks for.
    ScopedUmask noMask(0);
    Camera camera(kCam);
    ASSERT_EQ(0, DeleteAllEventOfCamera(camera));
    EXPECT_EQ(0755u, PermissionsOf(volume + "/@tmp"));
    EXPECT_EQ(0755u, PermissionsOf(volume + "/@tmp/ekvane"));
    EXPECT_EQ(0755u, PermissionsOf(folder)) << "the camera's fresh folder";
}

TEST_F(DeleteAll, AFolderStillOnItsWayOutGetsAFreeScratchName)
{
    ASSERT_EQ(0, mkdir((volume + "/@tmp").c_str(), 0777));
    ASSERT_EQ(0, mkdir((volume + "/@tmp/ekvane").c_str(), 0777));
    ASSERT_EQ(0, mkdir((volume + "/@tmp/ekvane/cam4").c_str(), 0777));
    // The file marks the occupied scratch folder: it must be neither removed nor mixed with the
    // new one, which takes the name cam4.1.
    ASSERT_TRUE(WriteFile(volume + "/@tmp/ekvane/cam4/busy", "x"));
    Camera camera(kCam);
    EXPECT_EQ(0, DeleteAllEventOfCamera(camera));
    EXPECT_TRUE(PathExists(volume + "/@tmp/ekvane/cam4/busy"));
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(volume + "/@tmp/ekvane/cam4.1"); }, 10000));
}

TEST_F(DeleteAll, AScratchFolderThatCannotBeMadeTouchesNothing)
{
    // A file stands in its place: found before a row goes.
    ASSERT_TRUE(WriteFile(volume + "/@tmp", "x"));
    Camera camera(kCam);
    EXPECT_EQ(-1, DeleteAllEventOfCamera(camera));
    EXPECT_TRUE(EKPlatformSyslogContains("Make tmp dir error!"));
    EXPECT_EQ(2, Rows(kCam));
    // Still the start from SetUp, and no signal either: the scratch folder is prepared before the
    // daemon is stopped.
    EXPECT_EQ(1, Starts());
    EXPECT_TRUE(FakeDaemonSignals(EkdPath()).empty());
    EXPECT_TRUE(PathExists(folder + "/old.avi"));
}

TEST_F(DeleteAll, AFreshFolderThatCannotBeMadeMovesTheOldOneBack)
{
    // The camera's path is a link to its folder: the folder moves, the link
    // stays and no folder can be made in its place.
    std::string link = service + "/link4";
    ASSERT_EQ(0, symlink(folder.c_str(), link.c_str()));
    ASSERT_TRUE(SetFolder(link));
    Camera camera(kCam);
    // The real folder is moved away, then making link4 fails because the link still holds that
    // name. The call has to undo the move before it starts the daemon again.
    EXPECT_EQ(-1, DeleteAllEventOfCamera(camera));
    EXPECT_TRUE(EKPlatformSyslogContains("Make tmp sub dir error!"));
    EXPECT_TRUE(PathExists(folder + "/old.avi"));
    EXPECT_FALSE(PathExists(volume + "/@tmp/ekvane/cam4"));
    // Started again with its folder in place.
    EXPECT_EQ(2, Starts());
    EXPECT_EQ("2", Status());
}

TEST_F(DeleteAll, ARowTheStoppingDaemonAddsGoesWithTheFolder)
{
    // The daemon closes its recording when it is stopped, after the rows
    // went and before the folder does.
    ASSERT_TRUE(InstallEkd("status=2\nsigint_sql=INSERT INTO event (camera_id, path, recording) "
                           "VALUES (4, 'p/late.avi', true)\n"));
    EkdCtrl daemon(kCam);
    // Restarts the daemon so that the one running has the new sigint_sql.
    ASSERT_EQ(0, daemon.Restart());
    Camera camera(kCam);
    EXPECT_EQ(0, DeleteAllEventOfCamera(camera));
    // The first delete cannot have seen the late row, so zero here means the rows are deleted once
    // more after the stop.
    EXPECT_EQ(0, Rows(kCam));
    EXPECT_EQ(1, Rows(5));
    EXPECT_EQ("2", Status());
}

TEST_F(DeleteAll, ARowDeleteFailingOnceTheDaemonStoppedLeavesTheFolder)
{
    // The table disappears on SIGINT, so the delete before the stop works and the one after it
    // fails.
    ASSERT_TRUE(InstallEkd("status=2\nsigint_sql=ALTER TABLE event RENAME TO event_gone\n"));
    EkdCtrl daemon(kCam);
    ASSERT_EQ(0, daemon.Restart());
    Camera camera(kCam);
    EXPECT_EQ(-1, DeleteAllEventOfCamera(camera));
    // Puts the table back for the tests that follow. It also proves the daemon did rename it,
    // since the statement fails without event_gone.
    ASSERT_TRUE(TestSql("ALTER TABLE event_gone RENAME TO event"));
    EXPECT_TRUE(EKPlatformSyslogContains("Remove all event DB entries failed"));
    EXPECT_TRUE(PathExists(folder + "/old.avi"));
    // Nothing was moved to the scratch place: the second delete comes before the move, so its
    // failure leaves the recordings where they were.
    EXPECT_FALSE(PathExists(volume + "/@tmp/ekvane/cam4"));
    EXPECT_EQ("2", Status());
}

TEST_F(DeleteAll, RefusedCamerasKeepTheirRowsAndDaemon)
{
    // Paths whose removal would take more than one camera's recordings, or that lie outside the
    // volume.
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"the service folder", service},
        {"the volume", volume},
        {"the scratch folder", volume + "/@tmp"},
        {"outside the volume", EKSysPathRoot() + "/tmp"},
    };
    // Creates the scratch folder so that its case is about a folder that exists; the result is
    // ignored because it may be there already.
    mkdir((volume + "/@tmp").c_str(), 0777);
    for (const Case& c : cases) {
        ASSERT_TRUE(SetFolder(c.path));
        Camera camera(kCam);
        EXPECT_EQ(-1, DeleteAllEventOfCamera(camera)) << c.name;
        EXPECT_EQ(2, Rows(kCam)) << c.name;
    }
    Camera archived;
    // A camera with a mount id is refused too, whatever its folder.
    archived.SetMountId(2);
    EXPECT_EQ(-1, DeleteAllEventOfCamera(archived));
    // Checked once after all the refusals: none of them stopped or started the daemon.
    EXPECT_EQ(1, Starts());
    EXPECT_TRUE(FakeDaemonSignals(EkdPath()).empty());
    EXPECT_TRUE(PathExists(folder + "/old.avi"));
}

TEST_F(DeleteAll, AFailedRowDeleteTouchesNothingElse)
{
    // Here the table is gone before the call, so the first delete fails, ahead of the stop; that
    // is why no signal is expected, unlike when the daemon's SIGINT renames it.
    ASSERT_TRUE(TestSql("ALTER TABLE event RENAME TO event_gone"));
    Camera camera(kCam);
    EXPECT_EQ(-1, DeleteAllEventOfCamera(camera));
    ASSERT_TRUE(TestSql("ALTER TABLE event_gone RENAME TO event"));
    EXPECT_TRUE(EKPlatformSyslogContains("Remove all event DB entries failed"));
    EXPECT_EQ(1, Starts());
    EXPECT_TRUE(FakeDaemonSignals(EkdPath()).empty());
    EXPECT_TRUE(PathExists(folder + "/old.avi"));
}
