// Wiring of KALIX_EthernetPortCIFSImplementation.
#pragma once

// Ties an Ethernet port (Antecedent) to a CIFS protocol endpoint (Dependent) and sets no hook on
// either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_EthernetPortCIFSImplementation",
    .end1 = {.role = "Antecedent", .className = "KALIX_EthernetPort", .model = KVR_MODEL_ETHERNETPORT_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_CIFSProtocolEndpoint", .model = KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
};
