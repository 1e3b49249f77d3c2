// Wiring of KALIX_QuorvelExtentStatsInCollection.
#pragma once

// Ties the statistics collection to the volume statistics; neither end sets a hook, so this table
// adds no narrowing by source object.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_QuorvelExtentStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE},
    .end2 = {.role = "Member", .className = "KALIX_QuorvelExtentStats", .model = KVR_MODEL_QUORVELEXTENTSTATS_FILE},
    .enumerated = 1,
};
