// Stand-in for the platform's shared folders: their paths come from a setting
// file (EK_PATH_SHARE_CONF) of "name=path" lines.
#ifndef EKVANE_PLATFORM_KYVOSHARE_H
#define EKVANE_PLATFORM_KYVOSHARE_H

#include "platform/ekabi.h"

#include "platform/zumterr.h"

#include <cstddef>

// Writes the shared folder's path into buffer: 0, or -1 with the reason left
// for ZUMTErrGet (an unknown share, a name holding "/" or "=", a short buffer).
int KYVOSharePathGet(const char* share, char* buffer, size_t size);

#endif
