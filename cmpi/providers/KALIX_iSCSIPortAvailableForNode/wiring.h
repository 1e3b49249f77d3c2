// Wiring of KALIX_iSCSIPortAvailableForNode: the iSCSI node and its endpoints.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

// Enumeration and getInstance both start at the node and so run nodeEndpointsHook;
// endpointNodeHook is used when an association request has the endpoint as its source.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_iSCSIPortAvailableForNode",
    .end1 = {.role = "AvailableSAP", .className = "KALIX_iSCSIProtocolEndpoint",
             .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, .hook = network::endpointNodeHook},
    .end2 = {.role = "ManagedElement", .className = "KALIX_iSCSINode", .model = KVR_MODEL_ISCSINODE_FILE,
             .hook = network::nodeEndpointsHook},
    .enumerated = 2,
    .getInstanceEnd2First = true,
};
