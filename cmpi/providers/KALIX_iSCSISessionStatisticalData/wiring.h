// Wiring of KALIX_iSCSISessionStatisticalData: an iSCSI session and its statistics, both named
// by the session's TSIH and index.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_iSCSISessionStatisticalData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_iSCSISession", .model = KVR_MODEL_ISCSISESSION_FILE,
             .hook = kvr::assoc::sessionStatsHook},
    .end2 = {.role = "Stats", .className = "KALIX_iSCSISessionStatistics",
             .model = KVR_MODEL_ISCSISESSIONSTATISTICS_FILE, .hook = kvr::assoc::statsSessionHook},
    .enumerated = 1,
};
