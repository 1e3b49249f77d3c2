// Wiring of KALIX_LogicalDiskBasedOnExtent: the logical disks on a concrete extent.
#pragma once

// Links concrete extents to the logical disks on them by DeviceID, in the written-out form, with
// the same message for both cases.
constexpr kvr::assoc::WrittenOut kLogicalDiskBasedOnExtentMissing = {
    "KALIX_LogicalDiskBasedOnExtent Instance not found",
    "KALIX_LogicalDiskBasedOnExtent Instance not found",
};

// Each hook serves a source at its own end, so the filter codes differ by direction. Extents are
// enumerated, though getInstance starts from the disk.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_LogicalDiskBasedOnExtent",
    .end1 = {.role = "Antecedent", .className = "KALIX_ConcreteExtent", .model = KVR_MODEL_CONCRETEEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<LOGICALDISK_FILTER_CONCRETEEXTENT>},
    .end2 = {.role = "Dependent", .className = "KALIX_LogicalDisk", .model = KVR_MODEL_LOGICALDISK_FILE,
             .hook = kvr::assoc::deviceIDHook<DEVICENAME_LOGICALDISK>},
    .enumerated = 1,
    // The dependent object is looked up first.
    .getInstanceEnd2First = true,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kvr::assoc::kOrderIndexAdded, kvr::assoc::kAddressEmpties>,
    .writtenOut = &kLogicalDiskBasedOnExtentMissing,
};
