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

// The sanitizers' shadow memory needs room no capped address space leaves:
// under either, the child fails at its first allocation, not the list.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// In a child whose address space is capped, nodes run out; each adding
// operation that cannot get one must leave the list as it was.
TEST(List, FailedAllocationLeavesTheListIntact)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        list_node* head = list_create(V(1));
        list_node* last = head;
        unsigned long count = 1;
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0, resident = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            _exit(10);
        fclose(statm);
        limit.rlim_cur = pages * sysconf(_SC_PAGESIZE) + 64 * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        for (;;) {
            list_push_back(last, V(2));
            if (!last->next)
                break;  // no node: nothing was linked
            last = last->next;
            ++count;
        }
        if (list_size(head) != count || list_back(head) != last || last->next)
            _exit(12);
        if (list_push_front(last, V(3)) != head || head->prev)
            _exit(13);
        void* before = last->data;
        if (list_insert(last, V(4)) != nullptr || last->data != before || last->next)
            _exit(14);
        if (list_size(head) != count)
            _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif
