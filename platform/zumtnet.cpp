/*
 * Turns the list from getifaddrs, where an interface appears again for each address it holds, into
 * one row per interface name. The rows are gathered in the system's order, then filtered by the
 * selector and reordered, and only at the end cut to the caller's max, so the result counts all
 * matches.
 */
#include "platform/zumtnet.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <string>
#include <vector>

int ZUMTNetGetInterfaceInfo(ZUMT_NET_IF_INFO* entries, int max, int selector)
{
    if (selector != ZUMT_NET_SELECT_ALL && selector != ZUMT_NET_SELECT_IPV4)
        return -1;
    if (max < 0 || (max > 0 && entries == nullptr))
        return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;

    // One row per interface name; the first IPv4 address of each counts.
    std::vector<ZUMT_NET_IF_INFO> found;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr)
            continue;
        // Looked up anew for each entry, since push_back may move the rows and leave an older
        // pointer dangling.
        ZUMT_NET_IF_INFO* row = nullptr;
        for (ZUMT_NET_IF_INFO& known : found) {
            if (strcmp(known.szName, a->ifa_name) == 0)
                row = &known;
        }
        // A first entry opens a row even without an IPv4 address, so that ZUMT_NET_SELECT_ALL can
        // still list the interface.
        if (row == nullptr) {
            ZUMT_NET_IF_INFO fresh;
            memset(&fresh, 0, sizeof(fresh));
            strncpy(fresh.szName, a->ifa_name, sizeof(fresh.szName) - 1);
            fresh.flags = a->ifa_flags;
            found.push_back(fresh);
            row = &found.back();
        }
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && row->szIP[0] == '\0') {
            const sockaddr_in* addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            inet_ntop(AF_INET, &addr->sin_addr, row->szIP, sizeof(row->szIP));
            if (a->ifa_netmask != nullptr) {
                const sockaddr_in* mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
                inet_ntop(AF_INET, &mask->sin_addr, row->szMask, sizeof(row->szMask));
            }
        }
    }
    freeifaddrs(list);

    std::vector<ZUMT_NET_IF_INFO> ordered;
    // Loopback rows wait for the second pass: lo, eth0, eth1 come out as eth0, eth1, lo.
    for (int pass = 0; pass < 2; ++pass) {
        bool wantLoopback = pass == 1;
        for (const ZUMT_NET_IF_INFO& row : found) {
            if (((row.flags & IFF_LOOPBACK) != 0) != wantLoopback)
                continue;
            if (selector == ZUMT_NET_SELECT_IPV4 && row.szIP[0] == '\0')
                continue;
            ordered.push_back(row);
        }
    }
    for (int i = 0; i < max && i < static_cast<int>(ordered.size()); ++i)
        entries[i] = ordered[static_cast<size_t>(i)];
    return static_cast<int>(ordered.size());
}
