// The road of every diagnostic line to syslog. It also keeps the most recent
// lines of this process so that tests can read what was logged.
#ifndef EKVANE_PLATFORM_SYSLOGSINK_H
#define EKVANE_PLATFORM_SYSLOGSINK_H

#include "platform/ekabi.h"

#include <string>
#include <vector>

struct EKSyslogLine {
    int priority;
    std::string text;
};

// Writes one line to syslog at the priority and keeps it.
void EKPlatformSyslog(int priority, const std::string& text);

// The kept lines, oldest first (at most the last 1024).
std::vector<EKSyslogLine> EKPlatformSyslogRecent();
void EKPlatformSyslogClear();

// Whether a kept line contains the text.
bool EKPlatformSyslogContains(const std::string& text);

// Called with every line as it is written, besides keeping it (null: none);
// for tests that must see more lines than are kept.
typedef void (*EKSyslogObserver)(const EKSyslogLine& line);
void EKPlatformSyslogSetObserver(EKSyslogObserver observer);

#endif
