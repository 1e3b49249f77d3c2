// Wiring of KALIX_SCSIFCControllerForFCTargetPort: the filer's FC controller and every target
// port behind it.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_SCSIFCControllerForFCTargetPort",
    .end1 = {.role = "Antecedent", .className = "KALIX_SCSIFCProtocolController", .model = KVR_MODEL_SCSIFCPROTOCOLCONTROLLER_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_FCTargetPort", .model = KVR_MODEL_FCTARGETPORT_FILE,
             .hook = kvr::assoc::codeHook<FCTarget>},
    .enumerated = 1,
};
