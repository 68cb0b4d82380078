/*
 * Searches the recent entries of both logs for a plain, case-sensitive substring; of a KYVOLog
 * entry only the arguments are compared.
 */
#include "support/logsearch.h"

#include "platform/kyvolog.h"
#include "platform/syslogsink.h"

bool AnyLogHolds(const std::string& text)
{
    for (const EKSyslogLine& line : EKPlatformSyslogRecent()) {
        if (line.text.find(text) != std::string::npos)
            return true;
    }
    for (const KYVOLogEntry& entry : KYVOLogRecent()) {
        for (const std::string& arg : entry.args) {
            if (arg.find(text) != std::string::npos)
                return true;
        }
    }
    return false;
}
