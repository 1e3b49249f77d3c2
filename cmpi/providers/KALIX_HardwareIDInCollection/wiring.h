// Wiring of KALIX_HardwareIDInCollection: an initiator group's hardware-ID
// collection and the hardware IDs in it, by the group name and the hardware ID
// in the ends' InstanceIDs.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HardwareIDInCollection",
    .end1 = {.role = "Collection", .className = "KALIX_HardwareIDCollection",
             .model = KVR_MODEL_HARDWAREIDCOLLECTION_FILE,
             .hook = kvr::assoc::instanceIDNameHook<HARDWAREID_FILTER_IGROUP>},
    .end2 = {.role = "Member", .className = "KALIX_StorageHardwareID",
             .model = KVR_MODEL_STORAGEHARDWAREID_FILE,
             .hook = kvr::assoc::instanceIDNameHook<0>},
    .enumerated = 1,
};
