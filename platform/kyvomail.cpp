#include "platform/kyvomail.h"

#include "platform/kyvocurl.h"
#include "platform/syslogsink.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <syslog.h>

namespace {

std::mutex gMutex;
KYVO_MAIL gSystem = {};
// Never destroyed: a detached thread may still use it while the process exits.
KYVOCurlSettings& Limits()
{
    static KYVOCurlSettings* value = new KYVOCurlSettings();
    return *value;
}

char* Dup(const char* text)
{
    return text ? strdup(text) : nullptr;
}

void FreeText(char*& text)
{
    free(text);
    text = nullptr;
}

bool CopyMail(const KYVO_MAIL& from, KYVO_MAIL* to)
{
    *to = from;
    to->server = Dup(from.server);
    to->username = Dup(from.username);
    to->password = Dup(from.password);
    to->email = Dup(from.email);
    to->email2 = Dup(from.email2);
    if ((from.server && !to->server) || (from.username && !to->username) ||
        (from.password && !to->password) || (from.email && !to->email) ||
        (from.email2 && !to->email2)) {
        KYVOMailFree(to);
        return false;
    }
    return true;
}

bool HasControlByte(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f)
            return true;
    }
    return false;
}

// An address goes into the envelope and the headers between angle brackets.
bool IsSafeAddress(const char* address)
{
    return !HasControlByte(address) && !strpbrk(address, "<>");
}

