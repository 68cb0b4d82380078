#include "notify/ekmail.h"

#include "camera/camera.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "notify/notification.h"
#include "notify/notifyplaceholders.h"
#include "platform/eksendqueue.h"
#include "platform/kyvolog.h"
#include "platform/kyvotexts.h"
#include "platform/syspaths.h"
#include "platform/zumtconf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

pthread_mutex_t g_MailMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The mails waiting for the one sending thread; beyond this many a burst
// loses its newest mails, logged.
const size_t kMaxQueuedMails = 4096;

// Never destroyed: a detached thread may still use it while the process exits.
EKSendQueue& Queue()
{
    static EKSendQueue* value = new EKSendQueue(kMaxQueuedMails, [] { KYVOMailCloseIdle(); });
    return *value;
}

// The parent's worker holds the mutex throughout a send: a child forked
// meanwhile has it locked by a thread it does not have.
void ResetMailMutexInChild()
{
    pthread_mutex_init(&g_MailMutex, nullptr);
}
[[maybe_unused]] const int kMailMutexReset =
    pthread_atfork(nullptr, nullptr, ResetMailMutexInChild);

const char kProductName[] = "Kyvoplex Ekvane";
const char kBoundary[] = "myboundary";
const char kAttachHeader[] =
    "Content-type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: inline; filename=\"snapshot.jpg\"\r\n\r\n";
const char kTextHeader[] = "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n";
// The largest snapshot a mail carries.
const off_t kMaxSnapshot = 2 * 1024 * 1024;

void Debug(const char* function, int line, const char* message)
{
    fflush(stderr);
    fprintf(stderr, "[debug]%s:%d:%s\n", function, line, message);
    fflush(stderr);
}
#define MAIL_DEBUG(function, message) Debug((function), __LINE__, (message))

char* Dup(const std::string& text)
{
    return strdup(text.c_str());
}

bool IsEventTag(const char* tag)
{
    size_t n = strlen(tag);
    for (int type : {6, 7, 8}) {
        if (strncmp(tag, gszMailTag[type], n) == 0)
            return true;
    }
    return false;
}

