// Whether a text reached any log of this process: the diagnostic lines or
// the platform's system log of administrator events. For secrets that must
// never be logged.
#ifndef EKVANE_TESTS_SUPPORT_LOGSEARCH_H
#define EKVANE_TESTS_SUPPORT_LOGSEARCH_H

#include <string>

bool AnyLogHolds(const std::string& text);

#endif
