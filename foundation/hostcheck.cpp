/*
 * Checks hosts and ports by their form alone, without any look-up, and brackets IPv6 addresses for
 * URLs. IsValidHost picks its rule from the text: a leading bracket or a colon demands an IPv6
 * literal, anything else only name characters, which also cover dotted IPv4.
 */
#include "foundation/hostcheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

const size_t kMaxNameLength = 253;

bool IsIPv6Literal(const std::string& text)
{
    in6_addr address;
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
}

} // namespace

bool IsValidHost(const std::string& host)
{
    // The extra 2 leaves room for brackets; plain names meet the exact limit below.
    if (host.empty() || host.size() > kMaxNameLength + 2)
        return false;
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               IsIPv6Literal(host.substr(1, host.size() - 2));
    if (host.find(':') != std::string::npos)
        return IsIPv6Literal(host);
    if (host.size() > kMaxNameLength)
        return false;
    for (char c : host) {
        if (!IsNameCharacter(c))
            return false;
    }
    return true;
}

bool IsValidPort(int port)
{
    return port >= 1 && port <= 65535;
}

std::string UrlHost(const std::string& host)
{
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

bool HasLineBreakOrNul(const std::string& text)
{
    // The explicit length keeps the NUL in the set, which would otherwise end after "\r\n".
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}
