// Wiring of KALIX_FrontEndSystemStatsInCollection: the filer's statistics collection and its nodes' front-end statistics.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FrontEndSystemStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE,
             .hook = kvr::assoc::collectionNodeHook},
    .end2 = {.role = "Member", .className = "KALIX_FrontEndSystemStats", .model = KVR_MODEL_FRONTENDSYSTEMSTATS_FILE},
    .enumerated = 1,
};
