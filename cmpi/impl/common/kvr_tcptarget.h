// The element shared by the TCP and CIFS endpoint models: one TCP port of a
// filer's file or block service.
#ifndef KVR_TCPTARGET_H
#define KVR_TCPTARGET_H

#include "kvr_model.h"

namespace kalix::model {

struct TCPTarget {
    char *mPort;
    CMPIUint16 mProtocolIFType;
    CMPIUint16 mOperStatus;
    CMPIUint32 mPortalIndex;
    char *mTargetPortalTag;   // NULL for the NFS and CIFS rows
};

inline void freeTCPTarget(void *p) {
    auto *t = static_cast<TCPTarget *>(p);
    if (t == nullptr)
        return;
    kvrfree(t->mPort);
    kvrfree(t->mTargetPortalTag);
    kvrfree(t);
}

inline void freeTCPTargets(KVRList *records) { KVRList_free(records, freeTCPTarget); }

// The messages of one endpoint class.
struct TCPTexts {
    const char *endpoint;   // the element cannot be made or appended
    const char *port;       // the port text cannot be copied
};

// Appends a row of a fixed port; false with the status raised.
inline bool addStaticTCP(Call &call, const TCPTexts &texts, const char *port, CMPIUint16 ifType,
                         KVRList *records) {
    auto *t = static_cast<TCPTarget *>(kvrcalloc(1, sizeof(TCPTarget)));
    if (t == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, texts.endpoint);
        return false;
    }
    t->mPort = kvrstrdup(port);
    if (t->mPort == nullptr) {
        freeTCPTarget(t);
        call.raise(CMPI_RC_ERR_FAILED, texts.port);
        return false;
    }
    t->mProtocolIFType = ifType;
    t->mOperStatus = 2;
    if (KVRList_append(records, t) == 0) {
        freeTCPTarget(t);
        call.raise(CMPI_RC_ERR_FAILED, texts.endpoint);
        return false;
    }
    return true;
}

// The properties both classes leave unfilled.
inline constexpr EmptyCMPIProperty kTCPEmpties[] = {
    {CMPI_uint16, "EnabledState"}, {CMPI_dateTime, "TimeOfLastStateChange"},
    {CMPI_uint16, "ProtocolType"}, {CMPI_string, "OtherEnabledState"},
    {CMPI_dateTime, "InstallDate"}, {CMPI_stringA, "StatusDescriptions"},
    {CMPI_uint16, "HealthState"}, {CMPI_string, "Caption"}, {CMPI_string, "Status"},
    {CMPI_string, "ElementName"}, {0, nullptr},
};

// The endpoint whose Name key names the port: the records of the port filter.
// The prefix before the colon is not compared.
template <class Fill>
void findTCPTarget(Call &call, const CMPIObjectPath *path, Fill fill) {
    kvr::Text name(getKeyAsChar(call.status, path, "Name"));
    if (!call.ok() || name == nullptr)
        return;
    char *prefix = nullptr;
    char *port = nullptr;
    decodeTCPEndpointName(call.broker, call.status, name.get(), &prefix, &port);
    if (!call.ok() || port == nullptr)
        return;
    fill(port);
}

} // namespace kalix::model

#endif
