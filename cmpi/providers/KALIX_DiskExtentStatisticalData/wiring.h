// Wiring of KALIX_DiskExtentStatisticalData: a disk extent and its statistics, both named by
// the disk name.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_DiskExtentStatisticalData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_DiskExtent", .model = KVR_MODEL_DISKEXTENT_FILE,
             .hook = kvr::assoc::keyHook<kvr::assoc::kDeviceIDKey>},
    .end2 = {.role = "Stats", .className = "KALIX_DiskExtentStats", .model = KVR_MODEL_DISKEXTENTSTATS_FILE,
             .hook = kvr::assoc::statsDeviceCodeHook<DISK_FILTER_NAME>},
    .enumerated = 1,
};
