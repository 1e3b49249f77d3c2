// KVRList: a doubly linked list of opaque elements in insertion order.
#include <cstdlib>
#include <new>

#include "internal.h"

// A doubly linked list whose nodes hold caller-owned pointers in insertion order, and whose nodes
// double as the iterator positions handed to callers. Appending, removing and merging keep one
// shared state in step: head and tail are both null or both set, and length equals the number of
// linked nodes. Elements are never dereferenced here; copying and freeing them goes through the
// caller's callbacks. A position is valid until its node is removed or the list holding it is
// freed.
struct KVRListIter {
    KVRListIter *prev;
    KVRListIter *next;
    void *element;
};

struct KVRList {
    KVRListIter *head;
    KVRListIter *tail;
    int length;
};

namespace {

// Takes a node out and deletes it, but leaves the element alone. A missing neighbour means the
// node was at that end, so head or tail moves instead. The node must belong to this list,
// otherwise the ends and length of the wrong list change.
void unlink(KVRList *list, KVRListIter *node) {
    if (node->prev != nullptr) node->prev->next = node->next; else list->head = node->next;
    if (node->next != nullptr) node->next->prev = node->prev; else list->tail = node->prev;
    list->length--;
    delete node;
}

}  // namespace

extern "C" {

KVRList *KVRList_new(void) {
    return new (std::nothrow) KVRList{nullptr, nullptr, 0};
}

// Null elements are refused, so a null from the element getters or KVRList_removeIter means there
// was no element.
int KVRList_append(KVRList *list, void *element) {
    if (list == nullptr || element == nullptr) return 0;
    KVRListIter *node = new (std::nothrow) KVRListIter{list->tail, nullptr, element};
    if (node == nullptr) return 0;
    if (list->tail != nullptr) list->tail->next = node; else list->head = node;
    list->tail = node;
    list->length++;
    return 1;
}

KVRListIter *KVRList_getFirst(const KVRList *list) {
    return list != nullptr ? list->head : nullptr;
}

KVRListIter *KVRList_getNext(const KVRList *, const KVRListIter *pos) {
    return pos != nullptr ? pos->next : nullptr;
}

void *KVRList_getElement(const KVRListIter *pos) {
    return pos != nullptr ? pos->element : nullptr;
}

void *KVRList_getFirstElement(const KVRList *list, KVRListIter **pos, void *) {
    KVRListIter *first = KVRList_getFirst(list);
    if (pos != nullptr) *pos = first;
    return KVRList_getElement(first);
}

int KVRList_getLength(const KVRList *list) {
    return list != nullptr ? list->length : 0;
}

int KVRList_isEmpty(const KVRList *list) {
    return KVRList_getLength(list) == 0;
}

// Matches by pointer identity, not content, and drops just the first match: removing A from A, B,
// A leaves B, A. The element is not freed.
int KVRList_remove(KVRList *list, const void *element) {
    if (list == nullptr || element == nullptr) return 0;
    for (KVRListIter *n = list->head; n != nullptr; n = n->next) {
        if (n->element == element) {
            unlink(list, n);
            return 1;
        }
    }
    return 0;
}

// Advances the caller's position before the node is deleted, so a loop can remove while it walks.
// The element goes back to the caller, who must now release it.
void *KVRList_removeIter(KVRList *list, KVRListIter **pos) {
    if (list == nullptr || pos == nullptr || *pos == nullptr) return nullptr;
    KVRListIter *node = *pos;
    void *element = node->element;
    *pos = node->next;
    unlink(list, node);
    return element;
}

void KVRList_free(KVRList *list, KVRFreeFunc freeFunc) {
    if (list == nullptr) return;
    KVRListIter *n = list->head;
    while (n != nullptr) {
        // Read before the delete, since the node is gone afterwards.
        KVRListIter *next = n->next;
        if (freeFunc != nullptr) freeFunc(n->element);
        delete n;
        n = next;
    }
    delete list;
}

// All or nothing: if an element cannot be copied or appended, the partial copy is freed and null
// returned. With no freeFunc, the elements already copied are not released.
KVRList *KVRList_copy(const KVRList *list, KVRCopyFunc copyFunc, KVRFreeFunc freeFunc) {
    if (list == nullptr || copyFunc == nullptr) return nullptr;
    KVRList *copy = KVRList_new();
    if (copy == nullptr) return nullptr;
    for (KVRListIter *n = list->head; n != nullptr; n = n->next) {
        void *e = copyFunc(n->element);
        if (e == nullptr || !KVRList_append(copy, e)) {
            // This copy never got into the list, so KVRList_free below would miss it.
            if (e != nullptr && freeFunc != nullptr) freeFunc(e);
            KVRList_free(copy, freeFunc);
            return nullptr;
        }
    }
    return copy;
}

// Moves the nodes rather than copying them, so it allocates nothing and positions taken from src
// stay valid, now walking dst. Lists of 2 and 3 become one of 5, and src is left empty but still
// has to be freed.
int KVRList_merge(KVRList *dst, KVRList *src) {
    if (dst == nullptr || src == nullptr) return 0;
    // Merging a list into itself would tie its tail to its head and then clear both ends; an empty
    // src has no head to relink.
    if (dst == src || src->head == nullptr) return 1;
    src->head->prev = dst->tail;
    if (dst->tail != nullptr) dst->tail->next = src->head; else dst->head = src->head;
    dst->tail = src->tail;
    dst->length += src->length;
    src->head = src->tail = nullptr;
    src->length = 0;
    return 1;
}

}  // extern "C"
