// Wiring of KALIX_DiskRealizes: a disk's physical package realizes its drive.
// Both ends are found by the disk name inside the other end's key.
#pragma once

namespace diskrealizes {

// The disk name inside the source's instance-ID key Key, as filter word 1.
template <const char *Key>
void diskNameHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                  const Filer *, kvr::assoc::FilterWords *words, CMPIStatus *status) {
    char *id = getKeyAsChar(status, source, Key);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(id);
        return;
    }
    KALIXStatus k = KALIX_STATUS_INIT;
    char *name = nullptr;
    if (getFilerAndNameFromInstanceId(&k, id, nullptr, nullptr, &name) == 0 || name == nullptr)
        raiseCMPIErrorKALIX(broker, status, &k);
    else
        words->filter1 = words->keep(kvrstrdup(name));
    clearKALIXStatus(&k);
    kvrfree(id);
}

inline constexpr char kTag[] = "Tag";
inline constexpr char kDeviceID[] = "DeviceID";

} // namespace diskrealizes

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_DiskRealizes",
    .end1 = {.role = "Antecedent", .className = "KALIX_DiskPhysicalPackage",
             .model = KVR_MODEL_DISKPHYSICALPACKAGE_FILE, .hook = diskrealizes::diskNameHook<diskrealizes::kTag>},
    .end2 = {.role = "Dependent", .className = "KALIX_DiskDrive", .model = KVR_MODEL_DISKDRIVE_FILE,
             .hook = diskrealizes::diskNameHook<diskrealizes::kDeviceID>},
    .enumerated = 1,
};
