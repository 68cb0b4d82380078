/*
 * Runs KYVOUnicodeIsUTF8 over a table of well-formed and broken byte strings, and over null, which
 * counts as not valid.
 */
#include "platform/kyvounicode.h"

#include <gtest/gtest.h>

TEST(KYVOUnicodeIsUTF8, AcceptsWellFormedTextOnly)
{
    struct Case {
        // The text ends at its zero byte. For the lone C3 that zero stands where a continuation
        // byte is due, so the check has to stop there and not read on.
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"Gate kyvo0", true},
        {"Caf\xC3\xA9 kyvo1", true},             // U+00E9
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},      // two CJK characters
        {"\xF0\x9F\x93\xB7", true},              // U+1F4F7
        {"\xFF", false},
        {"\xC3", false},                         // cut short by the end
        {"\xC0\xAF", false},                     // overlong "/"
        {"\xE0\x80\xAF", false},                 // overlong "/"
        {"\xED\xA0\x80", false},                 // a surrogate
        {"\xF4\x90\x80\x80", false},             // above U+10FFFF
        {"\x80 lone continuation", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, KYVOUnicodeIsUTF8(c.text) != 0) << c.text;
    EXPECT_EQ(0, KYVOUnicodeIsUTF8(nullptr));
}
