// The removal of a camera: its rows in order, its recording folder moved into
// the service volume's scratch folder and removed in the background, the
// system log entry and the camera-deleted notification.
#include "camera/camera.h"
#include "event/event.h"
#include "event/storagecleanup.h"

#include "foundation/eklog.h"
#include "platform/kyvolog.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/notifysetup.h"
#include "support/otheruser.h"
#include "support/pgtools.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

// Polls up to 500 times with 20 ms between looks, so it gives up after about 10 seconds and
// returns as soon as the condition holds. Tests use it for what the background remover does, which
// may still be under way when Delete() returns.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        usleep(20000);
    }
    // One more look after the last sleep, so a condition that came true during that sleep still
    // counts.
    return done();
}

// Counts only what the recent log still holds. MakeCamera empties that log after its own save, so
// after a deletion the count covers the deletion alone.
int CountLogEntries(unsigned int type)
{
    std::vector<KYVOLogEntry> entries = KYVOLogRecent();
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [type](const KYVOLogEntry& e) { return e.type == type; }));
}

// RecordArgv receives nothing but the argument vector, so the path of its output file reaches it
// through this global. It has to be set before the runner is installed.
std::string gArgvFile;

// Stands in for rm: writes its argument vector where the test can read it.
int RecordArgv(const std::vector<std::string>& argv)
{
    std::string line;
    // One argument per line keeps the borders between arguments visible, even when an argument
    // holds spaces or quotes.
    for (const std::string& arg : argv)
        line += arg + "\n";
    // The text is written under another name and then renamed. A rename within one folder is
    // atomic, so a test that waits for the file to exist never reads half of it.
    WriteFile(gArgvFile + ".part", line);
    rename((gArgvFile + ".part").c_str(), gArgvFile.c_str());
    return 0;
}

class CameraDelete : public testing::Test {
protected:
    // Runs before each test. The ASSERT lines end the setup at the first failure, and the test
    // body is then skipped, so no test runs against a missing root or an unprepared database.
    void SetUp() override
    {
        root_.reset(new TempRoot());
        ASSERT_FALSE(root_->Path().empty());
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Sets every notification type to 3, which sends both mail and SMS. A test that wants less
        // updates the row afterwards.
        ASSERT_TRUE(TestSql("INSERT INTO notificationfilter VALUES (3, 3, 3, 3, 3, 3, 3, 3, 3)"));
        // Read once the temporary root is in place, because the tests create, link and even delete
        // folders below this path.
        volume_ = EKSysPath(EK_PATH_SERVICE_VOLUME);
        KYVOLogClear();
        EKPlatformSyslogClear();
    }

    void TearDown() override
    {
        // A failed ASSERT leaves a test body early but still comes through here, so a recording
        // runner cannot stay installed for the next test. It is taken out before the temporary
        // root that holds its output file goes.
        ZUMTExecInstallRunner(nullptr);
        root_.reset();
    }

    // A saved camera with a recording folder of two files and a period
    // folder, two events, a motion window and a status row; a second camera
    // keeps an event of its own.
    int MakeCamera(const std::string& folder)
    {
        // mkdir makes one level only, so the parent of the folder must already exist; tests that
        // use "surveillance/cam1" make "surveillance" first. Results are not checked here, and
        // callers notice a failed save or insert by the returned -1.
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/20261226AM").c_str(), 0755);
        WriteFile(folder + "/20261226AM/a.avi", "frames");
        WriteFile(folder + "/b.avi", "frames");
        Camera camera;
        camera.SetName("Garage");
        camera.SetStoragePath(folder);
        camera.GetMotionDet().AddRegion(MotionRegion(0, 0, 10000, 10000, "all"));
        if (camera.Save(false) != 0)
            return -1;
        std::string id = std::to_string(camera.GetId());
        // Two events belong to the new camera and one to camera 99, which has no row of its own
        // here. A deletion that took too many events would show in the count for 99.
        if (!TestSql("INSERT INTO event (camera_id) VALUES (" + id + "), (" + id + "), (99)") ||
            !TestSql("INSERT INTO camerastatus (cameraid, status) VALUES (" + id + ", 2)"))
            return -1;
        // The save has written its own entries. They are dropped so that later checks see only
        // what the deletion logs.
        KYVOLogClear();
        EKPlatformSyslogClear();
        return camera.GetId();
    }

