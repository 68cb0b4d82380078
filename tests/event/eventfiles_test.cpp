/*
 * Pins down the helpers that name, place, measure and remove recordings. A start time becomes a
 * relative path inside a half-day folder, and that path is joined to the camera's folder, where
 * paths that would lead out of it are refused. The naming tests depend on the process's time zone,
 * while the others work on the store's database and folders. Failures come back as -1, false or an
 * empty string, in several cases with a log line that is checked too.
 */
#include "camera/camera.h"
#include "event/event.h"
#include "event/eventutils.h"
#include "platform/kyvoea.h"
#include "platform/syslogsink.h"
#include "support/eventstore.h"
#include "support/otheruser.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Adds no camera of its own: several tests here need none, and the others choose the folder name
// that their expected paths contain.
class EventFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Ready()); }
    EventStore store;
};

} // namespace

TEST_F(EventFiles, FileNamesTakeHalfDayPeriodFolders)
{
    // 2026-12-26 11:59:59 and 12:00:00 UTC.
    std::string period;
    std::string file;
    GetFileName("cam-", 1798286399, ".avi", period, file);
    EXPECT_EQ("20261226AM", period);
    EXPECT_EQ("20261226AM/cam-20261226-115959.avi", file);
    // One second later than the call above, which moves the name from the AM folder to the PM one.
    // With an empty prefix and extension only date and time remain.
    GetFileName("", 1798286400, "", period, file);
    EXPECT_EQ("20261226PM", period);
    EXPECT_EQ("20261226PM/20261226-120000", file);
    EXPECT_EQ("a/b", GetFullPath("a", "b"));
}

