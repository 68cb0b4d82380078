/*
 * Reads the host's real interfaces and checks their order, then checks that the card lookup by
 * index walks the same list. No names or addresses are fixed, so it runs on a host with nothing
 * but loopback.
 */
#include "platform/kyvonet.h"
#include "platform/zumtnet.h"

#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <vector>

TEST(ZUMTNet, LoopbackComesAfterEveryOtherInterface)
{
    // A null buffer of size 0 asks only for the count, which then sizes the rows for the second
    // call.
    int count = ZUMTNetGetInterfaceInfo(nullptr, 0, ZUMT_NET_SELECT_IPV4);
    ASSERT_GE(count, 1);  // loopback at least
    std::vector<ZUMT_NET_IF_INFO> rows(static_cast<size_t>(count));
    ASSERT_EQ(count, ZUMTNetGetInterfaceInfo(rows.data(), count, ZUMT_NET_SELECT_IPV4));
    bool seenLoopback = false;
    for (const ZUMT_NET_IF_INFO& row : rows) {
        EXPECT_NE('\0', row.szIP[0]) << row.szName;
        bool loopback = (row.flags & IFF_LOOPBACK) != 0;
        EXPECT_FALSE(seenLoopback && !loopback) << row.szName << " after loopback";
        seenLoopback = seenLoopback || loopback;
    }
    EXPECT_TRUE(seenLoopback);
    EXPECT_GE(ZUMTNetGetInterfaceInfo(nullptr, 0, ZUMT_NET_SELECT_ALL), count);
    EXPECT_EQ(-1, ZUMTNetGetInterfaceInfo(nullptr, 0, 7));
    EXPECT_EQ(-1, ZUMTNetGetInterfaceInfo(nullptr, 1, ZUMT_NET_SELECT_IPV4));

    KYVO_NET_CARD card;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(1, KYVONetGetCard1(i, 0, &card));
        EXPECT_STREQ(rows[static_cast<size_t>(i)].szName, card.szName);
        EXPECT_STREQ(rows[static_cast<size_t>(i)].szIP, card.szIP);
    }
    // Valid indexes end at count - 1; count itself gives 0, no card, while bad arguments give -1.
    EXPECT_EQ(0, KYVONetGetCard1(count, 0, &card));
    EXPECT_EQ(-1, KYVONetGetCard1(-1, 0, &card));
    EXPECT_EQ(-1, KYVONetGetCard1(0, 0, nullptr));
}
