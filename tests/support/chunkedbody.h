// A body in HTTP/1.1 chunked framing, as servers that stream without a
// length send it, for fake peers.
#ifndef EKVANE_TESTS_SUPPORT_CHUNKEDBODY_H
#define EKVANE_TESTS_SUPPORT_CHUNKEDBODY_H

#include <algorithm>
#include <cstdio>
#include <string>

// The bytes cut into chunks of at most size bytes (hex sizes in lower case,
// extension appended to each size line), with the last chunk unless open.
inline std::string ChunkedBody(const std::string& bytes, size_t size, bool open = false,
                               const std::string& extension = "")
{
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += size) {
        size_t n = std::min(size, bytes.size() - at);
        char line[32];
        snprintf(line, sizeof line, "%zx", n);
        out += line + extension + "\r\n" + bytes.substr(at, n) + "\r\n";
    }
    if (!open)
        out += "0\r\n\r\n";
    return out;
}

#endif
