/*
 * Composes SMS notifications and sends them, either in the caller's thread or through a queue with
 * a worker. Both ways build a record with FillSmsInfo and end in SmsSendEvent, which loads the
 * stored settings if none are given and releases settings and placeholders. The camera is needed
 * only while composing: what is queued is the record with its tag and placeholders. The worker
 * sends under g_SmsMutex, which a forked child initializes anew.
 */
#include "notify/eksms.h"

#include "camera/camera.h"
#include "foundation/ekdiag.h"
#include "notify/notificationsms.h"
#include "notify/notifyplaceholders.h"
#include "notify/smsprovider.h"
#include "platform/eksendqueue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

pthread_mutex_t g_SmsMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The parent's worker holds the mutex throughout a send: a child forked
// meanwhile has it locked by a thread it does not have.
void ResetSmsMutexInChild()
{
    pthread_mutex_init(&g_SmsMutex, nullptr);
}
// Initializing this constant is what registers the handler, so it happens during static
// initialization without any explicit call.
[[maybe_unused]] const int kSmsMutexReset =
    pthread_atfork(nullptr, nullptr, ResetSmsMutexInChild);

char* Dup(const std::string& text)
{
    return strdup(text.c_str());
}

void FreeRecord(SMS_META_DATA* record)
{
    if (!record)
        return;
    ZUMTSzHashFree(record->placeholders);
    free(record);
}

// Never destroyed: a detached thread may still use it while the process exits.
EKSendQueue& Queue()
{
    static EKSendQueue* value = new EKSendQueue(4096);
    return *value;
}

} // namespace

int FillSmsInfo(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file,
                SMS_META_DATA* record)
{
    if ((type != EK_NOTIFY_TEST && !camera) || !record)
        return -1;
    record->placeholders = PshZUMTSzHashAlloc(EK_PLACEHOLDER_SET_SIZE);
    if (!record->placeholders)
        return -1;
    memset(record->tag, 0, sizeof(record->tag));
    // The range check comes first because the type indexes gszSmsTag below.
    if (type < 0 || type >= EK_NOTIFY_TYPE_COUNT ||
        EKFillPlaceholders(type, camera, eventTime, file, false, &record->placeholders) != 0) {
        ZUMTSzHashFree(record->placeholders);
        // Callers still pass the record to FreeRecord after a failure, which would free a stale
        // pointer a second time.
        record->placeholders = nullptr;
        return -1;
    }
    snprintf(record->tag, sizeof(record->tag), "%s", gszSmsTag[type]);
    return 0;
}

int EKSmsSender::SendSms(EK_NOTIFY_TYPE type, Camera* camera, KYVO_SMS* settings,
                         void* eventTime, void* file)
{
    SMS_META_DATA* record = static_cast<SMS_META_DATA*>(calloc(1, sizeof(SMS_META_DATA)));
    if (!record)
        return 0;
    if (FillSmsInfo(type, camera, eventTime, file, record) != 0)
        EKLOGERR("[DEBUG] Failed to fill SMS info.\n");
    else if (SmsSendEvent(false, record, settings) != 0)
        EKLOGERR("[DEBUG] Failed to send SMS message.\n");
    FreeRecord(record);
    return 0;
}

int EKSmsSender::SendSmsByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file)
{
    SMS_META_DATA* record = static_cast<SMS_META_DATA*>(calloc(1, sizeof(SMS_META_DATA)));
    if (!record)
        return -1;
    if (FillSmsInfo(type, camera, eventTime, file, record) != 0) {
        EKLOGERR("[DEBUG] Failed to fill SMS info.\n");
        FreeRecord(record);
        return -1;
    }
    // Once posted, the record belongs to the worker and must not be touched here. If the queue
    // refuses it, it is still owned here and is freed after its tag is logged.
    if (!Queue().Post([record] { SmsSendEventByThread(record); })) {
        EKLOGERR("Cannot queue SMS [%s]", record->tag);
        FreeRecord(record);
    }
    return 0;
}

