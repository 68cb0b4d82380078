// The SMS side of notifications: composes the SMS of one notification type
// about one camera and hands it to the platform's SMS service, whose queue
// sends one message at a time, or queues it for a sending thread of its own.
#ifndef EKVANE_NOTIFY_EKSMS_H
#define EKVANE_NOTIFY_EKSMS_H

#include "platform/ekabi.h"

#include "notify/notificationfilter.h"
#include "platform/kyvosms.h"
#include "platform/zumtcontainers.h"

#include <pthread.h>

class Camera;

// One SMS to send.
struct SMS_META_DATA {
    ZUMTSZHASH* placeholders;
    char tag[EK_NOTIFY_TAG_SIZE];
};

// SMS sent by SendSmsByThread leave one at a time under this mutex.
extern pthread_mutex_t g_SmsMutex;

class EKSmsSender {
public:
    // Hands the SMS to the platform's send that does not block; settings
    // null: the stored ones. Always 0.
    int SendSms(EK_NOTIFY_TYPE type, Camera* camera, KYVO_SMS* settings, void* eventTime,
                void* file);
    // Queues the SMS for the one thread that sends them in turn under
    // g_SmsMutex. 0, or -1 when the message
    // could not be composed.
    int SendSmsByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file);
};

// Fills the record's placeholders and tag. 0, or -1 for a type other than 0
// without camera, an unknown type or short memory.
int FillSmsInfo(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file,
                SMS_META_DATA* record);

// The stored settings by their method: 0 (the record untouched when SMS
// notifications are off); -1 for an unknown method.
int GetSmsSetting(KYVO_SMS* settings);

// Sends the record with settings (null: the stored ones), blocking or not.
// 0, or -1 when the platform's send failed. Always releases the settings and
// the record's placeholders.
int SmsSendEvent(bool blocking, SMS_META_DATA* record, KYVO_SMS* settings);

// The thread body behind SendSmsByThread: takes an SMS_META_DATA and frees it.
void* SmsSendEventByThread(void* record);

// Whether no SMS thread of this process is at work, waiting up to timeoutMs.
bool EKSmsSenderWaitIdle(int timeoutMs);

#endif