// Reads the camera's snapshot into the record. Another user can put a
// picture of theirs at the name: only a plain file of root or ours that
// nobody else may write is taken, opened without following a link or
// waiting on a FIFO, and its bytes are read from the descriptor that was
// checked.
void Attach(KYVOSMTP& smtp, ZUMTSZHASH* placeholders)
{
    const char* id = SzZUMTSzHashGetValue(placeholders, "%CAMERAID%");
    if (!id)
        return;
    char path[512];
    snprintf(path, sizeof(path), "%s%s.jpg", EKSysPath(EK_PATH_SNAPSHOT_PREFIX), id);
    int fd = EKOpenOwned(path, O_RDONLY | O_NOCTTY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        EKLOGERR_PLAIN("Cannot open file: %s!", path);
        return;
    }
    if (st.st_size < 1 || st.st_size > kMaxSnapshot) {
        close(fd);
        EKLOGERR_PLAIN("error length!");
        if (st.st_size > kMaxSnapshot)
            EKLOGERR_PLAIN("Snapshot %s holds %lld bytes, over the cap of %lld; the mail goes "
                           "without it.", path, static_cast<long long>(st.st_size),
                           static_cast<long long>(kMaxSnapshot));
        return;
    }
    // One byte more than allowed tells a file that grew since fstat.
    size_t room = static_cast<size_t>(kMaxSnapshot) + 1;
    unsigned char* data = static_cast<unsigned char*>(malloc(room));
    size_t got = 0;
    while (data && got < room) {
        ssize_t n = read(fd, data + got, room - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (!data || got < 1 || got > static_cast<size_t>(kMaxSnapshot)) {
        free(data);
        EKLOGERR_PLAIN("error length!");
        return;
    }
    smtp.attachData = data;
    smtp.attachSize = got;
    smtp.attachPath = Dup(path);
    smtp.contentType = Dup("multipart/mixed");
    smtp.attachHeader = Dup(kAttachHeader);
    smtp.boundary = Dup(kBoundary);
    smtp.attach = 1;
}

// The subject as encoded words of at most 75 characters, each of whole
// UTF-8 characters, one blank apart (the header is folded at the blanks).
bool EncodeSubject(const char* subject, std::string* words)
{
    // 39 bytes give 52 Base64 characters, 64 with "=?UTF-8?B?" and "?=":
    // with "Subject: " the line stays within 76 characters.
    const size_t kWordBytes = 39;
    size_t size = strlen(subject);
    size_t at = 0;
    words->clear();
    do {
        size_t n = size - at < kWordBytes ? size - at : kWordBytes;
        // Never split a character: back up over continuation bytes.
        if (at + n < size) {
            size_t cut = n;
            while (cut > 0 && (static_cast<unsigned char>(subject[at + cut]) & 0xC0) == 0x80)
                --cut;
            if (cut > 0)
                n = cut;
        }
        char* encoded = SzBase64Encode(subject + at, static_cast<int>(n));
        if (!encoded)
            return false;
        *words += (words->empty() ? "" : " ") + std::string("=?UTF-8?B?") + encoded + "?=";
        free(encoded);
        at += n;
    } while (at < size);
    return true;
}

// The sender's display name: the host name up to its first blank, dot or
// tab, and the product.
std::string SenderName()
{
    char host[256];
    memset(host, 0, sizeof(host));
    gethostname(host, sizeof(host) - 1);
    char* save = nullptr;
    const char* token = strtok_r(host, " .\t", &save);
    char name[128];
    snprintf(name, sizeof(name), "%s - %s", token ? token : "", kProductName);
    return name;
}

// GetMailsetting, telling "no mail method is set" (1) apart from a failure.
int LoadMailsetting(KYVO_MAIL* source, KYVO_MAIL* destination)
{
    if (!destination)
        return -1;
    Notification settings(NOTIFICATION_NONE, "", 25, false, "", "", false, false, "", "");
    if (source) {
        *destination = *source;
        destination->server = source->server ? strdup(source->server) : nullptr;
        destination->username = source->username ? strdup(source->username) : nullptr;
        destination->password = source->password ? strdup(source->password) : nullptr;
        destination->email = source->email ? strdup(source->email) : nullptr;
        destination->email2 = source->email2 ? strdup(source->email2) : nullptr;
        return 0;
    }
    if (settings.Reload() != 0)
        return -1;
    switch (settings.GetMethod()) {
    case NOTIFICATION_SYSTEM:
        KYVOMailGet(destination);
        return 0;
    case NOTIFICATION_OWN_SERVER:
        destination->server = Dup(settings.GetServer());
        destination->username = Dup(settings.GetUserName());
        destination->password = Dup(settings.GetPassword());
        destination->email = Dup(settings.GetEmailAddr());
        destination->email2 = Dup(settings.GetEmailAddr2());
        destination->needauth = settings.NeedAuth() ? 1 : 0;
        destination->port = settings.GetPort();
        destination->ssl = settings.GetSSL() ? 1 : 0;
        return 0;
    case NOTIFICATION_NONE:
        return 1;
    default:
        MAIL_DEBUG(__func__, "Bad parameters (NOTIFICATIONMETHOD).");
        return -1;
    }
}

// Composes the mail of a tag and sends it. function names the caller in the
// [debug] lines.
void ComposeAndSend(const char* function, const char* tag, ZUMTSZHASH** placeholders,
                    KYVO_MAIL* given, bool withAttachment)
{
    KYVO_MAIL mail = {};
    KYVOSMTP smtp = {};
    struct Release {
        KYVO_MAIL& mail;
        KYVOSMTP& smtp;
        ~Release()
        {
            KYVOMailFree(&mail);
            KYVOSMTPFreeKYVOSMTP(&smtp);
        }
    } release{mail, smtp};

    int loaded = LoadMailsetting(given, &mail);
    if (loaded == 1) {
        // Not a failure: mail is off.
        MAIL_DEBUG(function, "No mail method is set: nothing to send.");
        return;
    }
    if (loaded != 0) {
        MAIL_DEBUG(function, "Failed to get mail setting.");
        return;
    }
    if (!mail.server || !*mail.server || !mail.email || !*mail.email)
        return;
    char lang[32];
    memset(lang, 0, sizeof(lang));
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_CONF), "maillang", lang, sizeof(lang), 0) < 1) {
        EKLOGERR_SHORT("Failed to get maillang, use enu instead.");
        snprintf(lang, sizeof(lang), "%s", "enu");
    }
    char subject[512] = "";
    char body[2048] = "";
    if (KYVOMailReadByTagAndConvert(lang, tag, subject, sizeof(subject), body, sizeof(body),
                                    placeholders) != 0) {
        MAIL_DEBUG(function, "Failed to read default email content.");
        return;
    }
    if (KYVOMailFillSMTPStruct(&smtp, &mail, SenderName().c_str(), 0) != 0) {
        MAIL_DEBUG(function, "Failed to fill SMTP struct.");
        return;
    }
    if (!smtp.to || smtp.to->nItem == 0) {
        EKLOGERR_SHORT("There is no to email.");
        return;
    }
    if (!smtp.from || smtp.from->nItem == 0) {
        EKLOGERR_SHORT("There is no from email.");
        return;
    }
    std::string words;
    if (!EncodeSubject(subject, &words)) {
        MAIL_DEBUG(function, "Failed to do base64 encode on subject.");
        return;
    }
    smtp.subject = Dup(words);
    smtp.body = Dup(body);
    if (withAttachment && placeholders && *placeholders && IsEventTag(tag))
        Attach(smtp, *placeholders);
    smtp.textHeader = Dup(kTextHeader);
    if (!smtp.subject || !smtp.body || !smtp.textHeader ||
        KYVOSMTPSendEmail(&smtp, SMTPErrorCallBack) != 0)
        MAIL_DEBUG(function, "Failed to send mail.");
}

