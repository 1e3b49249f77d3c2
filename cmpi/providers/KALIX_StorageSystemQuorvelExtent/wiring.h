// Wiring of KALIX_StorageSystemQuorvelExtent.
#pragma once

// The storage system end drives enumeration, and the extent model supplies the partners; neither
// end sets filter words through a hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemQuorvelExtent",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE},
    .enumerated = 1,
};
