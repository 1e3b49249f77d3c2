// The storage system's OtherIdentifyingInfo: its IPv4 addresses, its fully
// qualified name and its node WWN, with the matching IdentifyingDescriptions.
// Failures to gather a part fall back to "Unknown" or an empty list: the
// storage system is still served.
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec_util.h"
#include "internal.h"

using kvr::KStatus;
using kvr::assignStatus;
using kvr::dropStatus;
using kvr::statusOk;

namespace {

constexpr const char *kIpAddrColumn = ".1.3.6.1.2.1.4.20.1.1";   // ipAdEntAddr
constexpr const char *kUnknown = "Unknown";

struct Connection {
    cxServerInfo *conn;
    explicit Connection(const Filer *f)
        : conn(f == nullptr ? nullptr
                            : _createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice,
                                                f->mComType, f->mPort, __FILE__, __LINE__)) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { destroyServerInfo(conn); }
};

void warn(const CMPIBroker *broker, const char *id, const char *text, const CMPIString *str) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus ignored = broker->eft->logMessage(broker, CMPI_SEV_WARNING, id, text, str);
    dropStatus(ignored);
}

void fail(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, text);
}

// The filer's IPv4 addresses in walk order, without the first loopback
// address; nullptr with the status raised when they cannot be read.
KVRList *ipv4Addresses(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status) {
    Connection c(filer);
    if (c.conn == nullptr) {
        fail(broker, status, "KALIX_StorageSystem Failed to create server context");
        return nullptr;
    }
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(broker, status, "KALIX_StorageSystem Insufficient memory");
        return nullptr;
    }
    KStatus ks;
    if (!getNextObjectIDValues(ks.get(), c.conn, kIpAddrColumn, list) || checkStatus(ks.get())) {
        KVRList_free(list, kvrfree);
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return nullptr;
    }
    for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr;
         pos = KVRList_getNext(list, pos)) {
        char *addr = static_cast<char *>(KVRList_getElement(pos));
        if (strCompare(addr, "127.0.0.1") == 0) {
            KVRList_removeIter(list, &pos);
            kvrfree(addr);
            break;
        }
    }
    return list;
}

// Points st at the server of KALIX_DNS_SERVER ("a.b.c.d" or "a.b.c.d:port") when that is set,
// as tests and the demo do; false for a setting that names no IPv4 address.
bool useConfiguredServer(struct __res_state &st) {
    const char *setting = std::getenv("KALIX_DNS_SERVER");
    if (setting == nullptr || *setting == '\0')
        return true;
    std::string text = setting;
    unsigned long port = 53;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        char *end = nullptr;
        port = std::strtoul(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || port == 0 || port > 65535)
            return false;
        text.resize(colon);
    }
    struct sockaddr_in server;
    std::memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, text.c_str(), &server.sin_addr) != 1)
        return false;
    st.nsaddr_list[0] = server;
    st.nscount = 1;
    st.retry = 1;
    return true;
}

// The name of the first PTR record that the resolver answers for name; empty when there is
// none or the lookup fails.
std::string firstPtrName(const char *name) {
    struct __res_state st;
    std::memset(&st, 0, sizeof st);
    if (res_ninit(&st) != 0)
        return {};
    std::string found;
    if (useConfiguredServer(st)) {
        // Room for the largest answer, left unfilled: the resolver writes the n bytes read.
        std::unique_ptr<unsigned char[]> answer(new unsigned char[NS_MAXMSG]);
        const int n = res_nquery(&st, name, ns_c_in, ns_t_ptr, answer.get(), NS_MAXMSG);
        ns_msg msg;
        if (n > 0 && ns_initparse(answer.get(), std::min(n, NS_MAXMSG), &msg) == 0) {
            for (int i = 0; i < ns_msg_count(msg, ns_s_an) && found.empty(); ++i) {
                ns_rr rr;
                char host[NS_MAXDNAME];
                if (ns_parserr(&msg, ns_s_an, i, &rr) == 0 && ns_rr_type(rr) == ns_t_ptr &&
                    dn_expand(ns_msg_base(msg), ns_msg_end(msg), ns_rr_rdata(rr), host,
                              sizeof host) >= 0)
                    found = host;
            }
        }
    }
    res_nclose(&st);
    return found;
}

// The name of the first PTR record for the system's own name, "Unknown" when there is none;
// nullptr only when no text could be made.
char *domainName(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status) {
    KStatus ks;
    KALIXSysInfo *info = getKALIXSysInfo(ks.get(), filer);
    char *name = nullptr;
    if (info == nullptr || checkStatus(ks.get())) {
        // Without the system record the name is unknown; "Unknown" keeps every text in line
        // with its description (a missing text would label an address as the name).
        warn(broker, "getOtherIdentifyingInfo", ks.get()->mErrString, nullptr);
    } else if (info->mSysName != nullptr) {
        const std::string ptr = firstPtrName(info->mSysName);
        if (!ptr.empty())
            name = kvrstrdup(ptr.c_str());
    }
    if (name == nullptr)
        name = kvrstrdup(kUnknown);
    if (!statusOk(status) || name == nullptr)
        clearCMPIError(broker, status);
    freeKALIXSysInfo(info);
    return name;
}

