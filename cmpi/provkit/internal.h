/* Helpers shared by the kit's own sources; not part of the exported interface. */
#ifndef PROVKIT_INTERNAL_H
#define PROVKIT_INTERNAL_H

#include <pthread.h>

#include "provkit.h"

/* Shared between the kit's own sources only, never exported. */
#define KVR_INTERNAL __attribute__((visibility("hidden")))

/* The process-wide start-up mutex: guards the hand-over of the kept broker.
 * It exists from the moment the library is loaded and is never destroyed
 * while any code of the library can still run. */
KVR_INTERNAL pthread_mutex_t *kvrStartupMutex(void);

/* The broker kept by the first initProvKit, or NULL before that. Lock-free read. */
KVR_INTERNAL const CMPIBroker *kvrKeptBroker(void);

namespace kvr {

/* Releases the message a status holds (if any) and sets a bare return code
 * with no message: for the failures that report only a code. */
KVR_INTERNAL void setBareRc(CMPIStatus *status, CMPIrc rc);

/* Stores a status returned by a broker call into the caller's status,
 * releasing any message the caller's status held before. */
KVR_INTERNAL void assignStatus(CMPIStatus *status, const CMPIStatus &result);

/* Releases the message of a local status that is not handed on. */
KVR_INTERNAL void dropStatus(CMPIStatus &status);

/* Value state without the key flag, so key data and property data read alike. */
inline CMPIValueState plainState(CMPIValueState state) {
    return static_cast<CMPIValueState>(state & ~CMPI_keyValue);
}

inline bool statusOk(const CMPIStatus *status) {
    return status == nullptr || status->rc == CMPI_RC_OK;
}

/* A list of storage-access records freed with the record kind's own list free function. */
template <void (*FreeAll)(KVRList *)>
struct RecordList {
    KVRList *list = KVRList_new();
    RecordList() = default;
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;
    ~RecordList() { FreeAll(list); }
};

} // namespace kvr

#endif
