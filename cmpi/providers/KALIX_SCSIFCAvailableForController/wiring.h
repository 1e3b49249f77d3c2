// Wiring of KALIX_SCSIFCAvailableForController: the FC target endpoints of a filer are
// available for each of its FC initiator groups.
#pragma once

inline constexpr char kFCProtocol[] = "fcp";

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_SCSIFCAvailableForController",
    .end1 = {.role = "ManagedElement", .className = "KALIX_ProtocolController", .model = KVR_MODEL_PROTOCOLCONTROLLER_FILE,
             .hook = kvr::assoc::codeHook<FCTarget>},
    .end2 = {.role = "AvailableSAP", .className = "KALIX_SCSIFCProtocolEndpoint", .model = KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE,
             .hook = kvr::assoc::codeHook<MMPC_FILTER_PROTOCOL, kFCProtocol>},
    .enumerated = 1,
};
