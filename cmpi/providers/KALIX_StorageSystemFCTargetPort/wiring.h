// Wiring of KALIX_StorageSystemFCTargetPort.
#pragma once

// Enumeration starts at the storage system and asks the target port model for partners; no hook
// narrows either direction.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemFCTargetPort",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_FCTargetPort", .model = KVR_MODEL_FCTARGETPORT_FILE},
    .enumerated = 1,
};
