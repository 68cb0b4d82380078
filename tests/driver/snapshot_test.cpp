/*
 * Tests taking a still picture from a camera, first into memory and then into a file named by the
 * camera's id. The memory tests put a ShotDriver between SnapshotGet and a FakeCamera, so path,
 * port and method can be chosen freely, and Take turns each call into a result and its bytes. The
 * file tests save a camera record first, because its id names the file, and then check what
 * SnapshotFileGet leaves on disk after success, a failed fetch, a failed write, a planted file or
 * a held lock. A failed fetch must keep the old picture, while a write that breaks off must leave
 * none.
 */
#include "driver/snapshot.h"

#include "camera/camera.h"
#include "driver/modeledapi.h"
#include "driver/userdefinedapi.h"
#include "platform/syspaths.h"
#include "support/fakecamera.h"
#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/otheruser.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Builds a body of exactly the given size between JPEG start and end markers. The letters follow
// the position, so a lost, repeated or shifted block changes the content. The final cut matters
// only for sizes below 6, where the markers alone are already too long.
std::string Picture(size_t size)
{
    std::string bytes = "\xFF\xD8\xFF\xE0";
    while (bytes.size() + 2 < size)
        bytes += static_cast<char>('a' + bytes.size() % 26);
    bytes += "\xFF\xD9";
    return bytes.substr(0, size);
}

// A driver that names a fixed snapshot path and method.
class ShotDriver : public CameraAPI {
public:
    // The base gets a host and port that lead nowhere, so a snapshot can reach the camera only
    // through the port given out by GetShotPathPort.
    ShotDriver(std::string path, int port, SHOT_METHOD method, int result = 0)
        : CameraAPI("unused", 1, "", "", "1"), path_(path), port_(port), method_(method),
          result_(result)
    {
    }
    // Fills the outputs even when result_ is an error, so a caller that ignores the result would
    // have a usable path and port to go on with.
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override
    {
        path = path_;
        port = port_;
        method = method_;
        return result_;
    }
    // Counts SetShotReso calls; 0 proves that a call failed before it touched the driver.
    int calls = 0;
    int SetShotReso(std::string resolution) override
    {
        ++calls;
        // Still hands the value to the base, which keeps it in shotReso for Reso() to read.
        return CameraAPI::SetShotReso(resolution);
    }
    std::string Reso() const { return shotReso; }

private:
    std::string path_;
    int port_;
    SHOT_METHOD method_;
    int result_;
};

struct Shot {
    int result = 0;
    std::string bytes;
};

// Runs one snapshot and checks the ownership rule on the way: on success the buffer is the
// caller's to free, on failure it must still be null. The default port 1 is the caller's port,
// which must give way to the driver's; tests with real drivers pass the camera's port for both.
Shot Take(CameraAPI& driver, int port = 1)
{
    unsigned char* buffer = nullptr;
    int length = -1;
    Shot shot;
    shot.result = SnapshotGet("127.0.0.1", port, "admin", "pw", driver, "640x480", &buffer, &length);
    if (shot.result == 0)
        shot.bytes.assign(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
    else
        EXPECT_EQ(nullptr, buffer);
    // Runs after the bytes were copied, and on failure too, since freeing null is allowed.
    SnapshotFree(buffer);
    return shot;
}

} // namespace

TEST(Snapshot, NullOutputsFailBeforeTheDriverIsAsked)
{
    ShotDriver driver("/x.jpg", 1, SHOT_METHOD_HTTP_GET);
    unsigned char* buffer = nullptr;
    int length = 0;
    EXPECT_EQ(-1, SnapshotGet("127.0.0.1", 1, "", "", driver, "r", nullptr, &length));
    EXPECT_EQ(-1, SnapshotGet("127.0.0.1", 1, "", "", driver, "r", &buffer, nullptr));
    EXPECT_EQ(0, driver.calls);
    EXPECT_EQ(-1, SnapshotHttpJpeg("127.0.0.1", 1, "", "", "/x", nullptr, &length));
    SnapshotFree(nullptr);
}

