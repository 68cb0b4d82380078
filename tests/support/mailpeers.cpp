/*
 * Runs mail and HTTPS servers as child processes for tests, each with a temporary folder of its
 * own, and reads back from that folder what the server took in. The constructors report no error
 * themselves, so a caller checks Started() before using Port(). Records of the Python peers are
 * numbered files counted by their .done markers, while exim's messages are found by listing its
 * spool. The destructors stop the process first and remove its folder after that, since the
 * process may still write there. The free functions prepare a certificate and decode subjects for
 * the checks.
 */
#include "support/mailpeers.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/refusingport.h"
#include "support/portfilepeer.h"
#include "support/temproot.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The cert decides whether --key is passed too, and the user whether --password is; a key or
// password set alone is dropped.
std::vector<std::string> SinkArguments(const SmtpSink::Options& options)
{
    std::vector<std::string> arguments;
    if (!options.cert.empty())
        arguments.insert(arguments.end(), {"--cert", options.cert, "--key", options.key});
    if (!options.user.empty())
        arguments.insert(arguments.end(), {"--user", options.user, "--password", options.password});
    return arguments;
}

} // namespace

std::string Base64Decode(const std::string& text)
{
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned int bits = 0;
    int count = 0;
    for (char c : text) {
        size_t value = kAlphabet.find(c);
        if (value == std::string::npos)
            continue;
        // Six bits join at the low end and a byte leaves once eight are held, so count is below 8
        // between characters. For "TWE=", T (19) and W (22) make 1238 with 12 bits; 1238 >> 4 is
        // 77, 'M', and 4 bits wait for the next character. Bits already written stay above them
        // until they shift out, hence the 0xFF mask.
        bits = (bits << 6) | static_cast<unsigned int>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string MailSubject(const std::string& message)
{
    size_t at = message.find("Subject: ");
    if (at == std::string::npos)
        return "(no encoded subject)";
    // The header runs on over lines that start with a blank.
    size_t end = at;
    for (;;) {
        end = message.find('\n', end);
        if (end == std::string::npos || end + 1 >= message.size() ||
            (message[end + 1] != ' ' && message[end + 1] != '\t'))
            break;
        // Step past this line end, or the next find would stop on it again and the loop would not
        // finish.
        ++end;
    }
    std::string header = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string open = "=?UTF-8?B?";
    std::string text;
    bool any = false;
    // Only the encoded words count; the line end and blank between them are dropped. Words holding
    // "SGk=" and "IQ==" on two folded lines give "Hi!". A word without its "?=" ends the scan but
    // keeps the text decoded before it.
    for (size_t word = header.find(open); word != std::string::npos;
         word = header.find(open, word)) {
        word += open.size();
        size_t close = header.find("?=", word);
        if (close == std::string::npos)
            break;
        text += Base64Decode(header.substr(word, close - word));
        any = true;
        word = close + 2;
    }
    return any ? text : "(no encoded subject)";
}

bool MakeTestCertificate(const std::string& folder, std::string* cert, std::string* key)
{
    *cert = folder + "/cert.pem";
    *key = folder + "/key.pem";
    // The address stands in subjectAltName as an IP entry because clients match an IP address
    // against that, not against the CN. -nodes leaves the key without a passphrase, and -batch
    // keeps openssl from prompting. Both output paths are already set, even when this returns
    // false.
    return ZUMTExecv({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", *key, "-out", *cert,
                      "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                      "subjectAltName=IP:127.0.0.1", "-batch"}) == 0 &&
           PathExists(*cert) && PathExists(*key);
}

PythonPeer::PythonPeer(const std::string& script, const std::vector<std::string>& arguments)
{
    char folder[] = "/tmp/ekvane-peer-XXXXXX";
    if (!mkdtemp(folder))
        return;
    // Stored before the start, so the destructor removes the folder even when the peer does not
    // come up.
    folder_ = folder;
    std::string portFile = folder_ + "/port";
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(EKVANE_SOURCE_DIR) + "/tests/support/" + script,
                                     "--port-file", portFile, "--out-dir", folder_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = StartPortFilePeer(argv, portFile, kStartSeconds, &port_);
}

PythonPeer::~PythonPeer()
{
    StopPortFilePeer(pid_);
    if (!folder_.empty())
        RemoveTree(folder_);
}

size_t PythonPeer::Count() const
{
    // Counts up from 0 and stops at the first gap: with 0.done, 1.done and 3.done the result is 2.
    size_t n = 0;
    while (PathExists(folder_ + "/" + std::to_string(n) + ".done"))
        ++n;
    return n;
}

bool PythonPeer::WaitForCount(size_t n, int timeoutMs) const
{
    return WaitUntil([&] { return Count() >= n; }, timeoutMs);
}

std::string PythonPeer::Read(size_t index, const std::string& extension) const
{
    return ReadFile(folder_ + "/" + std::to_string(index) + extension);
}

SmtpSink::SmtpSink(const Options& options) : PythonPeer("smtpsink.py", SinkArguments(options)) {}

// Does not look for the .done marker itself, so wait for a count of at least index + 1 first.
SinkMessage SmtpSink::Message(size_t index) const
{
    SinkMessage message;
    message.from = Read(index, ".from");
    message.to = Lines(Read(index, ".to"));
    message.data = Read(index, ".eml");
    message.session = Read(index, ".session");
    return message;
}

HttpsGateway::HttpsGateway(const std::string& cert, const std::string& key)
    : PythonPeer("httpsgateway.py", {"--cert", cert, "--key", key})
{
}

namespace {

const char kExim[] = "/usr/sbin/exim4";

// Finds the files ending in "-H", in directory order, which need not be the order of arrival. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> SpoolHeaderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir((folder + "/spool/input").c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "-H") == 0)
            names.push_back(folder + "/spool/input/" + name);
    }
    closedir(dir);
    return names;
}

} // namespace

EximPeer::EximPeer()
{
    passwd* exim = getpwnam("Debian-exim");
    char folder[] = "/tmp/ekvane-exim-XXXXXX";
    // mkdtemp comes last, so no folder is left behind where exim or its user is absent.
    if (!exim || access(kExim, X_OK) != 0 || !mkdtemp(folder))
        return;
    folder_ = folder;
    // The daemon writes its spool and logs as its own user.
    for (const char* sub : {"", "/spool", "/log"}) {
        // The empty name is the folder itself, which mkdtemp has already made; it needs only the
        // new owner and mode.
        std::string path = folder_ + sub;
        if (*sub && mkdir(path.c_str(), 0750) != 0)
            return;
        // Giving files to another user normally takes root, so without it the peer stays
        // unstarted. The chmod sets the mode exactly, whatever the umask took from mkdir's.
        if (chown(path.c_str(), exim->pw_uid, exim->pw_gid) != 0 || chmod(path.c_str(), 0750) != 0)
            return;
    }
    std::string config = folder_ + "/exim.conf";
    // queue_only keeps accepted messages in the spool, where Count() finds them. The rcpt ACL is
    // needed because exim refuses all recipients without one. The empty host lists turn off
    // reverse lookups, ident calls and the STARTTLS offer.
    if (!WriteFile(config, "primary_hostname = ekvane.test\n"
                           "spool_directory = " + folder_ + "/spool\n"
                           "log_file_path = " + folder_ + "/log/%slog\n"
                           "pid_file_path = " + folder_ + "/exim.pid\n"
                           "local_interfaces = 127.0.0.1\n"
                           "smtp_accept_max = 20\n"
                           "queue_only = true\n"
                           "acl_smtp_rcpt = accept\n"
                           "host_lookup =\n"
                           "rfc1413_hosts =\n"
                           "tls_advertise_hosts =\n"
                           "keep_environment =\n"
                           "begin routers\n"
                           "begin transports\n"))
        return;
    // The port is only known to be free when it is picked and may be taken before exim binds it,
    // so a failed start is tried again with a new port, three attempts in all.
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        int port = FreeLoopbackPort(SOCK_STREAM);
        if (port < 1)
            continue;
        pid_t pid = fork();
        if (pid == 0) {
            ZUMTQuietStdio();
            // -bdf keeps the daemon in the foreground, so the forked pid stays the one to check,
            // stop and reap.
            execl(kExim, kExim, "-C", config.c_str(), "-bdf", "-oX", std::to_string(port).c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit skips the exit handlers and stdio buffers
            // copied from the test process.
            _exit(127);
        }
        if (pid < 0)
            continue;
        // Exim's own listener: another program may have taken the port.
        if (WaitUntil([pid, port] { return ListensOn(pid, port); }, 10000)) {
            pid_ = pid;
            port_ = port;
        } else {
            TerminateAndReap(pid);
        }
    }
}

EximPeer::~EximPeer()
{
    if (pid_ > 0)
        TerminateAndReap(pid_);
    if (!folder_.empty())
        RemoveTree(folder_);
}

size_t EximPeer::Count() const
{
    return SpoolHeaderFiles(folder_).size();
}

std::vector<std::string> EximPeer::Headers() const
{
    std::vector<std::string> headers;
    for (const std::string& path : SpoolHeaderFiles(folder_))
        headers.push_back(ReadFile(path));
    return headers;
}

std::string EximPeer::MainLog() const
{
    // Exim puts "main" for the %s in the configured log_file_path, which gives this name.
    return ReadFile(folder_ + "/log/mainlog");
}
