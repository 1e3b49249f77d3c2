// Wiring of KALIX_DiskExtentStatsInCollection.
#pragma once

// Pairs the statistics collection with disk extent statistics; with no hook on either end, the
// table itself names no filter.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_DiskExtentStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE},
    .end2 = {.role = "Member", .className = "KALIX_DiskExtentStats", .model = KVR_MODEL_DISKEXTENTSTATS_FILE},
    .enumerated = 1,
};