// A mail of Mail: copies of everything the caller may free on return.
struct InlineMail {
    std::string tag;
    ZUMTSZHASH* placeholders = nullptr;
    KYVO_MAIL settings = {};
    bool hasSettings = false;

    ~InlineMail()
    {
        ZUMTSzHashFree(placeholders);
        KYVOMailFree(&settings);
    }
};

// Inline mails leave one at a time under g_MailMutex, as those of
// MailByThread do.
void SendInline(InlineMail* mail)
{
    pthread_mutex_lock(&g_MailMutex);
    ComposeAndSend("MailSendEvent", mail->tag.c_str(), &mail->placeholders,
                   mail->hasSettings ? &mail->settings : nullptr, false);
    pthread_mutex_unlock(&g_MailMutex);
    delete mail;
}

// The set with the placeholders of a message; null when memory runs short.
ZUMTSZHASH* NewPlaceholders(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file,
                            bool cameraId)
{
    ZUMTSZHASH* set = PshZUMTSzHashAlloc(EK_PLACEHOLDER_SET_SIZE);
    if (set && EKFillPlaceholders(type, camera, eventTime, file, cameraId, &set) != 0) {
        ZUMTSzHashFree(set);
        return nullptr;
    }
    return set;
}

bool IsKnownType(EK_NOTIFY_TYPE type)
{
    return type >= 0 && type < EK_NOTIFY_TYPE_COUNT;
}

} // namespace

int EKMailSender::Mail(EK_NOTIFY_TYPE type, Camera* camera, KYVO_MAIL* settings, void* eventTime,
                       void* file)
{
    if (type != EK_NOTIFY_TEST && !camera)
        return -1;
    ZUMTSZHASH* set = NewPlaceholders(type, camera, eventTime, file, false);
    if (!set)
        return -1;
    MailSendEvent(IsKnownType(type) ? gszMailTag[type] : nullptr, &set, settings);
    ZUMTSzHashFree(set);
    return 0;
}

int EKMailSender::MailByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file)
{
    if (type != EK_NOTIFY_TEST && !camera)
        return -1;
    ZUMTSZHASH* set = NewPlaceholders(type, camera, eventTime, file, true);
    if (!set)
        return -1;
    MAIL_META_DATA* record = static_cast<MAIL_META_DATA*>(calloc(1, sizeof(MAIL_META_DATA)));
    if (!record) {
        ZUMTSzHashFree(set);
        return -1;
    }
    record->placeholders = set;
    if (!IsKnownType(type)) {
        ZUMTSzHashFree(set);
        free(record);
        return -1;
    }
    snprintf(record->tag, sizeof(record->tag), "%s", gszMailTag[type]);
    if (!Queue().Post([record] { MailSendEvent2(record); })) {
        EKLOGERR("Cannot queue mail [%s]", record->tag);
        ZUMTSzHashFree(set);
        free(record);
    }
    return 0;
}

int GetMailsetting(KYVO_MAIL* source, KYVO_MAIL* destination)
{
    return LoadMailsetting(source, destination) == 0 ? 0 : -1;
}

void MailSendEvent(const char* tag, ZUMTSZHASH** placeholders, KYVO_MAIL* settings)
{
    if (!tag || !*tag)
        return;
    InlineMail* mail = new (std::nothrow) InlineMail;
    if (!mail)
        return;
    mail->tag = tag;
    mail->placeholders = PshZUMTSzHashAlloc(EK_PLACEHOLDER_SET_SIZE);
    if (!mail->placeholders) {
        delete mail;
        return;
    }
    if (placeholders && *placeholders)
        *mail->placeholders = **placeholders;
    if (settings) {
        GetMailsetting(settings, &mail->settings);
        mail->hasSettings = true;
    }
    if (!Queue().Post([mail] { SendInline(mail); })) {
        EKLOGERR("Cannot queue mail [%s]", tag);
        delete mail;
    }
}

void* MailSendEvent2(void* arg)
{
    MAIL_META_DATA* record = static_cast<MAIL_META_DATA*>(arg);
    if (!record)
        return nullptr;
    bool locked = false;
    if (record->placeholders) {
        pthread_mutex_lock(&g_MailMutex);
        locked = true;
        if (record->tag[0])
            ComposeAndSend(__func__, record->tag, &record->placeholders, nullptr, true);
    }
    ZUMTSzHashFree(record->placeholders);
    free(record);
    if (locked)
        pthread_mutex_unlock(&g_MailMutex);
    return nullptr;
}

void SMTPErrorCallBack(const char* error)
{
    const char* text = error ? error : "";
    KYVOLogSet1(8, 3, 0x11100800, text, "", "", "");
    EKLOGERR_SHORT("Failed to send email. (%s)", text);
}

bool EKMailSenderWaitIdle(int timeoutMs)
{
    return Queue().WaitIdle(timeoutMs);
}
