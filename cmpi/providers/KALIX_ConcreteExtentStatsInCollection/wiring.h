// Wiring of KALIX_ConcreteExtentStatsInCollection.
#pragma once

// Pairs the statistics collection with concrete extent statistics; neither end sets a hook, so the
// table itself names no filter.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcreteExtentStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE},
    .end2 = {.role = "Member", .className = "KALIX_ConcreteExtentStats", .model = KVR_MODEL_CONCRETEEXTENTSTATS_FILE},
    .enumerated = 1,
};
