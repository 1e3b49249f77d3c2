// Wiring of KALIX_HostedFileExportService.
#pragma once

// Relates the storage system to its file export service, using only the two ends' models and no
// hooks.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedFileExportService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_FileExportService", .model = KVR_MODEL_FILEEXPORTSERVICE_FILE},
    .enumerated = 1,
};
