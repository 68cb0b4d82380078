// The peers of the notification tests, on 127.0.0.1 at ports they pick: the
// SMTP sink (aiosmtpd) and the HTTPS SMS gateway (Python's http.server in
// TLS), both Python scripts in tests/support that keep what they receive as
// numbered files in a folder of their own; and the certificate they serve,
// made by openssl at test time.
#ifndef EKVANE_TESTS_SUPPORT_MAILPEERS_H
#define EKVANE_TESTS_SUPPORT_MAILPEERS_H

#include <cstddef>
#include <string>
#include <vector>

// A self-signed certificate for the address 127.0.0.1 (it is its own CA),
// written as cert.pem and key.pem into folder. false when openssl failed.
bool MakeTestCertificate(const std::string& folder, std::string* cert, std::string* key);

// The decoded text of a message's Subject header: every "=?UTF-8?B?...?="
// word of it, folded lines included, joined; "(no encoded subject)" when it
// has none.
std::string MailSubject(const std::string& message);
// Base64 decoded; characters outside the alphabet are skipped.
std::string Base64Decode(const std::string& text);

// One of the Python peers, stopped with the object.
class PythonPeer {
public:
    static constexpr int kStartSeconds = 20;

    // script: a file name in tests/support; arguments: its options besides
    // --port-file and --out-dir.
    PythonPeer(const std::string& script, const std::vector<std::string>& arguments);
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    bool Started() const { return pid_ > 0; }
    int Port() const { return port_; }

    // The number of complete records kept so far.
    size_t Count() const;
    // Whether n records are complete within timeoutMs.
    bool WaitForCount(size_t n, int timeoutMs) const;
    // The file "<index><extension>" of a record; empty when absent.
    std::string Read(size_t index, const std::string& extension) const;

private:
    std::string folder_;
    int pid_ = -1;
    int port_ = 0;
};

// A message the SMTP sink accepted.
struct SinkMessage {
    std::string from;
    std::vector<std::string> to;
    std::string data;      // as received, dots unstuffed
    std::string session;   // "tls=0|1 auth=<login>"
};

class SmtpSink : public PythonPeer {
public:
    struct Options {
        std::string cert;       // with key: STARTTLS offered and required
        std::string key;
        std::string user;       // with password: AUTH required (over TLS only)
        std::string password;
    };
    explicit SmtpSink(const Options& options);
    SmtpSink() : SmtpSink(Options()) {}
    SinkMessage Message(size_t index) const;
};

// Debian's exim4 as a mail server of its own: its daemon in the foreground
// on 127.0.0.1 at a free port, with a configuration, spool and logs in a
// folder of its own, exim's stock connection limit (smtp_accept_max 20), and
// every message it accepts kept in its queue, where it is counted.
class EximPeer {
public:
    EximPeer();
    ~EximPeer();
    EximPeer(const EximPeer&) = delete;
    EximPeer& operator=(const EximPeer&) = delete;

    bool Started() const { return pid_ > 0; }
    int Port() const { return port_; }
    // The number of messages accepted (their header files in the spool).
    size_t Count() const;
    // The header files of the accepted messages, as exim keeps them.
    std::vector<std::string> Headers() const;
    // The daemon's main log.
    std::string MainLog() const;

private:
    std::string folder_;
    int pid_ = -1;
    int port_ = 0;
};

class HttpsGateway : public PythonPeer {
public:
    HttpsGateway(const std::string& cert, const std::string& key);
    // The request target of a GET ("/send?to=...").
    std::string Target(size_t index) const { return Read(index, ".target"); }
};

#endif
