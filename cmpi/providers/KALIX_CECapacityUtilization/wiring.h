// Wiring of KALIX_CECapacityUtilization: a concrete extent and its capacity record.
#pragma once

#include "capacity_assoc.h"

namespace capacity = kvr::assoc::capacity;
// A named array because it is passed as a template argument, which a string literal cannot be.
inline constexpr char kMessage[] = "KALIX_CECapacityUtilization Instance not found";

// Each end has its own hook. The capacity type given to recordsHook and to elementOperations must
// stay the same, so both address concrete extent records.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_CECapacityUtilization",
    .end1 = {.role = "Stats", .className = "KALIX_CapacityUtilization", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE,
             .hook = capacity::elementHook<DEVICENAME_AGGREGATE>},
    .end2 = {.role = "ManagedElement", .className = "KALIX_ConcreteExtent", .model = KVR_MODEL_CONCRETEEXTENT_FILE,
             .hook = capacity::recordsHook<CAPACITY_UTILIZATION_TYPE_CONCRETEEXTENT, capacity::kDeviceID, 0>},
    .enumerated = 2,
    .own = capacity::elementOperations<CAPACITY_UTILIZATION_TYPE_CONCRETEEXTENT, kMessage>(),
};
