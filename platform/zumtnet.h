// The platform's list of network interfaces. The stand-in lists the
// interfaces of the running system (getifaddrs) that match the selector, in
// the system's order except that loopback interfaces come after every other
// one: loopback is thus the first interface only where nothing else is up,
// as inside a private network namespace that has loopback alone.
#ifndef EKVANE_PLATFORM_ZUMTNET_H
#define EKVANE_PLATFORM_ZUMTNET_H

#include "platform/ekabi.h"

#include <net/if.h>
#include <netinet/in.h>

enum {
    ZUMT_NET_SELECT_ALL = 1,   // every interface, with an IPv4 address or not
    ZUMT_NET_SELECT_IPV4 = 2,  // interfaces that hold an IPv4 address
};

struct ZUMT_NET_IF_INFO {
    char szName[IFNAMSIZ];
    char szIP[INET_ADDRSTRLEN];    // empty without an IPv4 address
    char szMask[INET_ADDRSTRLEN];
    unsigned int flags;            // IFF_ flags of the interface
};

// Fills up to max entries (entries may be null when max is 0) and returns
// how many interfaces the selector matches, which may be more than max; -1
// when the system cannot be asked or the selector is unknown.
int ZUMTNetGetInterfaceInfo(ZUMT_NET_IF_INFO* entries, int max, int selector);

#endif