    // Joins four counts into one text in the order events, motion windows, camera row, status row.
    // A camera fresh from MakeCamera gives "2 1 1 1", and a fully deleted one "0 0 0 0".
    std::string Rows(int id)
    {
        std::string n = std::to_string(id);
        return One("SELECT count(*) FROM event WHERE camera_id = " + n) + " " +
               One("SELECT count(*) FROM motion WHERE camera_id = " + n) + " " +
               One("SELECT count(*) FROM camera WHERE id = " + n) + " " +
               One("SELECT count(*) FROM camerastatus WHERE cameraid = " + n);
    }

    std::string Folder(const std::string& name) { return volume_ + "/" + name; }

    // Held by pointer so that the root is created in SetUp and removed in TearDown at a chosen
    // moment.
    std::unique_ptr<TempRoot> root_;
    std::string volume_;
};

} // namespace

TEST_F(CameraDelete, RemovalRoadEndToEnd)
{
    // The scratch folder the removal makes is ours alone, whatever the umask.
    ScopedUmask noMask(0);
    ASSERT_EQ(0, mkdir(Folder("surveillance").c_str(), 0755));
    std::string folder = Folder("surveillance/cam1");
    int id = MakeCamera(folder);
    ASSERT_GT(id, 0);
    // The scratch folder must not exist yet, or the permission checks below would look at a folder
    // the deletion did not make.
    ASSERT_FALSE(PathExists(Folder("@tmp")));

    // The camera's own added notification has gone before the peers listen.
    ASSERT_TRUE(WaitForNotifySenders(15000));
    NotifyPeers peers;
    ASSERT_TRUE(peers.Install());
    Camera camera(id);
    ASSERT_EQ(0, camera.Delete());

    EXPECT_EQ("0 0 0 0", Rows(id));
    EXPECT_EQ("1", One("SELECT count(*) FROM event WHERE camera_id = 99"));
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(0755u, PermissionsOf(Folder("@tmp")));
    EXPECT_EQ(0755u, PermissionsOf(Folder("@tmp/ekvane")));
    // Delete() has already moved the folder away, but its removal runs on its own, so this check
    // waits where the earlier ones do not.
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(Folder("@tmp/ekvane/cam1")); }));
    EXPECT_TRUE(PathExists(Folder("@tmp")));

    ASSERT_EQ(1, CountLogEntries(EK_LOG_CAMERA_DELETE));
    // back() is the newest entry, and its first argument is the camera's name.
    EXPECT_EQ("Garage", KYVOLogRecent().back().args[0]);
    ASSERT_EQ(1u, peers.Mails());
    EXPECT_NE(std::string::npos, peers.sink.Message(0).data.find("camera Garage was deleted"));
    ASSERT_EQ(1u, peers.Texts());
    EXPECT_EQ("/sms?m=Camera+Garage+was+deleted", peers.gateway.requests()[0].target);
    // The record in memory keeps what it had.
    EXPECT_EQ(id, camera.GetId());
    EXPECT_EQ("Garage", camera.GetName());
}

TEST_F(CameraDelete, FolderIsMovedIntoTheScratchFolderBeforeItsRemoval)
{
    gArgvFile = root_->Sub("rm-argv");
    ZUMTExecInstallRunner(RecordArgv);
    // The space and the quotes would split or change the path if the command went through a shell.
    // They must arrive unchanged inside a single argument.
    std::string folder = Folder("cam 'one'");
    int id = MakeCamera(folder);
    ASSERT_GT(id, 0);
    ASSERT_EQ(0, Camera(id).Delete());

    std::string moved = Folder("@tmp/ekvane/cam 'one'");
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ("frames", ReadFile(moved + "/20261226AM/a.avi"));
    // The runner is called in the background, so its file may appear only after Delete() has
    // returned.
    ASSERT_TRUE(WaitUntil([] { return PathExists(gArgvFile); }));
    // Exactly three arguments are expected: the rm program, "-rf" and the moved folder. The
    // folder's old path must not be among them.
    EXPECT_EQ(std::string(EKSysPath(EK_PATH_BIN_RM)) + "\n-rf\n" + moved + "\n",
              ReadFile(gArgvFile));
}

