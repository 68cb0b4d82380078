/*
 * Turns a message tag and a set of gateway settings into one HTTP request, repeated while the
 * gateway is busy. The queued entry point copies its arguments into a Message and posts it; the
 * sending thread then runs SendCopy, which calls the blocking entry point. That one reads the text
 * in the system's language, builds the URL from the template and performs the transfer. The
 * system's own settings sit behind gMutex and leave only as copies; a send uses the record it is
 * given, not those. The limits and the queue are created on first use and shared by the sends.
 */
#include "platform/kyvosms.h"

#include "platform/ekclock.h"
#include "platform/eksendqueue.h"
#include "platform/kyvocurl.h"
#include "platform/kyvotexts.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/textencoding.h"
#include "platform/zumtconf.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <syslog.h>
#include <new>

namespace {

std::mutex gMutex;
KYVO_SMS gSystem = {};
// Never destroyed: a detached thread may still use it while the process exits.
KYVOCurlSettings& Limits()
{
    static KYVOCurlSettings* value = new KYVOCurlSettings();
    return *value;
}

// Messages wait for the one sending thread; beyond this many the newest
// are refused.
const size_t kMaxQueued = 4096;

EKSendQueue& Queue()
{
    static EKSendQueue* value = new EKSendQueue(kMaxQueued);
    return *value;
}

// Tries of one message against a busy gateway (refused connection, 429,
// 502, 503 or 504) and the pause before the first retry, doubled before each further one.
const int kSendAttempts = 4;
// Doubling from 1000000 microseconds gives pauses of 1, 2 and 4 s between the four tries, so a
// busy gateway holds up the sending thread for at least 7 s per message.
const long long kFirstRetryMicros = 1000000;

const int kTextSize = 1024;

char* Dup(const char* text)
{
    return text ? strdup(text) : nullptr;
}

void FreeText(char*& text)
{
    free(text);
    text = nullptr;
}

// The plain assignment carries the numbers over but also leaves each text pointer aimed at the
// source's memory. The loop therefore runs to its end even after a failed copy: by then each
// pointer is a copy or null, and KYVOSmsFree can release the record without freeing the source's
// texts.
bool CopySms(const KYVO_SMS& from, KYVO_SMS* to)
{
    *to = from;
    char* KYVO_SMS::*texts[] = {&KYVO_SMS::provider, &KYVO_SMS::templ,    &KYVO_SMS::separator,
                                &KYVO_SMS::username, &KYVO_SMS::password, &KYVO_SMS::phone1,
                                &KYVO_SMS::phone2};
    bool ok = true;
    for (char* KYVO_SMS::*field : texts) {
        to->*field = Dup(from.*field);
        ok = ok && (!(from.*field) || to->*field);
    }
    if (!ok)
        KYVOSmsFree(to);
    return ok;
}

std::string Text(const char* text)
{
    return text ? text : "";
}

std::string Encoded(const char* text)
{
    std::string value = Text(text);
    return urlEncoding(value);
}

// The language of the texts: the system's mail language, else "enu".
std::string Language()
{
    char lang[32] = "";
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_CONF), "maillang", lang, sizeof(lang), 0) < 1)
        return "enu";
    return lang;
}

