// Wiring of KALIX_HostedHardwareIDCollection.
#pragma once

// Relates the storage system to its hardware-ID collections; the system is the enumerated end, and
// no hook is set.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedHardwareIDCollection",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_HardwareIDCollection", .model = KVR_MODEL_HARDWAREIDCOLLECTION_FILE},
    .enumerated = 1,
};
