// The SMS side of notifications.
#ifndef EKVANE_NOTIFY_EKSMS_H
#define EKVANE_NOTIFY_EKSMS_H

#include "notify/notificationfilter.h"

class Camera;
struct KYVO_SMS;

class EKSmsSender {
public:
    // Always 0. No SMS gateway is wired in yet: the message is composed and
    // logged as not sent.
    int SendSms(EK_NOTIFY_TYPE type, Camera* camera, KYVO_SMS* settings, void* eventTime,
                void* file);
    // 0, or -1 when the message could not be composed.
    int SendSmsByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file);
};

#endif
