// Wiring of KALIX_HostedPrimordialPool.
#pragma once

// Relates the storage system, as the group, to its primordial disk pools as parts; neither end
// sets a hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedPrimordialPool",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_DiskPrimordialPool", .model = KVR_MODEL_DISKPRIMORDIALPOOL_FILE},
    .enumerated = 1,
};
