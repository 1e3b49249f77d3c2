// Wiring of KALIX_DiskInStorageSystem.
#pragma once

// Places disk packages inside the system's physical package; neither end sets a hook, so no key
// narrows the pairing here.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_DiskInStorageSystem",
    .end1 = {.role = "GroupComponent", .className = "KALIX_PhysicalPackage", .model = KVR_MODEL_PHYSICALPACKAGE_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_DiskPhysicalPackage", .model = KVR_MODEL_DISKPHYSICALPACKAGE_FILE},
    .enumerated = 1,
};
