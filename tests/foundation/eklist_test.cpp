#include "foundation/eklist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void* V(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// The data of the list from node onwards, checking the links both ways.
std::vector<intptr_t> Values(list_node* node)
{
    std::vector<intptr_t> out;
    list_node* prev = node ? node->prev : nullptr;
    for (; node; node = node->next) {
        EXPECT_EQ(prev, node->prev);
        out.push_back(reinterpret_cast<intptr_t>(node->data));
        prev = node;
    }
    return out;
}

list_node* Make(std::initializer_list<intptr_t> values)
{
    list_node* head = nullptr;
    for (intptr_t v : values) {
        if (!head)
            head = list_create(V(v));
        else
            list_push_back(head, V(v));
    }
    return head;
}

} // namespace

TEST(List, SingleNode)
{
    list_node* head = list_create(V(1));
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(1u, list_size(head));
    EXPECT_EQ(nullptr, list_nth(head, 1));
    EXPECT_EQ(head, list_nth(head, 0));
    EXPECT_EQ(head, list_front(head));
    EXPECT_EQ(head, list_back(head));
    EXPECT_EQ(nullptr, list_pop_front(head));
}

TEST(List, NullNodeQueries)
{
    EXPECT_EQ(0u, list_size(nullptr));
    EXPECT_EQ(nullptr, list_find(nullptr, V(1)));
    EXPECT_EQ(nullptr, list_nth(nullptr, 0));
}

TEST(List, PushBackFromAnyNodeAppendsAfterTheLast)
{
    list_node* head = Make({1, 2, 3});
    list_push_back(list_nth(head, 1), V(4));
    list_push_back(head, V(5));
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 4, 5}), Values(head));
    EXPECT_EQ(nullptr, list_nth(head, static_cast<unsigned>(-1)));
    EXPECT_EQ(V(4), list_nth(head, 3)->data);
    EXPECT_EQ(3u, list_size(list_nth(head, 2)));
    list_rerase(head);
}

TEST(List, PushFrontReturnsTheNewFirstNode)
{
    list_node* head = Make({2, 3});
    list_node* first = list_push_front(list_back(head), V(1));
    EXPECT_EQ(first, list_front(head));
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 3}), Values(first));
    list_rerase(first);
}

TEST(List, InsertKeepsTheGivenNodeForTheNewValue)
{
    list_node* head = Make({1, 2, 3});
    list_node* last = list_back(head);
    list_node* added = list_insert(last, V(9));
    EXPECT_EQ(V(9), last->data);
    EXPECT_EQ(V(3), added->data);
    EXPECT_EQ(added, list_back(head));
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 9, 3}), Values(head));

    list_node* middle = list_nth(head, 1);
    list_node* after = list_insert(middle, V(7));
    EXPECT_EQ((std::vector<intptr_t>{1, 7, 2, 9, 3}), Values(head));
    // Walking back from the node after the new one passes through the new one.
    list_node* next = after->next;
    EXPECT_EQ(after, next->prev);
    EXPECT_EQ(head, list_front(next));
    list_rerase(head);
}

TEST(List, FindAndRemoveEveryMatch)
{
    list_node* head = Make({5, 1, 5, 2, 5, 3});
    EXPECT_EQ(list_nth(head, 2), list_find(list_nth(head, 1), V(5)));
    EXPECT_EQ(nullptr, list_find(head, V(8)));
    list_node* second = list_nth(head, 1);
    list_remove(second, V(5));
    EXPECT_EQ((std::vector<intptr_t>{5, 1, 2, 3}), Values(head));
    list_remove(head, V(5));  // removes the head too: the list starts at 1
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 3}), Values(second));
    list_rerase(second);
}

TEST(List, EraseAndPop)
{
    list_node* head = Make({1, 2, 3, 4});
    list_node* third = list_nth(head, 2);
    EXPECT_EQ(third, list_erase(list_nth(head, 1)));
    EXPECT_EQ(third, head->next);
    EXPECT_EQ(nullptr, list_pop_back(head));
    EXPECT_EQ((std::vector<intptr_t>{1, 3}), Values(head));
    list_node* first = list_pop_front(third);
    EXPECT_EQ(third, first);
    EXPECT_EQ((std::vector<intptr_t>{3}), Values(first));
    EXPECT_EQ(nullptr, list_pop_front(first));
}

TEST(List, DataFreeingForms)
{
    // Under AddressSanitizer a missed or doubled free shows up as a leak or error.
    list_node* head = list_create(malloc(8));
    list_push_back(head, nullptr);
    list_push_back(head, malloc(16));
    list_push_back(head, malloc(32));
    list_push_back(head, malloc(4));
    EXPECT_EQ(nullptr, list_popd_back(head));
    head = list_popd_front(head);
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(nullptr, head->data);
    EXPECT_EQ(nullptr, head->prev);
    list_node* next = list_erased(head);  // null data: only the node goes
    EXPECT_EQ(nullptr, next->prev);
    list_rerased(next);
}

TEST(List, ReraseFromAMiddleNodeKeepsTheEarlierNodes)
{
    list_node* head = Make({1, 2, 3, 4});
    list_node* third = list_nth(head, 2);
    list_node* second = third->prev;
    list_rerase(third);
    second->next = nullptr;  // the caller's part, as with any node but the first
    EXPECT_EQ((std::vector<intptr_t>{1, 2}), Values(head));
    list_rerase(head);
}

TEST(List, MillionNodeListIsFreedWithoutDeepRecursion)
{
    const int count = 1000000;
    list_node* head = list_create(malloc(1));
    list_node* last = head;
    for (int i = 1; i < count; ++i) {
        // Appending at the known last node keeps building linear.
        list_push_back(last, malloc(1));
        last = last->next;
        ASSERT_NE(nullptr, last);
    }
    EXPECT_EQ(static_cast<unsigned>(count), list_size(head));
    list_rerased(head);
}