TEST_F(CameraDelete, AFolderOfTheSameNameInTheScratchFolderIsNoObstacle)
{
    gArgvFile = root_->Sub("rm-argv");
    ZUMTExecInstallRunner(RecordArgv);
    ASSERT_EQ(0, mkdir(Folder("@tmp").c_str(), 0777));
    ASSERT_EQ(0, mkdir(Folder("@tmp/ekvane").c_str(), 0777));
    ASSERT_EQ(0, mkdir(Folder("@tmp/ekvane/cam1").c_str(), 0777));
    ASSERT_TRUE(WriteFile(Folder("@tmp/ekvane/cam1/old.avi"), "old"));
    int id = MakeCamera(Folder("cam1"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(0, Camera(id).Delete());
    EXPECT_FALSE(PathExists(Folder("cam1")));
    // "cam1" is taken in the scratch folder, so the moved folder gets the suffix ".1". The older
    // folder keeps its content and is not merged with the new one.
    EXPECT_EQ("frames", ReadFile(Folder("@tmp/ekvane/cam1.1/b.avi")));
    EXPECT_EQ("old", ReadFile(Folder("@tmp/ekvane/cam1/old.avi")));
    EXPECT_FALSE(EKPlatformSyslogContains("Remove to tmp error!"));
}

// The scratch folder was found with stat: through a link planted at its
// name the recordings went to the link's target and outlived the deletion.
TEST_F(CameraDelete, ALinkPlantedAtTheScratchFolderReceivesNothingOfTheDeletion)
{
    // No remover runs: whatever was moved stays where it went.
    gArgvFile = root_->Sub("rm-argv");
    ZUMTExecInstallRunner(RecordArgv);
    std::string elsewhere = root_->Sub("elsewhere");
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
    ASSERT_EQ(0, mkdir(Folder("@tmp").c_str(), 0755));
    ASSERT_EQ(0, symlink(elsewhere.c_str(), Folder("@tmp/ekvane").c_str()));
    int id = MakeCamera(Folder("cam1"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(0, Camera(id).Delete());
    EXPECT_FALSE(PathExists(Folder("cam1")));
    // This path leads through "@tmp/ekvane", so it would also be found through the link. The next
    // check, that nothing arrived in the link's target, settles where the recordings went.
    EXPECT_EQ("frames", ReadFile(Folder("@tmp/ekvane/cam1/b.avi")));
    EXPECT_FALSE(PathExists(elsewhere + "/cam1"));
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link and report its target as a
    // folder. S_ISDIR therefore holds only when a real folder has replaced the link.
    ASSERT_EQ(0, lstat(Folder("@tmp/ekvane").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(EKPlatformSyslogContains("planted where a folder of ours belongs"));
}

TEST_F(CameraDelete, AFolderWhoseRemoverWasKilledGoesWithTheNextCleanUp)
{
    // The remover never runs, as when it is killed before its first file.
    gArgvFile = root_->Sub("rm-argv");
    ZUMTExecInstallRunner(RecordArgv);
    ASSERT_EQ(0, mkdir(Folder("surveillance").c_str(), 0755));
    int id = MakeCamera(Folder("surveillance/cam1"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(0, Camera(id).Delete());
    ASSERT_TRUE(WaitUntil([] { return PathExists(gArgvFile); }));
    // The real runner has to be back before the clean-up, which would otherwise only record its
    // command and leave the folder in place.
    ZUMTExecInstallRunner(nullptr);

    EXPECT_EQ(0, ClearObsoleteDir());
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(Folder("@tmp/ekvane")); }));
    // The clean-up must not leave the camera's folder one level higher, directly under "@tmp".
    EXPECT_FALSE(PathExists(Folder("@tmp/cam1")));
    EXPECT_TRUE(PathExists(Folder("@tmp")));
}

TEST_F(CameraDelete, NotifiesOnlyAsTheFilterSays)
{
    // With 1 the deletion goes out by mail only, so the mail count below grows by one and the text
    // count stays. The other types keep the 3 from SetUp.
    ASSERT_TRUE(TestSql("UPDATE notificationfilter SET deletecamera = 1"));
    NotifyPeers peers;
    ASSERT_TRUE(peers.Install());
    int id = MakeCamera(Folder("cam1"));
    ASSERT_GT(id, 0);
    // Saving the camera sent its own notification.
    size_t mails = peers.Mails();
    size_t texts = peers.Texts();
    ASSERT_EQ(0, Camera(id).Delete());
    EXPECT_EQ(mails + 1, peers.Mails());
    EXPECT_EQ(texts, peers.Texts());
}

TEST_F(CameraDelete, AFailingStepKeepsEveryRowAndStopsBeforeTheLogAndNotification)
{
    // The rows go in one transaction: whichever step fails, all stay.
    struct Case {
        const char* table;
        // All four cases expect "2 1 1 1". A refusal at one table must also bring back the rows
        // already deleted from the others.
        const char* rowsLeft;   // events, motion, camera row, status row
        const char* message;
    } cases[] = {
        {"event", "2 1 1 1", "Failed to delete camera %d"},
        {"motion", "2 1 1 1", "Failed to delete camera %d"},
        {"camera", "2 1 1 1", "Failed to delete camera %d"},
        {"camerastatus", "2 1 1 1", "Failed to delete camera %d"},
    };
    NotifyPeers peers;
    ASSERT_TRUE(peers.Install());
    int n = 0;
    for (const Case& c : cases) {
        int id = MakeCamera(Folder("cam" + std::to_string(++n)));
        ASSERT_GT(id, 0);
        size_t mails = peers.Mails();
        size_t texts = peers.Texts();
        // Lives for one round of the loop, so in each round only the table under test refuses its
        // deletes.
        RefusingTrigger refuse(c.table, "DELETE");
        ASSERT_TRUE(refuse.Ok()) << c.table;
        EXPECT_EQ(-1, Camera(id).Delete()) << c.table;
        EXPECT_EQ(c.rowsLeft, Rows(id)) << c.table;
        // The longest message is 24 characters of text and at most 11 for the number, 36 bytes
        // with the terminator, so 128 is ample.
        char message[128];
        snprintf(message, sizeof(message), c.message, id);
        EXPECT_TRUE(EKPlatformSyslogContains(message)) << message;
        EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_DELETE)) << c.table;
        EXPECT_EQ(mails, peers.Mails()) << c.table;
        EXPECT_EQ(texts, peers.Texts()) << c.table;
    }
}

TEST_F(CameraDelete, FolderOutsideTheServiceVolumeIsLeftAndTheRowsAreDeleted)
{
    std::string outside = root_->Sub("outside");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(WriteFile(outside + "/keep.avi", "precious"));
    ASSERT_EQ(0, symlink(outside.c_str(), Folder("link").c_str()));
    ASSERT_TRUE(WriteFile(Folder("plainfile"), "x"));

    // Each path fails to be a folder inside the volume in its own way: a plain outside path, one
    // that starts with the volume's path but climbs out of it, a link to the outside, a file, the
    // volume itself with and without a slash, and the root.
    const std::string paths[] = {
        outside,
        volume_ + "/../outside",
        Folder("link"),
        Folder("plainfile"),
        volume_,
        volume_ + "/",
        "/",
    };
    for (const std::string& path : paths) {
        Camera camera;
        camera.SetName("Intruder");
        camera.SetStoragePath(path);
        ASSERT_EQ(0, camera.Save(false));
        ASSERT_TRUE(TestSql("INSERT INTO event (camera_id) VALUES (" +
                            std::to_string(camera.GetId()) + ")"));
        EKPlatformSyslogClear();
        KYVOLogClear();
        EXPECT_EQ(0, camera.Delete()) << path;
        // The message quotes the path as it was stored, not in a resolved form. "/../" and a
        // trailing slash therefore show up in it unchanged.
        EXPECT_TRUE(EKPlatformSyslogContains("[" + path + "] of camera " +
                                             std::to_string(camera.GetId()) +
                                             " is not a folder inside the service volume"))
            << path;
        EXPECT_EQ("0 0 0 0", Rows(camera.GetId())) << path;
        EXPECT_EQ(1, CountLogEntries(EK_LOG_CAMERA_DELETE));
    }
    EXPECT_EQ("precious", ReadFile(outside + "/keep.avi"));
    EXPECT_TRUE(PathExists(Folder("plainfile")));
    // A refused path must not even cause the scratch folder to be made.
    EXPECT_FALSE(PathExists(Folder("@tmp")));
}

// These folders do lie inside the volume, but they can hold more than one camera's recordings.
// Delete() then fails with -1, whereas for a path outside the volume it leaves the folder alone
// and deletes the rows.
TEST_F(CameraDelete, ServiceAndScratchFoldersAreNeverRemovedAsOneCamerasFolder)
{
    ASSERT_EQ(0, mkdir(Folder("surveillance").c_str(), 0755));
    ASSERT_TRUE(WriteFile(Folder("surveillance/other.avi"), "other camera"));
    ASSERT_EQ(0, mkdir(Folder("@tmp").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Folder("@tmp/leaving").c_str(), 0755));
    const std::string paths[] = {
        Folder("surveillance"),
        Folder("surveillance/"),
        Folder("@tmp"),
        Folder("@tmp/leaving"),
    };
    for (const std::string& path : paths) {
        Camera camera;
        camera.SetName("Greedy");
        camera.SetStoragePath(path);
        ASSERT_EQ(0, camera.Save(false));
        EKPlatformSyslogClear();
        EXPECT_EQ(-1, camera.Delete()) << path;
        EXPECT_TRUE(EKPlatformSyslogContains("holds other recordings")) << path;
        EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_DELETE)) << path;
    }
    EXPECT_EQ("other camera", ReadFile(Folder("surveillance/other.avi")));
    EXPECT_TRUE(PathExists(Folder("@tmp/leaving")));
}

TEST_F(CameraDelete, MissingFolderStillDeletesTheRows)
{
    Camera camera;
    camera.SetName("Gone");
    camera.SetStoragePath(Folder("never-made"));
    ASSERT_EQ(0, camera.Save(false));
    // A folder that cannot be moved because it is not there is logged but does not count as a
    // failure, so the camera can still be got rid of.
    EXPECT_EQ(0, camera.Delete());
    EXPECT_TRUE(EKPlatformSyslogContains("Remove to tmp error!"));
    EXPECT_EQ("0 0 0 0", Rows(camera.GetId()));
    EXPECT_EQ(1, CountLogEntries(EK_LOG_CAMERA_DELETE));
}

TEST_F(CameraDelete, WithoutTheServiceRecordNothingIsDeleted)
{
    int id = MakeCamera(Folder("cam1"));
    ASSERT_GT(id, 0);
    // Removing the volume makes the service lookup fail while the database stays usable. The
    // camera still loads, and Delete() must stop before it touches a row.
    RemoveTree(volume_);
    EXPECT_EQ(-1, Camera(id).Delete());
    EXPECT_TRUE(EKPlatformSyslogContains("Get no service info"));
    EXPECT_EQ("2 1 1 1", Rows(id));
}

TEST_F(CameraDelete, ScratchFolderThatCannotBeMadeStopsTheDeletion)
{
    int id = MakeCamera(Folder("cam1"));
    ASSERT_GT(id, 0);
    // A plain file under the folder's name makes it impossible to create the directory. The
    // deletion must stop while both rows and recordings are still where they were.
    ASSERT_TRUE(WriteFile(Folder("@tmp"), "a file where the folder belongs"));
    EXPECT_EQ(-1, Camera(id).Delete());
    EXPECT_TRUE(EKPlatformSyslogContains("Make tmp dir error!"));
    EXPECT_EQ("2 1 1 1", Rows(id));
    EXPECT_TRUE(PathExists(Folder("cam1/b.avi")));
}

TEST_F(CameraDelete, ScratchRowIsNeverDeletedAsACamera)
{
    Camera scratch;
    scratch.SetName("scratch");
    scratch.SetStoragePath(Folder("cam0"));
    scratch.GetMotionDet().AddRegion(MotionRegion(0, 0, 1, 1, "w"));
    ASSERT_EQ(0, mkdir(Folder("cam0").c_str(), 0755));
    // Saved with true, a record whose id is 0 is stored under id 0, together with its motion
    // window.
    ASSERT_EQ(0, scratch.Save(true));
    EXPECT_EQ(-1, scratch.Delete());
    // A record that was never saved also has id 0, so deleting it must not hit the scratch row
    // stored above.
    EXPECT_EQ(-1, Camera().Delete());
    EXPECT_EQ("1", One("SELECT count(*) FROM camera WHERE id = 0"));
    EXPECT_EQ("1", One("SELECT count(*) FROM motion WHERE camera_id = 0"));
    EXPECT_TRUE(PathExists(Folder("cam0")));
    EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_DELETE));
    EXPECT_FALSE(EKPlatformSyslogContains("EK_DeleteCamera"));
}

