// Wiring of KALIX_ConcretePoolBasedOnDisk: the disks of a concrete pool.
#pragma once

// Links pools and disks in both directions: the pool's InstanceID supplies the filter for finding
// disks, and a disk's DeviceID supplies the one for finding its pool.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcretePoolBasedOnDisk",
    .end1 = {.role = "GroupComponent", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = kvr::assoc::instanceIDNameHook<DISK_FILTER_CONCRETEPOOL>},
    .end2 = {.role = "PartComponent", .className = "KALIX_DiskExtent", .model = KVR_MODEL_DISKEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<CONCRETEPOOL_FILTER_DISKEXTENT>},
    .enumerated = 1,
};
