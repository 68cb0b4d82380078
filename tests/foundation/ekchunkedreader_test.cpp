/*
 * Decodes complete chunked bodies in one call and checks the joined text for valid input. A log
 * line about the refusal must appear exactly when decoding fails.
 */
#include "foundation/ekchunkedreader.h"

#include "platform/syslogsink.h"

#include <gtest/gtest.h>

#include <string>

TEST(EKDecodeChunked, WholeBodiesAndEveryRefusal)
{
    using namespace std::string_literals;
    // Sizes are hexadecimal: "A" announces 10 bytes and "b" 11, while "10" announces 16 and so
    // fails with only three present. The size 1000001 is 16777217 bytes, and eighteen f digits
    // need 72 bits. Input and body are strings with a length because some cases carry NUL bytes.
    struct Case {
        const char* name;
        std::string raw;
        bool ok;
        std::string body;
    } cases[] = {
        {"plain", "3\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"upper and lower hex, extension, blank", "A;x=1\r\n0123456789\r\nb \r\nhello world\r\n0\r\n",
         true, "0123456789hello world"},
        {"bare line ends and a trailer", "2\nok\n0\nX-Trailer: 1\n\n", true, "ok"},
        {"a body of CR LF and a NUL", "4\r\n\r\n\0x\r\n0\r\n"s, true, "\r\n\0x"s},
        {"empty", "", false, ""},
        {"no last chunk", "3\r\nabc\r\n", false, ""},
        {"stream ends within a chunk", "10\r\nabc", false, ""},
        {"stream ends right after a chunk", "3\r\nabc", false, ""},
        {"chunk longer than its size", "3\r\nabcd\r\n0\r\n", false, ""},
        {"not hexadecimal", "zz\r\nab\r\n0\r\n", false, ""},
        {"negative", "-1\r\na\r\n0\r\n", false, ""},
        {"no digits", ";x\r\n0\r\n", false, ""},
        {"NUL inside the size line", "3\0zz\r\nabc\r\n0\r\n"s, false, ""},
        {"size line too long", "1" + std::string(300, ' ') + "\r\na\r\n0\r\n", false, ""},
        {"chunk over the limit", "1000001\r\nx\r\n0\r\n", false, ""},
        {"size that would overflow", "ffffffffffffffffff\r\nx\r\n0\r\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log for each case keeps the refusal of an earlier one from satisfying the
        // check at the end of the loop.
        EKPlatformSyslogClear();
        std::string body = "left over";
        EXPECT_EQ(c.ok, EKDecodeChunked(c.raw, body));
        if (c.ok) {
            EXPECT_EQ(c.body, body);
        }
        EXPECT_EQ(!c.ok, EKPlatformSyslogContains("Chunked body refused"));
    }
}
