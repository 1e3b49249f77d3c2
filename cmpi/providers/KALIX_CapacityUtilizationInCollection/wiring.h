// Wiring of KALIX_CapacityUtilizationInCollection: a filer's collection and its capacity records.
#pragma once

#include "capacity_assoc.h"

// Its getInstance texts run the class name into the text.
inline constexpr kvr::assoc::WrittenOut kWrittenOut = {
    .firstMissing = "KALIX_CapacityUtilizationInCollectionInstance not found",
    .secondMissing = "KALIX_CapacityUtilizationInCollectionInstance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_CapacityUtilizationInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_CapacityUtilizationCollection",
             .model = KVR_MODEL_CAPACITYUTILIZATIONCOLLECTION_FILE,
             .hook = kvr::assoc::capacity::collectionHook<0>},
    .end2 = {.role = "Member", .className = "KALIX_CapacityUtilization", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE},
    .enumerated = 1,
    .writtenOut = &kWrittenOut,
};
