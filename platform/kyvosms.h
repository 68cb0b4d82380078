// Stand-in for the platform's SMS service: the system's own SMS settings and
// one GET to an HTTP gateway per message.
//
// The request is the settings' template with "%USERNAME%", "%PASSWORD%",
// "%PHONE%" (each phone set, form-encoded, joined by the separator as given)
// and "%MESSAGE%" (the localized text of the tag, in the language "maillang"
// of the system's configuration, else "enu") replaced in one pass, every
// value form-encoded. A port above 0 replaces the URL's; ssl requires https
// with a verified certificate. Only http and https URLs with a host are
// requested; the interval fields are carried and not used.
#ifndef EKVANE_PLATFORM_KYVOSMS_H
#define EKVANE_PLATFORM_KYVOSMS_H

#include "platform/ekabi.h"

#include "platform/zumtcontainers.h"

#include <string>

// SMS gateway settings. Texts are malloc'd copies that KYVOSmsFree releases;
// the record itself belongs to whoever declared it.
struct KYVO_SMS {
    char* provider;
    char* templ;       // the request template
    char* separator;   // between two phones
    char* username;
    char* password;
    char* phone1;
    char* phone2;
    int port;
    int ssl;
    int interval;
    int needinterval;
};

// Fills sms with copies of the system's own settings (empty until set): 0,
// or -1 for a null record or short memory.
int KYVOSmsGet(KYVO_SMS* sms);
// Sets the system's own settings to copies of sms; null clears them.
int KYVOSmsSetSystem(const KYVO_SMS* sms);
// Frees the texts and clears every field; a second call is harmless.
void KYVOSmsFree(KYVO_SMS* sms);

// Sends one message and returns when the gateway has answered: 0 for a 2xx
// reply, -1 for anything else (logged without the request, which holds the
// password). A refused connection, 429, 502, 503 or 504 is tried again up to three
// times, after pauses of 1, 2 and 4 s.
int KYVOSmsSendEventBySettingWithBlocking(const char* tag, ZUMTSZHASH** placeholders,
                                          KYVO_SMS* sms);
// The same on copies of the arguments, queued for the one sending thread,
// which sends one message at a time: 0 when queued, -1 when it could not
// be. flags: 0.
int KYVOSmsSendEventBySetting(const char* tag, ZUMTSZHASH** placeholders, KYVO_SMS* sms,
                              int flags);
// Whether no send of KYVOSmsSendEventBySetting is in flight, waiting up to
// timeoutMs for them to end.
bool KYVOSmsWaitForSends(int timeoutMs);

// Test seams, as for the mail service.
void KYVOSmsSetCAFile(const std::string& path);
void KYVOSmsSetTimeouts(long connectMs, long totalMs);

#endif
