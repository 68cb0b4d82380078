// The checks of a host and a port that go into a URL or a connect: a name or
// an IP literal and nothing that could add a port, a path, a query, a
// fragment or credentials to what is reached; a port that is one.
#ifndef EKVANE_FOUNDATION_HOSTCHECK_H
#define EKVANE_FOUNDATION_HOSTCHECK_H

#include "platform/ekabi.h"

#include <string>

// True for a dotted IPv4 address, an IPv6 address (bare or in brackets) or a
// name of letters, digits, "-", "_" and "." of at most 253 bytes.
bool IsValidHost(const std::string& host);

// True for a port 1 to 65535. A larger one must never reach a look-up or a
// URL: getaddrinfo and GStreamer's URLs keep its low 16 bits, so 70000
// would reach whatever listens on 4464.
bool IsValidPort(int port);

// The host as it stands in a URL: an IPv6 address in brackets, anything
// else unchanged.
std::string UrlHost(const std::string& host);

// True when text holds a CR, an LF or a NUL: in a request line or header
// value it would end the line early and let the rest pass as headers.
bool HasLineBreakOrNul(const std::string& text);

#endif
