/*
 * Runs a real command server on a thread of its own, which takes one round per entry of the answer
 * list and records each command code under the mutex; the destructor sends commands until the list
 * is used up.
 */
#include "support/fakecmddaemon.h"

#include "service/ekcmd.h"

FakeCmdDaemon::FakeCmdDaemon(int cameraId, std::vector<int> answers)
    : cameraId_(cameraId), answers_(std::move(answers)), server_(new EKCmdServer(cameraId, 8))
{
    ok_ = server_->Init() == 0;
    if (ok_)
        thread_ = std::thread([this] { Serve(); });
}

FakeCmdDaemon::~FakeCmdDaemon()
{
    // A client of our own ends a wait for one more command.
    while (thread_.joinable() && !done_) {
        EKCmdClinet waker(cameraId_);
        waker.SendCmd(EK_COMMAND_STATE, 0, nullptr);
        int ignored = 0;
        waker.Receive(ignored);
        if (done_)
            break;
    }
    if (thread_.joinable())
        thread_.join();
    // Only after the join, since Serve uses the server until it returns.
    delete server_;
}

std::vector<unsigned> FakeCmdDaemon::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void FakeCmdDaemon::Serve()
{
    for (int answer : answers_) {
        _tag_CMD_COMM command;
        // A failed watch uses up its answer too.
        if (server_->Watch(command) != 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(command.code);
        }
        if (answer != kSilent)
            server_->Response(answer);
    }
    done_ = true;
}
