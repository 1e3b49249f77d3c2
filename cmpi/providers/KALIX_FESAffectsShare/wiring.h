// Wiring of KALIX_FESAffectsShare: the file export service and every share it can change.
#pragma once

#include "share_assoc.h"

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FESAffectsShare",
    .end1 = {.role = "AffectingElement", .className = "KALIX_FileExportService",
             .model = KVR_MODEL_FILEEXPORTSERVICE_FILE, .hook = kvr::assoc::shares::shareFilterHook<SHARE_TYPE_ALL>},
    .end2 = {.role = "AffectedElement", .className = "KALIX_FileShare", .model = KVR_MODEL_FILESHARE_FILE},
    .enumerated = 1,
};
