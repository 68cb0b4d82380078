// The platform's network cards: card n is interface n of the platform's
// IPv4 interface list (platform/zumtnet.h), so loopback is a card after
// every other one.
#ifndef EKVANE_PLATFORM_KYVONET_H
#define EKVANE_PLATFORM_KYVONET_H

#include "platform/ekabi.h"

#include <net/if.h>
#include <netinet/in.h>

struct KYVO_NET_CARD {
    char szName[IFNAMSIZ];
    int status;                    // nonzero: the card is up and running
    char szIP[INET_ADDRSTRLEN];    // IPv4 address text
    char szMask[INET_ADDRSTRLEN];
};

// Fills card with the record of card index (flags: 0): 1 when filled, 0
// when there is no such card, -1 on a bad argument or when the system
// cannot be asked.
int KYVONetGetCard1(int index, int flags, KYVO_NET_CARD* card);

#endif
