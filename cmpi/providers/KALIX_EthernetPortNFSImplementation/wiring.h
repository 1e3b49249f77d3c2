// Wiring of KALIX_EthernetPortNFSImplementation.
#pragma once

// Ties an Ethernet port (Antecedent) to an NFS protocol endpoint (Dependent) and sets no hook on
// either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_EthernetPortNFSImplementation",
    .end1 = {.role = "Antecedent", .className = "KALIX_EthernetPort", .model = KVR_MODEL_ETHERNETPORT_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_NFSProtocolEndpoint", .model = KVR_MODEL_NFSPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
};
