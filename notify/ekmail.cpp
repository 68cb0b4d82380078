#include "notify/ekmail.h"

#include "camera/camera.h"
#include "foundation/ekdiag.h"

namespace {

int Compose(EK_NOTIFY_TYPE type, Camera* camera, bool byThread)
{
    if (type != EK_NOTIFY_TEST && !camera)
        return -1;
    if (type < 0 || type >= EK_NOTIFY_TYPE_COUNT)
        return byThread ? -1 : 0;
    std::string name = camera ? camera->GetName() : std::string();
    EKLOGWARN("Mail [%s] for camera [%s] not sent: no mail service", gszMailTag[type],
              name.c_str());
    return 0;
}

} // namespace

int EKMailSender::Mail(EK_NOTIFY_TYPE type, Camera* camera, KYVO_MAIL*, void*, void*)
{
    return Compose(type, camera, false);
}

int EKMailSender::MailByThread(EK_NOTIFY_TYPE type, Camera* camera, void*, void*)
{
    return Compose(type, camera, true);
}
