// Wiring of KALIX_SAPAvailableForStorageSystem.
#pragma once

// Relates a storage system to its remote service access points by models and roles alone, with no
// hook on either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_SAPAvailableForStorageSystem",
    .end1 = {.role = "ManagedElement", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "AvailableSAP", .className = "KALIX_RemoteServiceAccessPoint", .model = KVR_MODEL_REMOTESERVICEACCESSPOINT_FILE},
    .enumerated = 1,
};
