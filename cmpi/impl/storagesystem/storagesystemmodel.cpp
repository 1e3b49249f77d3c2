// The model of KALIX_StorageSystem: one instance per managed filer, the root
// object of most associations, and the method kalixi, which passes a raw
// management API request written by the client to the filer and hands back
// the reply. kalixi logs only the sizes and the outcome of the exchange: the
// request and the reply may hold anything the filer keeps, secrets included.
#include <kvr_model.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

const char *const kClass = "KALIX_StorageSystem";
const char *const kNoMemory = "KALIX_StorageSystem Insufficient Memory to allocate result list";
const char *const kSourceFile = "storagesystemmodel.c";

struct SystemFree {
    void operator()(KALIXStorageSystem *s) const { freeKALIXStorageSystem(s); }
};
using SystemPtr = std::unique_ptr<KALIXStorageSystem, SystemFree>;

struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using ElementPtr = std::unique_ptr<cxElement, ElementFree>;

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

void freeSystemElement(void *s) { freeKALIXStorageSystem(static_cast<KALIXStorageSystem *>(s)); }

CMPIObjectPath *getSysPath(Call &call) {
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, kClass));
    if (path == nullptr || !call.ok())
        return nullptr;
    CMPIStatus st = path->ft->addKey(path.get(), "CreationClassName",
                                     reinterpret_cast<const CMPIValue *>(kClass), CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
        return nullptr;
    }
    const char *name = call.systemName();
    if (name == nullptr)
        return nullptr;
    st = path->ft->addKey(path.get(), "Name", reinterpret_cast<const CMPIValue *>(name),
                          CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
        return nullptr;
    }
    return path.release();
}

bool listed(const char *name, const char **properties) {
    return isPropertyPresent(name, properties) != 0;
}

// The instance of the record on call.filer, in call.ref's namespace.
CMPIInstance *getSingleInstance(Call &call, const KALIXStorageSystem &rec,
                                const char **properties) {
    PathPtr path(getSysPath(call));
    if (path == nullptr)
        return nullptr;
    CMPIInstance *instance = newCMPIInstance(call.broker, path.get(), call.status, properties);
    if (instance == nullptr || !call.ok())
        return instance;
    auto fixedText = [&](const char *name, const char *text) {
        if (call.ok() && listed(name, properties))
            setPropertyValue(call, instance, name, PropValue::chars(text));
    };
    auto fixedU16 = [&](const char *name, CMPIUint16 v) {
        if (call.ok() && listed(name, properties))
            setPropertyValue(call, instance, name, PropValue::u16(v));
    };
    fixedText("CreationClassName", kClass);
    if (call.ok() && listed("Name", properties))
        copyKeyProperty(call, instance, path.get(), "Name", true);
    fixedText("ElementName", rec.mSysInfo != nullptr ? rec.mSysInfo->mSysName : nullptr);
    fixedText("NameFormat", "other");
    if (call.ok() && listed("OperationalStatus", properties))
        setPropertyValue(call, instance, "OperationalStatus", PropValue::u16Array({rec.mOpStatus}));
    if (call.ok() &&
        (listed("OtherIdentifyingInfo", properties) || listed("IdentifyingDescriptions", properties)))
        setOtherIdentifyingInfo(call.broker, call.filer, instance, call.status);
    if (call.ok() && listed("Dedicated", properties))
        setDedicated(call.broker, instance, call.status);
    fixedText("Caption", kClass);
    fixedText("Description", kClass);
    fixedU16("RequestedState", 12);
    fixedU16("EnabledDefault", 12);
    fixedU16("EnabledState", 5);
    fixedU16("HealthState", rec.mHealthState);
    return instance;
}

// The existence test: the filer named by the path's Name key and its record.
// An off-line filer is waited for; onlineOnly then finds nothing.
int exists(Call &call, const CMPIObjectPath *path, const char **properties, bool wantInstance,
           bool onlineOnly, CMPIInstance **instanceOut, Filer **filerOut) {
    FilerPtr filer(filerFromSystemNameKey(call, path, "Name"));
    if (filer == nullptr || !call.ok())
        return 0;
    SystemPtr rec(getKALIXStorageSystem(call.broker, call.status, filer.get(),
                                        wantInstance ? 0 : 1, 1, 0));
    bool found = rec != nullptr && call.ok() &&
                 (!onlineOnly || (rec->mSysInfo != nullptr && rec->mSysInfo->mOnline != 0));
    if (!found)
        return 0;
    if (wantInstance) {
        call.filer = filer.get();
        call.ref = path;
        CMPIInstance *instance = getSingleInstance(call, *rec, properties);
        call.filer = nullptr;
        if (!call.ok()) {
            CmpiRelease<CMPIInstance>()(instance);
            return 0;
        }
        *instanceOut = instance;
    } else if (filerOut != nullptr) {
        *filerOut = filer.release();
    }
    return 1;
}

