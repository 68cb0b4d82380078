/*
 * Keeps the system's mail account and sends mails over SMTP with libcurl. KYVOMailFillSMTPStruct
 * checks the account and copies it, the sender and the recipients into a KYVOSMTP; the subject,
 * body and attachment are set separately. KYVOSMTPSendEmail then composes the whole message in
 * memory, lets libcurl draw it through ReadUpload and tries again while the server is busy. The
 * structs own their texts, and KYVOSMTPFreeKYVOSMTP releases them. gMutex guards the account,
 * while the connection caches have a mutex of their own.
 */
#include "platform/kyvomail.h"

#include "platform/ekclock.h"
#include "platform/ekprocesslocal.h"
#include "platform/kyvocurl.h"
#include "platform/syslogsink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <random>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Guards gSystem and the texts it owns; callers only get copies made under it.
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

// The struct copy brings the plain values but also the source's pointers, so all five are replaced
// before anything can fail; otherwise the KYVOMailFree below would free the source's texts.
// Whatever the target held before is overwritten, not freed. On failure the target is left blank.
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
    // Read as unsigned: a plain char may be negative for UTF-8 bytes from 0x80 up, which would
    // then pass for control bytes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f)
            return true;
    }
    return false;
}

// An address goes into the envelope and the headers between angle brackets.
bool IsSafeAddress(const char* address)
{
    // A line break would end the SMTP command or header and begin another; a bracket would end the
    // address early.
    return !HasControlByte(address) && !strpbrk(address, "<>");
}

// A host name or an address literal: nothing that could change the URL.
bool IsSafeServer(const char* server)
{
    if (!*server)
        return false;
    for (const char* p = server; *p; ++p) {
        char c = *p;
        // The colon is allowed for IPv6 literals such as "::1", which get brackets when the URL is
        // built. Characters such as "/", "@" and "?" would begin another part of the URL.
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
    // Room for one added byte in 32 is a guess; the string grows if there are more line ends.
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // The LF of a CR LF pair is skipped, or one line end would become two. Text already in
            // wire form thus passes unchanged.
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

// Writes the name as a quoted string, with a backslash before each quote and backslash. Control
// bytes are dropped, so a line break in the name cannot start a new header. A null name gives an
// empty pair of quotes.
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
    // 57 bytes are 19 groups of three, so a full chunk encodes without padding and "=" can appear
    // on the last line only.
    const size_t chunk = 57;   // 76 characters a line
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        char* line = SzBase64Encode(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        // The empty result stands for short memory, and no data gives the same; Compose refuses an
        // attachment in both cases.
        if (!line)
            return std::string();
        out += line;
        out += "\r\n";
        free(line);
    }
    return out;
}

// A header line folded at its blanks so that lines stay within 78
// characters where a blank allows it.
std::string FoldedHeader(const std::string& name, const std::string& value)
{
    std::string out = name + ": ";
    size_t line = out.size();
    size_t at = 0;
    while (at < value.size()) {
        // From the second piece on, at stands on the blank that starts the piece, so the search
        // begins one further.
        size_t blank = value.find(' ', at + 1);
        size_t end = blank == std::string::npos ? value.size() : blank;
        std::string piece = value.substr(at, end - at);
        // Each later piece keeps its leading blank, which is what marks a continuation line after
        // the break. With 75 characters on the line, a piece of 5 would make 80 and goes to the
        // next. A piece that is a lone blank never breaks, which avoids a line of nothing but a
        // blank, and a longer word is not cut.
        if (at > 0 && line + piece.size() > 78 && piece.size() > 1) {
            out += "\r\n";
            line = 0;
        }
        out += piece;
        line += piece.size();
        at = end;
    }
    return out + "\r\n";
}

// The date of now as the Date header writes it, in UTC.
std::string DateHeader()
{
    // Fixed English names, which do not change with the locale. Time 0 gives "Thu, 01 Jan 1970
    // 00:00:00 +0000".
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = EKTimeNow();
    struct tm utc;
    gmtime_r(&now, &utc);
    char text[64];
    snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
             utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
             utc.tm_sec);
    return text;
}

// A message id no other mail of this or another process shares, in the
// sender's domain.
std::string MessageId(const std::string& sender)
{
    // The serial tells apart mails of the same second. A forked child may inherit both serial and
    // salt, but its process id differs.
    static std::atomic<unsigned> serial{0};
    static const unsigned long long salt = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device();
    }();
    size_t at = sender.rfind('@');
    std::string domain = at == std::string::npos || at + 1 >= sender.size() ? "localhost"
                                                                            : sender.substr(at + 1);
    char text[128];
    snprintf(text, sizeof(text), "<%lld.%d.%u.%016llx@", static_cast<long long>(EKTimeNow()),
             static_cast<int>(getpid()), serial.fetch_add(1), salt);
    return text + domain + ">";
}

