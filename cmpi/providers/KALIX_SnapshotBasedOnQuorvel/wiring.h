// Wiring of KALIX_SnapshotBasedOnQuorvel: the snapshots of a flexible volume.
#pragma once

// Relates volumes to snapshots through a constant table in which each end's device-ID hook uses a
// filter of the opposite model, so the two filter codes must not be swapped.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_SnapshotBasedOnQuorvel",
    .end1 = {.role = "Antecedent", .className = "KALIX_QuorvelExtent", .model = KVR_MODEL_QUORVELEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<SNAPSHOT_FILTER_QUORVEL>},
    .end2 = {.role = "Dependent", .className = "KALIX_Snapshot", .model = KVR_MODEL_SNAPSHOT_FILE,
             .hook = kvr::assoc::deviceIDHook<QUORVEL_FILTER_SNAPSHOT>},
    .enumerated = 1,
};
