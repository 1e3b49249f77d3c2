// The model of KALIX_StorageSystem: one instance per managed filer, the root
// object of most associations, and the method kalixi, which passes a raw
// management API request written by the client to the filer and hands back
// the reply. kalixi logs only the sizes and the outcome of the exchange: the
// request and the reply may hold anything the filer keeps, secrets included.
#include <kvr_model.h>
#include <kvr_valuemaps.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace kalix::model;
namespace cim = kvr::cim;

// Publishes the filer itself as an instance and offers a pass-through for raw requests. On the
// instance side fill and find both use readSystem, which appends at most one record, and the
// property functions read that record or call helpers that write into the instance. On the method
// side kalixiMethod unpacks the Call for kalixi, which reads its argument with getAPIParam, parses
// it, connects, sends it and puts the answer into the output argument OUT. Bad arguments are
// reported through the status, whereas a failed exchange shows as return value 1.
constexpr const char *kClass = "KALIX_StorageSystem";
constexpr const char *kNoMemory = "KALIX_StorageSystem Insufficient Memory to allocate result list";
const char *const kSourceFile = "storagesystemmodel.c";

struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using ElementPtr = std::unique_ptr<cxElement, ElementFree>;

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

// Gives the typed release function the void pointer form that KVRList_free takes.
void freeSystemElement(void *s) { freeKALIXStorageSystem(static_cast<KALIXStorageSystem *>(s)); }

// The one record of call.filer, appended when the filer gives one.
void readSystem(Call &call, bool keysOnly, KVRList *records) {
    KALIXStorageSystem *rec =
        getKALIXStorageSystem(call.broker, call.status, call.filer, keysOnly ? 1 : 0, 1, 0);
    // No error is raised here: the reader was given call.status, so a failure it reported is
    // already there, and otherwise the list simply stays empty.
    if (rec == nullptr)
        return;
    // A record can come back together with a failed status. It is then freed and not published.
    if (!call.ok()) {
        freeKALIXStorageSystem(rec);
        return;
    }
    // Ownership passes to the list only when the append succeeds.
    if (KVRList_append(records, rec) == 0) {
        freeKALIXStorageSystem(rec);
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
    }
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
    // Cleared first so that the type and value tested below are never indeterminate.
    std::memset(&data, 0, sizeof data);
    const int present = isParamPresent(kClass, broker, in, "api", &data, status);
    if (status->rc != CMPI_RC_OK)
        return;
    // When the argument is absent, *api is not written at all. The caller must therefore set it to
    // NULL beforehand, as kalixi does with raw.
    if (present == 0) {
        if (required != 0)
            raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                           "KALIX_StorageSystem:api Parameter missing");
        return;
    }
    // An explicit null is a valid way to give no request, so it must be accepted before the type
    // test, which would reject it.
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
        // A separate status keeps the low-level failure apart: its code is passed on with a
        // message that names the argument, and only then is it dropped.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        chars = data.value.string->ft->getCharPtr(data.value.string, &st);
        if (st.rc != CMPI_RC_OK) {
            raiseCMPIError(broker, status, st.rc, "KALIX_StorageSystem Unable to read api");
            dropStatus(st);
            return;
        }
        dropStatus(st);
    }
    // An empty text is treated like NULL, so kalixi has one case to test for nothing to send.
    if (chars == nullptr || *chars == '\0') {
        *api = nullptr;
        return;
    }
    *api = kvrstrdup(chars);
    // The copy is separate from the CMPI string and belongs to the caller. NULL here means that
    // memory ran out, unlike the NULL for an empty argument, and only this one raises an error.
    if (*api == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient Memory to process api");
}

CMPIData kalixi(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *,
                const Filer *filer, const CMPIArgs *in, CMPIArgs *out, CMPIStatus *status) {
    // The result starts as 1 and becomes 0 only after a good reply has been turned into text, so
    // each early return below reports 1.
    CMPIData result = methodResult(1);
    debug(broker, "kalixi operation starting");
    char *raw = nullptr;
    getAPIParam(0, broker, in, &raw, status);
    // Text takes the copy before the status is tested, so it is released on every return.
    Text api(raw);
    // The api argument is read as optional: without it the method ends with 1, an untouched status
    // and no OUT argument.
    if (status->rc != CMPI_RC_OK || api == nullptr)
        return result;
    const size_t requestSize = std::strlen(api.get());
    // Parsing comes before connecting, so malformed input never costs a connection.
    ElementPtr request(getElemFromRawXMLInput(api.get()));
    char text[256];
    if (request == nullptr) {
        std::snprintf(text, sizeof text, "kalixi: request of %zu bytes does not parse", requestSize);
        debug(broker, text);
        return result;
    }
    // Declared after the request and before the reply, so on return the reply is freed first, then
    // the connection, then the request.
    ServerPtr conn(_createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                     filer->mComType, filer->mPort, kSourceFile, __LINE__));
    if (conn == nullptr) {
        debug(broker, "kalixi: no connection to the storage system");
        return result;
    }
    ElementPtr reply(_invokeServerElement(conn.get(), request.get(), kSourceFile, __LINE__));
    if (checkResultStatus(reply.get()) == 1) {
        // The reply may fail to turn into text even though the filer accepted the request. The log
        // then gives 0 bytes, no OUT is set and the result remains 1.
        Text xml(_getElementAsString(reply.get(), kSourceFile, __LINE__));
        std::snprintf(text, sizeof text, "kalixi: request of %zu bytes passed, reply of %zu bytes",
                      requestSize, xml != nullptr ? std::strlen(xml.get()) : static_cast<size_t>(0));
        debug(broker, text);
        if (xml != nullptr) {
            // For CMPI_chars the character pointer itself is passed as the value pointer, hence
            // the cast; it is not the address of a CMPIValue holding it.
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
        // On failure OUT carries the filer's reason, or an empty text when it gives none. The
        // return value 1 tells the client that OUT is a reason and not a reply.
        CMPIStatus st = out->ft->addArg(
            out, "OUT", reinterpret_cast<const CMPIValue *>(reason != nullptr ? reason : ""),
            CMPI_chars);
        dropStatus(st);
    }
    return result;
}

} // extern "C"

