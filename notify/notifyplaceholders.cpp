/*
 * Puts the values a message text can refer to into the caller's set, choosing them by the
 * notification type. A type outside 1 to 9 leaves the set alone and counts as success.
 */
#include "notify/notifyplaceholders.h"

#include "camera/camera.h"
#include "foundation/ekutils.h"

#include <cstring>
#include <ctime>
#include <string>

int EKFillPlaceholders(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file,
                       bool cameraId, ZUMTSZHASH** set)
{
    switch (static_cast<int>(type)) {
    case 1: case 2: case 3: case 4: case 5: case 9:
        return ZUMTSzHashSetValue(set, "%CAMERA%", camera->GetName().c_str());
    case 6: case 7: case 8: {
        // A missing time or file is no error: the set stays unchanged and camera is not touched.
        if (!eventTime || !file)
            return 0;
        char when[64] = "";
        if (!ctime_r(static_cast<const time_t*>(eventTime), when))
            when[0] = '\0';
        // ctime_r ends its text with a newline, so of 25 characters the last, at index 24, is
        // overwritten.
        size_t n = strlen(when);
        if (n > 0)
            when[n - 1] = '\0';
        if (ZUMTSzHashSetValue(set, "%EVENT_TIME%", when) != 0 ||
            ZUMTSzHashSetValue(set, "%CAMERA%", camera->GetName().c_str()) != 0 ||
            ZUMTSzHashSetValue(set, "%FILE%", static_cast<const char*>(file)) != 0)
            return -1;
        if (cameraId && ZUMTSzHashSetValue(set, "%CAMERAID%", itos(camera->GetId()).c_str()) != 0)
            return -1;
        return 0;
    }
    default:
        return 0;
    }
}
