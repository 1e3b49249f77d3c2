// Wiring of KALIX_HostedTCPEndpoint.
#pragma once

// Relates the storage system to its TCP protocol endpoints through the two models, with end 1
// enumerated.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedTCPEndpoint",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_TCPProtocolEndpoint", .model = KVR_MODEL_TCPPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
};