// A host name or an address literal: nothing that could change the URL.
bool IsSafeServer(const char* server)
{
    if (!*server)
        return false;
    for (const char* p = server; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

// Every line end (LF, CR or CR LF) becomes CR LF, as SMTP wants it.
std::string WireLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Text(const char* text)
{
    return text ? text : "";
}

std::string QuotedName(const char* name)
{
    std::string out = "\"";
    for (const char* p = name ? name : ""; *p; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            continue;
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

bool HasLineBreak(const char* text)
{
    return text && strpbrk(text, "\r\n");
}

std::string Base64Lines(const unsigned char* data, size_t size)
{
    std::string out;
    const size_t chunk = 57;   // 76 characters a line
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        char* line = SzBase64Encode(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        if (!line)
            return std::string();
        out += line;
        out += "\r\n";
        free(line);
    }
    return out;
}

// The whole message as it goes on the wire; empty when a header value would
// break its line.
std::string Compose(const KYVOSMTP& smtp, std::string* refused)
{
    if (HasLineBreak(smtp.subject) || HasLineBreak(smtp.contentType) ||
        HasLineBreak(smtp.boundary)) {
        *refused = "a header value holds a line break";
        return std::string();
    }
    std::string to;
    for (const std::string& address : smtp.to->items)
        to += (to.empty() ? "" : ", ") + ("<" + address + ">");
    std::string message = "From: " + QuotedName(smtp.senderName) + " <" + smtp.from->items[0] +
                          ">\r\nTo: " + to + "\r\nSubject: " + Text(smtp.subject) +
                          "\r\nMIME-Version: 1.0\r\n";
    std::string textPart = Text(smtp.textHeader) + "\n" + Text(smtp.body) + "\n";
    if (smtp.attach != 1) {
        message += textPart;
        return WireLines(message);
    }
    std::string boundary = Text(smtp.boundary);
    std::string encoded = Base64Lines(smtp.attachData, smtp.attachSize);
    if (boundary.empty() || encoded.empty()) {
        *refused = "the attachment cannot be encoded";
        return std::string();
    }
    message += "Content-Type: " + Text(smtp.contentType) + "; boundary=\"" + boundary +
               "\"\r\n\r\n--" + boundary + "\r\n" + textPart + "--" + boundary + "\r\n" +
               Text(smtp.attachHeader) + encoded + "--" + boundary + "--\r\n";
    return WireLines(message);
}

struct Upload {
    const std::string* data;
    size_t at;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
{
    Upload* upload = static_cast<Upload*>(user);
    size_t room = size * count;
    size_t left = upload->data->size() - upload->at;
    size_t n = left < room ? left : room;
    memcpy(buffer, upload->data->data() + upload->at, n);
    upload->at += n;
    return n;
}

// Removes every copy of a secret from a text that may be logged.
void Scrub(std::string& text, const char* secret)
{
    if (!secret || !*secret)
        return;
    size_t n = strlen(secret);
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.replace(at, n, "***");
}

int Fail(KYVOSMTPErrorHook onError, std::string error, const KYVOSMTP& smtp)
{
    Scrub(error, smtp.account.password);
    Scrub(error, smtp.account.username);
    if (onError)
        onError(error.c_str());
    return -1;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

int KYVOMailGet(KYVO_MAIL* mail)
{
    if (!mail)
        return -1;
    std::lock_guard<std::mutex> lock(gMutex);
    return CopyMail(gSystem, mail) ? 0 : -1;
}

int KYVOMailSetSystem(const KYVO_MAIL* mail)
{
    std::lock_guard<std::mutex> lock(gMutex);
    KYVOMailFree(&gSystem);
    if (!mail)
        return 0;
    return CopyMail(*mail, &gSystem) ? 0 : -1;
}

void KYVOMailFree(KYVO_MAIL* mail)
{
    if (!mail)
        return;
    FreeText(mail->server);
    FreeText(mail->username);
    FreeText(mail->password);
    FreeText(mail->email);
    FreeText(mail->email2);
    *mail = KYVO_MAIL();
}

int KYVOMailFillSMTPStruct(KYVOSMTP* smtp, const KYVO_MAIL* mail, const char* senderName, int)
{
    if (!smtp || !mail || !mail->server || !mail->email)
        return -1;
    const char* addresses[] = {mail->email, mail->email2};
    for (const char* address : addresses) {
        if (address && !IsSafeAddress(address)) {
            EKPlatformSyslog(LOG_ERR, "Refused a mail address holding a control byte or bracket");
            return -1;
        }
    }
    if (!IsSafeServer(mail->server)) {
        EKPlatformSyslog(LOG_ERR, "Refused a mail server name that is not a plain host name");
        return -1;
    }
    KYVOMailFree(&smtp->account);
    FreeText(smtp->senderName);
    ZUMTSzListFree(smtp->to);
    ZUMTSzListFree(smtp->from);
    smtp->senderName = Dup(senderName ? senderName : "");
    smtp->to = PslZUMTSzListAlloc(2);
    smtp->from = PslZUMTSzListAlloc(1);
    if (!CopyMail(*mail, &smtp->account) || !smtp->senderName || !smtp->to || !smtp->from ||
        ZUMTSzListAdd(&smtp->from, mail->email) < 0 || ZUMTSzListAdd(&smtp->to, mail->email) < 0)
        return -1;
    if (mail->email2 && *mail->email2 && ZUMTSzListAdd(&smtp->to, mail->email2) < 0)
        return -1;
    return 0;
}

int KYVOSMTPSendEmail(KYVOSMTP* smtp, KYVOSMTPErrorHook onError)
{
    if (!smtp || !smtp->account.server || !smtp->to || !smtp->from || smtp->to->nItem < 1 ||
        smtp->from->nItem < 1)
        return Fail(onError, "the mail has no server, sender or recipient", smtp ? *smtp : KYVOSMTP());
    std::string refused;
    std::string message = Compose(*smtp, &refused);
    if (message.empty())
        return Fail(onError, refused, *smtp);

    KYVOCurlLimits limits = Limits().Get();
    const KYVO_MAIL& account = smtp->account;
    int port = account.port > 0 ? account.port : 25;
    bool implicitTls = account.ssl && port == 465;
    std::string host = Text(account.server);
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" +
                      std::to_string(port);

    KYVOCurlPtr curl = KYVOCurlNew("smtp,smtps");
    if (!curl)
        return Fail(onError, "no transfer handle", *smtp);
    CURL* h = curl.get();
    std::unique_ptr<curl_slist, SlistFree> recipients;
    for (const std::string& address : smtp->to->items) {
        curl_slist* grown = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
        if (!grown)
            return Fail(onError, "short memory", *smtp);
        recipients.release();
        recipients.reset(grown);
    }
    std::string from = "<" + smtp->from->items[0] + ">";
    Upload upload{&message, 0};
    char error[CURL_ERROR_SIZE] = "";
    bool ok = KYVOCurlApply(h, limits, account.ssl != 0) &&
              curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_READDATA, &upload) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE,
                               static_cast<curl_off_t>(message.size())) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    if (ok && account.ssl && !implicitTls)
        ok = curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)) == CURLE_OK;
    if (ok && account.needauth)
        ok = curl_easy_setopt(h, CURLOPT_USERNAME, Text(account.username).c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PASSWORD, Text(account.password).c_str()) == CURLE_OK;
    if (!ok)
        return Fail(onError, "a transfer option was refused", *smtp);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        return Fail(onError, *error ? error : curl_easy_strerror(code), *smtp);
    return 0;
}

void KYVOSMTPFreeKYVOSMTP(KYVOSMTP* smtp)
{
    if (!smtp)
        return;
    KYVOMailFree(&smtp->account);
    char** texts[] = {&smtp->senderName,   &smtp->subject,     &smtp->body,
                      &smtp->textHeader,   &smtp->attachHeader, &smtp->contentType,
                      &smtp->boundary,     &smtp->attachPath};
    for (char** text : texts)
        FreeText(*text);
    ZUMTSzListFree(smtp->to);
    ZUMTSzListFree(smtp->from);
    free(smtp->attachData);
    *smtp = KYVOSMTP();
}

char* SzBase64Encode(const char* data, int length)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!data || length < 0)
        return nullptr;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    size_t n = static_cast<size_t>(length);
    char* out = static_cast<char*>(malloc((n + 2) / 3 * 4 + 1));
    if (!out)
        return nullptr;
    char* p = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned long group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *p++ = kAlphabet[(group >> 18) & 0x3F];
        *p++ = kAlphabet[(group >> 12) & 0x3F];
        *p++ = kAlphabet[(group >> 6) & 0x3F];
        *p++ = kAlphabet[group & 0x3F];
    }
    if (n - i == 1) {
        *p++ = kAlphabet[in[i] >> 2];
        *p++ = kAlphabet[(in[i] & 0x03) << 4];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        unsigned long group = (in[i] << 8) | in[i + 1];
        *p++ = kAlphabet[(group >> 10) & 0x3F];
        *p++ = kAlphabet[(group >> 4) & 0x3F];
        *p++ = kAlphabet[(group << 2) & 0x3F];
        *p++ = '=';
    }
    *p = '\0';
    return out;
}

int ErrZUMTFileCloseLock()
{
    return 0;
}

void KYVOMailSetCAFile(const std::string& path)
{
    Limits().SetCAFile(path);
}

void KYVOMailSetTimeouts(long connectMs, long totalMs)
{
    Limits().SetTimeouts(connectMs, totalMs);
}
