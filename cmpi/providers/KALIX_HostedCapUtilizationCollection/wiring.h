// Wiring of KALIX_HostedCapUtilizationCollection.
#pragma once

// Relates the storage system to its capacity utilization collection; it relies on the two models
// alone, with no hook or check.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedCapUtilizationCollection",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_CapacityUtilizationCollection", .model = KVR_MODEL_CAPACITYUTILIZATIONCOLLECTION_FILE},
    .enumerated = 1,
};
