// A camera's recording daemon as the command channel sees it: a real
// EKCmdServer on a thread of its own that answers each command with the next
// value of a list (kSilent: reads the command and answers nothing).
#ifndef EKVANE_TESTS_SUPPORT_FAKECMDDAEMON_H
#define EKVANE_TESTS_SUPPORT_FAKECMDDAEMON_H

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class EKCmdServer;

class FakeCmdDaemon {
public:
    static const int kSilent = -1000000;

    FakeCmdDaemon(int cameraId, std::vector<int> answers);
    // Wakes a daemon still waiting for a client and joins it.
    ~FakeCmdDaemon();
    FakeCmdDaemon(const FakeCmdDaemon&) = delete;
    FakeCmdDaemon& operator=(const FakeCmdDaemon&) = delete;

    bool ok() const { return ok_; }
    // The command codes received so far.
    std::vector<unsigned> commands() const;

private:
    void Serve();

    int cameraId_;
    std::vector<int> answers_;
    EKCmdServer* server_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<unsigned> commands_;
    std::thread thread_;
};

#endif
