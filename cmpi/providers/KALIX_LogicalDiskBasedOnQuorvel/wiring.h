// Wiring of KALIX_LogicalDiskBasedOnQuorvel: the logical disk of a flexible volume.
#pragma once

// Links flexible volumes to their logical disks by DeviceID, in the written-out form, with the
// same message for both cases.
constexpr kvr::assoc::WrittenOut kLogicalDiskBasedOnQuorvelMissing = {
    "KALIX_LogicalDiskBasedOnQuorvel Instance not found",
    "KALIX_LogicalDiskBasedOnQuorvel Instance not found",
};

// Here end 2, the logical disk, is enumerated as well as looked up first. The two hooks carry
// different filter codes, one for each direction.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_LogicalDiskBasedOnQuorvel",
    .end1 = {.role = "Antecedent", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<LOGICALDISK_FILTER_QUORVEL>},
    .end2 = {.role = "Dependent", .className = "KALIX_LogicalDisk", .model = KVR_MODEL_LOGICALDISK_FILE,
             .hook = kvr::assoc::deviceIDHook<QUORVEL_FILTER_LOGICALDISK>},
    .enumerated = 2,
    // The dependent object is looked up first.
    .getInstanceEnd2First = true,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kvr::assoc::kOrderIndexAdded, kvr::assoc::kAddressEmpties>,
    .writtenOut = &kLogicalDiskBasedOnQuorvelMissing,
};
