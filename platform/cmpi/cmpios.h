/*
 * Operating-system types and linkage macros of the CMPI interface for
 * Linux with the GNU tool chain.
 *
 * Threads, mutexes and conditions cross the interface as opaque pointers,
 * so neither side depends on the other's threading library; a thread key
 * is an unsigned int, as a pthread key is on this platform.
 */
#ifndef CMPIOS_H
#define CMPIOS_H

#include "cmpipl.h"

#include <stddef.h> /* size_t, NULL */
#include <time.h>   /* struct timespec */

#define CMPI_THREAD_RETURN   void *
#define CMPI_THREAD_TYPE     void *
#define CMPI_MUTEX_TYPE      void *
#define CMPI_COND_TYPE       void *
#define CMPI_THREAD_KEY_TYPE unsigned int
#define CMPI_THREAD_CDECL

/* Calling convention of the interface's functions: the platform default. */
#define CMPI_CDECL

/* Factory functions must be found by dlsym, whatever visibility the
 * library was built with. */
#define CMPI_EXPORT __attribute__((visibility("default")))
#define CMPI_IMPORT

#ifdef __cplusplus
#  define CMPI_EXTERN_C extern "C" CMPI_EXPORT
#else
#  define CMPI_EXTERN_C CMPI_EXPORT
#endif

#endif /* CMPIOS_H */
