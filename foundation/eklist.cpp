/*
 * Builds and takes apart chains of malloc'd nodes, with no head object to hold the ends. Work at
 * either end first walks there from the node given, and the pop forms are that walk followed by an
 * erase. Searches, counts and removals only run forward. Erasing can free the very node a caller
 * holds, so the caller must keep its own pointer current.
 */
#include "foundation/eklist.h"

#include <cstdlib>

list_node* list_create(void* value)
{
    list_node* node = static_cast<list_node*>(malloc(sizeof(list_node)));
    if (!node)
        return nullptr;
    node->data = value;
    node->next = nullptr;
    node->prev = nullptr;
    return node;
}

list_node* list_front(list_node* node)
{
    while (node->prev)
        node = node->prev;
    return node;
}

list_node* list_back(list_node* node)
{
    while (node->next)
        node = node->next;
    return node;
}

list_node* list_find(list_node* node, void* value)
{
    for (; node; node = node->next) {
        // Compares the pointers themselves, not what they point to.
        if (node->data == value)
            return node;
    }
    return nullptr;
}

list_node* list_nth(list_node* node, unsigned int count)
{
    for (; node && count > 0; --count)
        node = node->next;
    return node;
}

unsigned int list_size(list_node* node)
{
    unsigned int count = 0;
    for (; node; node = node->next)
        ++count;
    return count;
}

void list_push_back(list_node* node, void* value)
{
    list_node* added = list_create(value);
    if (!added)
        return;
    list_node* last = list_back(node);
    added->prev = last;
    last->next = added;
}

list_node* list_push_front(list_node* node, void* value)
{
    list_node* first = list_front(node);
    // Without a new node the old first one stays first, so a caller that
    // keeps the result as its list keeps the whole list.
    list_node* added = list_create(value);
    if (!added)
        return first;
    added->next = first;
    first->prev = added;
    return added;
}

list_node* list_insert(list_node* node, void* value)
{
    // The old data moves to the new node behind, so the value lands in front of it without
    // touching the previous node: inserting X at B in A, B gives A, X, B, and the result is the
    // node now holding B.
    list_node* added = list_create(node->data);
    if (!added)
        return nullptr;
    added->prev = node;
    added->next = node->next;
    if (node->next)
        node->next->prev = added;
    node->next = added;
    node->data = value;
    return added;
}

list_node* list_erase(list_node* node)
{
    list_node* following = node->next;
    if (node->prev)
        node->prev->next = node->next;
    if (node->next)
        node->next->prev = node->prev;
    free(node);
    return following;
}

list_node* list_erased(list_node* node)
{
    free(node->data);
    return list_erase(node);
}

void list_remove(list_node* node, void* value)
{
    // Each search resumes at the node after the erased one, so neighbouring duplicates go too.
    while ((node = list_find(node, value)) != nullptr)
        node = list_erase(node);
}

list_node* list_pop_back(list_node* node)
{
    // The last node has no follower, so the result is null even when nodes remain.
    return list_erase(list_back(node));
}

list_node* list_pop_front(list_node* node)
{
    return list_erase(list_front(node));
}

list_node* list_popd_back(list_node* node)
{
    return list_erased(list_back(node));
}

list_node* list_popd_front(list_node* node)
{
    return list_erased(list_front(node));
}

namespace {
// From the last node back to the given one, so a list of any length is freed
// without a call per node on the stack.
void EraseToEnd(list_node* node, bool freeData)
{
    list_node* current = list_back(node);
    for (;;) {
        // Read before the free, and null at the given node to stop there: from B in A, B, C it
        // frees C, then B, and leaves A.
        list_node* before = current == node ? nullptr : current->prev;
        current->next = nullptr;
        if (freeData)
            free(current->data);
        free(current);
        if (!before)
            return;
        before->next = nullptr;
        current = before;
    }
}
} // namespace

void list_rerase(list_node* node)
{
    EraseToEnd(node, false);
}

void list_rerased(list_node* node)
{
    EraseToEnd(node, true);
}
