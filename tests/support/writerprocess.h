// A recording written by a process of its own through the library's AVI
// writer, as a recording daemon writes one: frames of known bytes, then
// either a wait for SIGKILL or more frames until the test asks it to finish.
#ifndef EKVANE_TESTS_SUPPORT_WRITERPROCESS_H
#define EKVANE_TESTS_SUPPORT_WRITERPROCESS_H

#include "support/childprocess.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class WriterProcess {
public:
    // Starts writing frames frames to path (its folder made); keepWriting
    // goes on with a frame every millisecond until Finish.
    WriterProcess(const std::string& path, int frames, bool keepWriting);
    // Waits up to timeoutMs for the first frames to be written.
    bool WaitWritten(int timeoutMs = 10000) const;
    int Written() const;
    // SIGKILL mid-file, then reaps.
    void Kill() { child_->Kill(); }
    // A writer that keeps writing finishes its file and ends: the frames it
    // wrote, or -1.
    int Finish();

    // The bytes of frame i, and the size of an unfinished file of n frames.
    static std::string Frame(int i);
    static uint64_t UnfinishedSize(int frames);
    static uint64_t FinishedSize(int frames) { return UnfinishedSize(frames) + 8 + 16ull * frames; }

private:
    struct Shared {
        std::atomic<int> written;
        std::atomic<int> finish;
        std::atomic<int> failed;
    };
    SharedBlock block_;
    Shared* shared_;
    int frames_;
    std::unique_ptr<ChildProcess> child_;
};

#endif
