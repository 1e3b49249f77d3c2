// Wiring of KALIX_SettingsDefineState: a LUN clone's storage volume and its
// synchronization aspect. The volume hands the aspect model its LUN path; the
// aspect names its clone by serial number, whose LUN path the volume model
// is asked for. An aspect whose clone is gone relates to nothing.
#pragma once

#include <kvr_guards.h>

namespace settingsdefinestate {

inline void fromVolumeHook(const CMPIBroker *broker, const CMPIContext *,
                           const CMPIObjectPath *source, const Filer *filer,
                           kvr::assoc::FilterWords *words, CMPIStatus *status) {
    char *path = getLunPath(broker, filer, source, status);
    if (status->rc != CMPI_RC_OK || path == nullptr) {
        kvrfree(path);
        return;
    }
    words->filter1 = words->keep(path);
}

// The path of the aspect's clone LUN; NULL (status untouched) when no LUN has
// its serial number any more.
inline char *clonePath(const CMPIBroker *broker, const CMPIObjectPath *source, const Filer *filer,
                       CMPIStatus *status) {
    kvr::Text serial(getNameFromPathInstanceID(broker, source, status));
    if (status->rc != CMPI_RC_OK || serial == nullptr)
        return nullptr;
    return getLUNPathFromSerialNumber(broker, filer, serial.get(), status);
}

constexpr const char *kRoleVolume = "ManagedElement";
constexpr const char *kRoleAspect = "SettingData";

inline CMPIArray *aspectPaths(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *source,
                              const Filer *f, int addAssoc, CMPIStatus *status) {
    kvr::Text path(clonePath(b, source, f, status));
    if (path == nullptr || status->rc != CMPI_RC_OK)
        return nullptr;
    return getPathsFromGivenPath(b, c, source, f, kvr::assoc::FilterWords::code(STORAGEVOLUME_FILTER_PATH),
                                 path.get(), addAssoc, KVR_MODEL_STORAGEVOLUME_FILE,
                                 "KALIX_SettingsDefineState", kRoleAspect, kRoleVolume, status);
}

inline CMPIArray *aspectInstances(const CMPIBroker *b, const CMPIContext *c,
                                  const CMPIObjectPath *source, const Filer *f, int addAssoc,
                                  const char **properties, CMPIStatus *status) {
    kvr::Text path(clonePath(b, source, f, status));
    if (path == nullptr || status->rc != CMPI_RC_OK)
        return nullptr;
    return getInstancesFromGivenPath(b, c, source, f,
                                     kvr::assoc::FilterWords::code(STORAGEVOLUME_FILTER_PATH),
                                     path.get(), addAssoc, properties, KVR_MODEL_STORAGEVOLUME_FILE,
                                     "KALIX_SettingsDefineState", kRoleAspect, kRoleVolume, status);
}

} // namespace settingsdefinestate

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_SettingsDefineState",
    .end1 = {.role = "ManagedElement", .className = "KALIX_StorageVolume",
             .model = KVR_MODEL_STORAGEVOLUME_FILE, .hook = settingsdefinestate::fromVolumeHook},
    .end2 = {.role = "SettingData", .className = "KALIX_SynchronizationAspect",
             .model = KVR_MODEL_SYNCHRONIZATIONASPECT_FILE,
             .paths = settingsdefinestate::aspectPaths,
             .instances = settingsdefinestate::aspectInstances},
    .enumerated = 2,
};
