/*
 * Decides by the stored filter whether a notification goes out as mail, as SMS, as both or not at
 * all, and passes it to the matching sender. Both entry points differ only in the flag that picks
 * the senders' direct or threaded call.
 */
#include "foundation/ekmsgsender.h"

#include "notify/ekmail.h"
#include "notify/eksms.h"
#include "notify/notificationfilter.h"

int EKMsgSender::Send(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file)
{
    return CheckDBAndSend(false, type, camera, eventTime, file);
}

int EKMsgSender::SendByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file)
{
    return CheckDBAndSend(true, type, camera, eventTime, file);
}

int EKMsgSender::CheckDBAndSend(bool byThread, EK_NOTIFY_TYPE type, Camera* camera,
                                void* eventTime, void* file)
{
    NotificationFilter filter;
    // Read afresh for each notification, so a changed filter takes effect without a restart.
    filter.Reload();
    int setting = filter.GetFilterSettingByType(type);
    if (setting & EK_NOTIFY_BY_MAIL) {
        EKMailSender mail;
        if (byThread)
            mail.MailByThread(type, camera, eventTime, file);
        else
            mail.Mail(type, camera, nullptr, eventTime, file);
    }
    // Tested apart from the mail bit, so a setting with both bits sends both.
    if (setting & EK_NOTIFY_BY_SMS) {
        EKSmsSender sms;
        if (byThread)
            sms.SendSmsByThread(type, camera, eventTime, file);
        else
            sms.SendSms(type, camera, nullptr, eventTime, file);
    }
    return 0;
}
