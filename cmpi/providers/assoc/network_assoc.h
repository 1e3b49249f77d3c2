// Filter hooks of the associations between a filer's network and iSCSI
// objects: each reads one key of the source object and hands the other end's
// model the words that select its related objects.
#pragma once

#include "assoc_provider.h"

namespace kvr::assoc::network {

// Keeps a text the hook made as word 1 or 2; a failed status frees it.
template <int Word>
inline void keepWord(FilterWords *words, char *text, const CMPIStatus *status) {
    if (status->rc != CMPI_RC_OK) {
        kvrfree(text);
        return;
    }
    void *kept = text != nullptr ? words->keep(text) : nullptr;
    (Word == 1 ? words->filter1 : words->filter2) = kept;
}

// The decimal portal tag of an iSCSI endpoint (its Name holds it in hex).
template <int Word>
void endpointTagHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                     const Filer *, FilterWords *words, CMPIStatus *status) {
    keepWord<Word>(words, getPortalTagFromEndpoint(broker, source, status), status);
}

// The node name of an iSCSI endpoint.
inline void endpointNodeHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                             const Filer *, FilterWords *words, CMPIStatus *status) {
    keepWord<1>(words, getNodeFromEndpoint(broker, source, status), status);
}

// From an iSCSI node: the endpoints of that node, whatever their tag.
inline void nodeEndpointsHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *source,
                              const Filer *, FilterWords *words, CMPIStatus *status) {
    char *node = getKeyAsChar(status, source, "DeviceID");
    if (status->rc != CMPI_RC_OK) {
        kvrfree(node);
        return;
    }
    auto *filter = words->record<ISCSIPROTOCOLENDPOINTFILTER>();
    filter->mNode = node != nullptr ? words->keep(node) : nullptr;
    words->filter1 = filter;
}

// The interface of an IP or LAN endpoint ("IP:<interface>:<address>").
template <void (*Decode)(const CMPIBroker *, CMPIStatus *, char *, char **, char **)>
void interfaceHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                   const Filer *, FilterWords *words, CMPIStatus *status) {
    char *name = getKeyAsChar(status, source, "Name");
    if (status->rc != CMPI_RC_OK || name == nullptr) {
        kvrfree(name);
        return;
    }
    char *iface = nullptr;
    char *address = nullptr;
    Decode(broker, status, name, &iface, &address);
    keepWord<1>(words, status->rc == CMPI_RC_OK && iface != nullptr ? kvrstrdup(iface) : nullptr, status);
    kvrfree(name);
}

// The port of a TCP or CIFS endpoint ("<prefix>:<port>").
inline void portHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                     const Filer *, FilterWords *words, CMPIStatus *status) {
    keepWord<1>(words, getPortFromTCPProtocolEndpointPath(broker, source, status), status);
}

// From an iSCSI endpoint: the controllers of the iSCSI initiator groups.
inline void iscsiControllersHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                                 const Filer *, FilterWords *words, CMPIStatus *) {
    static char protocol[] = "iscsi";
    words->filter1 = FilterWords::code(MMPC_FILTER_PROTOCOL);
    words->filter2 = protocol;
}

// Added property values.
template <CMPIUint64 V>
CMPIUint64 fixedValue(const CMPIBroker *, CMPIStatus *, const Filer *, const CMPIInstance *) {
    return V;
}

} // namespace kvr::assoc::network

namespace kvr::assoc::network {

// A record naming only a portal tag, for the iSCSI endpoint model.
inline void tagRecord(FilterWords *words, char *tag, const CMPIStatus *status) {
    if (status->rc != CMPI_RC_OK || tag == nullptr) {
        kvrfree(tag);
        return;
    }
    auto *filter = words->record<ISCSIPROTOCOLENDPOINTFILTER>();
    filter->mPortalTag = words->keep(tag);
    words->filter1 = filter;
}

// From a portal group: the endpoints of its tag.
inline void portalGroupEndpointsHook(const CMPIBroker *broker, const CMPIContext *,
                                     const CMPIObjectPath *source, const Filer *, FilterWords *words,
                                     CMPIStatus *status) {
    tagRecord(words, getPortalTagFromPortalGroup(broker, source, status), status);
}

// From a portal group: the TCP endpoints of its tag (word 2; no port).
inline void portalGroupTCPHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                               const Filer *, FilterWords *words, CMPIStatus *status) {
    keepWord<2>(words, getPortalTagFromPortalGroup(broker, source, status), status);
}

// From a TCP endpoint: the portal group of the portal on its port; the NFS
// and CIFS ports belong to none.
inline void tcpPortalGroupHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                               const Filer *filer, FilterWords *words, CMPIStatus *status) {
    char *tag = getPortalTagFromTCPEnd(broker, source, filer, status);
    if (status->rc == CMPI_RC_OK && tag == nullptr) {
        words->none = true;
        return;
    }
    keepWord<1>(words, tag, status);
}

// From connection settings: the endpoint of the settings' portal.
inline void settingsEndpointHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                                 const Filer *filer, FilterWords *words, CMPIStatus *status) {
    tagRecord(words, getTargetPortalTagFromConnectionSetting(broker, source, filer, status), status);
}

// From a session: the endpoint of the portal it came in through, asked of
// the filer with the session index behind the ID's second '+'.
inline void sessionEndpointHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                                const Filer *filer, FilterWords *words, CMPIStatus *status) {
    char *id = getKeyAsChar(status, source, "InstanceID");
    if (status->rc != CMPI_RC_OK || id == nullptr) {
        kvrfree(id);
        return;
    }
    char *tsih = nullptr;
    char *isid = nullptr;
    unsigned long index = 0;
    decodeSessionID(broker, status, id, &tsih, &isid, &index);
    kvrfree(id);
    if (status->rc != CMPI_RC_OK)
        return;
    cxServerInfo *conn = filer != nullptr ? _createServerInfo(filer->mHost, filer->mUserName, filer->mPwd,
                                                              filer->mDevice, filer->mComType, filer->mPort,
                                                              __FILE__, __LINE__)
                                          : nullptr;
    if (conn == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "KALIX_iSCSIEndpointSession failed to allocate server connection");
        return;
    }
    char *tag = getTargetPortalTagBySessionID(conn, index);
    destroyServerInfo(conn);
    if (tag == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "KALIX_iSCSIEndpointSession failed to get session target portal tag");
        return;
    }
    tagRecord(words, tag, status);
}

} // namespace kvr::assoc::network
