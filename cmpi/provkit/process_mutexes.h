/* The kit's process-wide mutexes besides the start-up mutex of internal.h.
 * Not part of the exported interface. Each exists from the moment the library
 * is loaded (static initialisation cannot fail) and is never destroyed while
 * code of the library can still run. */
#ifndef PROVKIT_PROCESS_MUTEXES_H
#define PROVKIT_PROCESS_MUTEXES_H

#include <pthread.h>

/* Guards the hardware-ID cache. Recursive: a load-change-save of the cache
 * holds it from load to save while the steps take it again. */
pthread_mutex_t *kvrHardwareIdMutex(void);

/* Guards the health states of the storage systems learnt from traps. */
pthread_mutex_t *kvrHealthMutex(void);

/* Guards the kept job service table. */
pthread_mutex_t *kvrJobServiceMutex(void);

#endif
