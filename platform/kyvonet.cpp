/*
 * Finds one network card by its place in the interface list: it asks for the list's length,
 * fetches the rows and copies the chosen row into the caller's card.
 */
#include "platform/kyvonet.h"

#include "platform/zumtnet.h"

#include <cstring>
#include <vector>

int KYVONetGetCard1(int index, int flags, KYVO_NET_CARD* card)
{
    (void)flags;
    if (card == nullptr || index < 0)
        return -1;
    int count = ZUMTNetGetInterfaceInfo(nullptr, 0, ZUMT_NET_SELECT_IPV4);
    if (count < 0)
        return -1;
    if (index >= count)
        return 0;
    std::vector<ZUMT_NET_IF_INFO> rows(static_cast<size_t>(count));
    count = ZUMTNetGetInterfaceInfo(rows.data(), count, ZUMT_NET_SELECT_IPV4);
    if (count < 0)
        return -1;
    // The list can change between the two calls, so the index is checked again, against the new
    // count and against the rows there was room for.
    if (index >= count || index >= static_cast<int>(rows.size()))
        return 0;
    const ZUMT_NET_IF_INFO& row = rows[static_cast<size_t>(index)];
    memset(card, 0, sizeof(*card));
    memcpy(card->szName, row.szName, sizeof(card->szName));
    memcpy(card->szIP, row.szIP, sizeof(card->szIP));
    memcpy(card->szMask, row.szMask, sizeof(card->szMask));
    card->status = (row.flags & IFF_UP) && (row.flags & IFF_RUNNING) ? 1 : 0;
    return 1;
}
