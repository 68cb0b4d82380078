// Stand-in for the platform's shared folders: their paths come from a setting
// file (EK_PATH_SHARE_CONF) of "name=path" lines.
#ifndef EKVANE_PLATFORM_KYVOSHARE_H
#define EKVANE_PLATFORM_KYVOSHARE_H

#include <cstddef>

// Codes of ZUMTErrGet.
enum {
    ZUMT_ERR_NONE = 0x0000,
    ZUMT_ERR_BAD_PARAMETER = 0x0D00,
    ZUMT_ERR_NO_SUCH_SHARE = 0x1A00,
    ZUMT_ERR_BUFFER_TOO_SMALL = 0x1B00,
};

// Writes the shared folder's path into buffer: 0, or -1 with the reason left
// for ZUMTErrGet (an unknown share, a name holding "/" or "=", a short buffer).
int KYVOSharePathGet(const char* share, char* buffer, size_t size);

// The code of the calling thread's last platform failure.
int ZUMTErrGet();

#endif
