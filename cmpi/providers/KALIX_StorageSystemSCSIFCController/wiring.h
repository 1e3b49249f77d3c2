// Wiring of KALIX_StorageSystemSCSIFCController.
#pragma once

// Lookups from the storage system run codeHook<FCTarget> first, so it can narrow or empty the
// result; lookups from the controller run no hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemSCSIFCController",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE,
             .hook = kvr::assoc::codeHook<FCTarget>},
    .end2 = {.role = "PartComponent", .className = "KALIX_SCSIFCProtocolController", .model = KVR_MODEL_SCSIFCPROTOCOLCONTROLLER_FILE},
    .enumerated = 1,
};