// The gateway URL for a message; empty (with the reason) when it is refused.
std::string RequestUrl(const KYVO_SMS& sms, const std::string& message, bool* https,
                       std::string* reason)
{
    // The phones are encoded one by one and the separator is put in untouched: 12 and 34 with the
    // separator "," give "12,34". An empty phone is skipped along with its separator.
    std::string phones;
    for (const char* phone : {sms.phone1, sms.phone2}) {
        if (!phone || !*phone)
            continue;
        if (!phones.empty())
            phones += Text(sms.separator);
        phones += Encoded(phone);
    }
    ZUMTSZHASH* values = PshZUMTSzHashAlloc(4);
    if (!values) {
        *reason = "short memory";
        return std::string();
    }
    std::string encodedMessage = Encoded(message.c_str());
    // Values are encoded before they enter the template, so an "&" in a password or a message
    // cannot start a new query parameter. The phones were encoded above and must not be encoded a
    // second time.
    bool ok = ZUMTSzHashSetValue(&values, "%USERNAME%", Encoded(sms.username).c_str()) == 0 &&
              ZUMTSzHashSetValue(&values, "%PASSWORD%", Encoded(sms.password).c_str()) == 0 &&
              ZUMTSzHashSetValue(&values, "%PHONE%", phones.c_str()) == 0 &&
              ZUMTSzHashSetValue(&values, "%MESSAGE%", encodedMessage.c_str()) == 0;
    std::string filled = ok ? KYVOReplaceMarkers(Text(sms.templ), values) : std::string();
    ZUMTSzHashFree(values);
    if (!ok) {
        *reason = "short memory";
        return std::string();
    }

    // Parsing the filled template into parts lets the host be checked and the port be replaced
    // without editing the text: with port 8080 in the settings, a template that names port 80 is
    // requested on 8080.
    CURLU* url = curl_url();
    if (!url) {
        *reason = "short memory";
        return std::string();
    }
    std::string result;
    char* scheme = nullptr;
    char* host = nullptr;
    char* full = nullptr;
    // The scheme first: a file URL has no host either.
    size_t colon = filled.find("://");
    // A template without "://" leaves this empty and is refused below. Lower case lets a scheme
    // written as "HTTPS" pass.
    std::string given = colon == std::string::npos ? std::string() : filled.substr(0, colon);
    for (char& c : given)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (given != "http" && given != "https") {
        *reason = "the template is neither an http nor an https URL";
    } else if (curl_url_set(url, CURLUPART_URL, filled.c_str(), 0) != CURLUE_OK ||
               curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
               curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host || !*host) {
        *reason = "the template is not a URL with a host";
    } else if (strcmp(scheme, "http") != 0 && strcmp(scheme, "https") != 0) {
        *reason = "the template is neither an http nor an https URL";
    } else if (sms.ssl && strcmp(scheme, "https") != 0) {
        *reason = "the provider needs SSL and the template is not an https URL";
    } else if (sms.port > 0 &&
               curl_url_set(url, CURLUPART_PORT, std::to_string(sms.port).c_str(), 0) != CURLUE_OK) {
        *reason = "the provider's port is refused";
    } else if (curl_url_get(url, CURLUPART_URL, &full, 0) != CURLUE_OK) {
        *reason = "the URL cannot be built";
    } else {
        *https = strcmp(scheme, "https") == 0;
        // Copied into result because the text from libcurl is freed just below. The parts not
        // reached by the chain above are still null, which curl_free accepts.
        result = full;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(full);
    curl_url_cleanup(url);
    return result;
}

// Claims the whole block as handled: a smaller count would make libcurl fail the transfer, and
// without a callback the reply would be written to standard output.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The common way out of a failed send. The reason goes to the system log as it is, so callers must
// keep the URL and the credentials out of it.
int Refuse(const std::string& reason)
{
    EKPlatformSyslog(LOG_ERR, "SMS not sent: " + reason);
    return -1;
}

// One queued send. It owns the placeholder set and the texts of sms, and has no destructor to free
// them, so whoever deletes a Message must release both first.
struct Message {
    std::string tag;
    ZUMTSZHASH* placeholders;
    KYVO_SMS sms;
};

// Runs from the queue's task and takes over the message. The result of the send is dropped here,
// as the caller has long been told 0; a failure shows only in the system log.
void SendCopy(Message* message)
{
    ZUMTSZHASH* set = message->placeholders;
    KYVOSmsSendEventBySettingWithBlocking(message->tag.c_str(), set ? &set : nullptr,
                                          &message->sms);
    ZUMTSzHashFree(message->placeholders);
    KYVOSmsFree(&message->sms);
    delete message;
}

} // namespace

int KYVOSmsGet(KYVO_SMS* sms)
{
    if (!sms)
        return -1;
    // Held for the whole copy, since KYVOSmsSetSystem frees the very texts being read here.
    std::lock_guard<std::mutex> lock(gMutex);
    return CopySms(gSystem, sms) ? 0 : -1;
}

int KYVOSmsSetSystem(const KYVO_SMS* sms)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // The old settings go first, so when the copy below runs short of memory the system's settings
    // end up empty.
    KYVOSmsFree(&gSystem);
    if (!sms)
        return 0;
    return CopySms(*sms, &gSystem) ? 0 : -1;
}

void KYVOSmsFree(KYVO_SMS* sms)
{
    if (!sms)
        return;
    char** texts[] = {&sms->provider, &sms->templ,  &sms->separator, &sms->username,
                      &sms->password, &sms->phone1, &sms->phone2};
    for (char** text : texts)
        FreeText(*text);
    *sms = KYVO_SMS();
}

