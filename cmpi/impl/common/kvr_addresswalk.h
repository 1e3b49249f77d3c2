// The walk over a filer's IPv4 addresses shared by the LAN and IP endpoint
// models: each address with the interface that carries it, in the filer's
// address order, until the first failure.
#ifndef KVR_ADDRESSWALK_H
#define KVR_ADDRESSWALK_H

#include <provkit.h>
#include <kvr_guards.h>

#include "kvr_model.h"

#include <cstring>
#include <memory>
#include <string>

namespace kalix::model {

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

// One management connection to the filer for one request; NULL when it cannot be made.
inline ServerPtr openFilerConnection(const Filer *filer) {
    if (filer == nullptr)
        return nullptr;
    return ServerPtr(_createServerInfo(filer->mHost, filer->mUserName, filer->mPwd,
                                       filer->mDevice, filer->mComType, filer->mPort,
                                       __FILE__, __LINE__));
}

// "IP:<interface>:<address>", the Name of both endpoint classes.
inline std::string endpointName(const char *iface, const char *address) {
    return std::string("IP:") + (iface != nullptr ? iface : "") + ":" +
           (address != nullptr ? address : "");
}

// Calls visit(interface, address) for each address whose interface passes the
// filter (NULL passes all); visit returns false with the failure on status.
// The loopback address is left out when skipLoopback is set.
template <class Visit>
void walkAddresses(KALIXStatus *status, const Filer *filer, cxServerInfo *conn,
                   const char *ifaceFilter, bool skipLoopback, Visit visit) {
    KVRList *addresses = getAllIPV4IPs(filer, status);
    if (addresses == nullptr || checkStatus(status) != 0) {
        if (addresses != nullptr)
            KVRList_free(addresses, kvrfree);
        return;
    }
    for (KVRListIter *p = KVRList_getFirst(addresses); p != nullptr && checkStatus(status) == 0;
         p = KVRList_getNext(addresses, p)) {
        const char *address = static_cast<const char *>(KVRList_getElement(p));
        if (address == nullptr || (skipLoopback && std::strcmp(address, "127.0.0.1") == 0))
            continue;
        kvr::Text iface(getInterfaceByIP(status, conn, address));
        if (iface == nullptr || checkStatus(status) != 0) {
            if (checkStatus(status) == 0)
                setKALIXStatus(status, 0, "Failed to find the interface of an address");
            break;
        }
        if (passesStringFilter(ifaceFilter, iface.get()) == 0)
            continue;
        if (!visit(iface.get(), address))
            break;
    }
    KVRList_free(addresses, kvrfree);
}

// Leaves in records only the first element (E has mIPAddress) of the address.
template <class E>
void keepFirstOfAddress(KVRList *records, const char *address, void (*freeElement)(void *)) {
    bool kept = false;
    KVRListIter *p = KVRList_getFirst(records);
    while (p != nullptr) {
        auto *e = static_cast<E *>(KVRList_getElement(p));
        if (!kept && e != nullptr && strCompare(e->mIPAddress, address) == 0) {
            kept = true;
            p = KVRList_getNext(records, p);
        } else {
            freeElement(KVRList_removeIter(records, &p));
        }
    }
}

// fill of an endpoint model. Filter word 1: an interface name, or NULL for
// every endpoint. A filer that cannot be reached gives no endpoints and no error.
template <class M>
void fillEndpoints(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr)
        return;
    kvr::KStatus k;
    M::collect(k.get(), call.filer, conn.get(), static_cast<const char *>(filter.word1), keysOnly,
               records);
    call.check(k);
}

using DecodeEndpointName = void (*)(const CMPIBroker *, CMPIStatus *, char *, char **, char **);

// find of an endpoint model: the endpoint of the Name key's interface whose
// address is the Name's address. E is the model's element (mIPAddress).
template <class M, class E>
void findEndpoint(Call &call, const CMPIObjectPath *path, DecodeEndpointName decode,
                  void (*freeElement)(void *), KVRList *records) {
    kvr::Text name(getKeyAsChar(call.status, path, "Name"));
    if (!call.ok() || name == nullptr)
        return;
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, M::connectionMessage);
        return;
    }
    // Both parts point into the Name text.
    char *iface = nullptr;
    char *address = nullptr;
    decode(call.broker, call.status, name.get(), &iface, &address);
    if (!call.ok() || iface == nullptr || address == nullptr)
        return;
    kvr::KStatus k;
    M::collect(k.get(), call.filer, conn.get(), iface, false, records);
    if (call.check(k))
        keepFirstOfAddress<E>(records, address, freeElement);
}

// enumIndElements of an endpoint model: its own connection and the walk with
// no filter, keys only. A failure stays in a local status and gives NULL; the
// caller's status is not touched.
template <class M>
KVRList *endpointIndElements(const Filer *filer) {
    ServerPtr conn = openFilerConnection(filer);
    if (conn == nullptr)
        return nullptr;
    KVRList *records = KVRList_new();
    if (records == nullptr)
        return nullptr;
    kvr::KStatus k;
    M::collect(k.get(), filer, conn.get(), nullptr, true, records);
    if (k.failed()) {
        M::freeList(records);
        return nullptr;
    }
    return records;
}

} // namespace kalix::model

// The indication callbacks of an endpoint model: the poll above, and the
// frame's free, instance and compare callbacks.
#define KVR_ENDPOINT_INDICATION_ENTRY_POINTS(Model)                                               \
    extern "C" {                                                                                  \
    KVRList *enumIndElements(const CMPIBroker *, const CMPIContext *, const Filer *f, int,        \
                             CMPIStatus *) {                                                      \
        return ::kvr::guardQuiet<KVRList *>(nullptr, [&] {                                        \
            return ::kalix::model::endpointIndElements<Model>(f);                                 \
        });                                                                                       \
    }                                                                                             \
    KVR_MODEL_INDICATION_ELEMENT_CALLBACKS(Model)                                                 \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&enumIndElements), KVREnumIndElementsFunc>)

#endif
