#include "service/vlmelement.h"

#include <gtest/gtest.h>

namespace {

typedef std::list<std::string> Options;

TEST(VlmElement, ConstructorsStartInErrorWithNoTimes)
{
    VlmElement none;
    VlmElement named("cam1");
    VlmElement full("cam2", "in", "out", "");
    for (const VlmElement* element : {&none, &named, &full}) {
        EXPECT_EQ(VLM_ELEMENT_STATE_ERROR, element->GetState());
        EXPECT_EQ(0, element->GetFileStartTime());
        EXPECT_EQ(0, element->GetFileEndTime());
        EXPECT_EQ("", element->GetAudioFmt());
    }
    EXPECT_TRUE(none.GetOption().empty());
    EXPECT_EQ("cam1", named.GetName());
    EXPECT_TRUE(named.GetOption().empty());
    EXPECT_EQ("in", full.GetInput());
    EXPECT_EQ("out", full.GetOutput());
    EXPECT_EQ(Options{""}, full.GetOption()) << "an empty fourth argument is an option";
}

TEST(VlmElement, OptionsKeepOrderAndSkipExactRepeats)
{
    struct Row {
        const char* name;
        std::vector<std::string> added;
        Options expected;
    };
    const Row rows[] = {
        {"repeat", {"a", "b", "a"}, {"", "a", "b"}},
        {"case differs", {"a", "A"}, {"", "a", "A"}},
        {"empty again", {""}, {""}},
        {"embedded NUL differs", {std::string("a\0b", 3), "a"}, {"", std::string("a\0b", 3), "a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlmElement element("x", "", "", "");
        for (const std::string& option : row.added)
            element.SetOption(option);
        EXPECT_EQ(row.expected, element.GetOption());
    }
}

TEST(VlmElement, ACopyIsIndependent)
{
    VlmElement original("cam1", "in", "out", "o1");
    original.SetOption("o2");
    original.SetStmOutPort(47001);
    VlmElement copy(original);
    EXPECT_EQ(original.GetOption(), copy.GetOption());
    EXPECT_EQ(47001, copy.GetStmOutPort());
    copy.SetOption("o3");
    copy.SetName("cam2");
    copy.SetState(VLM_ELEMENT_STATE_PLAYING);
    EXPECT_EQ((Options{"o1", "o2"}), original.GetOption());
    EXPECT_EQ("cam1", original.GetName());
    EXPECT_EQ(VLM_ELEMENT_STATE_ERROR, original.GetState());
}

} // namespace
