// Stand-in for the platform's record of a product service: where the
// service keeps its files. The recorder is service 9.
#ifndef EKVANE_PLATFORM_KYVOSERVICE_H
#define EKVANE_PLATFORM_KYVOSERVICE_H

#include "platform/ekabi.h"

#include <string>

const int KYVO_SERVICE_RECORDER = 9;

struct KYVOSERVICEINFO {
    int service = 0;
    std::string volumePath;   // the volume that holds the service folder
    std::string serviceDir;   // the service's own folder on that volume
};

// Fills info for a service. 1 on success; 0 when the service is unknown or
// its volume is not a folder; -1 for a null record. The volume is the system
// path EK_PATH_SERVICE_VOLUME, so a test root moves it.
int KYVOServiceInfoGet(int service, KYVOSERVICEINFO* info);

#endif
