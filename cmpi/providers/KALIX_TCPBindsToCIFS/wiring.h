// Wiring of KALIX_TCPBindsToCIFS: the CIFS endpoint and the TCP endpoint of its port.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_TCPBindsToCIFS",
    .end1 = {.role = "Antecedent", .className = "KALIX_TCPProtocolEndpoint", .model = KVR_MODEL_TCPPROTOCOLENDPOINT_FILE,
             .hook = network::portHook},
    .end2 = {.role = "Dependent", .className = "KALIX_CIFSProtocolEndpoint", .model = KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE,
             .hook = network::portHook},
    .enumerated = 2,
    // References in the order the enumeration gives them.
    .getInstanceEnd2First = true,
};