namespace {

// Adapts the method table's signature to that of kalixi, which takes the parts of the Call one by
// one.
CMPIData kalixiMethod(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    return kalixi(call.broker, call.context, call.ref, call.filer, in, out, call.status);
}

struct StorageSystemModel : ModelBase<KALIXStorageSystem> {
    static constexpr const char *className = kClass;
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("Name");
    // kalixi needs only the registration, not the system's record.
    static constexpr MethodTarget methodTarget = MethodTarget::PathFiler;
    static constexpr const char *methodKeyMessage = "KALIX_StorageSystem Instance not found";
    static constexpr const char *methodFilerMessage =
        "KALIX_StorageSystem Unable to get filer information";

    static constexpr Key keys[] = {
        fixedKey("CreationClassName", kClass),
        systemNameKey("Name"),
    };

    static constexpr Prop props[] = {
        fixedChars("CreationClassName", kClass),
        keyProp("Name", true),
        valueProp("ElementName",
                  [](Call &, const KALIXStorageSystem &r) {
                      // A record can lack mSysInfo, so the pointer is tested before the name is
                      // read.
                      return PropValue::chars(r.mSysInfo != nullptr ? r.mSysInfo->mSysName
                                                                    : nullptr);
                  }),
        fixedChars("NameFormat", "other"),
        valueProp("OperationalStatus",
                  [](Call &, const KALIXStorageSystem &r) {
                      // The property is an array, so the single status is wrapped: an mOpStatus of
                      // 2 becomes {2}.
                      return PropValue::u16Array({r.mOpStatus});
                  }),
        customPair("OtherIdentifyingInfo", "IdentifyingDescriptions",
                   [](Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                      const KALIXStorageSystem &) {
                       // The helper writes straight into the instance and reports through
                       // call.status, so the outcome is read back from call.
                       setOtherIdentifyingInfo(call.broker, call.filer, instance, call.status);
                       return call.ok();
                   }),
        customProp("Dedicated",
                   [](Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                      const KALIXStorageSystem &) {
                       // As above, success is known only from the status the helper leaves behind.
                       setDedicated(call.broker, instance, call.status);
                       return call.ok();
                   }),
        fixedChars("Caption", kClass),
        fixedChars("Description", kClass),
        fixedU16("RequestedState", cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", cim::EnabledDefault::StorageSystemLegacy),
        fixedU16("EnabledState", cim::EnabledState::NotApplicable),
        valueProp("HealthState",
                  [](Call &, const KALIXStorageSystem &r) { return PropValue::u16(r.mHealthState); }),
    };

    static constexpr Method methods[] = {
        {"kalixi", kalixiMethod},
    };

    // The records hold nested data, so they need the type's own release function rather than
    // kvrfree.
    static void freeList(KVRList *records) { KVRList_free(records, freeSystemElement); }

    // Associations ask for every system of the filer: the filter words are not read.
    static void fill(Call &call, const Filter &, bool keysOnly, KVRList *records) {
        readSystem(call, keysOnly, records);
    }

    // An off-line filer is waited for; for associations (the keys-only test of
    // existsImpl) a system exists only while its filer is on line.
    static void find(Call &call, const CMPIObjectPath *, const char *, bool keysOnly,
                     KVRList *records) {
        readSystem(call, keysOnly, records);
        // Looking at the first entry is enough because readSystem adds at most one.
        KVRListIter *pos = KVRList_getFirst(records);
        const auto *rec =
            pos != nullptr ? static_cast<const KALIXStorageSystem *>(KVRList_getElement(pos))
                           : nullptr;
        // In the keys-only test a record without mSysInfo counts as off line. It is taken out of
        // the list before it is freed, since freeList would otherwise free it a second time. For a
        // full instance the record stays, whatever mOnline says.
        if (keysOnly && rec != nullptr && (rec->mSysInfo == nullptr || rec->mSysInfo->mOnline == 0))
            freeSystemElement(KVRList_removeIter(records, &pos));
    }

    // Paired by system ID; only a change of OperationalStatus is a modification.
    static bool sameKeys(const KALIXStorageSystem &a, const KALIXStorageSystem &b) {
        // The system ID decides, not the name, so a filer whose mSysName changed is still paired
        // with its earlier record.
        return strCompare(a.mSysInfo != nullptr ? a.mSysInfo->mSysId : nullptr,
                          b.mSysInfo != nullptr ? b.mSysInfo->mSysId : nullptr) == 0;
    }
    static bool sameState(const KALIXStorageSystem &a, const KALIXStorageSystem &b) {
        // A change in mHealthState or mSysName alone leaves the two records equal.
        return a.mOpStatus == b.mOpStatus;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(StorageSystemModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(StorageSystemModel);
KVR_MODEL_METHOD_ENTRY_POINT(StorageSystemModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(StorageSystemModel);
