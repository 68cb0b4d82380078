// What the platform's mail and SMS stand-ins share of libcurl: one global
// initialisation, a handle owner, and the limits and certificate check of a
// transfer. Tests shorten the time-outs and hand in the CA of their peers.
#ifndef EKVANE_PLATFORM_KYVOCURL_H
#define EKVANE_PLATFORM_KYVOCURL_H

#include "platform/ekabi.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

struct KYVOCurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
typedef std::unique_ptr<CURL, KYVOCurlFree> KYVOCurlPtr;

struct KYVOCurlLimits {
    long connectMs = 10000;
    long totalMs = 60000;
    std::string caFile;   // empty: the system's certificate store
};

// The limits of one service, changed by tests while sends may run.
class KYVOCurlSettings {
public:
    void SetCAFile(const std::string& path);
    void SetTimeouts(long connectMs, long totalMs);
    KYVOCurlLimits Get();

private:
    std::mutex mutex_;
    KYVOCurlLimits limits_;
};

// Makes the handle's sockets close-on-exec from their making (its open-socket
// callback), so that no program started meanwhile holds a connection of it.
// Every curl handle of the library gets it; false when the option failed.
bool KYVOCurlCloseOnExec(CURL* handle);

// curl_easy_perform of a handle made with KYVOCurlCloseOnExec. The transfer's
// own helper descriptors (the wake-up pair libcurl makes when a transfer
// begins, its resolver's) are made without close-on-exec; the programs the
// library starts are not given them (zumtexec.h), so no start waits for a
// transfer.
CURLcode KYVOCurlPerform(CURL* handle);

// A new handle that raises no signals, uses no proxy of the environment and
// speaks only the given protocols ("http,https") over close-on-exec sockets;
// null on failure.
KYVOCurlPtr KYVOCurlNew(const char* protocols);

// Applies the time-outs and, with tls, a verified peer (certificate and host
// name against caFile or the system store). false when an option failed.
bool KYVOCurlApply(CURL* handle, const KYVOCurlLimits& limits, bool tls);

#endif
