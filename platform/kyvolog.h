// Stand-in for the platform's system log of administrator events. Entries go
// to syslog and are kept so that tests can read them back.
#ifndef EKVANE_PLATFORM_KYVOLOG_H
#define EKVANE_PLATFORM_KYVOLOG_H

#include "platform/ekabi.h"

#include <string>
#include <vector>

int KYVOLogSet1(int facility, int level, unsigned int type, const char* arg1, const char* arg2,
                const char* arg3, const char* arg4);

struct KYVOLogEntry {
    int facility;
    int level;
    unsigned int type;
    std::string args[4];
};

// The kept entries of this process, oldest first (at most the last 1024).
std::vector<KYVOLogEntry> KYVOLogRecent();
void KYVOLogClear();

#endif