int GetSmsSetting(KYVO_SMS* settings)
{
    if (!settings)
        return -1;
    NotificationSMS stored(NOTIFICATION_SMS_NONE, "", "", "", "", "", "", "", false, 0);
    SMSProviderMgr providers;
    SMSProvider provider;
    stored.Reload();
    // Code and number are joined with nothing between them: "49" and "1511" become "491511".
    std::string phone1 = stored.GetPhone1Code() + stored.GetPhone1Num();
    std::string phone2 = stored.GetPhone2Code() + stored.GetPhone2Num();
    switch (stored.GetMethod()) {
    case NOTIFICATION_SMS_SYSTEM:
        KYVOSmsGet(settings);
        return 0;
    case NOTIFICATION_SMS_PROVIDER:
        // A provider that is gone leaves the empty record: template "http://".
        providers.GetProviderByName(stored.GetProvider(), &provider);
        // The texts are heap copies because the record outlives the local objects; SmsSendEvent
        // hands them to KYVOSmsFree.
        settings->provider = Dup(provider.GetName());
        settings->port = provider.GetPort();
        settings->templ = Dup(provider.GetTemplate());
        settings->separator = Dup(provider.GetSepChar());
        settings->username = Dup(stored.GetUserName());
        settings->password = Dup(stored.GetPassword());
        settings->phone1 = Dup(phone1);
        settings->phone2 = Dup(phone2);
        settings->ssl = provider.GetNeedSSL() ? 1 : 0;
        settings->interval = stored.GetInterval();
        settings->needinterval = stored.GetNeedInterval() ? 1 : 0;
        return 0;
    case NOTIFICATION_SMS_NONE:
        // Success with nothing filled in: SmsSendEvent then finds no template in its zeroed
        // record, skips the send and returns 0.
        return 0;
    default:
        EKLOGERR("[DEBUG] Bad parameters (NOTIFICATIONMETHOD).\n");
        return -1;
    }
}

int SmsSendEvent(bool blocking, SMS_META_DATA* record, KYVO_SMS* settings)
{
    if (!record) {
        KYVOSmsFree(settings);
        return 0;
    }
    KYVO_SMS own = {};
    KYVO_SMS* used = settings;
    int result = 0;
    bool send = true;
    // Only stored settings are checked for a template and a first phone number; a caller's own go
    // to the platform as they are. A missing second number does not stop the send.
    if (!settings) {
        used = &own;
        if (GetSmsSetting(&own) != 0) {
            EKLOGERR("[DEBUG] Failed to get SMS setting.\n");
            send = false;
        } else if (!own.templ || !*own.templ || !own.phone1 || !*own.phone1) {
            send = false;
        }
    }
    if (send) {
        int rc = blocking
                     ? KYVOSmsSendEventBySettingWithBlocking(record->tag, &record->placeholders, used)
                     : KYVOSmsSendEventBySetting(record->tag, &record->placeholders, used, 0);
        if (rc != 0)
            result = -1;
    }
    // Reached whether or not a send took place, so a caller must not use its settings afterwards.
    KYVOSmsFree(used);
    ZUMTSzHashFree(record->placeholders);
    // FreeRecord runs on the same record next and must not see the freed table.
    record->placeholders = nullptr;
    return result;
}

void* SmsSendEventByThread(void* arg)
{
    SMS_META_DATA* record = static_cast<SMS_META_DATA*>(arg);
    pthread_mutex_lock(&g_SmsMutex);
    // With null settings the stored ones are read now, not at queueing time, so a change made
    // while the record waited applies to it. The blocking send keeps the mutex held until this
    // message is done.
    if (SmsSendEvent(true, record, nullptr) != 0)
        EKLOGERR("[DEBUG] Failed to send SMS message.\n");
    FreeRecord(record);
    pthread_mutex_unlock(&g_SmsMutex);
    return nullptr;
}

bool EKSmsSenderWaitIdle(int timeoutMs)
{
    return Queue().WaitIdle(timeoutMs);
}
