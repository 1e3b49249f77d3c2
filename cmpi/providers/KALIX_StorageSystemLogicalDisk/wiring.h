// Wiring of KALIX_StorageSystemLogicalDisk.
#pragma once

// Enumerates from the storage system end and finds the disks through their own model, with no hook
// in either direction.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemLogicalDisk",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_LogicalDisk", .model = KVR_MODEL_LOGICALDISK_FILE},
    .enumerated = 1,
};
