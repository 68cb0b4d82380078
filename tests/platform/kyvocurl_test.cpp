#include "platform/kyvocurl.h"

#include "platform/zumtexec.h"
#include "support/startedprogram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

// The mail and SMS transfers' handles: a program started meanwhile holds no
// connection of theirs, and the peer sees the close when the transfer ends.
TEST(KYVOCurl, AProgramStartedDuringATransferHoldsNoConnectionOfIt)
{
    std::vector<int> before = ZUMTInheritableDescriptors();
    HoldingHttpServer peer;
    KYVOCurlPtr handle = KYVOCurlNew("http");
    ASSERT_TRUE(handle);
    std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/send";
    KYVOCurlLimits limits;
    ASSERT_TRUE(KYVOCurlApply(handle.get(), limits, false));
    ASSERT_EQ(CURLE_OK, curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str()));
    ASSERT_EQ(CURLE_OK, curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Discard));
    std::atomic<int> result{-1};
    std::thread transfer([&] {
        result = KYVOCurlPerform(handle.get());
        handle.reset();
    });
    bool closeSeen = false;
    std::vector<std::string> stray = peer.ProgramStartedWhileHeld(before, &closeSeen);
    transfer.join();
    EXPECT_EQ(std::vector<std::string>(), stray);
    EXPECT_TRUE(closeSeen);
    EXPECT_EQ(CURLE_OK, result.load());
}
