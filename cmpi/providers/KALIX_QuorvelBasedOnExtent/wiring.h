// Wiring of KALIX_QuorvelBasedOnExtent: the flexible volumes on a concrete extent.
#pragma once

// Ties concrete extents to flexible volumes through one constant table whose two device-ID hooks
// narrow the opposite model in either direction. The messages sit in a namespace-scope object
// because the table stores its address, which must be a constant expression. An instance check
// supplies the added properties.
constexpr kvr::assoc::WrittenOut kQuorvelBasedOnExtentMissing = {
    "KALIX_QuorvelBasedOnExtent Instance not found",
    "KALIX_QuorvelBasedOnExtent Instance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_QuorvelBasedOnExtent",
    .end1 = {.role = "Antecedent", .className = "KALIX_ConcreteExtent", .model = KVR_MODEL_CONCRETEEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<QUORVEL_FILTER_CONCRETEEXTENT>},
    .end2 = {.role = "Dependent", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<DEVICENAME_QUORVEL_VOLUME>},
    .enumerated = 2,
    // The dependent object is looked up first.
    .getInstanceEnd2First = true,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kvr::assoc::kOrderIndexAdded, kvr::assoc::kAddressEmpties>,
    .writtenOut = &kQuorvelBasedOnExtentMissing,
};
