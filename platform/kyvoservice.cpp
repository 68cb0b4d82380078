#include "platform/kyvoservice.h"

#include "platform/syspaths.h"

#include <sys/stat.h>

int KYVOServiceInfoGet(int service, KYVOSERVICEINFO* info)
{
    if (!info)
        return -1;
    if (service != KYVO_SERVICE_RECORDER)
        return 0;
    std::string volume = EKSysPath(EK_PATH_SERVICE_VOLUME);
    struct stat st;
    if (stat(volume.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    info->service = service;
    info->volumePath = volume;
    info->serviceDir = volume + "/surveillance";
    return 1;
}
