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

// The texts of one endpoint class.
struct TCPEndpointClass {
    const char *className;
    const char *memoryMessage;
    const char *notFoundMessage;
};

// What the CIFS and TCP endpoint models share: the class texts, the keys with the
// Name that nameOf gives, the list release and the poll's pairing (endpoints that
// share a port are one object to the poll). Each model adds its props, fill and find.
template <const TCPEndpointClass &C, TextOf<TCPTarget> nameOf>
struct TCPEndpointModelBase : ModelBase<TCPTarget> {
    static constexpr const char *className = C.className;
    static constexpr const char *memoryMessage = C.memoryMessage;
    static constexpr const char *notFoundMessage = C.notFoundMessage;
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kTCPEmpties;

    static constexpr Key keys[] = {
        systemNameKey("SystemName"),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", C.className),
        textKey("Name", nameOf),
    };

    static void freeList(KVRList *records) { freeTCPTargets(records); }

    static bool sameKeys(const TCPTarget &a, const TCPTarget &b) {
        return strCompare(a.mPort, b.mPort) == 0;
    }
    static bool sameState(const TCPTarget &a, const TCPTarget &b) {
        return a.mOperStatus == b.mOperStatus;
    }
};

} // namespace kalix::model

#endif
