// Wiring of KALIX_QuorvelExtentStatisticalData: a flexible-volume extent and its statistics.
#pragma once

// Links a volume extent to its statistics through a constant table: from the extent the device ID
// key goes across as it is, from the statistics a device code is matched under
// QUORVEL_FILTER_NAME.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_QuorvelExtentStatisticalData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE,
             .hook = kvr::assoc::keyHook<kvr::assoc::kDeviceIDKey>},
    .end2 = {.role = "Stats", .className = "KALIX_QuorvelExtentStats", .model = KVR_MODEL_QUORVELEXTENTSTATS_FILE,
             .hook = kvr::assoc::statsDeviceCodeHook<QUORVEL_FILTER_NAME>},
    .enumerated = 1,
};
