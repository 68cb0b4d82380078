// What a piece of a test writes to standard error, through a file.
#ifndef EKVANE_TESTS_SUPPORT_STDERRCAPTURE_H
#define EKVANE_TESTS_SUPPORT_STDERRCAPTURE_H

#include <functional>
#include <string>

// Runs body with descriptor 2 going to a scratch file; what was written.
std::string CaptureStandardError(const std::function<void()>& body);

#endif
