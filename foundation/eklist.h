// A minimal doubly linked list of untyped pointers. There is no list object:
// a list is reached through any of its nodes, normally the first. Nodes come
// from malloc; the forms whose names carry a "d" also free the data with free.
#ifndef EKVANE_FOUNDATION_EKLIST_H
#define EKVANE_FOUNDATION_EKLIST_H

#include "platform/ekabi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct list_node {
    void* data;
    struct list_node* next;
    struct list_node* prev;
} list_node;

// A new single node holding the value, or null when it cannot be allocated.
list_node* list_create(void* value);

list_node* list_front(list_node* node);
list_node* list_back(list_node* node);
// From node onwards (node included), the first node whose data is value.
list_node* list_find(list_node* node, void* value);
// The node count steps after node, or null when the list ends first.
list_node* list_nth(list_node* node, unsigned int count);
// Nodes from node to the last, both included; 0 for null.
unsigned int list_size(list_node* node);

// Appending and inserting leave the list as it was when no node can be
// allocated; list_push_front then gives the old first node, list_insert null.
void list_push_back(list_node* node, void* value);
list_node* list_push_front(list_node* node, void* value);
// A new node after node takes node's data; node takes the value. The new node.
list_node* list_insert(list_node* node, void* value);

// Unlink and free node; the node that followed it, or null.
list_node* list_erase(list_node* node);
list_node* list_erased(list_node* node);
// Erases every node from node onwards whose data is value.
void list_remove(list_node* node, void* value);
list_node* list_pop_back(list_node* node);
list_node* list_pop_front(list_node* node);
list_node* list_popd_back(list_node* node);
list_node* list_popd_front(list_node* node);
// Free node and every node after it, the last first. The node before node
// keeps its next link.
void list_rerase(list_node* node);
void list_rerased(list_node* node);

#ifdef __cplusplus
}
#endif

#endif
