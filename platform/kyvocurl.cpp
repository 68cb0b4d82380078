/*
 * Builds libcurl handles and bounds their transfers. KYVOCurlNew sets the options that do not
 * depend on the limits, KYVOCurlApply adds time-outs and the certificate check, and
 * KYVOCurlPerform runs the transfer. KYVOCurlSettings keeps a set of limits behind a mutex.
 */
#include "platform/kyvocurl.h"

#include <mutex>
#include <sys/socket.h>

namespace {

curl_socket_t OpenCloseOnExec(void*, curlsocktype, curl_sockaddr* address)
{
    // The flag goes into the socket call itself; a later fcntl would leave a gap in which another
    // thread's fork and exec could inherit the descriptor.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace

bool KYVOCurlCloseOnExec(CURL* handle)
{
    return curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenCloseOnExec) == CURLE_OK;
}

CURLcode KYVOCurlPerform(CURL* handle)
{
    return curl_easy_perform(handle);
}

KYVOCurlPtr KYVOCurlNew(const char* protocols)
{
    static std::once_flag once;
    // Threads that arrive together wait here until the one initialisation has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    KYVOCurlPtr handle(curl_easy_init());
    if (!handle)
        return handle;
    CURL* h = handle.get();
    // The chain stops at the first option that fails, and the handle is then freed rather than
    // returned half set up.
    bool ok = KYVOCurlCloseOnExec(h) && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    if (!ok)
        handle.reset();
    return handle;
}

bool KYVOCurlApply(CURL* handle, const KYVOCurlLimits& limits, bool tls)
{
    bool ok = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.totalMs) == CURLE_OK;
    if (!ok || !tls)
        return ok;
    ok = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // libcurl copies the path, so limits need not outlive this call.
    if (ok && !limits.caFile.empty())
        ok = curl_easy_setopt(handle, CURLOPT_CAINFO, limits.caFile.c_str()) == CURLE_OK;
    return ok;
}

void KYVOCurlSettings::SetCAFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    limits_.caFile = path;
}

void KYVOCurlSettings::SetTimeouts(long connectMs, long totalMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    limits_.connectMs = connectMs;
    limits_.totalMs = totalMs;
}

KYVOCurlLimits KYVOCurlSettings::Get()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock, so a caller never sees half of a SetTimeouts.
    return limits_;
}
