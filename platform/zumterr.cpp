/*
 * Keeps one last-error code per thread, so threads cannot overwrite each other's.
 */
#include "platform/zumterr.h"

namespace {
thread_local int t_lastError = ZUMT_ERR_NONE;
}

int ZUMTErrGet()
{
    return t_lastError;
}

void ZUMTErrSet(int code)
{
    t_lastError = code;
}
