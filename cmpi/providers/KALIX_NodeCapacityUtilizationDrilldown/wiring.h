// Wiring of KALIX_NodeCapacityUtilizationDrilldown: a node and its drill-down capacity record.
#pragma once

#include "capacity_assoc.h"

namespace capacity = kvr::assoc::capacity;
// A named array, since elementOperations takes it as a template argument.
inline constexpr char kMessage[] = "KALIX_NodeCapacityUtilizationDrilldown Instance not found";

// The hook and elementOperations use the same record type constant, so change both together. The
// node end is enumerated, and the operations come from elementOperations.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_NodeCapacityUtilizationDrilldown",
    .end1 = {.role = "Stats", .className = "KALIX_CapacityUtilizationDrilldown", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE},
    .end2 = {.role = "ManagedElement", .className = "KALIX_Node", .model = KVR_MODEL_NODE_FILE,
             .hook = capacity::recordsHook<CAPACITY_UTILIZATION_TYPE_CLUSTER, capacity::kName, 1>},
    .enumerated = 2,
    .own = capacity::elementOperations<CAPACITY_UTILIZATION_TYPE_CLUSTER, kMessage>(),
};
