#include "driver/camapiutils.h"

#include <gtest/gtest.h>

TEST(StripStr, RemovesSpacesAndOnePairOfSingleQuotes)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  '640x480'  ", "640x480"},
        {"' a '", " a "},
        {"'", ""},
        {"   ", ""},
        {"\"quoted\"", "\"quoted\""},
        {"\tleading tab", "\tleading tab"},
        {"''x''", "'x'"},
        {"'open", "'open"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(0, StripStr(text));
        EXPECT_EQ(c.out, text) << "input: [" << c.in << "]";
    }
}

TEST(FindKeyVal, FindsTheFirstLineWhoseNameEndsWithTheKey)
{
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        const char* separators;
        int result;
        const char* value;
    } cases[] = {
        {"crlf lines and quotes", "a=1\r\nb = '2'\r\n", "b", "=", 0, "2"},
        {"case counts", "root.Image.I0.Stream.FPS=30", "fps", "=", -1, "unchanged"},
        {"first suffix match wins", "x.fps=10\nfps=20\n", "fps", "=", 0, "10"},
        {"longer name does not match", "ResolutionX=1\n", "Resolution", "=", -1, "unchanged"},
        {"dotted name matches", "root.Image.I0.Appearance.Resolution=640x480", "Resolution", "=", 0,
         "640x480"},
        {"key earlier in the name", "ENABLE.xENABLE=1", "ENABLE", "=", -1, "unchanged"},
        {"line without separator skipped", "fps 5\nfps=6", "fps", "=", 0, "6"},
        {"last line without LF counts", "a=1\nb=2", "b", "=", 0, "2"},
        {"empty name only for empty key", "=5", "", "=", 0, "5"},
        {"empty name and a key", "=5", "a", "=", -1, "unchanged"},
        {"value keeps later separators", "a=b=c", "a", "=", 0, "b=c"},
        {"first of several separators", "k:v=w", "k", "=:", 0, "v=w"},
        {"lone CR line end is no line end", "a=1\rb=2", "b", "=", -1, "unchanged"},
        {"empty text", "", "a", "=", -1, "unchanged"},
    };
    for (const Case& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(c.result, FindKeyVal(c.text, c.key, value, c.separators)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    std::string value = "unchanged";
    EXPECT_EQ(-1, FindKeyVal("a=1", "a", value, nullptr));
    EXPECT_EQ("unchanged", value);
}

TEST(IsKyvoPreset, ReadsTheNumberAfterTheFirstMarker)
{
    struct Case {
        const char* name;
        bool own;
        int number;
    } cases[] = {
        {"Gate kyvo3", true, 3},    {"kyvo12", true, 12},      {"kyvo 7 door", true, 7},
        {"Preset kyvo 42", true, 42}, {"kyvo12x", true, 12},   {"kyvo-5", true, -5},
        {"kyvo", false, -1},        {"kyvox", false, -1},      {"Kyvo3", false, -1},
        {"kyvo-1", false, -1},      {"kyvokyvo3", false, -1},  {"", false, -1},
        // Out of the range of int: a failed read, never a clamped value.
        {"kyvo99999999999", false, -1}, {"kyvo-99999999999", false, -1},
    };
    for (const Case& c : cases) {
        int number = 1234;
        EXPECT_EQ(c.own, IsKyvoPreset(c.name, number)) << c.name;
        EXPECT_EQ(c.number, number) << c.name;
    }
}
