// Wiring of KALIX_FCTargetPortImplementation: a target port and the endpoint named after it.
// Only target endpoints take part; from one, the adapter name follows the Name's prefix.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FCTargetPortImplementation",
    .end1 = {.role = "Antecedent", .className = "KALIX_FCTargetPort", .model = KVR_MODEL_FCTARGETPORT_FILE,
             .hook = kvr::assoc::deviceIDHook<FCTarget>},
    .end2 = {.role = "Dependent", .className = "KALIX_SCSIFCProtocolEndpoint", .model = KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE,
             .hook = kvr::assoc::nameSuffixHook<kvr::assoc::kFCTargetPrefix>},
    .enumerated = 1,
    .sourceTakesPart = kvr::assoc::endpointOfKind<kvr::assoc::kFCTargetPrefix>,
};
