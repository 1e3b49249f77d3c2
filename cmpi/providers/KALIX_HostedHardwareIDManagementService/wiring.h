// Wiring of KALIX_HostedHardwareIDManagementService.
#pragma once

// Relates the storage system to its hardware-ID management service, which is also the Antecedent
// of KALIX_HardwareIDCollectionDependency; no hook is set here.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedHardwareIDManagementService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_StorageHardwareIDManagementService", .model = KVR_MODEL_STORAGEHARDWAREIDMANAGEMENTSERVICE_FILE},
    .enumerated = 1,
};
