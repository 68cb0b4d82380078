// The check of a host that goes into a URL or a connect: a name or an IP
// literal and nothing that could add a port, a path, a query, a fragment or
// credentials to what is reached.
#ifndef EKVANE_FOUNDATION_HOSTCHECK_H
#define EKVANE_FOUNDATION_HOSTCHECK_H

#include <string>

// True for a dotted IPv4 address, an IPv6 address (bare or in brackets) or a
// name of letters, digits, "-", "_" and "." of at most 253 bytes.
bool IsValidHost(const std::string& host);

// The host as it stands in a URL: an IPv6 address in brackets, anything
// else unchanged.
std::string UrlHost(const std::string& host);

// True when text holds a CR, an LF or a NUL: in a request line or header
// value it would end the line early and let the rest pass as headers.
bool HasLineBreakOrNul(const std::string& text);

#endif
