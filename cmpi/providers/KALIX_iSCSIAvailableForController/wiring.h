// Wiring of KALIX_iSCSIAvailableForController: the controllers of iSCSI initiator groups
// and the iSCSI endpoints they reach.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_iSCSIAvailableForController",
    .end1 = {.role = "ManagedElement", .className = "KALIX_ProtocolController", .model = KVR_MODEL_PROTOCOLCONTROLLER_FILE},
    .end2 = {.role = "AvailableSAP", .className = "KALIX_iSCSIProtocolEndpoint",
             .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, .hook = network::iscsiControllersHook},
    .enumerated = 1,
};
