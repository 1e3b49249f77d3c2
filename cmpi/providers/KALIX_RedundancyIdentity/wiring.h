// Wiring of KALIX_RedundancyIdentity.
#pragma once

// Pairs a storage system with its redundancy sets by models and roles alone, with no hook on
// either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_RedundancyIdentity",
    .end1 = {.role = "SystemElement", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "SameElement", .className = "KALIX_RedundancySet", .model = KVR_MODEL_REDUNDANCYSET_FILE},
    .enumerated = 1,
};
