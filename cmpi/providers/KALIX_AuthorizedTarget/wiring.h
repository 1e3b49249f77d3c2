// Wiring of KALIX_AuthorizedTarget: an initiator group's protocol controller
// and the privileges of its initiators, found by the group name in the
// controller's DeviceID ("SPC:<group>") and in the privilege's InstanceID
// ("<group>|<initiator>"). After the CIMOM cleans the library up, the next
// factory call initialises it again with the broker it brings.
#pragma once

#include <kvr_guards.h>

namespace authorizedtarget {

inline void fromControllerHook(const CMPIBroker *broker, const CMPIContext *,
                               const CMPIObjectPath *source, const Filer *,
                               kvr::assoc::FilterWords *words, CMPIStatus *status) {
    const char *deviceID = getKeyAsConstChar(status, source, "DeviceID");
    if (status->rc != CMPI_RC_OK)
        return;
    char *group = nullptr;
    kvr::KStatus k;
    decodeProtocolControllerDeviceID(deviceID, &group, k.get());
    if (k.failed() || group == nullptr) {
        kvrfree(group);
        if (!k.failed())
            setKALIXStatus(k.get(), 1, "Malformed input SPCName does not follow the format SPC:SPCName");
        raiseCMPIErrorKALIX(broker, status, k.get());
        return;
    }
    words->filter2 = words->keep(group);
}

inline void fromPrivilegeHook(const CMPIBroker *broker, const CMPIContext *,
                              const CMPIObjectPath *source, const Filer *,
                              kvr::assoc::FilterWords *words, CMPIStatus *status) {
    kvr::Text id(getKeyAsChar(status, source, "InstanceID"));
    if (status->rc != CMPI_RC_OK || id == nullptr)
        return;
    char *group = nullptr;
    kvr::KStatus k;
    decodeAuthorizedPrivilegeInstanceID(id.get(), nullptr, nullptr, &group, nullptr, k.get());
    if (k.failed() || group == nullptr) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return;
    }
    words->filter1 = kvr::assoc::FilterWords::code(MMPC_FILTER_IGROUP);
    words->filter2 = words->keep(kvrstrdup(group));
}

inline CMPIStatus instCleanup(const CMPIBroker *, const CMPIContext *, CMPIBoolean) {
    kvr::assoc::initialiseAgain();
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

} // namespace authorizedtarget

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_AuthorizedTarget",
    .end1 = {.role = "TargetElement", .className = "KALIX_ProtocolController",
             .model = KVR_MODEL_PROTOCOLCONTROLLER_FILE, .hook = authorizedtarget::fromControllerHook},
    .end2 = {.role = "Privilege", .className = "KALIX_AuthorizedPrivilege",
             .model = KVR_MODEL_AUTHORIZEDPRIVILEGE_FILE, .hook = authorizedtarget::fromPrivilegeHook},
    .enumerated = 1,
    .instCleanup = authorizedtarget::instCleanup,
};