// Each path stands for one kind of answer, and the table says whether it counts as a picture.
// Accepted bodies may come with or without a length, up to and including SNAPSHOT_MAX_BYTES.
TEST(Snapshot, OneJpegByHttpGet)
{
    const std::string big = Picture(300000);
    // 131072 is 128 * 1024, so this body ends exactly on a power of two.
    const std::string exact = Picture(131072);
    FakeCamera camera;
    camera.Route("GET", "/5000.jpg", FakeReply::Jpeg(Picture(5000)));
    camera.Route("GET", "/big.jpg", FakeReply::Jpeg(big).NoContentLength());
    camera.Route("GET", "/exact.jpg", FakeReply::Jpeg(exact).NoContentLength());
    FakeReply shortBody = FakeReply::Jpeg(Picture(3000));
    shortBody.declaredLength = 5000;
    camera.Route("GET", "/short.jpg", shortBody);
    // The body is fine, but the type carries a parameter; the table expects a refusal, so the type
    // has to match as a whole.
    camera.Route("GET", "/params.jpg", FakeReply::Ok(Picture(100), "image/jpeg; q=1"));
    FakeReply partial = FakeReply::Jpeg(Picture(100));
    // A success status other than 200 is refused too, because part of a picture is not a picture.
    partial.statusLine = "HTTP/1.0 206 Partial Content";
    camera.Route("GET", "/206.jpg", partial);
    camera.Route("GET", "/html", FakeReply::Ok("<html/>", "text/html"));
    FakeReply zero = FakeReply::Jpeg("");
    camera.Route("GET", "/zero.jpg", zero);
    FakeReply huge = FakeReply::Jpeg("x");
    huge.declaredLength = SNAPSHOT_MAX_BYTES + 1;
    camera.Route("GET", "/huge.jpg", huge);
    // No length is announced, so the limit has to be applied while reading. Ten bytes too many
    // fail, while the next route sends exactly the limit and passes.
    camera.Route("GET", "/endless.jpg", FakeReply::Jpeg(Picture(SNAPSHOT_MAX_BYTES + 10)).NoContentLength());
    camera.Route("GET", "/limit.jpg", FakeReply::Jpeg(Picture(SNAPSHOT_MAX_BYTES)).NoContentLength());
    camera.Route("GET", "/401.jpg", FakeReply::Status(401, "Unauthorized"));

    struct Case {
        const char* path;
        int result;
        // Failures have size 0 because Take copies bytes only on success.
        size_t size;
    } cases[] = {
        {"/5000.jpg", 0, 5000},
        {"/big.jpg", 0, 300000},
        {"/exact.jpg", 0, 131072},
        {"/limit.jpg", 0, SNAPSHOT_MAX_BYTES},
        // A body that ends before its Content-Length is not a picture.
        {"/short.jpg", -1, 0},
        {"/params.jpg", -1, 0},
        {"/206.jpg", -1, 0},
        {"/html", -1, 0},
        {"/zero.jpg", -1, 0},
        {"/huge.jpg", -1, 0},
        {"/endless.jpg", -1, 0},
        {"/401.jpg", -1, 0},
    };
    for (const Case& c : cases) {
        ShotDriver driver(c.path, camera.port(), SHOT_METHOD_HTTP_GET);
        Shot shot = Take(driver);
        EXPECT_EQ(c.result, shot.result) << c.path;
        EXPECT_EQ(c.size, shot.bytes.size()) << c.path;
    }
    ShotDriver driver("/big.jpg", camera.port(), SHOT_METHOD_HTTP_GET);
    // The table compares sizes only; this compares the content of a body whose length was not
    // known in advance.
    EXPECT_EQ(big, Take(driver).bytes);
    EXPECT_EQ("640x480", driver.Reso());
    // The driver's port counts, host and credentials are the caller's.
    auto requests = camera.Requests();
    // Take passes a user and password while the driver was built with empty ones, so this header
    // can only come from the caller's pair.
    EXPECT_EQ("Basic YWRtaW46cHc=", requests.back().authorization);

    // A refused connection gives the same -1 as a bad answer.
    ShotDriver nobody("/x.jpg", FakeCamera::ClosedPort(), SHOT_METHOD_HTTP_GET);
    EXPECT_EQ(-1, Take(nobody).result);
}

