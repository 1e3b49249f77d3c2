// Wiring of KALIX_ConcreteQuorvelComponent: the flexible volumes of a concrete pool.
#pragma once

// Links pools and their volumes in both directions: each end's hook reads that end's own key, and
// its argument names the filter applied when looking up the opposite end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcreteQuorvelComponent",
    .end1 = {.role = "GroupComponent", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = kvr::assoc::instanceIDNameHook<QUORVEL_FILTER_CONCRETEPOOL>},
    .end2 = {.role = "PartComponent", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<CONCRETEPOOL_FILTER_QUORVEL>},
    .enumerated = 1,
};
