// Wiring of KALIX_LogicalDiskStatsInCollection.
#pragma once

// Relates the statistics collection to the logical disk statistics that are its members; unlike
// the front-end statistics wiring, it sets no collectionNodeHook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_LogicalDiskStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE},
    .end2 = {.role = "Member", .className = "KALIX_LogicalDiskStats", .model = KVR_MODEL_LOGICALDISKSTATS_FILE},
    .enumerated = 1,
};
