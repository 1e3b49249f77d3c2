/* KVRList: an ordered list of opaque elements (insertion order).
 *
 * A walk uses positions:
 *
 *     for (KVRListIter *pos = KVRList_getFirst(list); pos; pos = KVRList_getNext(list, pos))
 *         use(KVRList_getElement(pos));
 *
 * Removing while walking:
 *
 *     KVRListIter *pos = KVRList_getFirst(list);
 *     while (pos) {
 *         Thing *t = KVRList_getElement(pos);
 *         if (unwanted(t)) { KVRList_removeIter(list, &pos); freeThing(t); }  // pos now the next
 *         else pos = KVRList_getNext(list, pos);
 *     }
 *
 * A list is not locked; callers that share one guard it themselves. */
#ifndef KVR_LIST_H
#define KVR_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KVRList KVRList;
/* A position in a list; valid until its element is removed or the list is freed. */
typedef struct KVRListIter KVRListIter;

typedef void (*KVRFreeFunc)(void *element);
typedef void *(*KVRCopyFunc)(const void *element);

/* New empty list, NULL on failure. */
KVRList *KVRList_new(void);

/* Appends element at the end. Non-zero when appended; 0 for a NULL list, a NULL element or
 * no memory, and the caller still owns the element. */
int KVRList_append(KVRList *list, void *element);

/* First position, NULL for an empty or NULL list. */
KVRListIter *KVRList_getFirst(const KVRList *list);
/* Position after pos, NULL at the end or for a NULL pos. */
KVRListIter *KVRList_getNext(const KVRList *list, const KVRListIter *pos);
/* Element at pos, NULL for a NULL pos. */
void *KVRList_getElement(const KVRListIter *pos);

/* First element (not removed), NULL for an empty or NULL list. When pos is given it receives
 * the first position. reserved is not used; callers pass NULL. */
void *KVRList_getFirstElement(const KVRList *list, KVRListIter **pos, void *reserved);

/* Number of elements; 0 for a NULL list. */
int KVRList_getLength(const KVRList *list);
/* Non-zero when the list is empty or NULL. */
int KVRList_isEmpty(const KVRList *list);

/* Takes the first occurrence of element (by pointer) out of the list without freeing it.
 * Non-zero when found. */
int KVRList_remove(KVRList *list, const void *element);

/* Takes the element at *pos out of the list and hands it back (not freed); *pos becomes the
 * position after it (NULL at the end). NULL when list, pos or *pos is NULL. */
void *KVRList_removeIter(KVRList *list, KVRListIter **pos);

/* Frees every element with freeFunc (none freed when NULL), then the list. NULL-safe. */
void KVRList_free(KVRList *list, KVRFreeFunc freeFunc);

/* New list of copies made with copyFunc, in order. When a copy fails, the copies made so far
 * are freed with freeFunc (when given) and the result is NULL. A NULL list gives NULL. */
KVRList *KVRList_copy(const KVRList *list, KVRCopyFunc copyFunc, KVRFreeFunc freeFunc);

/* Moves every element of src to the end of dst, in order; src is left empty (the caller still
 * frees it with KVRList_free). Non-zero on success; 0 when either list is NULL (nothing moved). */
int KVRList_merge(KVRList *dst, KVRList *src);

#ifdef __cplusplus
}
#endif

#endif
