/* Memory and text helpers. Everything that crosses a library boundary is allocated with
 * kvrcalloc / kvrstrdup (or returned new by this library) and freed with kvrfree. */
#ifndef KVR_MEM_H
#define KVR_MEM_H

#include <stddef.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero-filled block of count * size bytes (at least one byte), NULL on failure or overflow. */
void *kvrcalloc(size_t count, size_t size);
/* New copy of text; NULL for a NULL text or on failure. */
char *kvrstrdup(const char *text);
/* Frees what kvrcalloc, kvrstrdup and every new text of this library returned. NULL-safe. */
void kvrfree(void *ptr);

/* Exact, case-sensitive comparison; 0 when equal. Two NULL texts are equal; a NULL text
 * sorts before any other text. */
int strCompare(const char *a, const char *b);

/* Non-zero when filter is NULL or equals value exactly (a NULL value passes only a NULL filter). */
int passesStringFilter(const char *filter, const char *value);

/* Non-zero when name is in the NULL-terminated list; a NULL list means every property.
 * CIM property names are compared without regard to case. A NULL name is never present. */
int isPropertyPresent(const char *name, const char **list);

/* New text prefix + text, NULL when either is NULL or on failure. */
char *prependText(const char *prefix, const char *text);

/* New text first + second + third; a NULL third adds nothing. NULL when first or second is
 * NULL or on failure. */
char *newDelimitedStringCat(const char *first, const char *second, const char *third);

/* Wall-clock time as gettimeofday gives it; tz is ignored. 0 on success, -1 on failure. */
int kvr_gettimeofday(struct timeval *tv, void *tz);

/* Blocks the calling thread for that many seconds (resumed after signals). The setting
 * KALIX_TIME_SCALE (environment, read at each call, default 1.0) multiplies the wait. */
void waitSeconds(unsigned int seconds);

#ifdef __cplusplus
}
#endif

#endif
