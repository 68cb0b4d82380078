// The mail side of notifications.
#ifndef EKVANE_NOTIFY_EKMAIL_H
#define EKVANE_NOTIFY_EKMAIL_H

#include "notify/notificationfilter.h"

class Camera;
struct KYVO_MAIL;

class EKMailSender {
public:
    // -1 when the arguments are refused, else 0. No mail service is wired in
    // yet: the message is composed and logged as not sent.
    int Mail(EK_NOTIFY_TYPE type, Camera* camera, KYVO_MAIL* settings, void* eventTime,
             void* file);
    int MailByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file);
};

#endif
