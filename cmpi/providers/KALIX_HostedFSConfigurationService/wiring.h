// Wiring of KALIX_HostedFSConfigurationService.
#pragma once

// Relates the storage system to its file system configuration service; end 1 is enumerated and no
// hook is set.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedFSConfigurationService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_FSConfigurationService", .model = KVR_MODEL_FSCONFIGSERVICE_FILE},
    .enumerated = 1,
};
