// Wiring of KALIX_HostediSCSIPortalGroup.
#pragma once

// Relates the storage system to its iSCSI portal groups, with the system end enumerated and no
// hooks.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostediSCSIPortalGroup",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_iSCSIPortalGroup", .model = KVR_MODEL_ISCSIPORTALGROUP_FILE},
    .enumerated = 1,
};
