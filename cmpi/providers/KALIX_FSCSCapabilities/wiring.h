// Wiring of KALIX_FSCSCapabilities.
#pragma once

// Ties the file system configuration service (ManagedElement) to its capabilities (Capabilities)
// and sets no hook on either end.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FSCSCapabilities",
    .end1 = {.role = "ManagedElement", .className = "KALIX_FSConfigurationService", .model = KVR_MODEL_FSCONFIGSERVICE_FILE},
    .end2 = {.role = "Capabilities", .className = "KALIX_FSConfigCapabilities", .model = KVR_MODEL_FSCONFIGCAPABILITIES_FILE},
    .enumerated = 1,
};
