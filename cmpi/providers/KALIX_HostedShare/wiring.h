// Wiring of KALIX_HostedShare: the storage system and every share it serves.
#pragma once

#include "share_assoc.h"

// Both cases answer with the same text, so a client cannot tell from it which one applied.
constexpr kvr::assoc::WrittenOut kHostedShareMissing = {
    "KALIX_HostedShareInstance not found",
    "KALIX_HostedShareInstance not found",
};

// Only the system end has a hook, whose SHARE_TYPE_ALL covers shares of all types;
// hostedShareCheck is set as the instance check.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedShare",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE,
             .hook = kvr::assoc::shares::shareFilterHook<SHARE_TYPE_ALL>},
    .end2 = {.role = "Dependent", .className = "KALIX_FileShare", .model = KVR_MODEL_FILESHARE_FILE},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::shares::hostedShareCheck,
    .writtenOut = &kHostedShareMissing,
};
