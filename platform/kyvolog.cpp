/*
 * Sends each event to syslog and keeps the newest 1024 in a queue guarded by gMutex. Readers get a
 * copy, which they can walk without the lock.
 */
#include "platform/kyvolog.h"

#include <deque>
#include <mutex>
#include <syslog.h>

namespace {
const size_t kKeptEntries = 1024;
std::mutex gMutex;
std::deque<KYVOLogEntry>& Entries()
{
    // Never freed, so an event logged while the process exits still finds the queue.
    static std::deque<KYVOLogEntry>* entries = new std::deque<KYVOLogEntry>();
    return *entries;
}
const char* Text(const char* arg)
{
    // Neither "%s" nor std::string accepts a null pointer.
    return arg ? arg : "";
}
} // namespace

int KYVOLogSet1(int facility, int level, unsigned int type, const char* arg1, const char* arg2,
                const char* arg3, const char* arg4)
{
    syslog(LOG_INFO, "event 0x%08x level %d: [%s] [%s] [%s] [%s]", type, level, Text(arg1),
           Text(arg2), Text(arg3), Text(arg4));
    KYVOLogEntry entry{facility, level, type, {Text(arg1), Text(arg2), Text(arg3), Text(arg4)}};
    // Taken after the entry is built, to keep the locked stretch short.
    std::lock_guard<std::mutex> lock(gMutex);
    Entries().push_back(entry);
    if (Entries().size() > kKeptEntries)
        Entries().pop_front();
    return 0;
}

std::vector<KYVOLogEntry> KYVOLogRecent()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return std::vector<KYVOLogEntry>(Entries().begin(), Entries().end());
}

void KYVOLogClear()
{
    std::lock_guard<std::mutex> lock(gMutex);
    Entries().clear();
}
