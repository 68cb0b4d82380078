/*
 * Tables for two helpers: CutUtf8 shortens a string in place to a number of bytes without
 * splitting a well-formed character, and IsUtf8 tells whether a run of bytes is valid UTF-8.
 */
#include "platform/utf8cut.h"

#include <gtest/gtest.h>

TEST(CutUtf8, NeverSplitsACharacter)
{
    struct Case {
        const char* what;
        std::string text;
        // Counted in bytes. Two three-byte characters take 6; a limit of 5 falls inside the
        // second, so the cut moves back to 3. A single four-byte character with a limit of 3
        // leaves an empty string.
        size_t limit;
        std::string expected;
    } cases[] = {
        {"short text unchanged", "abc", 5, "abc"},
        {"exact length unchanged", "abc", 3, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"limit inside a two-byte character", "a\xc3\xa9", 2, "a"},
        {"limit after a two-byte character", "a\xc3\xa9z", 3, "a\xc3\xa9"},
        {"limit inside a three-byte character", "\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
        {"limit inside a four-byte character", "\xf0\x9f\x98\x80", 3, ""},
        {"zero limit", "abc", 0, ""},
        // Latin-1 bytes 0x80..0xBF look like continuation bytes: the cut
        // stays at the limit, and the text is refused when it is escaped.
        {"run of continuation bytes", std::string(10, '\xa9'), 4, std::string(4, '\xa9')},
        {"stray continuation bytes after ascii", "ab\xa9\xa9\xa9", 3, "ab\xa9"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        CutUtf8(text, c.limit);
        EXPECT_EQ(c.expected, text) << c.what;
    }
}

TEST(IsUtf8, TheDatabasesRules)
{
    // The upper bound is tested on both sides: f4 8f bf bf is U+10FFFF and passes, f4 90 80 80
    // would be U+110000 and fails. Overlong forms fail although they decode to a number: c0 af
    // gives 2f, which fits in one byte.
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "abc", true},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"lone continuation byte", "a\xa9", false},
        {"latin-1", "caf\xe9", false},
        {"cut character", "\xe2\x82", false},
        {"overlong two bytes", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x80\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"no such lead byte", "\xf8\x88\x80\x80\x80", false},
        {"bad later byte", "\xe2\x82\x41", false},
    };
    // The length is passed along, so a character cut short, such as e2 82, has to be noticed from
    // the count.
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, IsUtf8(c.text.data(), c.text.size())) << c.what;
}
