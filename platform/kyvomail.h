// Stand-in for the platform's notification mail service: the system's own
// mail settings, the SMTP record a mail is sent from, and sending it over
// libcurl's SMTP.
#ifndef EKVANE_PLATFORM_KYVOMAIL_H
#define EKVANE_PLATFORM_KYVOMAIL_H

#include "platform/ekabi.h"

#include "platform/zumtcontainers.h"

#include <cstddef>
#include <string>

// Mail server settings. Texts are malloc'd copies that KYVOMailFree releases;
// the record itself belongs to whoever declared it.
struct KYVO_MAIL {
    char* server;
    int port;
    int needauth;
    char* username;
    char* password;
    int ssl;
    char* email;    // the first recipient, also the sender address
    char* email2;   // the second recipient, when set
};

// Fills mail with copies of the system's own settings (empty until set):
// 0, or -1 for a null record or short memory.
int KYVOMailGet(KYVO_MAIL* mail);
// Sets the system's own settings to copies of mail; null clears them.
int KYVOMailSetSystem(const KYVO_MAIL* mail);
// Frees the texts and clears every field; a second call is harmless.
void KYVOMailFree(KYVO_MAIL* mail);

// The record a mail is sent from. The texts are malloc'd and released by
// KYVOSMTPFreeKYVOSMTP; the sender fills subject to attach itself.
struct KYVOSMTP {
    KYVO_MAIL account;       // server, port, credentials and TLS (recipients unused)
    char* senderName;        // display name of the From header
    ZUMTSZLIST* to;          // recipient addresses
    ZUMTSZLIST* from;        // the sender address
    char* subject;
    char* body;
    char* textHeader;        // header lines of the text part
    char* attachHeader;      // header lines of the attachment part, up to its empty line
    char* contentType;       // of the whole message, with an attachment
    char* boundary;
    char* attachPath;
    int attach;              // 1: the attachment's bytes follow
    unsigned char* attachData;
    size_t attachSize;
};

// Fills the server, the sender and the recipients from mail (email, then
// email2 when set). 0; -1 for a null argument, short memory, or an address or
// server name holding a control byte (logged).
int KYVOMailFillSMTPStruct(KYVOSMTP* smtp, const KYVO_MAIL* mail, const char* senderName,
                           int flags);

typedef void (*KYVOSMTPErrorHook)(const char* error);

// Sends the mail, with Date and Message-ID headers; AUTH when needauth;
// with ssl the connection must be TLS (implicit on port 465, else STARTTLS)
// with a verified certificate. A refused connection or a 4xx reply is tried
// again up to three times, after pauses of 1, 2 and 4 s. 0, or -1 after
// calling onError (when given) with a text free of credentials.
int KYVOSMTPSendEmail(KYVOSMTP* smtp, KYVOSMTPErrorHook onError);
// Mails sent one after another share their connection to a server; this
// ends the connections kept open (with QUIT). For the sender that has no
// more mail to send.
void KYVOMailCloseIdle();
// Frees what the record holds and clears it; a second call is harmless.
void KYVOSMTPFreeKYVOSMTP(KYVOSMTP* smtp);

// Base64 of length bytes: a malloc'd zero-terminated text, or null.
char* SzBase64Encode(const char* data, int length);

// Releases the file locks a forked child inherited; nothing to do here.
int ErrZUMTFileCloseLock();

// Test seams: the CA file that verifies the server (empty: the system's
// store) and the time-outs of one exchange (defaults 10 s connect, 60 s in
// all).
void KYVOMailSetCAFile(const std::string& path);
void KYVOMailSetTimeouts(long connectMs, long totalMs);

#endif
