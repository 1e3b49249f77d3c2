// Wiring of KALIX_CPCapacityUtilizationDrilldown: a concrete pool and its drill-down capacity record.
#pragma once

#include "capacity_assoc.h"

namespace capacity = kvr::assoc::capacity;
// A named array with static storage, because a string literal cannot be a template argument and
// elementOperations below takes this text as one.
inline constexpr char kMessage[] = "KALIX_CPCapacityUtilizationDrilldown Instance not found";

// Each hook reads the path of the end it sits on: a drill-down record leads to its pool by name, a
// pool to its records.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_CPCapacityUtilizationDrilldown",
    .end1 = {.role = "Stats", .className = "KALIX_CapacityUtilizationDrilldown", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE,
             .hook = capacity::elementHook<CONCRETEPOOL_FILTER_NAME>},
    .end2 = {.role = "ManagedElement", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = capacity::recordsHook<CAPACITY_UTILIZATION_TYPE_CONCRETEPOOL, capacity::kInstanceID, 1>},
    .enumerated = 2,
    .own = capacity::elementOperations<CAPACITY_UTILIZATION_TYPE_CONCRETEPOOL, kMessage>(),
};