namespace {

// A time zone for the object's life, then the one before.
class ZoneSwap {
public:
    explicit ZoneSwap(const char* zone)
    {
        // The old value is copied into a string before setenv runs, because setenv may invalidate
        // the pointer that getenv returned.
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        // The C library's zone data follows TZ only once it is read again, and not every
        // conversion function does that by itself. The destructor therefore calls tzset too.
        tzset();
    }
    // An unset TZ is not the same as an empty one, so the variable is removed again if it was not
    // there before.
    ~ZoneSwap()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST_F(EventFiles, TheRepeatedHourOfSummerTimesEndGetsNamesOfItsOwn)
{
    // A rule written out in full needs no zone database on the machine: one hour ahead of UTC in
    // winter, and summer time from the last Sunday in March to the last Sunday in October at 3:00.
    ZoneSwap zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        long utc;
        const char* file;
    };
    // 25 October 2026: 03:00 CEST turns back to 02:00 CET at 01:00 UTC.
    const Case cases[] = {
        {1792886400, "20261025AM/front-20261025-020000.avi"},    // 00:00 UTC, first pass
        {1792888200, "20261025AM/front-20261025-023000.avi"},    // 00:30 UTC
        {1792889999, "20261025AM/front-20261025-025959.avi"},    // 00:59:59 UTC
        {1792890000, "20261025AM/front-20261025-020000-2.avi"},  // 01:00 UTC, second pass
        {1792891800, "20261025AM/front-20261025-023000-2.avi"},  // 01:30 UTC
        {1792893599, "20261025AM/front-20261025-025959-2.avi"},  // 01:59:59 UTC
        {1792893600, "20261025AM/front-20261025-030000.avi"},    // 02:00 UTC, once again
        {1792980000, "20261026AM/front-20261026-030000.avi"},    // a day later
        // 29 March 2026: 02:00 CET jumps to 03:00 CEST; nothing repeats.
        {1774747800, "20260329AM/front-20260329-033000.avi"},
        {1774744200, "20260329AM/front-20260329-013000.avi"},
    };
    for (const Case& c : cases) {
        std::string period;
        std::string file;
        GetFileName("front-", c.utc, ".avi", period, file);
        EXPECT_EQ(c.file, file) << c.utc;
        // The period is the first ten characters, eight digits of date and AM or PM. The "-2" of
        // the second pass appears only in the file name, so both passes share one folder.
        EXPECT_EQ(file.substr(0, 10), period);
    }
}

TEST_F(EventFiles, FullPathsOfOwnAndArchivedEvents)
{
    int cam = store.AddCamera("Lobby", "cam1");
    Camera camera(cam);
    Event event(cam, 1, 1, EVENT_CAUSE_MOTION, "20261226AM/a.avi", VIDEO_TYPE_MJPEG);
    // Starts with a value that is no valid result, so that a path left untouched can be told from
    // one that was set or emptied.
    std::string path = "x";
    EXPECT_EQ(0, EventFullPath(camera, event, path));
    EXPECT_EQ(store.ServiceDir() + "/cam1/20261226AM/a.avi", path);

    // Each case breaks one condition: the event must belong to this camera and this archive, and
    // its path must stay below the camera's folder. "p/../../other/a.avi" goes down one level and
    // up two, so it would end beside that folder.
    struct Case {
        const char* name;
        int cameraId;
        int mountId;
        std::string relative;
    } refused[] = {
        {"other camera", cam + 1, 0, "p/a.avi"},
        {"other archive", cam, 4, "p/a.avi"},
        {"absolute", cam, 0, "/etc/passwd"},
        {"climbs out", cam, 0, "p/../../other/a.avi"},
        {"dot dot alone", cam, 0, ".."},
    };
    for (const Case& c : refused) {
        Event other(c.cameraId, 1, 1, EVENT_CAUSE_MOTION, c.relative, VIDEO_TYPE_MJPEG);
        other.SetMountID(c.mountId);
        path = "x";
        EXPECT_EQ(-1, EventFullPath(camera, other, path)) << c.name;
        EXPECT_EQ("", path) << c.name;
    }

    // A camera of archive 3 reads its folder inside the archive.
    ASSERT_TRUE(TestSql("INSERT INTO eventmount (id, name, srcdir, enable) VALUES (3, 'x', "
                        "'/share/EKExport_x', true)"));
    // Cameras of an archive are read from a table that carries its id, here camera_3. The defaults
    // are copied along so that the insert can name just three columns.
    ASSERT_TRUE(TestSql("CREATE TABLE camera_3 (LIKE camera INCLUDING DEFAULTS)"));
    ASSERT_TRUE(TestSql("INSERT INTO camera_3 (id, name, recording_path) VALUES (9, 'old', "
                        "'/volume9/surveillance/old9')"));
    Camera archived(9, 3);
    ASSERT_TRUE(archived.IsSaved());
    Event kept(9, 1, 1, EVENT_CAUSE_MOTION, "p/a.avi", VIDEO_TYPE_MJPEG);
    kept.SetMountID(3);
    EXPECT_EQ(0, EventFullPath(archived, kept, path));
    // Only the last part of the stored recording path, old9, is used. It is put under the
    // archive's srcdir, and /volume9/surveillance is dropped.
    EXPECT_EQ("/share/EKExport_x/old9/p/a.avi", path);
    // Dropped again because CREATE TABLE would fail if it met the table from an earlier run.
    TestSql("DROP TABLE camera_3");
}

TEST_F(EventFiles, EventFilePathNeedsASavedEventAndCamera)
{
    int cam = store.AddCamera("Lobby", "cam1");
    Event event(store.AddEvent(cam, 1, 2, "p/a.avi", 1));
    EXPECT_EQ(store.ServiceDir() + "/cam1/p/a.avi", GetEventFilePath(event));
    // Has the same camera and path as the saved event, so only the missing row can make the result
    // empty.
    Event unsaved(cam, 1, 1, EVENT_CAUSE_MOTION, "p/a.avi", VIDEO_TYPE_MJPEG);
    EXPECT_EQ("", GetEventFilePath(unsaved));
    Event orphan(store.AddEvent(cam + 50, 1, 2, "p/b.avi", 1, false, false, false));
    EXPECT_EQ("", GetEventFilePath(orphan));
    // The row itself is stored with this path; the refusal comes when the path is built from it.
    Event hostile(store.AddEvent(cam, 1, 2, "../../x.avi", 1, false, false, false));
    EXPECT_EQ("", GetEventFilePath(hostile));
}

TEST_F(EventFiles, ScratchAndCameraFolders)
{
    std::string temp;
    std::string service;
    EXPECT_EQ(0, CheckAndMakeTempDir(temp, service));
    EXPECT_EQ(store.VolumeDir() + "/@tmp/ekvane", temp);
    EXPECT_EQ(store.ServiceDir(), service);
    struct stat st;
    EXPECT_EQ(0, stat(temp.c_str(), &st));
    std::string folder;
    EXPECT_EQ(0, GetEkServiceDir(folder));
    EXPECT_EQ(store.ServiceDir(), folder);

    // Both outputs are named even when a folder cannot be made.
    RemoveTree(store.VolumeDir() + "/@tmp");
    // A plain file in place of the parent folder makes mkdir fail even for root, whom permission
    // bits would not stop.
    ASSERT_TRUE(WriteFile(store.VolumeDir() + "/@tmp", "not a folder"));
    temp.clear();
    service.clear();
    EXPECT_EQ(-1, CheckAndMakeTempDir(temp, service));
    EXPECT_EQ(store.VolumeDir() + "/@tmp/ekvane", temp);
    EXPECT_TRUE(EKPlatformSyslogContains("Make tmp dir error!"));

    EKPlatformSyslogClear();
    EXPECT_EQ(-1, CheckAndMakeCameraDir(""));
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
    // An existing folder counts as success and one missing level is made, but a missing parent is
    // an error, as the calls below show.
    EXPECT_EQ(0, CheckAndMakeCameraDir(store.ServiceDir()));
    EXPECT_EQ(0, CheckAndMakeCameraDir(store.ServiceDir() + "/new"));
    EXPECT_EQ(-1, CheckAndMakeCameraDir(store.ServiceDir() + "/no/parents"));
    ASSERT_TRUE(WriteFile(store.ServiceDir() + "/plain", "x"));
    // That the name exists is not enough: a plain file there is an error.
    EXPECT_EQ(-1, CheckAndMakeCameraDir(store.ServiceDir() + "/plain"));
    EXPECT_TRUE(EKPlatformSyslogContains("Make dir error!"));
}

TEST_F(EventFiles, UnderUmaskZeroTheFoldersMadeAreWritableByUsAlone)
{
    // With umask 0 the mode passed to mkdir arrives unchanged. Under the common 022, a call with
    // 0777 would also end as 0755 and the test could not tell the two apart.
    ScopedUmask noMask(0);
    // Removed so that the folder has to be made anew under this umask.
    RemoveTree(store.VolumeDir() + "/@tmp");
    std::string temp;
    std::string service;
    ASSERT_EQ(0, CheckAndMakeTempDir(temp, service));
    EXPECT_EQ(0755u, PermissionsOf(store.VolumeDir() + "/@tmp"));
    EXPECT_EQ(0755u, PermissionsOf(temp));
    ASSERT_EQ(0, CheckAndMakeCameraDir(store.ServiceDir() + "/fresh"));
    EXPECT_EQ(0755u, PermissionsOf(store.ServiceDir() + "/fresh"));
}

TEST_F(EventFiles, EmptyFoldersAndEventFileRemoval)
{
    std::string dir = store.Root().Sub("period");
    // A missing folder gives false, just like one that holds a file.
    EXPECT_FALSE(IsDirEmpty(dir));
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    EXPECT_TRUE(IsDirEmpty(dir));
    std::string file = dir + "/a.avi";
    ASSERT_TRUE(WriteFile(file, "v"));
    EXPECT_FALSE(IsDirEmpty(dir));
    int fd = KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(0, RemoveEventFile(file.c_str()));
    // The stream was kept under "@eaDir" next to the video. Removing the video takes the stream
    // and that folder too, which leaves the period folder empty.
    EXPECT_FALSE(PathExists(dir + "/@eaDir"));
    EXPECT_TRUE(IsDirEmpty(dir));
    // RemoveEventFile fails when there is nothing to remove. RemoveEventFileGone, called below for
    // the same path, gives true, because it asks whether the file is away and not whether this
    // call took it.
    EXPECT_EQ(-1, RemoveEventFile(file.c_str()));
    EXPECT_EQ(-1, RemoveEventFile(nullptr));
    EXPECT_TRUE(RemoveEventFileGone(file));
    // A folder that holds only "@eaDir" is empty.
    ASSERT_EQ(0, mkdir((dir + "/@eaDir").c_str(), 0755));
    EXPECT_TRUE(IsDirEmpty(dir));
    // A non-empty folder where the file should be cannot be removed.
    ASSERT_EQ(0, mkdir((dir + "/b.avi").c_str(), 0755));
    ASSERT_TRUE(WriteFile(dir + "/b.avi/x", "x"));
    EXPECT_FALSE(RemoveEventFileGone(dir + "/b.avi"));
}

TEST_F(EventFiles, OwnerChangeNeedsTheAdminUser)
{
    std::string file = store.Root().Sub("owned");
    ASSERT_TRUE(WriteFile(file, "x"));
    struct passwd* admin = getpwnam("admin");
    // The machine decides which half runs: without an admin user the lookup itself fails, and with
    // one the change of owner still needs root.
    if (!admin) {
        EXPECT_EQ(-1, SetFileOwnerToAdmin(file));
        EXPECT_TRUE(EKPlatformSyslogContains("Failed to get passwd"));
        return;
    }
    EXPECT_EQ(getuid() == 0 ? 0 : -1, SetFileOwnerToAdmin(file));
    EXPECT_EQ(-1, SetFileOwnerToAdmin(store.Root().Sub("missing")));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to chown"));
}

TEST_F(EventFiles, SizesAreSixtyFourBit)
{
    std::string file = store.Root().Sub("big.avi");
    ASSERT_TRUE(WriteFile(file, ""));
    // 5000000000 is more than even an unsigned 32-bit number can hold, 4294967295, so a size cut
    // to 32 bits cannot match.
    ASSERT_EQ(0, truncate(file.c_str(), 5000000000LL));
    EXPECT_EQ(5000000000LL, GetFileSize(file));
    Event event;
    event.SetSize(7);
    EXPECT_EQ(0, UpdateFileSize(file, &event));
    EXPECT_EQ(5000000000LL, event.GetSize());
    EXPECT_EQ(-1, GetFileSize(store.Root().Sub("missing")));
    EXPECT_EQ(-1, UpdateFileSize(file, nullptr));
    ASSERT_TRUE(WriteFile(file, ""));
    // An empty file is treated as a failure, and the event keeps the size it had instead of taking
    // 0.
    EXPECT_EQ(-1, UpdateFileSize(file, &event));
    EXPECT_EQ(5000000000LL, event.GetSize());
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot get file size of [" + file + "]"));

    // 1572864 / 1048576 is 1.5. A negative input is not clamped, so the -1 that GetFileSize gives
    // on failure stays below zero after the conversion.
    EXPECT_DOUBLE_EQ(1.5, TransByteToMB(1572864));
    EXPECT_DOUBLE_EQ(-1.0 / 1048576.0, TransByteToMB(-1));

    int cam = store.AddCamera("Lobby", "cam1");
    EXPECT_EQ(0, GetTotalSizeOfEventInByte(cam));
    store.AddEvent(cam, 1, 2, "p/a.avi", 3000000000LL, true);
    store.AddEvent(cam, 1, 2, "p/b.avi", 3000000000LL, false, true);
    // Each size fits in an unsigned 32-bit number but their sum does not. The locked event and the
    // other one both count.
    EXPECT_EQ(6000000000LL, GetTotalSizeOfEventInByte(cam));
}
