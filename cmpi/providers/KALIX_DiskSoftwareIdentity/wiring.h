// Wiring of KALIX_DiskSoftwareIdentity: a disk drive runs its firmware. Both
// ends are found by the disk name inside the other end's key.
#pragma once

namespace disksoftwareidentity {

template <char *(*NameOf)(const CMPIBroker *, const CMPIObjectPath *, CMPIStatus *)>
void diskNameHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                  const Filer *, kvr::assoc::FilterWords *words, CMPIStatus *status) {
    char *name = NameOf(broker, source, status);
    if (status->rc != CMPI_RC_OK || name == nullptr) {
        kvrfree(name);
        return;
    }
    words->filter1 = words->keep(name);
}

} // namespace disksoftwareidentity

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_DiskSoftwareIdentity",
    .end1 = {.role = "Antecedent", .className = "KALIX_DiskSoftware", .model = KVR_MODEL_DISKSOFTWARE_FILE,
             .hook = disksoftwareidentity::diskNameHook<getNameFromPathInstanceID>},
    .end2 = {.role = "Dependent", .className = "KALIX_DiskDrive", .model = KVR_MODEL_DISKDRIVE_FILE,
             .hook = disksoftwareidentity::diskNameHook<getNameFromPathDeviceID>},
    .enumerated = 1,
};