// The node WWN of the Fibre Channel service, "Unknown" when the filer has none.
char *nodeWWN(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status) {
    Connection c(filer);
    if (c.conn == nullptr) {
        fail(broker, status, "getNodeWWN - Could not create the server context.");
        return nullptr;
    }
    const int kind = KVR_NODE_KIND_FC;
    char *wwn = getNodeName(broker, status, c.conn, &kind);
    if (wwn == nullptr)
        wwn = kvrstrdup(kUnknown);
    if (!statusOk(status) || wwn == nullptr)
        clearCMPIError(broker, status);
    return wwn;
}

KVRList *identifyingTexts(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status) {
    KVRList *list = ipv4Addresses(broker, filer, status);
    if (!statusOk(status)) {
        warn(broker, "getOtherIdentifyingInfo", nullptr, status->msg);
        clearCMPIError(broker, status);
        list = KVRList_new();
    } else if (list == nullptr) {
        list = KVRList_new();
    }
    if (list == nullptr)
        return nullptr;

    char *name = domainName(broker, filer, status);
    if (name != nullptr && !KVRList_append(list, name)) {
        kvrfree(name);
        KVRList_free(list, kvrfree);
        warn(broker, "getOtherIdentifyingInfo", "Failed ro append Domain Name.", nullptr);
        return KVRList_new();
    }
    if (!statusOk(status)) {
        KVRList_free(list, kvrfree);
        return KVRList_new();
    }

    char *wwn = nodeWWN(broker, filer, status);
    if (wwn == nullptr) {
        clearCMPIError(broker, status);
        KVRList_free(list, kvrfree);
        warn(broker, "getOtherIdentifyingInfo", "Could not get WWN.", nullptr);
        return KVRList_new();
    }
    if (!KVRList_append(list, wwn)) {
        kvrfree(wwn);
        KVRList_free(list, kvrfree);
        warn(broker, "getOtherIdentifyingInfo", "KVRList_append failed.", nullptr);
        return KVRList_new();
    }
    return list;
}

void setDescriptions(const CMPIBroker *broker, CMPIInstance *instance, CMPICount n,
                     CMPIStatus *status) {
    CMPIValue v;
    std::memset(&v, 0, sizeof v);
    if (n < 3) {
        v.array = nullptr;
        assignStatus(status,
                     instance->ft->setProperty(instance, "IdentifyingDescriptions", &v, CMPI_stringA));
        return;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIArray *array = broker->eft->newArray(broker, n, CMPI_string, &local);
    if (local.rc != CMPI_RC_OK || array == nullptr) {
        if (local.rc == CMPI_RC_OK)
            fail(broker, status, "Insufficient memory");
        else
            assignStatus(status, local);
        return;
    }
    for (CMPICount i = 0; i < n; ++i) {
        const char *text = i == n - 1 ? "Node WWN"
                           : i == n - 2 ? "Fully Qualified Domain Name"
                                        : "IPV4 Address";
        CMPIString *s = broker->eft->newString(broker, text, &local);
        if (local.rc != CMPI_RC_OK || s == nullptr) {
            if (local.rc == CMPI_RC_OK)
                fail(broker, status, "Insufficient memory");
            else
                assignStatus(status, local);
            if (s != nullptr)
                s->ft->release(s);
            freeCMPIArray(array);
            return;
        }
        addSTRINGToArray(broker, status, s, array, i);
        if (!statusOk(status)) {
            s->ft->release(s);
            freeCMPIArray(array);
            return;
        }
    }
    v.array = array;
    assignStatus(status,
                 instance->ft->setProperty(instance, "IdentifyingDescriptions", &v, CMPI_stringA));
    freeCMPIArray(array);
}

} // namespace

extern "C" {

void setOtherIdentifyingInfo(const CMPIBroker *broker, const Filer *filer, CMPIInstance *instance,
                             CMPIStatus *status) {
    KVRList *list = identifyingTexts(broker, filer, status);
    if (list == nullptr)
        return;
    CMPIArray *array = createArrayFromCHARList(broker, status, list);
    if (array == nullptr || !statusOk(status)) {
        warn(broker, "setOtherIdentifyingInfo", "Failed to convert char array list.", nullptr);
    } else if (instance == nullptr || instance->ft == nullptr) {
        kvr::setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
    } else {
        CMPIValue v;
        std::memset(&v, 0, sizeof v);
        v.array = array;
        assignStatus(status,
                     instance->ft->setProperty(instance, "OtherIdentifyingInfo", &v, CMPI_stringA));
        if (statusOk(status))
            setDescriptions(broker, instance, static_cast<CMPICount>(KVRList_getLength(list)),
                            status);
    }
    if (array != nullptr)
        freeCMPIArray(array);
    KVRList_free(list, kvrfree);
}

} // extern "C"