// The one instance or path of a filer, or NULL when it gives no record.
CMPIArray *enumerate(Call &call, bool instances, const char **properties) {
    clearCMPIError(call.broker, call.status);
    SystemPtr rec(getKALIXStorageSystem(call.broker, call.status, call.filer, instances ? 0 : 1,
                                        1, 0));
    if (rec == nullptr || !call.ok())
        return nullptr;
    CMPIArray *array = call.broker->eft->newArray(call.broker, 1,
                                                  instances ? CMPI_instanceA : CMPI_refA,
                                                  call.status);
    if (array == nullptr || !call.ok()) {
        if (array != nullptr)
            freeCMPIArray(array);
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    CMPIValue value;
    CMPIType type;
    if (instances) {
        value.inst = getSingleInstance(call, *rec, properties);
        type = CMPI_instance;
    } else {
        value.ref = getSysPath(call);
        type = CMPI_ref;
    }
    if (value.inst == nullptr || !call.ok()) {
        if (instances)
            CmpiRelease<CMPIInstance>()(value.inst);
        else
            CmpiRelease<CMPIObjectPath>()(value.ref);
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        freeCMPIArray(array);
        return nullptr;
    }
    CMPIStatus st = array->ft->setElementAt(array, 0, &value, type);
    if (st.rc != CMPI_RC_OK) {
        if (instances)
            CmpiRelease<CMPIInstance>()(value.inst);
        else
            CmpiRelease<CMPIObjectPath>()(value.ref);
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
    }
    return array;
}

void debug(const CMPIBroker *broker, const char *text) {
    logDebugStatus(broker, kClass, text);
}

} // namespace

extern "C" {

// Reads the input argument "api" as a new text (kvrfree) into *api.
void getAPIParam(int required, const CMPIBroker *broker, const CMPIArgs *in, char **api,
                 CMPIStatus *status) {
    debug(broker, "Extracting api parameter");
    CMPIData data;
    std::memset(&data, 0, sizeof data);
    const int present = isParamPresent(kClass, broker, in, "api", &data, status);
    if (status->rc != CMPI_RC_OK)
        return;
    if (present == 0) {
        if (required != 0)
            raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                           "KALIX_StorageSystem:api Parameter missing");
        return;
    }
    if (data.type == CMPI_null) {
        *api = nullptr;
        return;
    }
    if (data.type != CMPI_string) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_StorageSystem api Must be type string, or NULL");
        return;
    }
    const char *chars = nullptr;
    if (data.value.string != nullptr) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        chars = data.value.string->ft->getCharPtr(data.value.string, &st);
        if (st.rc != CMPI_RC_OK) {
            raiseCMPIError(broker, status, st.rc, "KALIX_StorageSystem Unable to read api");
            dropStatus(st);
            return;
        }
        dropStatus(st);
    }
    if (chars == nullptr || *chars == '\0') {
        *api = nullptr;
        return;
    }
    *api = kvrstrdup(chars);
    if (*api == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient Memory to process api");
}

CMPIData kalixi(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *,
                const Filer *filer, const CMPIArgs *in, CMPIArgs *out, CMPIStatus *status) {
    CMPIData result = methodResult(1);
    debug(broker, "kalixi operation starting");
    char *raw = nullptr;
    getAPIParam(0, broker, in, &raw, status);
    Text api(raw);
    if (status->rc != CMPI_RC_OK || api == nullptr)
        return result;
    const size_t requestSize = std::strlen(api.get());
    ElementPtr request(getElemFromRawXMLInput(api.get()));
    char text[256];
    if (request == nullptr) {
        std::snprintf(text, sizeof text, "kalixi: request of %zu bytes does not parse", requestSize);
        debug(broker, text);
        return result;
    }
    ServerPtr conn(_createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                     filer->mComType, filer->mPort, kSourceFile, __LINE__));
    if (conn == nullptr) {
        debug(broker, "kalixi: no connection to the storage system");
        return result;
    }
    ElementPtr reply(_invokeServerElement(conn.get(), request.get(), kSourceFile, __LINE__));
    if (checkResultStatus(reply.get()) == 1) {
        Text xml(_getElementAsString(reply.get(), kSourceFile, __LINE__));
        std::snprintf(text, sizeof text, "kalixi: request of %zu bytes passed, reply of %zu bytes",
                      requestSize, xml != nullptr ? std::strlen(xml.get()) : static_cast<size_t>(0));
        debug(broker, text);
        if (xml != nullptr) {
            CMPIStatus st = out->ft->addArg(
                out, "OUT", reinterpret_cast<const CMPIValue *>(xml.get()), CMPI_chars);
            dropStatus(st);
            result = methodResult(0);
        }
    } else {
        const char *reason = getResultErrorString(reply.get());
        std::snprintf(text, sizeof text,
                      "kalixi: request of %zu bytes failed with error %d, reason of %zu bytes",
                      requestSize, getResultErrorNum(reply.get()),
                      reason != nullptr ? std::strlen(reason) : static_cast<size_t>(0));
        debug(broker, text);
        CMPIStatus st = out->ft->addArg(
            out, "OUT", reinterpret_cast<const CMPIValue *>(reason != nullptr ? reason : ""),
            CMPI_chars);
        dropStatus(st);
    }
    return result;
}

CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                              const CMPIObjectPath *p, const char **props) {
    Call call{b, c, s, p, nullptr};
    call.clear();
    CMPIInstance *instance = nullptr;
    if (exists(call, p, props, true, false, &instance, nullptr) != 0 && instance != nullptr)
        return instance;
    if (call.ok())
        call.raise(CMPI_RC_ERR_NOT_FOUND, "No such instance");
    return nullptr;
}

CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f, const char **props) {
    Call call{b, c, s, p, f};
    return enumerate(call, true, props);
}

CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f) {
    Call call{b, c, s, p, f};
    return enumerate(call, false, nullptr);
}

// Exists for associations only while its filer is on line.
int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p, Filer **f) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    Call call{b, c, &local, p, nullptr};
    int found = exists(call, p, nullptr, false, true, nullptr, f);
    if (local.rc != CMPI_RC_OK)
        traceFailure(b, local);
    dropStatus(local);
    return found;
}

CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                 const CMPIObjectPath *p, const Filer *f, void *, void *) {
    return enumInstNamesImpl(b, c, s, p, f);
}

CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const Filer *f, void *, void *,
                                     const char **props) {
    return enumInstancesImpl(b, c, s, p, f, props);
}

CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                          const CMPIObjectPath *p, const char *method, const CMPIArgs *in,
                          CMPIArgs *out) {
    clearCMPIError(b, s);
    CMPIData result = methodResult(1);
    Text name(getKeyAsChar(s, p, "Name"));
    if (s->rc != CMPI_RC_OK)
        return result;
    char *filerID = nullptr;
    if (name != nullptr)
        decodeSystemName(b, s, name.get(), &filerID);
    if (name == nullptr || s->rc != CMPI_RC_OK || filerID == nullptr) {
        raiseCMPIError(b, s, CMPI_RC_ERR_NOT_FOUND, "KALIX_StorageSystem Instance not found");
        return result;
    }
    FilerPtr filer(getFilerByName(s, b, c, p, filerID, 0));
    if (filer == nullptr || s->rc != CMPI_RC_OK) {
        raiseCMPIError(b, s, CMPI_RC_ERR_NOT_FOUND,
                       "KALIX_StorageSystem Unable to get filer information");
        return result;
    }
    if (strCompare(method, "kalixi") != 0) {
        raiseCMPIError(b, s, CMPI_RC_ERR_METHOD_NOT_FOUND, method != nullptr ? method : "");
        return result;
    }
    return kalixi(b, c, p, filer.get(), in, out, s);
}

KVRList *enumIndElements(const CMPIBroker *b, const CMPIContext *, const Filer *f, int keysOnly,
                         CMPIStatus *s) {
    clearCMPIError(b, s);
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        raiseCMPIError(b, s, CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    KALIXStorageSystem *rec = getKALIXStorageSystem(b, s, f, keysOnly, 1, 0);
    if (s->rc != CMPI_RC_OK) {
        // A filer that cannot be read must not look like a deleted system.
        freeKALIXStorageSystem(rec);
        KVRList_free(list, freeSystemElement);
        return nullptr;
    }
    if (rec != nullptr && KVRList_append(list, rec) == 0) {
        freeKALIXStorageSystem(rec);
        KVRList_free(list, freeSystemElement);
        raiseCMPIError(b, s, CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    return list;
}

void freeIndElements(KVRList *l) {
    KVRList_free(l, freeSystemElement);
}

CMPIInstance *newInstanceFromIndElement(const CMPIBroker *b, const CMPIContext *c,
                                        const CMPIObjectPath *p, const Filer *f, void *e,
                                        CMPIStatus *s) {
    Call call{b, c, s, p, f};
    call.clear();
    if (e == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    return getSingleInstance(call, *static_cast<const KALIXStorageSystem *>(e), nullptr);
}

// Paired by system ID; only a change of OperationalStatus is a modification.
int compareIndElements(void *a, void *b, int keysOnly) {
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    const auto *x = static_cast<const KALIXStorageSystem *>(a);
    const auto *y = static_cast<const KALIXStorageSystem *>(b);
    const char *xid = x->mSysInfo != nullptr ? x->mSysInfo->mSysId : nullptr;
    const char *yid = y->mSysInfo != nullptr ? y->mSysInfo->mSysId : nullptr;
    if (strCompare(xid, yid) != 0)
        return 0;
    return keysOnly != 0 || x->mOpStatus == y->mOpStatus ? 1 : 0;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);
static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);
static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
static_assert(std::is_same_v<decltype(&enumIndElements), KVREnumIndElementsFunc>);
static_assert(std::is_same_v<decltype(&newInstanceFromIndElement),
                             KVRNewInstanceFromIndElementFunc>);
static_assert(std::is_same_v<decltype(&compareIndElements), KVRCompareIndElementsFunc>);
