/*
 * Runs the library's AVI writer in a child process and follows it through counters in shared
 * memory. The child raises written after each frame and sets failed on an error; the parent sets
 * finish to end a writer that keeps writing. Frame contents and file sizes are computed from the
 * frame number alone, so a test can check a file without having kept its data.
 */
#include "support/writerprocess.h"

#include "stream/mjpegaviwriter.h"
#include "support/temproot.h"

#include <new>
#include <unistd.h>

namespace {

bool Write(MJE_PRIV** writer, int i)
{
    std::string frame = WriterProcess::Frame(i);
    return MJE_WriteFrame(writer, reinterpret_cast<const unsigned char*>(frame.data()),
                          static_cast<uint32_t>(frame.size())) == MJE_OK;
}

} // namespace

// The counters must be in the shared block before the fork, or parent and child would each count
// in a copy. Shared() starts them at zero.
WriterProcess::WriterProcess(const std::string& path, int frames, bool keepWriting)
    : block_(sizeof(Shared)), shared_(new (block_.Data()) Shared()), frames_(frames)
{
    MakeParents(path);
    Shared* shared = shared_;
    child_.reset(new ChildProcess(
        [path, frames, keepWriting, shared] {
            MJE_PRIV* writer = nullptr;
            if (MJE_CreateCompress(&writer, path.c_str(), 64, 48, 10) != MJE_OK) {
                shared->failed = 1;
                return 1;
            }
            int i = 0;
            for (; i < frames || (keepWriting && shared->finish == 0); ++i) {
                if (!Write(&writer, i)) {
                    shared->failed = 1;
                    return 1;
                }
                shared->written = i + 1;
                if (i + 1 >= frames)
                    usleep(1000);
            }
            // Waits for a signal with the file still unfinished, which is the state that Kill is
            // to leave behind.
            if (!keepWriting)
                pause();
            return MJE_FinishCompress(&writer) == MJE_OK ? 0 : 1;
        },
        60));
}

bool WriterProcess::WaitWritten(int timeoutMs) const
{
    return WaitUntil([this] { return shared_->written >= frames_ || shared_->failed != 0; },
                     timeoutMs) &&
           shared_->failed == 0;
}

int WriterProcess::Written() const
{
    return shared_->written;
}

int WriterProcess::Finish()
{
    shared_->finish = 1;
    int status = -1;
    if (!child_->Wait(20000, &status) || status != 0)
        return -1;
    return shared_->written;
}

std::string WriterProcess::Frame(int i)
{
    // Length and letter change with i: frame 1 is 537 bytes of 'b', frame 10 is 570 bytes of 'k'.
    return std::string(500 + (i * 37) % 300, static_cast<char>('a' + i % 26));
}

uint64_t WriterProcess::UnfinishedSize(int frames)
{
    // Each frame adds 8 bytes plus its data rounded up to a multiple of 4. Two frames give 240 +
    // (8 + 500) + (8 + 540) = 1296, as 537 is rounded to 540.
    uint64_t size = 240;
    for (int i = 0; i < frames; ++i)
        size += 8 + (Frame(i).size() + 3) / 4 * 4;
    return size;
}
