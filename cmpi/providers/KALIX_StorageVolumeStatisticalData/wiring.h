// Wiring of KALIX_StorageVolumeStatisticalData: a storage volume and its statistics, which are
// named by the LUN path.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageVolumeStatisticalData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_StorageVolume", .model = KVR_MODEL_STORAGEVOLUME_FILE,
             .hook = kvr::assoc::lunPathHook},
    .end2 = {.role = "Stats", .className = "KALIX_StorageVolumeStats", .model = KVR_MODEL_STORAGEVOLUMESTATS_FILE,
             .hook = kvr::assoc::statsDeviceCodeHook<STORAGEVOLUME_FILTER_PATH>},
    .enumerated = 1,
};