TEST_F(CameraDelete, FailedEventDeleteKeepsTheRecordings)
{
    std::string folder = Folder("cam1");
    int id = MakeCamera(folder);
    ASSERT_GT(id, 0);
    // Held by pointer so that the refusal can be lifted in the middle of the test, before the
    // second attempt.
    std::unique_ptr<RefusingTrigger> refuse(new RefusingTrigger("event", "DELETE"));
    ASSERT_TRUE(refuse->Ok());
    EXPECT_EQ(-1, Camera(id).Delete());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to delete camera " + std::to_string(id)));
    // The camera stays whole, so its recordings stay with it.
    EXPECT_EQ("2 1 1 1", Rows(id));
    // There is no event to wait for when nothing should happen. The pause gives a wrongly started
    // background removal time to show itself before the files are checked.
    usleep(200000);
    EXPECT_EQ("frames", ReadFile(folder + "/20261226AM/a.avi"));
    EXPECT_EQ("frames", ReadFile(folder + "/b.avi"));
    EXPECT_FALSE(PathExists(Folder("@tmp/ekvane/cam1")));
    refuse.reset();

    // Once the events can go, the removal goes all the way.
    EXPECT_EQ(0, Camera(id).Delete());
    EXPECT_EQ("0 0 0 0", Rows(id));
    EXPECT_FALSE(PathExists(folder));
}

