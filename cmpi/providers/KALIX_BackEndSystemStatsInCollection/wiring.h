// Wiring of KALIX_BackEndSystemStatsInCollection: the filer's statistics collection and its nodes' back-end statistics.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_BackEndSystemStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE,
             .hook = kvr::assoc::collectionNodeHook},
    .end2 = {.role = "Member", .className = "KALIX_BackEndSystemStats", .model = KVR_MODEL_BACKENDSYSTEMSTATS_FILE},
    .enumerated = 1,
};
