// Wiring of KALIX_HostedSCSIFCEndpoint.
#pragma once

// Relates the storage system to its SCSI Fibre Channel endpoints in the written-out form, with one
// message text for both cases.
constexpr kvr::assoc::WrittenOut kHostedSCSIFCEndpointWrittenOut = {
    "KALIX_HostedSCSIFCEndpoint Instance not found",
    "KALIX_HostedSCSIFCEndpoint Instance not found",
};

// The wiring keeps the messages' address, which their static storage makes valid.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedSCSIFCEndpoint",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_SCSIFCProtocolEndpoint", .model = KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
    .writtenOut = &kHostedSCSIFCEndpointWrittenOut,
};