// Both drivers name a port that does answer, so a request sent by mistake would be recorded. The
// first refuses through its result, the second through a method of none.
TEST(Snapshot, DriverWithoutSnapshotFailsWithoutRequest)
{
    FakeCamera camera;
    ShotDriver unsupported("/x.jpg", camera.port(), SHOT_METHOD_HTTP_GET, 2);
    EXPECT_EQ(-1, Take(unsupported).result);
    ShotDriver noMethod("/x.jpg", camera.port(), SHOT_METHOD_NONE);
    EXPECT_EQ(-1, Take(noMethod).result);
    EXPECT_TRUE(camera.Requests().empty());
}

// Gives each test its own directory tree, database and camera. The model file knows one model,
// Snap, with a snapshot path; other model names fall to the user-defined driver.
class SnapshotFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running at all, so the tests can rely on
        // the database, the camera and both files.
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(camera.listening());
        // Vendor and model, joined by a star, point to the section that describes the model:
        // Generic and Snap lead to [snap].
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF),
                              "[camera*list]\nGeneric*Snap=snap\n\n"
                              "[snap]\nvideo source=/video.mjpg\nsnapshot=/snap.jpg\n"));
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), "\n"));
        camera.Route("GET", "/snap.jpg", FakeReply::Jpeg(Picture(5000)));
    }
    // A saved camera: the snapshot file is named by its id.
    Camera Record(const std::string& model)
    {
        Camera record;
        record.SetName("snapshot " + model);
        record.SetHost("127.0.0.1");
        record.SetPort(camera.port());
        record.SetVendor("Generic");
        record.SetModel(model);
        record.SetCH("1");
        // Tests that use the user-defined driver set their own path on the record afterwards.
        record.SetPath("/snap.jpg");
        // Saving gives the record its id, so it has to come before any SnapshotFilePath call.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(0, record.Save(false));
        EXPECT_TRUE(record.IsSaved());
        return record;
    }
    TempRoot root;
    FakeCamera camera;
};

TEST_F(SnapshotFileTest, WritesAndDeletesTheCamerasFile)
{
    EXPECT_EQ(root.Sub("tmp/ek_snapshot_id_7.jpg"), SnapshotFilePath(7));
    Camera record = Record("Snap");
    int id = record.GetId();
    std::string file = SnapshotFilePath(id);
    ASSERT_TRUE(WriteFile(file, std::string(9000, 'o')));   // an older, longer picture
    ASSERT_EQ(0, SnapshotFileGet(record));
    // With 9000 bytes there before and 5000 written, leftovers of the old picture would show as
    // trailing letters.
    EXPECT_EQ(Picture(5000), ReadFile(file));
    EXPECT_EQ(0, SnapshotFileDelete(id));
    EXPECT_FALSE(PathExists(file));
    // Deleting a file that is already gone counts as success.
    EXPECT_EQ(0, SnapshotFileDelete(id));
}

TEST_F(SnapshotFileTest, FailedSnapshotLeavesTheFileAlone)
{
    camera.Route("GET", "/broken.jpg", FakeReply::Status(500, "Broken"));
    // Unknown model: the user-defined driver, whose path is a stream (method 2)
    // that this camera does not serve.
    Camera record = Record("HandMade");
    ASSERT_TRUE(WriteFile(SnapshotFilePath(record.GetId()), "previous"));
    // The record is not saved again, so the driver has to be built from the object passed in.
    record.SetPath("/broken.jpg");
    // The fetch comes before the file is touched, which is why the old content survives.
    EXPECT_EQ(-1, SnapshotFileGet(record));
    EXPECT_EQ("previous", ReadFile(SnapshotFilePath(record.GetId())));
}

