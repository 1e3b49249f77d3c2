// Wiring of KALIX_HostedBlockStatisticsService.
#pragma once

// Relates the storage system to the block statistics service it hosts; end 1 is enumerated and
// neither end sets a hook.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_HostedBlockStatisticsService",
    .end1 = {.role = "Antecedent", .className = "KALIX_StorageSystem", .model = KVR_MODEL_STORAGESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_BlockStatisticsService", .model = KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE},
    .enumerated = 1,
};
