// Wiring of KALIX_DiskPrimordialPoolCapabilities: each disk primordial pool and
// the capabilities of its disk state; both ends are found by that state.
#pragma once

namespace diskpoolcaps {

// The disk state named in the source's InstanceID, as filter word 1.
inline void diskStateHook(const CMPIBroker *broker, const CMPIContext *,
                          const CMPIObjectPath *source, const Filer *,
                          kvr::assoc::FilterWords *words, CMPIStatus *status) {
    const int state = getDiskTypeFromPath(source, broker, status);
    if (status->rc == CMPI_RC_OK)
        words->filter1 = kvr::assoc::FilterWords::code(state);
}

} // namespace diskpoolcaps

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_DiskPrimordialPoolCapabilities",
    .end1 = {.role = "ManagedElement", .className = "KALIX_DiskPrimordialPool",
             .model = KVR_MODEL_DISKPRIMORDIALPOOL_FILE, .hook = diskpoolcaps::diskStateHook},
    .end2 = {.role = "Capabilities", .className = "KALIX_PrimordialPoolCapabilities",
             .model = KVR_MODEL_PRIMORDIALPOOLCAPABILITIES_FILE, .hook = diskpoolcaps::diskStateHook},
    .enumerated = 1,
};
