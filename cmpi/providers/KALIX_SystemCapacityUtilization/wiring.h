// Wiring of KALIX_SystemCapacityUtilization: a storage system and its capacity record.
#pragma once

#include "capacity_assoc.h"

namespace capacity = kvr::assoc::capacity;
// A named array with static storage, because elementOperations takes the text as a template
// argument and a string literal cannot be one.
inline constexpr char kMessage[] = "KALIX_SystemCapacityUtilization Instance not found";

// Operations set in own replace the framework's; for the rest, enumeration starts at end 2, the
// storage system.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_SystemCapacityUtilization",
    .end1 = {.role = "Stats", .className = "KALIX_CapacityUtilization", .model = KVR_MODEL_CAPACITYUTILIZATION_FILE},
    .end2 = {.role = "ManagedElement", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE,
             .hook = capacity::recordsHook<CAPACITY_UTILIZATION_TYPE_STORAGESYSTEM, capacity::kName, 0>},
    .enumerated = 2,
    .own = capacity::elementOperations<CAPACITY_UTILIZATION_TYPE_STORAGESYSTEM, kMessage>(),
};
