// Wiring of KALIX_FESExportedShareCapabilities: the file export service and the capabilities
// of each sharing protocol, the default protocol's marked as such.
#pragma once

#include "share_assoc.h"

constexpr kvr::assoc::WrittenOut kFESExportedShareCapabilitiesMissing = {
    "KALIX_FESExportedShareCapabilities Instance not found",
    "KALIX_FESExportedShareCapabilities Instance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FESExportedShareCapabilities",
    .end1 = {.role = "ManagedElement", .className = "KALIX_FileExportService",
             .model = KVR_MODEL_FILEEXPORTSERVICE_FILE, .hook = kvr::assoc::shares::allShareTypesHook},
    .end2 = {.role = "Capabilities", .className = "KALIX_ExportedShareCapabilities",
             .model = KVR_MODEL_EXPORTEDSHARECAPABILITIES_FILE},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::shares::exportCapabilitiesCheck,
    .writtenOut = &kFESExportedShareCapabilitiesMissing,
};
