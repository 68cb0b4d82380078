/*
 * Passes each line to syslog and keeps a copy in a process-wide bounded queue; gMutex guards that
 * queue and the observer for the writing, reading and clearing calls alike.
 */
#include "platform/syslogsink.h"

#include <deque>
#include <mutex>
#include <syslog.h>

namespace {
const size_t kKeptLines = 1024;
std::mutex gMutex;
EKSyslogObserver gObserver = nullptr;
std::deque<EKSyslogLine>& Lines()
{
    // Deliberately never freed, so static destructors that log at exit still find a live queue.
    static std::deque<EKSyslogLine>* lines = new std::deque<EKSyslogLine>();
    return *lines;
}
} // namespace

void EKPlatformSyslog(int priority, const std::string& text)
{
    syslog(priority, "%s", text.c_str());
    std::lock_guard<std::mutex> lock(gMutex);
    std::deque<EKSyslogLine>& lines = Lines();
    lines.push_back(EKSyslogLine{priority, text});
    // The observer runs under gMutex, which is not recursive, so it must not call back into this
    // sink.
    if (gObserver)
        gObserver(lines.back());
    if (lines.size() > kKeptLines)
        lines.pop_front();
}

void EKPlatformSyslogSetObserver(EKSyslogObserver observer)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gObserver = observer;
}

std::vector<EKSyslogLine> EKPlatformSyslogRecent()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return std::vector<EKSyslogLine>(Lines().begin(), Lines().end());
}

void EKPlatformSyslogClear()
{
    std::lock_guard<std::mutex> lock(gMutex);
    Lines().clear();
}

bool EKPlatformSyslogContains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (const EKSyslogLine& line : Lines()) {
        if (line.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}
