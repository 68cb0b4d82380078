// Stream input the way the recording daemon uses it: a simulated MJPEG
// camera on 127.0.0.1 is checked with CameraVerify, its frames are fetched
// with MultipartFetch and put into a frame ring buffer in shared memory, a
// reader process takes the newest frames from the ring and writes them to an
// MJPEG AVI file, which is then read back.
#include "demo_common.h"

#include "platform/syspaths.h"
#include "stream/camverify.h"
#include "stream/mjpegavireader.h"
#include "stream/mjpegaviwriter.h"
#include "stream/multipartfetch.h"
#include "stream/streambuffer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kWidth = 320;
const int kHeight = 240;
const int kFrames = 40;
const size_t kBlockSize = 4 * 1024 * 1024;

// What the writer and the reader process share besides the ring.
struct SharedState {
    std::atomic<int> writerDone;
    std::atomic<int> framesTaken;
};

// The reader process: takes every newest frame it sees and writes it to the
// AVI file. Exits 0 when it wrote at least one frame.
int ReaderProcess(StreamBuffer* ring, SharedState* state, const std::string& aviPath)
{
    MJE_PRIV* avi = nullptr;
    if (MJE_CreateCompress(&avi, aviPath.c_str(), kWidth, kHeight, 25) != MJE_OK)
        return 1;
    DataUnit* last = nullptr;
    int idleRounds = 0;
    while (idleRounds < 200) {
        DataUnit* unit = ring->ReadLatest(last);
        if (!unit) {
            if (state->writerDone.load())
                ++idleRounds;
            usleep(2000);
            continue;
        }
        idleRounds = 0;
        if (MJE_WriteFrame(&avi, unit->GetData(), static_cast<uint32_t>(unit->GetSize())) ==
            MJE_OK)
            state->framesTaken.fetch_add(1);
        ring->ReadFinish(unit);
        last = unit;
    }
    MJE_FinishCompress(&avi);
    return state->framesTaken.load() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("stream\n");
    // The stored frames end in padding that repeats their first bytes, which
    // FFmpeg's decoder remarks on while it probes the file.
    av_log_set_level(AV_LOG_ERROR);
    bool ok = true;

    std::vector<std::string> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(DemoJpeg(kWidth, kHeight, i));
    DemoMjpegCamera camera(frames);
    if (!DemoStep("serve an MJPEG stream on 127.0.0.1", camera.Port() > 0))
        return 1;

    int width = kWidth;
    int height = kHeight;
    unsigned int frameLength = 0;
    CameraVerify verify("127.0.0.1", camera.Port(), "", "", "video.mjpg", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    CV_RET checked = verify.Verify(width, height, frameLength);
    ok &= DemoStep("CameraVerify accepts the stream (" + std::to_string(width) + "x" +
                       std::to_string(height) + ", first frame " +
                       std::to_string(frameLength) + " bytes)",
                   checked == CV_OK);

    // The ring lives in shared memory that the reader process inherits.
    void* block = mmap(nullptr, kBlockSize + sizeof(SharedState), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (!DemoStep("map a shared block for the ring", block != MAP_FAILED))
        return 1;
    StreamBuffer* ring = static_cast<StreamBuffer*>(block);
    SharedState* state = new (static_cast<char*>(block) + kBlockSize) SharedState();
    state->writerDone = 0;
    state->framesTaken = 0;
    ok &= DemoStep("initialise the frame ring buffer",
                   ring->Init(getpid(), static_cast<int>(kBlockSize), 16) == 0);

    std::string aviPath = std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/ekvane-demo.avi";
    pid_t reader = fork();
    if (reader == 0)
        _exit(ReaderProcess(ring, state, aviPath));

    MultipartFetch fetch("127.0.0.1", camera.Port(), "video.mjpg", "", "");
    int fetched = 0;
    std::vector<unsigned char> buffer(MultipartFetch::kBodyCapacity);
    while (fetched < kFrames) {
        unsigned int partLength = 0;
        char type[128];
        if (fetch.NextPartInfo(partLength, type, sizeof(type)) != 0)
            break;
        if (fetch.FetchContent(buffer.data(), static_cast<unsigned>(buffer.size())) != 0)
            break;
        int length = static_cast<int>(partLength);
        DataUnit* unit = ring->WriteAlloc(length);
        if (unit) {
            memcpy(unit->GetData(), buffer.data(), static_cast<size_t>(length));
            ring->WriteFinish(unit);
        }
        ++fetched;
    }
    state->writerDone = 1;
    ok &= DemoStep("fetch " + std::to_string(fetched) + " frames into the ring",
                   fetched == kFrames);

    int status = -1;
    waitpid(reader, &status, 0);
    ok &= DemoStep("the reader process took " + std::to_string(state->framesTaken.load()) +
                       " frames into " + aviPath,
                   WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int taken = state->framesTaken.load();
    ring->Destroy();
    munmap(block, kBlockSize + sizeof(SharedState));

    MJD_PRIV* avi = nullptr;
    MJD_ATTRIBUTE attribute{};
    bool opened = MJD_CreateDecompress(&avi, aviPath.c_str()) == MJD_OK &&
                  MJD_GetAttribute(avi, &attribute) == MJD_OK;
    int readBack = 0;
    if (opened) {
        for (;;) {
            uint32_t size = static_cast<uint32_t>(buffer.size());
            if (MJD_ReadNextFrame(avi, buffer.data(), &size) != MJD_OK)
                break;
            ++readBack;
        }
        MJD_FinishDecompress(avi);
    }
    ok &= DemoStep("read the AVI back: " + std::to_string(attribute.width) + "x" +
                       std::to_string(attribute.height) + ", " + std::to_string(readBack) +
                       " frames",
                   opened && attribute.width == kWidth && attribute.height == kHeight &&
                       readBack == taken);
    unlink(aviPath.c_str());
    return ok ? 0 : 1;
}
