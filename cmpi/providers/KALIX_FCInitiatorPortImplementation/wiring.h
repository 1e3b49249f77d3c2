// Wiring of KALIX_FCInitiatorPortImplementation: an initiator port and the endpoint named
// after its WWN. Only initiator endpoints take part; from one, the WWN follows the prefix.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FCInitiatorPortImplementation",
    .end1 = {.role = "Antecedent", .className = "KALIX_FCInitiatorPort", .model = KVR_MODEL_FCINITIATORPORT_FILE,
             .hook = kvr::assoc::deviceIDHook<FCInitiator>},
    .end2 = {.role = "Dependent", .className = "KALIX_SCSIFCProtocolEndpoint", .model = KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE,
             .hook = kvr::assoc::nameSuffixHook<kvr::assoc::kFCInitiatorPrefix>},
    .enumerated = 1,
    .sourceTakesPart = kvr::assoc::endpointOfKind<kvr::assoc::kFCInitiatorPrefix>,
};
