// Wiring of KALIX_TCPEndpointInPortalGroup: a portal group and the TCP endpoints of its portals.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_TCPEndpointInPortalGroup",
    .end1 = {.role = "Collection", .className = "KALIX_iSCSIPortalGroup", .model = KVR_MODEL_ISCSIPORTALGROUP_FILE,
             .hook = network::portalGroupTCPHook},
    .end2 = {.role = "Member", .className = "KALIX_TCPProtocolEndpoint", .model = KVR_MODEL_TCPPROTOCOLENDPOINT_FILE,
             .hook = network::tcpPortalGroupHook},
    .enumerated = 1,
};
