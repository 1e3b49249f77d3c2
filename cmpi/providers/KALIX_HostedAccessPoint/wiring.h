// Wiring of KALIX_HostedAccessPoint.
#pragma once

// Relates the storage system to its remote service access points, with end 1 enumerated and no
// hook on either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedAccessPoint",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_RemoteServiceAccessPoint", .model = KVR_MODEL_REMOTESERVICEACCESSPOINT_FILE},
    .enumerated = 1,
};