int KYVOSmsSendEventBySettingWithBlocking(const char* tag, ZUMTSZHASH** placeholders,
                                          KYVO_SMS* sms)
{
    if (!tag || !sms)
        return Refuse("no message or no settings");
    char text[kTextSize];
    if (KYVOSmsReadByTagAndConvert(Language().c_str(), tag, text, sizeof(text), placeholders) != 0)
        return Refuse(std::string("no text for ") + tag);
    bool https = false;
    std::string reason;
    std::string url = RequestUrl(*sms, text, &https, &reason);
    if (url.empty())
        return Refuse(reason);

    // Read once and applied to the handle before the loop, so the tries of one message share the
    // same limits.
    KYVOCurlLimits limits = Limits().Get();
    KYVOCurlPtr curl = KYVOCurlNew("http,https");
    if (!curl)
        return Refuse("no transfer handle");
    CURL* h = curl.get();
    char error[CURL_ERROR_SIZE] = "";
    bool ok = KYVOCurlApply(h, limits, https) &&
              curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    if (!ok)
        return Refuse("a transfer option was refused");
    long long pause = kFirstRetryMicros;
    for (int attempt = 1;; ++attempt) {
        // Emptied before each try so that the text of an earlier failure is not reported for a
        // later one.
        error[0] = '\0';
        CURLcode code = KYVOCurlPerform(h);
        long status = 0;
        if (code == CURLE_OK)
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_OK && status >= 200 && status <= 299)
            return 0;
        // The error text names the host at most, never the query.
        std::string reason = code != CURLE_OK ? std::string("the gateway exchange failed: ") +
                                                    (*error ? error : curl_easy_strerror(code))
                                              : "the gateway answered " + std::to_string(status);
        // Only answers that suggest the message was not taken are tried again. A time-out after
        // connecting is not among them: the gateway may have accepted the message, and a repeat
        // could deliver it twice. After a failed transfer status is still 0, so the code alone
        // decides.
        bool busy = code == CURLE_COULDNT_CONNECT || status == 429 || status == 502 ||
                    status == 503 || status == 504;
        // Tries 1 to 3 go on to the warning and the pause; a busy answer to try 4 ends here, with
        // no pause after it.
        if (!busy || attempt >= kSendAttempts)
            return Refuse(reason);
        EKPlatformSyslog(LOG_WARNING, "SMS gateway busy (try " + std::to_string(attempt) + " of " +
                                          std::to_string(kSendAttempts) + "); trying again");
        EKSleepMicros(pause);
        pause *= 2;
    }
}

int KYVOSmsSendEventBySetting(const char* tag, ZUMTSZHASH** placeholders, KYVO_SMS* sms, int)
{
    if (!tag || !sms)
        return Refuse("no message or no settings");
    Message* message = new (std::nothrow) Message{tag, nullptr, KYVO_SMS()};
    if (!message)
        return -1;
    // A missing set stays null and reaches the blocking call as no set at all; the check below
    // tells that case from a set that could not be allocated.
    if (placeholders && *placeholders) {
        message->placeholders = PshZUMTSzHashAlloc(16);
        if (message->placeholders)
            *message->placeholders = **placeholders;
    }
    // If CopySms failed, it has already freed its own texts, so only the set and the message are
    // left to release.
    if ((placeholders && *placeholders && !message->placeholders) ||
        !CopySms(*sms, &message->sms)) {
        ZUMTSzHashFree(message->placeholders);
        delete message;
        return -1;
    }
    // Ownership moves with a successful Post: SendCopy may already have deleted the message by the
    // time Post returns, so it must not be touched after that. When Post refuses, everything is
    // released here.
    if (!Queue().Post([message] { SendCopy(message); })) {
        ZUMTSzHashFree(message->placeholders);
        KYVOSmsFree(&message->sms);
        delete message;
        return Refuse("the message cannot be queued for sending");
    }
    return 0;
}

bool KYVOSmsWaitForSends(int timeoutMs)
{
    return Queue().WaitIdle(timeoutMs);
}

void KYVOSmsSetCAFile(const std::string& path)
{
    Limits().SetCAFile(path);
}

void KYVOSmsSetTimeouts(long connectMs, long totalMs)
{
    Limits().SetTimeouts(connectMs, totalMs);
}
