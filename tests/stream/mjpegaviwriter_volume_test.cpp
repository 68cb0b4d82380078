// The AVI writer on a volume that fills up or turns read-only while cameras
// record: a small tmpfs of the test's own, in a private mount namespace of a
// forked child.
#include "stream/mjpegavireader.h"
#include "stream/mjpegaviwriter.h"

#include "support/childprocess.h"
#include "support/jpegmaker.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <thread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Report {
    char text[4096];
};

// Runs body in a child with a private mount namespace and a tmpfs of
// sizeKiB at folder; its report (empty: all held) comes back as text, "no
// mount namespace: ..." when none can be made.
std::string RunOnSmallVolume(const std::string& folder, int sizeKiB,
                             const std::function<std::string()>& body)
{
    SharedBlock shared(sizeof(Report));
    Report* report = shared.As<Report>();
    report->text[0] = '\0';
    ChildProcess child(
        [&] {
            std::string found;
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                found = std::string("no mount namespace: ") + strerror(errno);
            else if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + std::to_string(sizeKiB) + "k").c_str()) != 0)
                found = std::string("no tmpfs in the mount namespace: ") + strerror(errno);
            else
                found = body();
            snprintf(report->text, sizeof(report->text), "%s", found.c_str());
            return 0;
        },
        30);
    int status = -1;
    if (!child.Started() || !child.Wait(30000, &status) || status != 0)
        return "the child failed";
    return report->text;
}

bool Remount(const std::string& folder, bool readOnly)
{
    return mount(nullptr, folder.c_str(), nullptr,
                 MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
}

// The frames the reader finds in a file.
int FramesRead(const std::string& path)
{
    MJD_PRIV* reader = nullptr;
    if (MJD_CreateDecompress(&reader, path.c_str()) != MJD_OK)
        return -1;
    std::vector<unsigned char> buffer(1 << 20);
    int frames = 0;
    for (;;) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        if (MJD_ReadNextFrame(reader, buffer.data(), &size) != MJD_OK)
            break;
        ++frames;
    }
    MJD_FinishDecompress(reader);
    return frames;
}

long long SizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

} // namespace

// Each step's finding, one line each; the child cannot assert.
void Expect(std::string& findings, bool held, const std::string& what)
{
    if (!held)
        findings += what + "\n";
}

bool FillFile(const std::string& path, size_t bytes)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    std::string block(4096, 'b');
    size_t done = 0;
    while (done < bytes && fwrite(block.data(), 1, block.size(), file) == block.size())
        done += block.size();
    return fclose(file) == 0 && done >= bytes;
}

TEST(AviWriterVolume, AFullOrReadOnlyVolumeIsReportedTheFileStaysWholeAndRecordingResumes)
{
    TempRoot root;
    std::string volume = root.Sub("volume");
    ASSERT_EQ(0, mkdir(volume.c_str(), 0755));
    std::vector<uint8_t> jpeg = MakeJpeg(320, 240, 80);
    uint32_t length = static_cast<uint32_t>(jpeg.size());
    std::string found = RunOnSmallVolume(volume, 512, [&]() -> std::string {
        std::string findings;
        std::string ballast = volume + "/ballast";
        std::string first = volume + "/first.avi";
        if (!FillFile(ballast, 128 * 1024))
            return "no ballast";
        MJE_PRIV* writer = nullptr;
        if (MJE_CreateCompress(&writer, first.c_str(), 320, 240, 10) != MJE_OK)
            return "no file";
        // The volume fills mid-recording: the frame that does not fit is
        // refused and cut back, the frames before it stay.
        int written = 0;
        long long whole = SizeOf(first);
        int rc = MJE_OK;
        while ((rc = MJE_WriteFrame(&writer, jpeg.data(), length)) == MJE_OK) {
            ++written;
            whole = SizeOf(first);
        }
        Expect(findings, rc == MJE_ERR_WRITE, "a full volume gave " + std::to_string(rc));
        Expect(findings, written > 4, "only " + std::to_string(written) + " frames fitted");
        Expect(findings, SizeOf(first) == whole, "the refused frame was left in the file");
        // Room again: the same recording goes on.
        unlink(ballast.c_str());
        for (int i = 0; i < 3; ++i)
            Expect(findings, MJE_WriteFrame(&writer, jpeg.data(), length) == MJE_OK,
                   "no frame once the volume had room");
        // The kernel refuses a read-only remount while a recording is open
        // for writing, so the volume turns read-only between two files.
        Expect(findings, !Remount(volume, true) && errno == EBUSY,
               "remounted read-only under an open recording");
        Expect(findings, MJE_FinishCompress(&writer) == MJE_OK, "the first file did not finish");
        Expect(findings, FramesRead(first) == written + 3,
               "the first file reads " + std::to_string(FramesRead(first)) + " frames of " +
                   std::to_string(written + 3));

        Expect(findings, Remount(volume, true), "no read-only remount");
        std::string second = volume + "/second.avi";
        Expect(findings, MJE_CreateCompress(&writer, second.c_str(), 320, 240, 10) == MJE_ERR_OPEN,
               "a file made on a read-only volume");
        Expect(findings, writer == nullptr, "a handle for a file never made");
        Expect(findings, Remount(volume, false), "no writable remount");
        rc = MJE_CreateCompress(&writer, second.c_str(), 320, 240, 10);
        for (int i = 0; i < 3 && rc == MJE_OK; ++i)
            rc = MJE_WriteFrame(&writer, jpeg.data(), length);
        rc = rc == MJE_OK ? MJE_FinishCompress(&writer) : rc;
        Expect(findings, rc == MJE_OK && FramesRead(second) == 3,
               "recording did not resume once writable");
        return findings;
    });
    if (found.compare(0, 3, "no ") == 0 && found.find("namespace") != std::string::npos)
        GTEST_SKIP() << found;
    EXPECT_EQ("", found);
}

