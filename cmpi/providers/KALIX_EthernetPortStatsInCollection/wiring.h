// Wiring of KALIX_EthernetPortStatsInCollection.
#pragma once

// Ties the statistics collection (Collection) to the Ethernet port statistics in it (Member) and
// sets no hook on either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_EthernetPortStatsInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_StatisticsCollection", .model = KVR_MODEL_STATISTICSCOLLECTION_FILE},
    .end2 = {.role = "Member", .className = "KALIX_EthernetPortStats", .model = KVR_MODEL_ETHERNETPORTSTATS_FILE},
    .enumerated = 1,
};
