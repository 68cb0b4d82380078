#include "notify/eksms.h"

#include "camera/camera.h"
#include "foundation/ekdiag.h"

namespace {

bool CanCompose(EK_NOTIFY_TYPE type, Camera* camera)
{
    if (type != EK_NOTIFY_TEST && !camera)
        return false;
    return type >= 0 && type < EK_NOTIFY_TYPE_COUNT;
}

void ReportNotSent(EK_NOTIFY_TYPE type, Camera* camera)
{
    std::string name = camera ? camera->GetName() : std::string();
    EKLOGWARN("SMS [%s] for camera [%s] not sent: no SMS gateway", gszSmsTag[type],
              name.c_str());
}

} // namespace

int EKSmsSender::SendSms(EK_NOTIFY_TYPE type, Camera* camera, KYVO_SMS*, void*, void*)
{
    if (!CanCompose(type, camera)) {
        EKLOGERR("[DEBUG] Failed to fill SMS info.\n");
        return 0;
    }
    ReportNotSent(type, camera);
    return 0;
}

int EKSmsSender::SendSmsByThread(EK_NOTIFY_TYPE type, Camera* camera, void*, void*)
{
    if (!CanCompose(type, camera)) {
        EKLOGERR("[DEBUG] Failed to fill SMS info.\n");
        return -1;
    }
    ReportNotSent(type, camera);
    return 0;
}
