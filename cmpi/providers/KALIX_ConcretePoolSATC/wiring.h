// Wiring of KALIX_ConcretePoolSATC: a concrete pool's storage capabilities and
// the pool settings they allow, found by the pool UUID and the setting name in
// the other end's InstanceID. The filer's default setting, RAID 4 without a
// mirror, carries DefaultSetting true.
#pragma once

#include <kvr_guards.h>

#include <cstring>

namespace poolsatc {

// DefaultSetting, when the property list names it: whether the setting's
// name part is the default's. A setting ID that does not split leaves it unset.
inline void defaultSetting(const CMPIBroker *, const CMPIContext *, CMPIStatus *status,
                           const Filer *, const char **properties, CMPIInstance *instance) {
    if (!isPropertyPresent("DefaultSetting", properties))
        return;
    kvr::PathPtr path(instance->ft->getObjectPath(instance, status));
    if (path == nullptr || status->rc != CMPI_RC_OK)
        return;
    CMPIData setting = path->ft->getKey(path.get(), "Dependent", status);
    if (status->rc != CMPI_RC_OK || setting.type != CMPI_ref || setting.value.ref == nullptr)
        return;
    kvr::Text id(getKeyAsChar(status, setting.value.ref, "InstanceID"));
    if (status->rc != CMPI_RC_OK || id == nullptr)
        return;
    kvr::KStatus k;
    char *name = nullptr;
    if (getFilerAndNameFromInstanceId(k.get(), id.get(), nullptr, nullptr, &name) == 0 || name == nullptr)
        return;
    CMPIValue v{};
    v.boolean = strCompare(name, "RAID_4:Unmirrored") == 0;
    CMPIStatus st = instance->ft->setProperty(instance, "DefaultSetting", &v, CMPI_boolean);
    if (st.rc != CMPI_RC_OK)
        *status = st;
}

} // namespace poolsatc

constexpr kvr::assoc::WrittenOut kConcretePoolSATCMissing = {
    "KALIX_ConcretePoolSATCInstance not found",
    "KALIX_ConcretePoolSATCInstance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcretePoolSATC",
    .end1 = {.role = "Antecedent", .className = "KALIX_ConcretePoolStorageCapabilities",
             .model = KVR_MODEL_CONCRETEPOOLSTORAGECAPABILITIES_FILE,
             .hook = kvr::assoc::instanceIDNameHook<0>},
    .end2 = {.role = "Dependent", .className = "KALIX_ConcretePoolSetting",
             .model = KVR_MODEL_CONCRETEPOOLSETTING_FILE,
             .hook = kvr::assoc::instanceIDNameHook<0>},
    .enumerated = 1,
    .instanceCheck = poolsatc::defaultSetting,
    .writtenOut = &kConcretePoolSATCMissing,
};
