/*
 * Looks a share up as a key of the share setting file and copies the absolute path found there to
 * the caller.
 */
#include "platform/kyvoshare.h"

#include "platform/syspaths.h"
#include "platform/zumtconf.h"

#include <cstring>
#include <string>

namespace {

int Fail(int code)
{
    ZUMTErrSet(code);
    return -1;
}

} // namespace

int KYVOSharePathGet(const char* share, char* buffer, size_t size)
{
    if (!share || !*share || !buffer || size == 0 || strpbrk(share, "/=\r\n"))
        return Fail(ZUMT_ERR_BAD_PARAMETER);
    char value[4096];
    int got = ZUMTFileGetKeyValue(EKSysPath(EK_PATH_SHARE_CONF), share, value,
                                  static_cast<int>(sizeof(value)), 0);
    if (got <= 0 || value[0] != '/')
        return Fail(ZUMT_ERR_NO_SUCH_SHARE);
    // The zero needs a byte too: a path of 10 characters is refused for size 10 and fits in 11.
    if (strlen(value) >= size)
        return Fail(ZUMT_ERR_BUFFER_TOO_SMALL);
    strcpy(buffer, value);
    ZUMTErrSet(ZUMT_ERR_NONE);
    return 0;
}
