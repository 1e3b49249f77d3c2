// Wiring of KALIX_HostedNFSEndpoint.
#pragma once

// Served in the written-out form: enumeration, getInstance and references
// run in the framework's own steps, with these messages.
constexpr kvr::assoc::WrittenOut kHostedNFSEndpointWrittenOut = {
    "KALIX_HostedNFSEndpointInstance not found",
    "KALIX_HostedNFSEndpoint Instance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedNFSEndpoint",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_NFSProtocolEndpoint", .model = KVR_MODEL_NFSPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
    .writtenOut = &kHostedNFSEndpointWrittenOut,
};