// A link, a FIFO or a second name of some other file put where the snapshot
// goes is replaced by a file of ours: the picture never goes through it, and
// a FIFO never blocks the write.
TEST_F(SnapshotFileTest, APlantedLinkFifoOrHardLinkIsReplacedNeverWrittenThrough)
{
    struct Case {
        const char* name;
        // Lambdas without captures convert to this pointer type; each returns 0 on success, as the
        // system call inside it does.
        int (*plant)(const char* target, const char* path);
    } cases[] = {
        {"symbolic link", [](const char* target, const char* path) { return symlink(target, path); }},
        {"FIFO", [](const char*, const char* path) { return mkfifo(path, 0600); }},
        {"hard link", [](const char* target, const char* path) { return link(target, path); }},
    };
    std::string target = root.Sub("elsewhere");
    ASSERT_TRUE(WriteFile(target, "precious"));
    Camera record = Record("Snap");
    std::string file = SnapshotFilePath(record.GetId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name must be free at this point, since all three calls fail if it exists; the delete
        // at the end of each pass sees to that.
        ASSERT_EQ(0, c.plant(target.c_str(), file.c_str()));
        EXPECT_EQ(0, SnapshotFileGet(record));
        EXPECT_EQ("precious", ReadFile(target));
        struct stat info;
        // lstat looks at the name itself, where stat would follow a leftover link and report the
        // regular file behind it.
        ASSERT_EQ(0, lstat(file.c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // A count of 2 would mean that the name is still a second name of the target.
        EXPECT_EQ(1u, info.st_nlink);
        EXPECT_EQ(Picture(5000), ReadFile(file));
        EXPECT_EQ(0, SnapshotFileDelete(record.GetId()));
        EXPECT_FALSE(PathExists(file));
    }
    // Deleting removes a link, not what it points at.
    ASSERT_EQ(0, symlink(target.c_str(), file.c_str()));
    EXPECT_EQ(0, SnapshotFileDelete(record.GetId()));
    EXPECT_EQ("precious", ReadFile(target));
}

TEST_F(SnapshotFileTest, FailedWriteLeavesNoPartialPicture)
{
    Camera record = Record("Snap");
    std::string file = SnapshotFilePath(record.GetId());
    ASSERT_TRUE(WriteFile(file, "previous"));
    // A file size limit below the picture makes the write stop part way, as a
    // full disk would; the child takes the snapshot under that limit.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);   // a stuck child ends itself and fails the test
        // By default this signal kills the process; once it is ignored, the write past the limit
        // returns an error that the code under test can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        // 1000 bytes against a picture of 5000, so the write breaks off after the file has been
        // begun. Only the child gets the limit.
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit code 0 means the snapshot failed as wanted. _exit leaves without running the
        // destructors and exit handlers copied from the parent, which would otherwise clean up the
        // fixture a second time.
        _exit(SnapshotFileGet(record) == -1 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child ended by its alarm dies from a signal and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // A reader must never take the first 1000 bytes for a picture.
    EXPECT_EQ("", ReadFile(file));
    SnapshotFileDelete(record.GetId());
}

TEST_F(SnapshotFileTest, FileOfAnotherOwnerIsReplacedNeverWrittenInto)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    Camera record = Record("Snap");
    std::string file = SnapshotFilePath(record.GetId());
    ASSERT_TRUE(WriteFile(file, "theirs"));
    ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
    // Mode 0666 lets anyone write, so the permission bits give no reason to avoid this file; the
    // owner has to be the reason.
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    // Their file, held open, keeps its content: ours takes the name.
    int theirs = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(0, SnapshotFileGet(record));
    // Zero-filled and longer than the six letters read, so the text stays terminated.
    char text[16] = {};
    EXPECT_EQ(6, pread(theirs, text, sizeof(text), 0));
    EXPECT_STREQ("theirs", text);
    close(theirs);
    struct stat info;
    ASSERT_EQ(0, stat(file.c_str(), &info));
    // The test runs as root, so the new file must belong to uid 0.
    EXPECT_EQ(0u, info.st_uid);
    EXPECT_EQ(5000, info.st_size);
    SnapshotFileDelete(record.GetId());
}

// Parent and child take turns. The child becomes the other user, opens the kept file if there is
// one and reports; the parent then takes the snapshot and reports; only then does the child try
// the name. Without the two pipes, the open could come too late or the attempt too early.
TEST_F(SnapshotFileTest, AnotherUserCannotReadThePictureNewOrKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    ShareTmpWithOtherUser(root);
    struct Row {
        const char* name;
        bool kept;   // an earlier picture of ours, 0644, stays at the name
    };
    // With a umask of 0, nothing trims the mode asked for, so 0600 must come from the writer
    // itself.
    ScopedUmask noMask(0);
    for (const Row& row : {Row{"a fresh file", false}, Row{"a kept file of mode 0644", true}}) {
        SCOPED_TRACE(row.name);
        Camera record = Record("Snap");
        std::string file = SnapshotFilePath(record.GetId());
        if (row.kept) {
            ASSERT_TRUE(WriteFile(file, "earlier"));
            // World-readable, so the other user can open it before the snapshot is taken.
            ASSERT_EQ(0, chmod(file.c_str(), 0644));
        }
        // uid 65534 holds the kept file open from before, then tries the name.
        BytePipe opened;
        BytePipe written;
        ChildProcess reader([&] {
            if (!BecomeOtherUser())
                return 3;
            int held = row.kept ? open(file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
            opened.Send('o');
            char byte;
            if (!written.Receive(&byte, 10000))
                return 5;
            // The error must be EACCES; a missing file would also refuse to open, but would prove
            // nothing about its mode.
            if (open(file.c_str(), O_RDONLY | O_CLOEXEC) >= 0 || errno != EACCES)
                return 4;
            char text[16] = {};
            // The descriptor stays with the old file when the name passes to a new one. Had the
            // picture been written into the old file, this would read 16 bytes instead of the 7 of
            // "earlier".
            if (held >= 0 && (pread(held, text, sizeof(text), 0) != 7 ||
                              std::string(text) != "earlier"))
                return 6;
            return 0;
        });
        char byte = 0;
        ASSERT_TRUE(opened.Receive(&byte, 10000));
        ASSERT_EQ(0, SnapshotFileGet(record));
        written.Send('w');
        struct stat info;
        ASSERT_EQ(0, stat(file.c_str(), &info));
        // The mask 07777 includes the set-id and sticky bits, so none of those may be set either.
        EXPECT_EQ(0600u, info.st_mode & 07777);
        EXPECT_EQ(Picture(5000), ReadFile(file));
        int status = -1;
        ASSERT_TRUE(reader.Wait(10000, &status));
        EXPECT_EQ(0, status) << "4: uid 65534 opens the picture; 6: reads it through the "
                                "descriptor it held";
        SnapshotFileDelete(record.GetId());
    }
}

TEST_F(SnapshotFileTest, AReaderHoldingItsLockMakesTheWriteFailInBoundedTime)
{
    Camera record = Record("Snap");
    std::string file = SnapshotFilePath(record.GetId());
    ASSERT_TRUE(WriteFile(file, "previous"));
    ASSERT_EQ(0, chmod(file.c_str(), 0600));   // as the writer makes it
    int reader = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A shared lock keeps out an exclusive one. flock locks belong to the open file and not to the
    // process, so this one also stands against a descriptor that the same process opens later.
    ASSERT_EQ(0, flock(reader, LOCK_SH));
    {
        // Sleeps are counted instead of spent, and only inside this block; the later write runs
        // without the fake clock.
        InstalledFakeClock clock;
        EXPECT_EQ(-1, SnapshotFileGet(record));
        // In microseconds: the writer keeps trying for at least 5 seconds and gives up before 6.
        EXPECT_GE(clock.TotalSleptMicros(), 5000000);
        EXPECT_LT(clock.TotalSleptMicros(), 6000000);
    }
    EXPECT_EQ("previous", ReadFile(file));
    // Once the reader lets go, the next write goes through.
    flock(reader, LOCK_UN);
    close(reader);
    EXPECT_EQ(0, SnapshotFileGet(record));
    EXPECT_EQ(Picture(5000), ReadFile(file));
    SnapshotFileDelete(record.GetId());
}

TEST(Snapshot, FirstFrameOfTheMjpegStream)
{
    const std::string first = Picture(40000);
    // Differs from the first frame in size, so taking the wrong frame, or both, would show.
    const std::string second = Picture(500);
    FakeCamera camera;
    camera.Route("GET", "/video.mjpg", FakeReply::Multipart({first, second}));
    // The parts carry no length here, so the end of the frame has to be found from the boundary
    // that follows it.
    camera.Route("GET", "/nolength.mjpg", FakeReply::Multipart({first, second}, false));
    camera.Route("GET", "/text.mjpg", FakeReply::Multipart({"motion=1"}, true, "text/plain"));
    camera.Route("GET", "/plain", FakeReply::Ok("not a stream"));
    camera.Route("GET", "/401", FakeReply::Status(401, "Unauthorized"));
    // Takes a valid one-byte stream and rewrites its length line. The 17 characters replaced are
    // "Content-Length: 1"; the new value is one above the limit, and the body stays a single byte.
    std::string tooBig = FakeReply::Multipart({"x"}).raw;
    tooBig.replace(tooBig.find("Content-Length: 1"), 17,
                   "Content-Length: " + std::to_string(SNAPSHOT_MAX_BYTES + 1));
    camera.Route("GET", "/huge.mjpg", FakeReply::Raw(tooBig));
    struct Case {
        const char* path;
        int result;
        std::string bytes;
    } cases[] = {
        {"/video.mjpg", 0, first},
        {"/nolength.mjpg", 0, first},
        {"/text.mjpg", 0, "motion=1"},   // the part's type is not examined
        {"/plain", -1, ""},
        {"/401", -1, ""},
        {"/huge.mjpg", -1, ""},
    };
    for (const Case& c : cases) {
        ShotDriver driver(c.path, camera.port(), SHOT_METHOD_MJPEG);
        Shot shot = Take(driver);
        EXPECT_EQ(c.result, shot.result) << c.path;
        EXPECT_EQ(c.bytes, shot.bytes) << c.path;
    }
    // The stream request carries the caller's credentials, as the single picture did.
    EXPECT_EQ("Basic YWRtaW46cHc=", camera.Requests().front().authorization);

    // Model-driven without a snapshot path and user-defined drivers take the stream.
    std::map<std::string, std::string> desc = {{"video source", "/video.mjpg"}};
    ModeledAPI modeled("127.0.0.1", camera.port(), "", "", "1", desc);
    EXPECT_EQ(first, Take(modeled, camera.port()).bytes);
    UserDefinedCameraAPI userDefined("127.0.0.1", camera.port(), "", "", "1", "video.mjpg");
    EXPECT_EQ(first, Take(userDefined, camera.port()).bytes);
}

TEST_F(SnapshotFileTest, HandMadeCameraSnapsFromItsStream)
{
    camera.Route("GET", "/hand.mjpg", FakeReply::Multipart({Picture(7000)}));
    Camera record = Record("HandMade");
    // Given without a slash; the user-defined driver puts one in front, which makes it match the
    // route above.
    record.SetPath("hand.mjpg");
    ASSERT_EQ(0, SnapshotFileGet(record));
    EXPECT_EQ(Picture(7000), ReadFile(SnapshotFilePath(record.GetId())));
    SnapshotFileDelete(record.GetId());
}
