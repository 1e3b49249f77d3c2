// Wiring of KALIX_VolumeAllocatedFromPool: the storage volumes (LUNs) in a
// concrete pool, with the space each takes from it.
#pragma once

#include <memory>

namespace vafp {

// Lets unique_ptr hand the list to freeLunInfo, so the list is freed on each way out of the
// function.
struct LunListFree {
    void operator()(KVRList *l) const { freeLunInfo(l); }
};

// The bytes the dependent LUN takes from its pool: its size.
inline CMPIUint64 spaceConsumed(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                                const CMPIInstance *assoc) {
    CMPIObjectPath *path = assoc->ft->getObjectPath(assoc, status);
    if (path == nullptr || status->rc != CMPI_RC_OK)
        return 0;
    CMPIData volume = path->ft->getKey(path, "Dependent", status);
    const char *serial = nullptr;
    // The key must be a non-null reference before its DeviceID is read; otherwise serial stays
    // null and the result is 0.
    if (status->rc == CMPI_RC_OK && volume.type == CMPI_ref && volume.value.ref != nullptr)
        serial = getKeyAsConstChar(status, volume.value.ref, "DeviceID");
    // Stays 0 when there is no serial, the lookup fails or the list comes back empty.
    CMPIUint64 bytes = 0;
    std::unique_ptr<KVRList, LunListFree> luns(KVRList_new());
    if (status->rc == CMPI_RC_OK && serial != nullptr && luns != nullptr) {
        KALIXStatus k = KALIX_STATUS_INIT;
        // The serial is the only selector given, so the first element of the list is the one read
        // below.
        getLunInfo(&k, filer, nullptr, nullptr, serial, 0, 0, luns.get());
        if (checkStatus(&k))
            raiseCMPIErrorKALIX(broker, status, &k);
        else if (KVRListIter *first = KVRList_getFirst(luns.get()))
            bytes = static_cast<const LunInfo *>(KVRList_getElement(first))->mSize;
        // Runs after success and failure alike, and after the error text has been raised from k.
        clearKALIXStatus(&k);
    }
    // Released only now, because volume and serial were read from this path.
    path->ft->release(path);
    return bytes;
}

} // namespace vafp

// The null name ends the list, which is passed on without a count.
constexpr EmptyCMPIProperty kVolumeAllocatedFromPoolEmpties[] = {
    {CMPI_uint64, "SpaceLimitWarningThreshold"},
    {0, nullptr},
};
// A row without a value function, such as SpaceLimit, is written as 0 by setAddedProperties.
constexpr kvr::assoc::AddedProperty kVolumeAllocatedFromPoolAdded[] = {
    {"SpaceConsumed", CMPI_uint64, vafp::spaceConsumed},
    {"SpaceLimit", CMPI_uint64},
};
constexpr kvr::assoc::WrittenOut kVolumeAllocatedFromPoolMissing = {
    "KALIX_VolumeAllocatedFromPool Instance not found",
    "KALIX_VolumeAllocatedFromPool Instance not found",
};

// Enumeration still walks the pools first; only getInstance begins with the volume, and it then
// runs deviceIDHook instead of instanceIDNameHook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_VolumeAllocatedFromPool",
    .end1 = {.role = "Antecedent", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = kvr::assoc::instanceIDNameHook<STORAGEVOLUME_FILTER_CONCRETEPOOL>},
    .end2 = {.role = "Dependent", .className = "KALIX_StorageVolume", .model = KVR_MODEL_STORAGEVOLUME_FILE,
             .hook = kvr::assoc::deviceIDHook<CONCRETEPOOL_FILTER_STORAGEVOLUME>},
    .enumerated = 1,
    // The dependent object is looked up first.
    .getInstanceEnd2First = true,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kVolumeAllocatedFromPoolAdded,
                                                      kVolumeAllocatedFromPoolEmpties>,
    .writtenOut = &kVolumeAllocatedFromPoolMissing,
};