namespace {

// The descriptor of this process that has path open; -1 when none has.
int DescriptorOf(const std::string& path)
{
    for (int fd = 0; fd < 1024; ++fd) {
        char link[PATH_MAX];
        std::string entry = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(entry.c_str(), link, sizeof(link) - 1);
        if (n > 0 && std::string(link, static_cast<size_t>(n)) == path)
            return fd;
    }
    return -1;
}

} // namespace

TEST(AviWriterVolume, AStalledWriteHoldsUpNoOtherRecording)
{
    TempRoot root;
    std::vector<uint8_t> jpeg = MakeJpeg(320, 240, 80);
    uint32_t length = static_cast<uint32_t>(jpeg.size());
    std::string stalledPath = root.Sub("stalled.avi");
    std::string otherPath = root.Sub("other.avi");
    MJE_PRIV* stalled = nullptr;
    MJE_PRIV* other = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&stalled, stalledPath.c_str(), 320, 240, 10));
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&other, otherPath.c_str(), 320, 240, 10));
    // The stalled camera's file becomes a pipe that nobody drains: its next
    // writes block as on a volume that does not answer.
    int fd = DescriptorOf(stalledPath);
    ASSERT_GE(fd, 0);
    int pipeFds[2];
    ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
    ASSERT_EQ(fd, dup3(pipeFds[1], fd, O_CLOEXEC));
    close(pipeFds[1]);

    std::atomic<int> stalledFrames{0};
    std::thread stalledCamera([&] {
        for (int i = 0; i < 20; ++i) {
            MJE_WriteFrame(&stalled, jpeg.data(), length);
            ++stalledFrames;
        }
    });
    // The other camera records its frames while the first is held; a wait
    // shared with the stalled writer would hold it until the release below.
    std::atomic<int> otherFrames{0};
    std::atomic<bool> otherDone{false};
    std::thread otherCamera([&] {
        for (int i = 0; i < 50; ++i)
            otherFrames += MJE_WriteFrame(&other, jpeg.data(), length) == MJE_OK ? 1 : 0;
        otherDone = MJE_FinishCompress(&other) == MJE_OK;
    });
    EXPECT_TRUE(WaitUntil([&] { return otherDone.load(); }, 20000))
        << otherFrames.load() << " frames while the other camera's write was stalled";
    EXPECT_LT(stalledFrames.load(), 20) << "the stalled writes never blocked";

    // The volume answers again.
    std::thread drain([&] {
        char buffer[65536];
        while (read(pipeFds[0], buffer, sizeof(buffer)) > 0) {
        }
    });
    stalledCamera.join();
    otherCamera.join();
    MJE_FinishCompress(&stalled);  // the pipe takes no seek: the file is the test's to drop
    drain.join();
    close(pipeFds[0]);
    EXPECT_EQ(50, otherFrames.load());
    EXPECT_EQ(50, FramesRead(otherPath));
}
