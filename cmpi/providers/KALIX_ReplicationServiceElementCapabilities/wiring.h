// Wiring of KALIX_ReplicationServiceElementCapabilities.
#pragma once

// Connects the replication service to its capabilities by models and roles alone, with no hook on
// either end, and supplies its own mutex failure text.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ReplicationServiceElementCapabilities",
    .end1 = {.role = "ManagedElement", .className = "KALIX_ReplicationService", .model = KVR_MODEL_REPLICATIONSERVICE_FILE},
    .end2 = {.role = "Capabilities", .className = "KALIX_ReplicationServiceCapabilities", .model = KVR_MODEL_REPLICATIONSERVICECAPABILITIES_FILE},
    .enumerated = 1,
    .mutexMessage = "Could not allocate mutex.",
};
