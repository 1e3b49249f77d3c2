// Wiring of KALIX_HostedPrivilegeManagementService.
#pragma once

// Relates the storage system to its privilege management service, with end 1 enumerated and no
// hook or instance check set.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedPrivilegeManagementService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_PrivilegeManagementService", .model = KVR_MODEL_PRIVILEGEMANAGEMENTSERVICE_FILE},
    .enumerated = 1,
};
