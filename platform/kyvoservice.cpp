/*
 * Tells where the recorder service keeps its files, once its volume is found to be an existing
 * folder.
 */
#include "platform/kyvoservice.h"

#include "platform/syspaths.h"
#include "platform/zumterr.h"

#include <sys/stat.h>

int KYVOServiceInfoGet(int service, KYVOSERVICEINFO* info)
{
    if (!info) {
        ZUMTErrSet(ZUMT_ERR_BAD_PARAMETER);
        return -1;
    }
    if (service != KYVO_SERVICE_RECORDER) {
        ZUMTErrSet(ZUMT_ERR_NOT_FOUND);
        return 0;
    }
    std::string volume = EKSysPath(EK_PATH_SERVICE_VOLUME);
    struct stat st;
    if (stat(volume.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ZUMTErrSet(ZUMT_ERR_NOT_FOUND);
        return 0;
    }
    // Written only after each check has passed, so a result of 0 leaves the caller's record as it
    // was.
    info->service = service;
    info->volumePath = volume;
    info->serviceDir = volume + "/surveillance";
    return 1;
}