// Whether a line of text starts with "--" and the boundary.
bool HoldsBoundaryLine(const std::string& text, const std::string& boundary)
{
    std::string mark = "--" + boundary;
    for (size_t at = 0; at < text.size();) {
        // Compares at line starts only, and as a prefix: with boundary "b1" a line "--b12" counts
        // too.
        if (text.compare(at, mark.size(), mark) == 0)
            return true;
        // CR and LF each end a line here, because WireLines later turns either into a line end.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

// The text part's header lines with another transfer encoding.
std::string WithEncoding(const std::string& header, const char* encoding)
{
    std::string out;
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find('\n', at);
        std::string line = header.substr(at, end == std::string::npos ? std::string::npos
                                                                        : end - at + 1);
        at = end == std::string::npos ? header.size() : end + 1;
        // The old encoding line is dropped whatever its letter case, so that the part does not
        // carry two.
        if (strncasecmp(line.c_str(), "Content-Transfer-Encoding:", 26) != 0)
            out += line;
    }
    // A last line without its line end would otherwise run into the added header.
    if (!out.empty() && out.back() != '\n')
        out += "\n";
    return out + "Content-Transfer-Encoding: " + encoding + "\n";
}

// The whole message as it goes on the wire; empty when a header value would
// break its line.
std::string Compose(const KYVOSMTP& smtp, std::string* refused)
{
    // A break inside one of these values would turn the rest of it into a header line of its own.
    if (HasLineBreak(smtp.subject) || HasLineBreak(smtp.contentType) ||
        HasLineBreak(smtp.boundary)) {
        *refused = "a header value holds a line break";
        return std::string();
    }
    std::string to;
    for (const std::string& address : smtp.to->items)
        to += (to.empty() ? "" : ", ") + ("<" + address + ">");
    // The caller has made sure that both lists exist and hold an item.
    const std::string& sender = smtp.from->items[0];
    std::string message = "From: " + QuotedName(smtp.senderName) + " <" + sender +
                          ">\r\nTo: " + to + "\r\nDate: " + DateHeader() +
                          "\r\nMessage-ID: " + MessageId(sender) + "\r\n" +
                          FoldedHeader("Subject", Text(smtp.subject)) + "MIME-Version: 1.0\r\n";
    // The line end after textHeader forms the empty line that closes the headers, so textHeader
    // must end its own last line.
    std::string textPart = Text(smtp.textHeader) + "\n" + Text(smtp.body) + "\n";
    // With any other value of attach, the text part's header lines simply continue the message's
    // headers and no boundary is needed.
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
    // A body line that starts like a boundary would end the part there: such
    // a body goes in Base64, which never holds one.
    std::string body = Text(smtp.body);
    if (HoldsBoundaryLine(body, boundary)) {
        // The Base64 alphabet has no "-", so none of these lines can start with "--".
        std::string lines = Base64Lines(reinterpret_cast<const unsigned char*>(body.data()),
                                        body.size());
        textPart = WithEncoding(Text(smtp.textHeader), "base64") + "\n" + lines;
    }
    // The order is headers, empty line, mark, text part, mark, attachment, and the closing mark
    // with its extra "--". Nothing is put between attachHeader and the data, so attachHeader must
    // bring the empty line that ends it.
    message += "Content-Type: " + Text(smtp.contentType) + "; boundary=\"" + boundary +
               "\"\r\n\r\n--" + boundary + "\r\n" + textPart + "--" + boundary + "\r\n" +
               Text(smtp.attachHeader) + encoded + "--" + boundary + "--\r\n";
    return WireLines(message);
}

// Where libcurl's reading stands in the message; setting at back to 0 sends it from the start
// again.
struct Upload {
    const std::string* data;
    size_t at;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
{
    Upload* upload = static_cast<Upload*>(user);
    size_t room = size * count;
    size_t left = upload->data->size() - upload->at;
    // Since at never passes the size, left cannot wrap around. Once all is read this gives 0,
    // which tells libcurl that the upload is complete.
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

// Takes the text by value because it is altered before the hook sees it, and returns -1 so that
// callers can return its result directly.
int Fail(KYVOSMTPErrorHook onError, std::string error, const KYVOSMTP& smtp)
{
    // The password goes first: with user "bob" and password "bob123", the other order would leave
    // "***123" in the text.
    Scrub(error, smtp.account.password);
    Scrub(error, smtp.account.username);
    if (onError)
        onError(error.c_str());
    return -1;
}

// Tries of one mail against a busy server, and the pause before the first
// retry (doubled before each further one).
const int kSendAttempts = 4;
// Four tries make three pauses, of 1, 2 and 4 seconds.
const long long kFirstRetryMicros = 1000000;

// The connections of one run of mails: the mails of a burst go over one
// connection to their server (a new one for another server or account).
// Sends hold the cache's mutex throughout, so a cache has one user at a time.
// Mails with TLS and without have caches apart: libcurl would hand a mail
// that asks for STARTTLS a plain connection left by one that did not.
// A forked child has caches of its own: the parent's connections carry the
// parent's session, and a child sending on them crosses its replies.
struct MailCaches {
    std::mutex use;
    // Index 0 is for mails without TLS, index 1 for those with it.
    CURLSH* shares[2] = {nullptr, nullptr};
    // One lock for each kind of data libcurl may share. Both handles reach them through
    // CURLSHOPT_USERDATA, so the struct must outlive the handles.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};
EKProcessLocal<MailCaches> gCaches;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* caches)
{
    static_cast<MailCaches*>(caches)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* caches)
{
    static_cast<MailCaches*>(caches)->locks[data].unlock();
}

// The shared connection cache of mails with TLS or without, made when first
// needed; null when it cannot be (each mail then has a connection of its own).
CURLSH* Share(MailCaches& caches, bool tls)
{
    // A reference to the slot, so the new handle is stored in the cache. A failure stores null,
    // and the next mail tries again.
    CURLSH*& kept = caches.shares[tls ? 1 : 0];
    if (kept)
        return kept;
    CURLSH* share = curl_share_init();
    // Only connections are shared. A handle that refuses any option is given up, as it could
    // otherwise be used without its lock callbacks.
    if (share && (curl_share_setopt(share, CURLSHOPT_USERDATA, &caches) != CURLSHE_OK ||
                  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
                  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
                  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) !=
                      CURLSHE_OK)) {
        curl_share_cleanup(share);
        share = nullptr;
    }
    kept = share;
    return kept;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

// Overwrites the struct without freeing what it held; the caller frees the copy with KYVOMailFree.
// While no account is set, the result is 0 with a blank struct.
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
    // The old account goes first: null just clears it, and when the copy runs short of memory no
    // account is left.
    KYVOMailFree(&gSystem);
    if (!mail)
        return 0;
    return CopyMail(*mail, &gSystem) ? 0 : -1;
}

// Leaves the struct blank, so a second call does no harm.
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

// Every check comes before the first change, so a refused account leaves smtp untouched. A later
// failure leaves it partly filled, to be released with KYVOSMTPFreeKYVOSMTP. The struct must be
// blank or filled on entry, because its old contents are freed. mail must not be smtp's own
// account, which is freed before mail is copied.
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
    // The first address is both sender and first recipient; email2 is a further recipient when it
    // is not empty.
    if (!CopyMail(*mail, &smtp->account) || !smtp->senderName || !smtp->to || !smtp->from ||
        ZUMTSzListAdd(&smtp->from, mail->email) < 0 || ZUMTSzListAdd(&smtp->to, mail->email) < 0)
        return -1;
    if (mail->email2 && *mail->email2 && ZUMTSzListAdd(&smtp->to, mail->email2) < 0)
        return -1;
    return 0;
}

int KYVOSMTPSendEmail(KYVOSMTP* smtp, KYVOSMTPErrorHook onError)
{
    // Fail reads the account for scrubbing, so a null smtp is replaced by a blank one.
    if (!smtp || !smtp->account.server || !smtp->to || !smtp->from || smtp->to->nItem < 1 ||
        smtp->from->nItem < 1)
        return Fail(onError, "the mail has no server, sender or recipient", smtp ? *smtp : KYVOSMTP());
    std::string refused;
    std::string message = Compose(*smtp, &refused);
    // Compose reports failure as an empty message, with its reason in refused, before any
    // connection is made.
    if (message.empty())
        return Fail(onError, refused, *smtp);

    // Read once for the mail, so changed limits count from the next send and not for retries under
    // way.
    KYVOCurlLimits limits = Limits().Get();
    const KYVO_MAIL& account = smtp->account;
    int port = account.port > 0 ? account.port : 25;
    bool implicitTls = account.ssl && port == 465;
    std::string host = Text(account.server);
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" +
                      std::to_string(port);

    // Declared before the handle: the handle leaves the cache first.
    MailCaches& caches = gCaches.Get();
    // Held until the return, retry pauses included, so the mails of one process go out one after
    // another.
    std::lock_guard<std::mutex> shareLock(caches.use);
    CURLSH* share = Share(caches, account.ssl != 0);
    KYVOCurlPtr curl = KYVOCurlNew("smtp,smtps");
    if (!curl)
        return Fail(onError, "no transfer handle", *smtp);
    CURL* h = curl.get();
    // Without a share the mail still goes out, on a connection of its own.
    if (share && curl_easy_setopt(h, CURLOPT_SHARE, share) != CURLE_OK)
        return Fail(onError, "a transfer option was refused", *smtp);
    std::unique_ptr<curl_slist, SlistFree> recipients;
    for (const std::string& address : smtp->to->items) {
        curl_slist* grown = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
        if (!grown)
            return Fail(onError, "short memory", *smtp);
        // The grown list contains the old nodes, so the old pointer is let go rather than freed.
        // When the append fails, the old list is still owned here and is freed on return.
        recipients.release();
        recipients.reset(grown);
    }
    std::string from = "<" + smtp->from->items[0] + ">";
    Upload upload{&message, 0};
    char error[CURL_ERROR_SIZE] = "";
    // Stops at the first option refused. libcurl keeps pointers to the recipients, the upload and
    // the error buffer, so these must stay in place until the last try is over.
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
    // CURLUSESSL_ALL demands TLS: against a server without STARTTLS the mail fails instead of
    // going out in plain text.
    if (ok && account.ssl && !implicitTls)
        ok = curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)) == CURLE_OK;
    // libcurl copies these strings, so the temporaries may end with the statement.
    if (ok && account.needauth)
        ok = curl_easy_setopt(h, CURLOPT_USERNAME, Text(account.username).c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PASSWORD, Text(account.password).c_str()) == CURLE_OK;
    if (!ok)
        return Fail(onError, "a transfer option was refused", *smtp);
    // A refused connection or a 4xx reply ("421 too many connections") is
    // a busy server: the mail is tried again after a growing pause.
    long long pause = kFirstRetryMicros;
    for (int attempt = 1;; ++attempt) {
        // A failed try may have read part of the message, and its error text must not be reported
        // for this one.
        upload.at = 0;
        error[0] = '\0';
        CURLcode code = KYVOCurlPerform(h);
        if (code == CURLE_OK)
            return 0;
        long reply = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
        // A 4xx reply such as 450 is temporary; a 5xx such as 550 is final and fails at once.
        bool busy = code == CURLE_COULDNT_CONNECT || (reply >= 400 && reply < 500);
        // The error buffer may stay empty; the general text for the code stands in then.
        std::string text = *error ? error : curl_easy_strerror(code);
        if (!busy || attempt >= kSendAttempts)
            return Fail(onError, text, *smtp);
        EKPlatformSyslog(LOG_WARNING, "Mail server busy (try " + std::to_string(attempt) + " of " +
                                          std::to_string(kSendAttempts) + "); trying again");
        EKSleepMicros(pause);
        pause *= 2;
    }
}

