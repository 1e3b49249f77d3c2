// Wiring of KALIX_EthernetPortiSCSIImplementation.
#pragma once

// Ties an Ethernet port (Antecedent) to an iSCSI protocol endpoint (Dependent) and sets no hook on
// either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_EthernetPortiSCSIImplementation",
    .end1 = {.role = "Antecedent", .className = "KALIX_EthernetPort", .model = KVR_MODEL_ETHERNETPORT_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_iSCSIProtocolEndpoint", .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE},
    .enumerated = 1,
};
