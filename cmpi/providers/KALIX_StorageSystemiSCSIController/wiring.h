// Wiring of KALIX_StorageSystemiSCSIController.
#pragma once

// Listing begins with the storage systems, and the iSCSI controller model answers for the
// partners; both ends go without a hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemiSCSIController",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_iSCSIProtocolController", .model = KVR_MODEL_ISCSIPROTOCOLCONTROLLER_FILE},
    .enumerated = 1,
};
