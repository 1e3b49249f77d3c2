// Wiring of KALIX_HostedFSQuotaManagementService.
#pragma once

// Relates the storage system to the service that manages file system quotas; enumeration is set to
// the system's end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedFSQuotaManagementService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_FSQuotaManagementService", .model = KVR_MODEL_FSQMANAGEMENTSERVICE_FILE},
    .enumerated = 1,
};
