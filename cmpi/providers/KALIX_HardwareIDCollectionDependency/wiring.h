// Wiring of KALIX_HardwareIDCollectionDependency.
#pragma once

// Joins hardware-ID collections to the management service they depend on, without hooks on either
// end; enumeration is set to end 2, the service.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HardwareIDCollectionDependency",
    .end1 = {.role = "Dependent", .className = "KALIX_HardwareIDCollection", .model = KVR_MODEL_HARDWAREIDCOLLECTION_FILE},
    .end2 = {.role = "Antecedent", .className = "KALIX_StorageHardwareIDManagementService", .model = KVR_MODEL_STORAGEHARDWAREIDMANAGEMENTSERVICE_FILE},
    .enumerated = 2,
    // getInstance checks the management service (Antecedent) first.
    .getInstanceEnd2First = true,
};
