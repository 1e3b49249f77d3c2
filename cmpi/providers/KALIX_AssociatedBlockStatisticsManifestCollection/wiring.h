// Wiring of KALIX_AssociatedBlockStatisticsManifestCollection.
#pragma once

// Joins the statistics collection to the block statistics manifest collection by role, class and
// model file; neither end sets a hook of its own.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_AssociatedBlockStatisticsManifestCollection",
    .end1 = {.role = "Statistics", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE},
    .end2 = {.role = "ManifestCollection", .className = "KALIX_BlockStatisticsManifestCollection", .model = KVR_MODEL_BLOCKSTATISTICSMANIFESTCOLLECTION_FILE},
    .enumerated = 2,
};
