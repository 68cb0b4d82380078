// libcurl is opened on the first call that needs it (a camera POST, mail,
// SMS, the media server's HTTP control), not when the library loads: a host
// that only reads records maps neither libcurl nor its dependency tree.
//
// The library's calls of curl_* bind to definitions of its own, hidden from
// other objects, that forward to the library opened here. A host that links
// libcurl itself keeps its own. Without libcurl every such call fails as
// libcurl's own do when they cannot start (null handle, CURLE_FAILED_INIT),
// and the log says once why.
#ifndef EKVANE_PLATFORM_CURLLOADER_H
#define EKVANE_PLATFORM_CURLLOADER_H

#include "platform/ekabi.h"

#include <string>

// File name of libcurl as the dynamic loader finds it.
#define EK_CURL_LIBRARY_FILE "libcurl.so.4"

// The file that defines these is built with hidden symbols; these two are
// the library's own interface.
#define EK_CURL_EXPORT __attribute__((visibility("default")))

// Whether libcurl is open, opening it on the first call.
EK_CURL_EXPORT bool EKCurlAvailable();

// The file opened instead of EK_CURL_LIBRARY_FILE; for tests, before the
// first call that needs libcurl.
EK_CURL_EXPORT void EKCurlSetLibrary(const std::string& file);

#endif
