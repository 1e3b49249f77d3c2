// Wiring of KALIX_StorageSystemVolume.
#pragma once

// Walks the storage systems to list the pairs and takes the volumes from their model, unfiltered
// by any hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemVolume",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_StorageVolume", .model = KVR_MODEL_STORAGEVOLUME_FILE},
    .enumerated = 1,
};
