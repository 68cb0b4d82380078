#include "view/pqctrlapi.h"

#include "platform/syspaths.h"
#include "platform/zumtconf.h"

#include <cstring>

bool IsPqFuncEnabled()
{
    char value[8] = {};
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_DEFAULTS_CONF), "ek_pq", value,
                            sizeof(value), 0) <= 0)
        return false;
    if (strcmp(value, "yes") != 0)
        return false;
    char run[8] = {};
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_CONF), "runpelqua", run, sizeof(run), 0) <= 0)
        return false;
    return strcmp(run, "yes") == 0;
}
