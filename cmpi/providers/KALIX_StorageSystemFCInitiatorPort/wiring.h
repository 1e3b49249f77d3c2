// Wiring of KALIX_StorageSystemFCInitiatorPort. A filer whose storage system cannot be read
// is logged and left out of the enumeration: the other filers' ports are still listed.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemFCInitiatorPort",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_FCInitiatorPort", .model = KVR_MODEL_FCINITIATORPORT_FILE},
    .enumerated = 1,
    .skipFailingFilers = true,
};
