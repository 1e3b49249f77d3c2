// Wiring of KALIX_iSCSIPortPortalGroupDependency: a portal group and the iSCSI endpoint of its tag.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_iSCSIPortPortalGroupDependency",
    .end1 = {.role = "Dependent", .className = "KALIX_iSCSIProtocolEndpoint",
             .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, .hook = network::endpointTagHook<1>},
    .end2 = {.role = "Antecedent", .className = "KALIX_iSCSIPortalGroup", .model = KVR_MODEL_ISCSIPORTALGROUP_FILE,
             .hook = network::portalGroupEndpointsHook},
    .enumerated = 2,
    .getInstanceEnd2First = true,
};
