// Wiring of KALIX_BlockStatisticsServiceCapabilities.
#pragma once

// Joins the block statistics service, as managed element, to its capabilities; plain data, with no
// hook on either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_BlockStatisticsServiceCapabilities",
    .end1 = {.role = "Capabilities", .className = "KALIX_BlockStatisticsCapabilities", .model = KVR_MODEL_BLOCKSTATISTICSCAPABILITIES_FILE},
    .end2 = {.role = "ManagedElement", .className = "KALIX_BlockStatisticsService", .model = KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE},
    .enumerated = 1,
};
