// The mail side of notifications: composes the mail of one notification type
// about one camera, with the platform's localized texts, and queues it for
// the one sending thread. Nothing of the outcome reaches the caller.
#ifndef EKVANE_NOTIFY_EKMAIL_H
#define EKVANE_NOTIFY_EKMAIL_H

#include "platform/ekabi.h"

#include "notify/notificationfilter.h"
#include "platform/kyvomail.h"
#include "platform/zumtcontainers.h"

#include <pthread.h>

class Camera;

// One mail handed to the thread of MailByThread, which owns it.
struct MAIL_META_DATA {
    ZUMTSZHASH* placeholders;
    char tag[EK_NOTIFY_TAG_SIZE];
};

// Every mail leaves one at a time under this mutex.
extern pthread_mutex_t g_MailMutex;

class EKMailSender {
public:
    // Queues the mail without attachment, with copies of the arguments;
    // settings null: the stored ones. -1 when
    // the arguments are refused (a type other than 0 without camera) or
    // memory runs short, else 0 (also for an unknown type, which sends
    // nothing).
    int Mail(EK_NOTIFY_TYPE type, Camera* camera, KYVO_MAIL* settings, void* eventTime,
             void* file);
    // Queues the mail; types 6 to 8 carry the camera's snapshot file (none
    // over 2 MiB). -1 when the arguments or the type are refused
    // or memory runs short, else 0.
    int MailByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file);
};

// The settings to send with: copies of source when given, else the stored
// settings by their method. 0 when destination holds settings, else -1.
int GetMailsetting(KYVO_MAIL* source, KYVO_MAIL* destination);

// Starts the send behind Mail; no tag or an empty tag sends nothing.
void MailSendEvent(const char* tag, ZUMTSZHASH** placeholders, KYVO_MAIL* settings);

// The thread body behind MailByThread: takes a MAIL_META_DATA and frees it.
void* MailSendEvent2(void* record);

// The error hook of the SMTP send: a system log entry and a log line.
void SMTPErrorCallBack(const char* error);

// Whether no mail thread of this process is at work, waiting up to timeoutMs.
bool EKMailSenderWaitIdle(int timeoutMs);

#endif
