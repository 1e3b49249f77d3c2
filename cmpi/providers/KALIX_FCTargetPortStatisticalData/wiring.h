// Wiring of KALIX_FCTargetPortStatisticalData: an FC target port and its statistics.
#pragma once

// Ties an FC target port (ManagedElement) to its statistics (Stats), with a hook on each end: the
// port's is built on the device ID key.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FCTargetPortStatisticalData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_FCTargetPort", .model = KVR_MODEL_FCTARGETPORT_FILE,
             .hook = kvr::assoc::keyHook<kvr::assoc::kDeviceIDKey>},
    .end2 = {.role = "Stats", .className = "KALIX_FCTargetPortStats", .model = KVR_MODEL_FCTARGETPORTSTATS_FILE,
             .hook = kvr::assoc::statsDeviceHook},
    .enumerated = 1,
};
