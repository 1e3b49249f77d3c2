// Wiring of KALIX_CapacityUtilizationDrilldownInCollection: a filer's collection and its drill-down capacity records.
#pragma once

#include "capacity_assoc.h"

// Describes the association between a capacity collection and its drill-down records; the
// collection's hook takes 1 where the plain capacity association passes 0, and the member end sets
// no hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_CapacityUtilizationDrilldownInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_CapacityUtilizationCollection",
             .model = KVR_MODEL_CAPACITYUTILIZATIONCOLLECTION_FILE,
             .hook = kvr::assoc::capacity::collectionHook<1>},
    .end2 = {.role = "Member", .className = "KALIX_CapacityUtilizationDrilldown", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE},
    .enumerated = 1,
};