// Waits for a send under way, whose handle has left the cache by the time the mutex is free. The
// slots become null, so the next mail makes a new cache.
void KYVOMailCloseIdle()
{
    MailCaches& caches = gCaches.Get();
    std::lock_guard<std::mutex> lock(caches.use);
    for (CURLSH*& share : caches.shares) {
        if (share)
            curl_share_cleanup(share);
        share = nullptr;
    }
}

void KYVOSMTPFreeKYVOSMTP(KYVOSMTP* smtp)
{
    if (!smtp)
        return;
    KYVOMailFree(&smtp->account);
    // These texts and attachData are released with free, so whoever sets them must allocate them
    // with malloc or strdup.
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

// Gives a new null-ended text that the caller frees, or null for null data, a negative length or
// short memory. Length 0 gives an empty text.
char* SzBase64Encode(const char* data, int length)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!data || length < 0)
        return nullptr;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    size_t n = static_cast<size_t>(length);
    // Four characters for each group of three begun, plus the ending null: 4 bytes need 6 / 3 * 4
    // + 1 = 9.
    char* out = static_cast<char*>(malloc((n + 2) / 3 * 4 + 1));
    if (!out)
        return nullptr;
    char* p = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes make 24 bits, read as four numbers of 6 bits: "Man" gives "TWFu".
        unsigned long group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *p++ = kAlphabet[(group >> 18) & 0x3F];
        *p++ = kAlphabet[(group >> 12) & 0x3F];
        *p++ = kAlphabet[(group >> 6) & 0x3F];
        *p++ = kAlphabet[group & 0x3F];
    }
    // One byte left fills two characters and takes two "=": "M" gives "TQ==".
    if (n - i == 1) {
        *p++ = kAlphabet[in[i] >> 2];
        *p++ = kAlphabet[(in[i] & 0x03) << 4];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        // Two bytes are 16 bits, so the third character is filled up with two zero bits: "Ma"
        // gives "TWE=".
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
