// Wiring of KALIX_HostedStorageConfigurationService.
#pragma once

// Relates the storage system to its storage configuration service; enumeration is set to end 1 and
// no hook is used.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedStorageConfigurationService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_StorageConfigurationService", .model = KVR_MODEL_STORAGECONFIGSERVICE_FILE},
    .enumerated = 1,
};
