// Process-wide state of the kit that must exist as soon as the library is loaded.
#include <pthread.h>

#include "internal.h"

namespace {
// Statically initialised, so it is usable before any constructor runs and by
// any thread, and needs no explicit creation or destruction.
pthread_mutex_t gStartupMutex = PTHREAD_MUTEX_INITIALIZER;
} // namespace

pthread_mutex_t *kvrStartupMutex(void) {
    return &gStartupMutex;
}
