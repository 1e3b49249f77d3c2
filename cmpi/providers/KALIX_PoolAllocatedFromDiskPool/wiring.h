// Wiring of KALIX_PoolAllocatedFromDiskPool: every concrete pool of a filer
// takes its space from the filer's primordial pool of present disks, and
// reports the physical space of its disks as SpaceConsumed. The spare and
// other disk pools relate to no concrete pool.
#pragma once

#include <memory>

namespace poolfromdiskpool {

// The disk state of the pool of present disks, as getDiskTypeFromPath answers it.
constexpr int kPresent = 2;

struct TextListFree {
    void operator()(KVRList *l) const { KVRList_free(l, kvrfree); }
};
struct DiskListFree {
    void operator()(KVRList *l) const { freeDiskInfo(l); }
};

// The physical space of the disks of the dependent pool's aggregate; a
// failure is raised on status.
inline CMPIUint64 diskSpace(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                            const CMPIInstance *assoc) {
    CMPIObjectPath *path = assoc->ft->getObjectPath(assoc, status);
    if (path == nullptr || status->rc != CMPI_RC_OK)
        return 0;
    CMPIData pool = path->ft->getKey(path, "Dependent", status);
    char *uuid = nullptr;
    if (status->rc == CMPI_RC_OK && pool.type == CMPI_ref && pool.value.ref != nullptr)
        uuid = getNameFromPathInstanceID(broker, pool.value.ref, status);
    path->ft->release(path);
    std::unique_ptr<KVRList, TextListFree> names(KVRList_new());
    std::unique_ptr<KVRList, DiskListFree> disks(KVRList_new());
    if (status->rc == CMPI_RC_OK && (names == nullptr || disks == nullptr))
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "KALIX_PoolAllocatedFromDiskPool Insufficient memory");
    CMPIUint64 sum = 0;
    if (status->rc == CMPI_RC_OK && uuid != nullptr) {
        KALIXStatus k = KALIX_STATUS_INIT;
        getAllDiskNames(&k, filer, uuid, nullptr, nullptr, names.get());
        for (KVRListIter *p = KVRList_getFirst(names.get()); p != nullptr && !checkStatus(&k);
             p = KVRList_getNext(names.get(), p))
            getDiskInfo(&k, filer, static_cast<const char *>(KVRList_getElement(p)), nullptr,
                        nullptr, disks.get());
        if (checkStatus(&k))
            raiseCMPIErrorKALIX(broker, status, &k);
        clearKALIXStatus(&k);
        for (KVRListIter *p = KVRList_getFirst(disks.get()); p != nullptr;
             p = KVRList_getNext(disks.get(), p))
            sum += static_cast<const DiskInfo *>(KVRList_getElement(p))->mPhysicalSpace;
    }
    kvrfree(uuid);
    return sum;
}

// SpaceConsumed: a failure to read the disks does not fail the request; the
// value is then 0 and the failure goes to the trace.
inline CMPIUint64 spaceConsumed(const CMPIBroker *broker, CMPIStatus *, const Filer *filer,
                                const CMPIInstance *assoc) {
    CMPIStatus own = {CMPI_RC_OK, nullptr};
    CMPIUint64 sum = diskSpace(broker, &own, filer, assoc);
    if (own.rc != CMPI_RC_OK) {
        sum = 0;
        const char *text = own.msg != nullptr ? own.msg->ft->getCharPtr(own.msg, nullptr) : nullptr;
        if (broker->eft->trace != nullptr) {
            CMPIStatus st = broker->eft->trace(broker, static_cast<CMPILevel>(1),
                                               "KALIX_PoolAllocatedFromDiskPool",
                                               text != nullptr ? text : "", nullptr);
            if (st.msg != nullptr)
                st.msg->ft->release(st.msg);
        }
    }
    if (own.msg != nullptr)
        own.msg->ft->release(own.msg);
    return sum;
}

// From a disk pool: the concrete pools, for the pool of present disks only.
inline CMPIArray *diskPoolPaths(const CMPIBroker *b, const CMPIContext *c,
                                const CMPIObjectPath *source, const Filer *f, int addAssoc,
                                CMPIStatus *status) {
    const int state = getDiskTypeFromPath(source, b, status);
    if (status->rc != CMPI_RC_OK || state != kPresent)
        return nullptr;
    return kvr::assoc::pathsFromEnd(1, b, c, source, f, addAssoc, status);
}
inline CMPIArray *diskPoolInstances(const CMPIBroker *b, const CMPIContext *c,
                                    const CMPIObjectPath *source, const Filer *f, int addAssoc,
                                    const char **properties, CMPIStatus *status) {
    const int state = getDiskTypeFromPath(source, b, status);
    if (status->rc != CMPI_RC_OK || state != kPresent)
        return nullptr;
    return kvr::assoc::instancesFromEnd(1, b, c, source, f, addAssoc, properties, status);
}

// From a concrete pool: the disk pool of present disks.
inline void presentPoolHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                            const Filer *, kvr::assoc::FilterWords *words, CMPIStatus *) {
    words->filter1 = kvr::assoc::FilterWords::code(kPresent);
}

} // namespace poolfromdiskpool

constexpr kvr::assoc::AddedProperty kPoolAllocatedFromDiskPoolAdded[] = {
    {"SpaceConsumed", CMPI_uint64, poolfromdiskpool::spaceConsumed},
};
constexpr EmptyCMPIProperty kPoolAllocatedFromDiskPoolEmpties[] = {{0, nullptr}};
constexpr kvr::assoc::WrittenOut kPoolAllocatedFromDiskPoolMissing = {
    "KALIX_PoolAllocatedFromDiskPool Instance not found",
    "KALIX_PoolAllocatedFromDiskPool Instance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_PoolAllocatedFromDiskPool",
    .end1 = {.role = "Antecedent", .className = "KALIX_DiskPrimordialPool",
             .model = KVR_MODEL_DISKPRIMORDIALPOOL_FILE,
             .paths = poolfromdiskpool::diskPoolPaths,
             .instances = poolfromdiskpool::diskPoolInstances},
    .end2 = {.role = "Dependent", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = poolfromdiskpool::presentPoolHook},
    .enumerated = 1,
    // The concrete pool must exist before the disk pool's state is asked.
    .getInstanceEnd2First = true,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kPoolAllocatedFromDiskPoolAdded,
                                                      kPoolAllocatedFromDiskPoolEmpties>,
    .writtenOut = &kPoolAllocatedFromDiskPoolMissing,
};
