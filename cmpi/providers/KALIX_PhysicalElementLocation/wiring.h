// Wiring of KALIX_PhysicalElementLocation.
#pragma once

// Relates physical packages to their locations through the two models, with the package end
// enumerated and no hooks.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_PhysicalElementLocation",
    .end1 = {.role = "Element", .className = "KALIX_PhysicalPackage", .model = KVR_MODEL_PHYSICALPACKAGE_FILE},
    .end2 = {.role = "PhysicalLocation", .className = "KALIX_Location", .model = KVR_MODEL_LOCATION_FILE},
    .enumerated = 1,
};
