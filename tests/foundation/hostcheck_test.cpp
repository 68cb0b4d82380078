/*
 * Table checks of two host helpers: IsValidHost must accept a bare name or address and refuse
 * ports, paths, user parts, blanks and control characters, while UrlHost turns an IPv6 address
 * into its bracketed URL form.
 */
#include "foundation/hostcheck.h"

#include <gtest/gtest.h>

TEST(IsValidHost, NamesAndAddressesOnly)
{
    struct Case {
        // A std::string keeps its length past an embedded NUL, so the five-character row reaches
        // IsValidHost whole.
        std::string host;
        bool valid;
    } cases[] = {
        {"127.0.0.1", true},
        {"camera-7.lan", true},
        {"cam_garage", true},
        {"::1", true},
        {"[fe80::1]", true},
        {std::string(253, 'a'), true},
        {std::string(254, 'a'), false},
        {"", false},
        {"127.0.0.1:81", false},
        {"127.0.0.1/path", false},
        {"127.0.0.1?q", false},
        {"127.0.0.1#f", false},
        {"user@127.0.0.1", false},
        {"two words", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {std::string("nul\0x", 5), false},
        {"[::1]:80", false},
        {"[127.0.0.1]", false},
        {"::1]", false},
        {"caf\xc3\xa9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, IsValidHost(c.host)) << c.host;
}

TEST(UrlHost, BracketsOnlyABareIPv6Address)
{
    EXPECT_EQ("[::1]", UrlHost("::1"));
    // Brackets already there are not doubled.
    EXPECT_EQ("[::1]", UrlHost("[::1]"));
    EXPECT_EQ("127.0.0.1", UrlHost("127.0.0.1"));
    EXPECT_EQ("cam", UrlHost("cam"));
}
