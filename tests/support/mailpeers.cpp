#include "support/mailpeers.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/portfilepeer.h"
#include "support/temproot.h"

#include <cstdlib>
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

bool MakeTestCertificate(const std::string& folder, std::string* cert, std::string* key)
{
    *cert = folder + "/cert.pem";
    *key = folder + "/key.pem";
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
