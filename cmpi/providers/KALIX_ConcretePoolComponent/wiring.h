// Wiring of KALIX_ConcretePoolComponent: the disks of a concrete pool, in the
// written-out form (filer list first, its own not-found texts).
#pragma once

constexpr kvr::assoc::WrittenOut kPoolComponentWrittenOut = {
    "KALIX_ConcretePoolComponentInstance not found",
    "KALIX_ConcretePoolComponentInstance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcretePoolComponent",
    .end1 = {.role = "GroupComponent", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = kvr::assoc::instanceIDNameHook<DISK_FILTER_CONCRETEPOOL>},
    .end2 = {.role = "PartComponent", .className = "KALIX_DiskExtent", .model = KVR_MODEL_DISKEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<CONCRETEPOOL_FILTER_DISKEXTENT>},
    .enumerated = 1,
    .writtenOut = &kPoolComponentWrittenOut,
};
