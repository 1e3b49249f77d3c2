// Wiring of KALIX_HostedConcretePool.
#pragma once

// Relates the storage system, as the group, to its concrete pools as parts, with the system end
// enumerated.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedConcretePool",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE},
    .enumerated = 1,
};
