// Wiring of KALIX_HostedFS.
#pragma once

// Relates the storage system, as the group, to its local file systems as parts, without hooks.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedFS",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_LocalFS", .model = KVR_MODEL_LOCALFILESYSTEM_FILE},
    .enumerated = 1,
};
