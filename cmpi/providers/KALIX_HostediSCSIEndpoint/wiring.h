// Wiring of KALIX_HostediSCSIEndpoint.
#pragma once

// Relates the storage system to its iSCSI protocol endpoints; neither end needs a hook, and end 1
// is enumerated.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostediSCSIEndpoint",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_iSCSIProtocolEndpoint", .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
};
