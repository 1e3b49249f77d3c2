// Wiring of KALIX_StorageSystemPlexExtent.
#pragma once

// Pairs are listed by walking storage systems and querying the plex extent model, without a hook
// at either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageSystemPlexExtent",
    .end1 = {.role = "GroupComponent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "PartComponent", .className = "KALIX_PlexExtent", .model = KVR_MODEL_PLEXEXTENT_FILE},
    .enumerated = 1,
};
