// Wiring of KALIX_QVECapacityUtilizationDrilldown: a flexible volume and its drill-down capacity record.
#pragma once

#include "capacity_assoc.h"

namespace capacity = kvr::assoc::capacity;
// A named array with static storage, because elementOperations takes it as a template argument and
// C++ does not accept a string literal there.
inline constexpr char kMessage[] = "KALIX_QVECapacityUtilizationDrilldown Instance not found";

// Each end's hook starts from an object of that end and narrows the other end's model. The record
// selects its volume through QUORVEL_FILTER_LOGICALDISK, while the volume selects its capacity
// records by type and device ID.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_QVECapacityUtilizationDrilldown",
    .end1 = {.role = "Stats", .className = "KALIX_CapacityUtilizationDrilldown", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE,
             .hook = capacity::elementHook<QUORVEL_FILTER_LOGICALDISK>},
    .end2 = {.role = "ManagedElement", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE,
             .hook = capacity::recordsHook<CAPACITY_UTILIZATION_TYPE_QUORVELEXTENT, capacity::kDeviceID, 1>},
    .enumerated = 2,
    .own = capacity::elementOperations<CAPACITY_UTILIZATION_TYPE_QUORVELEXTENT, kMessage>(),
};