TEST_F(CameraDelete, AnEventInsertMeetingTheDeletionLeavesNoRowOfACameraThatIsGone)
{
    int id = MakeCamera(Folder("cam1"));
    ASSERT_GT(id, 0);
    // Starts at 1, which is neither the success value 0 nor the failure value -1, so a deletion
    // that never ran cannot pass as a good one.
    int deleted = 1;
    int inserted = 1;
    // FOR UPDATE locks the camera's row, the point where the deletion and the event insert meet.
    // Both orders are allowed, so the result of the insert is not checked; what counts is that no
    // event row is left over.
    ASSERT_TRUE(SavesMeet("SELECT * FROM camera WHERE id = " + std::to_string(id) + " FOR UPDATE",
                          [&] { deleted = Camera(id).Delete(); },
                          [&] {
                              Event event(id, 640, 480, EVENT_CAUSE_MOTION, "20261226AM/c.avi",
                                          VIDEO_TYPE_MJPEG);
                              inserted = event.Save();
                          }));
    EXPECT_EQ(0, deleted);
    EXPECT_EQ("0 0 0 0", Rows(id));
    // Either the insert waited and found no camera, or it came first and its
    // row went with the camera.
    EXPECT_EQ("0", One("SELECT count(*) FROM event WHERE camera_id = " + std::to_string(id)));
    (void)inserted;
}
