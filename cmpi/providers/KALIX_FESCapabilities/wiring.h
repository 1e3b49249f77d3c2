// Wiring of KALIX_FESCapabilities.
#pragma once

// Ties the file export service (ManagedElement) to its capabilities (Capabilities) and sets no
// hook on either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FESCapabilities",
    .end1 = {.role = "ManagedElement", .className = "KALIX_FileExportService", .model = KVR_MODEL_FILEEXPORTSERVICE_FILE},
    .end2 = {.role = "Capabilities", .className = "KALIX_FileExportCapabilities", .model = KVR_MODEL_FILEEXPORTCAPS_FILE},
    .enumerated = 1,
};
