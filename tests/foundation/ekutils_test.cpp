/*
 * Checks text, list and process helpers against fixed expected results. The text cases run as
 * tables in which each row holds an input and its expected output, and most loops print a row's
 * text on failure, so one bad row does not hide the others. The list cases use small literals. The
 * process cases fork real children and depend on the order of exit, probe and reap.
 */
#include "foundation/ekutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

TEST(Itos, DecimalTextOverTheWhole64BitRange)
{
    // The negative limit has no positive counterpart in 64 bits: negating LLONG_MIN overflows, so
    // a conversion that flips the sign first fails on the last row.
    struct Case {
        long long value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-42, "-42"},
        {1234567, "1234567"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, itos(c.value)) << c.value;
}

TEST(Trim, RemovesOnlyLeadingAndTrailingCharactersOfTheSet)
{
    struct Case {
        const char* name;
        std::string text;
        const char* set;
        std::string expected;
    } cases[] = {
        {"inner blank stays", "  a b  ", " ", "a b"},
        {"blanks alone", "    ", " ", ""},
        {"empty", "", " ", ""},
        {"null set", "  a  ", nullptr, "  a  "},
        {"blank and dots", ". .name..x . ", " ..", "name..x"},
        {"nothing to trim", "abc", " ", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Trim(c.text, c.set)) << c.name;
}

TEST(UrlEncoding, KeepsAlphanumericsEncodesTheRest)
{
    // A zero byte inside the text must come out as %00, so that row gives its length, 3; built
    // from the bare literal it would end after "a".
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"a b", "a+b"},
        {"x&y", "x%26y"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"AZaz09", "AZaz09"},
        {"\xE9", "%E9"},
        {"\t\n\v\f\r", "+++++"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (Case& c : cases) {
        // The row is passed as a modifiable string, so a copy taken beforehand shows whether the
        // call changed its argument.
        std::string before = c.text;
        EXPECT_EQ(c.expected, urlEncoding(c.text)) << c.expected;
        EXPECT_EQ(before, c.text);
    }
}

TEST(ToHex, UpperCaseDigits)
{
    const char digits[] = "0123456789ABCDEF";
    for (unsigned char v = 0; v < 16; ++v)
        EXPECT_EQ(digits[v], toHex(v));
}

TEST(HttpBase64Encode, PadsTheLastGroup)
{
    // Three bytes fill four characters, so one leftover byte gives "==" and two give "=". The last
    // row has bytes above 0x7F, which would go wrong if char were sign-extended: ff fe fd gives
    // "//79", fc gives "/A==".
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"admin:secret", "YWUkaM59x0YpbvG0"},
        {"\xff\xfe\xfd\xfc", "//79/A=="},
    };
    for (const Case& c : cases) {
        char* out = HttpBase64Encode(c.text);
        ASSERT_NE(nullptr, out);
        EXPECT_STREQ(c.expected, out) << c.text;
        // The caller owns the returned buffer and releases it with free, not delete.
        free(out);
    }
}

TEST(IntList2String, JoinsWithTheSeparatorBetweenValues)
{
    EXPECT_EQ("1,2,3", IntList2String({1, 2, 3}, ","));
    EXPECT_EQ("", IntList2String({}, ","));
    EXPECT_EQ("-7", IntList2String({-7}, ","));
    EXPECT_EQ("0 | 10", IntList2String({0, 10}, " | "));
}

TEST(IsValueInList, FindsPresentValuesOnly)
{
    std::list<int> values{4, -1, 9};
    EXPECT_TRUE(IsValueInList(values, 4));
    EXPECT_TRUE(IsValueInList(values, 9));
    EXPECT_FALSE(IsValueInList(values, 5));
    EXPECT_FALSE(IsValueInList({}, 0));
}

TEST(CheckStringAndAddToList, AddsOnlyTextsNotAlreadyThere)
{
    std::list<std::string> list{"camera", "event"};
    CheckStringAndAddToList(list, "camera");
    EXPECT_EQ((std::list<std::string>{"camera", "event"}), list);
    // "cam" is a prefix of "camera" and still counts as new, so whole texts are compared.
    CheckStringAndAddToList(list, "cam");
    EXPECT_EQ((std::list<std::string>{"camera", "event", "cam"}), list);
    // Differs from "cam" only after a zero byte; a C string comparison would call them equal and
    // leave the size at 3.
    CheckStringAndAddToList(list, std::string("cam\0x", 5));
    EXPECT_EQ(4u, list.size());
}

TEST(IsProcessAlive, OwnProcessYesReapedChildNo)
{
    EXPECT_TRUE(IsProcessAlive(getpid()));
    // A child that has exited and been reaped leaves an id no process has.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_FALSE(IsProcessAlive(child));
    // kill treats 0 as the caller's process group and -1 as every process it may signal, so a bare
    // kill probe would report both as alive.
    EXPECT_FALSE(IsProcessAlive(0));
    EXPECT_FALSE(IsProcessAlive(-1));
}

// An ended child keeps its process id until it is reaped, and kill with signal 0 still succeeds on
// it, so that probe alone cannot give the expected answer.
TEST(IsProcessAlive, EndedChildNotYetReapedIsNotAlive)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    siginfo_t info;
    // Waits for the end without reaping.
    ASSERT_EQ(0, waitid(P_PID, child, &info, WEXITED | WNOWAIT));
    EXPECT_FALSE(IsProcessAlive(child));
    // Reaps only after the check; reaping earlier would free the id and turn this into the
    // previous test.
    waitpid(child, nullptr, 0);
}

TEST(IsProcessAlive, ProcessOfAnotherUserCountsAsAlive)
{
    // pid 1 exists; as a normal user kill gives EPERM, which still means alive.
    EXPECT_TRUE(IsProcessAlive(1));
}
