// Method parameters, initiator checks, igroup names and the single igroup
// and LUN-map requests of the controller configuration service.
#include "maskingrequests.h"

#include <kvr_model.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace ccs {

namespace {

// Gives every request and reply tree a single owner, so each early return in request frees it
// through freeElement without a cleanup path of its own.
struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using Element = std::unique_ptr<cxElement, ElementFree>;

using kalix::model::KStatus;

// Releases a list whose elements are single kvrfree blocks, such as copied strings or lone uint16
// values. The null check lets callers pass a parameter that was never supplied.
void freeTextList(KVRList *l) {
    if (l != nullptr)
        KVRList_free(l, kvrfree);
}

// Initiator lists hold structures with their own release function, so they must come here and not
// go to freeTextList, which would release each element with plain kvrfree.
void freeInitiatorList(KVRList *l) {
    if (l != nullptr)
        KVRList_free(l, freeKALIXInitiator);
}

// Progress in this code is judged by the status and not by return values, because a null pointer
// often just means an absent parameter. Callers therefore have to hand in a status that already
// holds CMPI_RC_OK; otherwise the guarded loops do no work and the results are discarded.
bool ok(const CMPIStatus *status) { return status->rc == CMPI_RC_OK; }

void raise(const CMPIBroker *broker, CMPIStatus *status, CMPIrc rc, const char *text) {
    raiseCMPIError(broker, status, rc, text);
}

// Reads one array parameter: absent gives NULL and no error; a present one
// must have the array type asked for.
const CMPIArray *arrayParam(const CMPIBroker *broker, const CMPIArgs *in, const char *name,
                            CMPIType type, const char *typeMessage, CMPIStatus *status) {
    char text[256];
    std::snprintf(text, sizeof text, "Extracting %s parameter", name);
    trace(broker, text);
    CMPIData data;
    if (isParamPresent(kClass, broker, in, name, &data, status) == 0)
        return nullptr;
    // The type must match exactly; no conversion is tried. A mismatch also returns null, so the
    // caller can tell it from an absent parameter only by the status.
    if (data.type != type) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER, typeMessage, kClass,
                            name);
        return nullptr;
    }
    return data.value.array;
}

// A new list of the array's elements, each made by take (NULL: skipped),
// in array order; NULL with the status raised on failure.
template <class Take>
KVRList *listOfElements(const CMPIBroker *broker, const CMPIArray *array, CMPIStatus *status,
                        Take take) {
    // A null array yields a null list, while a present array with no elements yields an empty
    // list, so later code can still tell "not given" from "given but empty".
    if (array == nullptr)
        return nullptr;
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        raiseCMPIErrorMemory(broker, status);
        return nullptr;
    }
    const CMPICount n = array->ft->getSize(array, nullptr);
    for (CMPICount i = 0; i < n && ok(status); ++i) {
        // Each read gets its own local status, so a failed element does not by itself end the
        // loop. The take callback receives the outcome as a flag and decides whether that is an
        // error or an element to skip.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData d = array->ft->getElementAt(array, i, &st);
        if (st.msg != nullptr)
            st.msg->ft->release(st.msg);
        void *element = take(d, st.rc == CMPI_RC_OK);
        // This is tested before the append because take reports its failures through the shared
        // status; a null element with a good status merely means skip.
        if (!ok(status))
            break;
        // On success the list owns the element. When the append returns 0 ownership stays here, so
        // the element is freed before the error is raised. This also means take must return memory
        // that kvrfree can release.
        if (element != nullptr && KVRList_append(list, element) == 0) {
            kvrfree(element);
            raiseCMPIErrorMemory(broker, status);
        }
    }
    if (!ok(status)) {
        // The partly built list is dropped as a whole, so a caller gets either the complete result
        // or nothing.
        freeTextList(list);
        return nullptr;
    }
    return list;
}

KVRList *getUINT16ArrayParam(const CMPIBroker *broker, const CMPIArgs *in, const char *name,
                             CMPIStatus *status) {
    const CMPIArray *array = arrayParam(broker, in, name, CMPI_uint16A,
                                        "%s: Parameter %s must be type uint16", status);
    // Numbers are stricter than strings: an unreadable or null element fails the whole parameter
    // instead of being skipped. Each value gets its own heap block because the list stores
    // pointers.
    return listOfElements(broker, array, status, [&](const CMPIData &d, bool read) -> void * {
        if (!read || (d.state & CMPI_nullValue) != 0) {
            raise(broker, status, CMPI_RC_ERR_FAILED,
                  "KALIX_ControllerConfigurationService Could not extract uint16  value");
            return nullptr;
        }
        auto *v = static_cast<CMPIUint16 *>(kvrcalloc(1, sizeof(CMPIUint16)));
        if (v == nullptr)
            raiseCMPIErrorMemory(broker, status);
        else
            *v = d.value.uint16;
        return v;
    });
}

KVRList *getStrArrayParam(const CMPIBroker *broker, const CMPIArgs *in, const char *name,
                          CMPIStatus *status) {
    const CMPIArray *array = arrayParam(broker, in, name, CMPI_stringA,
                                        "%s: Parameter %s must be type String Array", status);
    // Unreadable and null strings are left out without an error, so the list can be shorter than
    // the array. With the elements "a", null, "b" the list holds "a" and "b", and "b" moves from
    // index 2 to index 1.
    return listOfElements(broker, array, status, [&](const CMPIData &d, bool read) -> void * {
        if (!read || (d.state & CMPI_nullValue) != 0 || d.value.string == nullptr)
            return nullptr;
        const char *text = d.value.string->ft->getCharPtr(d.value.string, nullptr);
        if (text == nullptr)
            return nullptr;
        char *copy = kvrstrdup(text);
        if (copy == nullptr)
            raiseCMPIErrorMemory(broker, status);
        return copy;
    });
}

const CMPIArray *getRefArrayParam(const CMPIBroker *broker, const CMPIArgs *in,
                                  const char *name, CMPIStatus *status) {
    return arrayParam(broker, in, name, CMPI_refA, "%s: Parameter '%s' must be type REF Array",
                      status);
}

// Only the first three characters are compared, and at least one more must follow: "iqn" alone is
// refused, while "iqn.x" passes. The rest of the name is not examined here.
bool isISCSIFormat(const char *id) {
    if (std::strlen(id) <= 3)
        return false;
    // The prefix is copied out because strCompare takes two terminated strings and would otherwise
    // see the whole ID.
    const std::string head(id, 3);
    return strCompare(head.c_str(), "eui") == 0 || strCompare(head.c_str(), "iqn") == 0;
}

// Accepts exactly 16 letters or digits without separators, so a form with colons between the bytes
// fails on its length.
bool isFCPFormat(const char *id) {
    if (std::strlen(id) != 16)
        return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (const char *p = id; *p != '\0'; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

const char *const kBadInitiatorFormat =
    "KALIX_ControllerConfigurationService InitiatorPortIDs must be formatted as "
    "'0102030405060708' (FCP) or iqn.- (iSCSI) or eui.- (iSCSI)";

// Sends one request built by build; a failed result raises the code that
// mapCode gives its error number, with the filer's own text.
template <class Build, class MapCode>
void request(const CMPIBroker *broker, cxServerInfo *conn, const char *name,
             const char *createMessage, CMPIStatus *status, Build build, MapCode mapCode) {
    Element req(createElement(name));
    if (req == nullptr) {
        raise(broker, status, CMPI_RC_ERR_FAILED, createMessage);
        return;
    }
    const char *failedChild = build(req.get());
    if (failedChild != nullptr) {
        raise(broker, status, CMPI_RC_ERR_FAILED, failedChild);
        return;
    }
    Element result(invokeServerElement(conn, req.get()));
    // Only a result that is present and has status 1 counts as success; no result at all takes the
    // same error path as a refusal.
    if (result != nullptr && checkResultStatus(result.get()) == 1)
        return;
    const int errorNum = getResultErrorNum(result.get());
    char *text = getErrorWithIP(result.get(), conn);
    // The text has to outlive this call, so it is freed only afterwards. The fallback literal is
    // chosen inside the argument and never stored in text, which keeps it away from kvrfree.
    raise(broker, status, mapCode(errorNum), text != nullptr ? text : "Unknown error");
    kvrfree(text);
}

// Shared by lun-map and lun-unmap: both treat 9003 and 9017 as not found, while the numbers
// reported as already existing differ and come from the caller. For example, 9023 gives
// ALREADY_EXISTS for a map but the general failure for an unmap.
CMPIrc lunMapCode(int n, int existsNum1, int existsNum2) {
    if (n == 9003 || n == 9017)
        return CMPI_RC_ERR_NOT_FOUND;
    if (n == existsNum1 || n == existsNum2)
        return CMPI_RC_ERR_ALREADY_EXISTS;
    return CMPI_RC_ERR_FAILED;
}

} // namespace

// Tracing is best effort: without a broker or a trace function it does nothing, and the outcome of
// the trace call is dropped after its message is released, so it can't disturb the operation's own
// status.
void trace(const CMPIBroker *broker, const char *text) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->trace == nullptr)
        return;
    CMPIStatus st = broker->eft->trace(broker, CMPI_LEV_INFO, kClass, text, nullptr);
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);
}

void raiseCMPIErrorMemory(const CMPIBroker *broker, CMPIStatus *status) {
    raise(broker, status, CMPI_RC_ERR_FAILED,
          "KALIX_ControllerConfigurationService Insufficient Memory");
}

// Frees what the structure owns and resets it, so no stale pointers remain and it can be cleared
// or filled again. Since the old pointers are freed, the structure must be initialised before its
// first use here.
CTRLCONFIGSERV_OPS_PARAMS *clearOPsParams(CTRLCONFIGSERV_OPS_PARAMS *p) {
    kvrfree(p->mSPCIGroup);
    freeTextList(p->mLUPaths);
    freeInitiatorList(p->mInitiatorPortIDs);
    freeTextList(p->mTargetPortIDs);
    freeTextList(p->mDeviceNumbers);
    freeTextList(p->mDeviceAccesses);
    *p = CTRLCONFIGSERV_OPS_PARAMS{};
    return p;
}

// Returns the igroup name decoded from the DeviceID key of the single controller reference, owned
// by the caller. An absent parameter and an empty array both give null with the status still good,
// so null alone is not a failure.
char *getIGroupFromProtocolControllers(const CMPIBroker *broker, const CMPIArgs *in,
                                       const char *name, CMPIStatus *status) {
    const CMPIArray *array = getRefArrayParam(broker, in, name, status);
    if (array == nullptr)
        return nullptr;
    const CMPICount n = array->ft->getSize(array, nullptr);
    if (n == 0)
        return nullptr;
    if (n > 1) {
        raise(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
              "KALIX_ControllerConfigurationService: Parameter ProtocolControllers must have 1 "
              "or 0 elements");
        return nullptr;
    }
    CMPIData element = array->ft->getElementAt(array, 0, nullptr);
    const char *deviceID = nullptr;
    if ((element.state & CMPI_nullValue) == 0 && element.value.ref != nullptr)
        deviceID = getKeyAsConstChar(status, element.value.ref, "DeviceID");
    // The key lookup may have left its own error in the status. It is cleared so that a missing
    // key is reported with the one message below, and a key that was found is not spoiled by a
    // leftover error.
    clearCMPIError(broker, status);
    if (deviceID == nullptr) {
        raise(broker, status, CMPI_RC_ERR_FAILED,
              "KALIX_ControllerConfigurationService: ProtocolControllers element has NULL "
              "DeviceID key");
        return nullptr;
    }
    KStatus k;
    char *igroup = nullptr;
    decodeProtocolControllerDeviceID(deviceID, &igroup, k.get());
    // The decoder's own error takes precedence; a null name without one is treated as an
    // allocation failure. The name is returned in either case, so the caller must store or free it
    // even when the status is bad.
    if (k.failed())
        raiseCMPIErrorKALIX(broker, status, k.get());
    else if (igroup == nullptr)
        raiseCMPIErrorMemory(broker, status);
    return igroup;
}

// Returns 1 for iSCSI, 2 for FCP and 0 for null or an unknown format. The iSCSI test has to come
// first because the formats overlap: "eui0123456789abc" has 16 alphanumeric characters and would
// also pass as FCP.
int getInitiatorType(const char *id) {
    if (id == nullptr)
        return 0;
    if (isISCSIFormat(id))
        return 1;
    if (isFCPFormat(id))
        return 2;
    return 0;
}

// Creates the initiator and then looks it up again by name, so dest receives the filer's own
// record and not one assembled here. A lookup that succeeds but finds nothing is turned into an
// explicit message, since no other error would describe it.
void addImplicitInitiator(const Filer *filer, const char *name, const char *type, KVRList *dest,
                          KALIXStatus *status) {
    addInitiator(filer, name, type, getDefaultSettingOS(), status);
    if (checkStatus(status) != 0)
        return;
    if (getAllInitiators(filer, nullptr, name, nullptr, 1, dest, status) == 0 &&
        checkStatus(status) == 0)
        setKALIXStatus(status, 0,
                       "KALIX_ControllerConfigurationService Failed to implicitly create initiator");
}

// Turns ID strings into initiator records looked up on the filer. The input list stays with the
// caller and the returned list is a new one; null input gives null without an error. One bad ID
// discards the whole result.
KVRList *verifyInitiatorPortIDs(const CMPIBroker *broker, const Filer *filer, KVRList *ids,
                                int createIfMissing, CMPIStatus *status) {
    if (ids == nullptr)
        return nullptr;
    KVRList *result = KVRList_new();
    if (result == nullptr) {
        raiseCMPIErrorMemory(broker, status);
        return nullptr;
    }
    for (KVRListIter *pos = KVRList_getFirst(ids); pos != nullptr && ok(status);
         pos = KVRList_getNext(ids, pos)) {
        const char *id = static_cast<const char *>(KVRList_getElement(pos));
        const int type = getInitiatorType(id);
        // The ID reaches the filer and the hardware-ID cache: one that could
        // split or forge a cache line is refused here.
        if (type == 0 || isCacheableHardwareIDText(id) == 0) {
            raise(broker, status, CMPI_RC_ERR_INVALID_PARAMETER, kBadInitiatorFormat);
            break;
        }
        // FCP IDs are converted to the form decodeWWN produces before the lookup, while iSCSI
        // names are copied unchanged. Both branches yield an allocated string, so one kvrfree at
        // the end of the loop body serves both.
        char *name = type == 2 ? decodeWWN(broker, status, id) : kvrstrdup(id);
        if (name == nullptr) {
            // decodeWWN may already have raised a more exact error, which must not be replaced by
            // the memory message.
            if (ok(status))
                raiseCMPIErrorMemory(broker, status);
            break;
        }
        KStatus k;
        // The lookup puts its matches straight into result, so there is nothing to append here;
        // the return value only tells whether any were found.
        const int found = getAllInitiators(filer, nullptr, name, nullptr, 1, result, k.get());
        if (k.failed()) {
            raiseCMPIErrorKALIX(broker, status, k.get());
        } else if (found == 0) {
            if (createIfMissing != 0) {
                addImplicitInitiator(filer, name, type == 2 ? "fcp" : "iscsi", result, k.get());
                if (k.failed())
                    raiseCMPIErrorKALIX(broker, status, k.get());
                // About to join an igroup: the cache need not hold it.
                KStatus removed;
                // The cache removal reports into a separate status that is not examined, so a
                // failure there does not fail the request.
                deleteCachedInitiator(filer, name, removed.get());
            } else {
                raise(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                      "KALIX_ControllerConfigurationService One or more initiators do not exist");
            }
        }
        kvrfree(name);
    }
    if (!ok(status)) {
        freeInitiatorList(result);
        return nullptr;
    }
    return result;
}

// Maps each volume name to its LUN path, in order and one entry per name. If the second of two
// names is unknown, the result is the first path followed by an empty string, so position i still
// belongs to name i. Callers must check for empty entries before using a path.
KVRList *translateLUNamesToLUPaths(const CMPIBroker *broker, const Filer *filer, KVRList *names,
                                   CMPIStatus *status) {
    if (names == nullptr)
        return nullptr;
    KVRList *paths = KVRList_new();
    if (paths == nullptr) {
        raise(broker, status, CMPI_RC_ERR_FAILED,
              "KALIX_ControllerConfigurationService Insufficient memory");
        return nullptr;
    }
    for (KVRListIter *pos = KVRList_getFirst(names); pos != nullptr && ok(status);
         pos = KVRList_getNext(names, pos)) {
        const char *name = static_cast<const char *>(KVRList_getElement(pos));
        char *path = getLUNPathByStorageVolumeName(broker, filer, name, status);
        // A path may have been returned along with an error, and it is not in the list yet, so it
        // is freed here.
        if (!ok(status)) {
            kvrfree(path);
            break;
        }
        // A name that names no LUN stays in the list as an entry without a
        // path, for the callers to refuse.
        if (path == nullptr)
            path = kvrstrdup("");
        if (path == nullptr || KVRList_append(paths, path) == 0) {
            kvrfree(path);
            raise(broker, status, CMPI_RC_ERR_FAILED,
                  "KALIX_ControllerConfigurationService Insufficient memory");
        }
    }
    if (!ok(status)) {
        freeTextList(paths);
        return nullptr;
    }
    return paths;
}

namespace {

// The parameters both methods read, in order: the protocol controller, the
// LUNs and the initiators (created where missing only for ExposePaths).
void getCommonOPParams(const CMPIBroker *broker, const Filer *filer, const CMPIArgs *in,
                       int createIfMissing, CTRLCONFIGSERV_OPS_PARAMS *p, CMPIStatus *status) {
    // Clears leftovers of an earlier use first, which means p must already be initialised:
    // indeterminate pointers would be freed here.
    clearOPsParams(p);
    // The name is stored before the status is checked, so one returned together with an error is
    // still released when the caller clears the structure.
    p->mSPCIGroup = getIGroupFromProtocolControllers(broker, in, "ProtocolControllers", status);
    if (ok(status)) {
        // The names are needed only for the translation and are freed whether it succeeded or not;
        // only the resulting paths are kept in the structure.
        KVRList *names = getStrArrayParam(broker, in, "LUNames", status);
        if (ok(status))
            p->mLUPaths = translateLUNamesToLUPaths(broker, filer, names, status);
        freeTextList(names);
    }
    if (ok(status)) {
        KVRList *ids = getStrArrayParam(broker, in, "InitiatorPortIDs", status);
        if (ok(status))
            p->mInitiatorPortIDs =
                verifyInitiatorPortIDs(broker, filer, ids, createIfMissing, status);
        freeTextList(ids);
    }
    if (ok(status))
        p->mTargetPortIDs = getStrArrayParam(broker, in, "TargetPortIDs", status);
}

} // namespace

// Reads the common parameters first and then the two that only this operation takes. On failure
// the structure comes back empty, so callers need not free a partial result. Clearing releases
// memory only: initiators already created on the filer while reading remain there.
void getExposeOPParams(const CMPIBroker *broker, const Filer *filer, const CMPIArgs *in,
                       CTRLCONFIGSERV_OPS_PARAMS *p, CMPIStatus *status) {
    getCommonOPParams(broker, filer, in, 1, p, status);
    if (ok(status))
        p->mDeviceNumbers = getStrArrayParam(broker, in, "DeviceNumbers", status);
    if (ok(status))
        p->mDeviceAccesses = getUINT16ArrayParam(broker, in, "DeviceAccesses", status);
    if (!ok(status))
        clearOPsParams(p);
}

// Passes 0 for createIfMissing, so an unknown initiator is an error here and is not created just
// to be hidden. Device numbers and accesses are not read and stay null.
void getHideOPParams(const CMPIBroker *broker, const Filer *filer, const CMPIArgs *in,
                     CTRLCONFIGSERV_OPS_PARAMS *p, CMPIStatus *status) {
    getCommonOPParams(broker, filer, in, 0, p, status);
    if (!ok(status))
        clearOPsParams(p);
}

// The name is built from the prefix, the local time and a counter, not from random data. Time has
// a resolution of one second, so the counter is what separates names made within the same second.
// The caller owns the returned string.
char *assignRandomName(const CMPIBroker *broker, CMPIStatus *status, const char *prefix,
                       unsigned long *counter) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local structure, which avoids the shared buffer that localtime uses.
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        raiseCMPIErrorMemory(broker, status);
        return nullptr;
    }
    char when[80];
    // When strftime returns 0 the buffer contents are unspecified, so it is emptied; the name then
    // consists of prefix and counter alone.
    if (std::strftime(when, sizeof when, "%b%d%Y:%H%M%S", &local) == 0)
        when[0] = '\0';
    // Beyond the two strings the format needs a dash, the counter and the terminator. A 64-bit
    // counter has at most 20 digits, so 1 + 20 + 1 = 22 bytes suffice and the 32 reserved leave
    // room.
    const std::size_t size = std::strlen(when) + std::strlen(prefix) + 12 + 20;
    auto *name = static_cast<char *>(kvrcalloc(size, 1));
    if (name == nullptr)
        raiseCMPIErrorMemory(broker, status);
    else
        std::snprintf(name, size, "%s%s-%lu", prefix, when, *counter);
    // Advances even when the allocation failed, so a number is not used twice; only the clock
    // failure above returns without touching it.
    ++*counter;
    return name;
}

void createIGroup(const CMPIBroker *broker, cxServerInfo *conn, const char *type, const char *os,
                  const char *name, CMPIStatus *status) {
    trace(broker, "Invoking igroup-create operation");
    request(
        broker, conn, "igroup-create",
        "KALIX_ControllerConfigurationService Could not create the 'igroup-create' api", status,
        [&](cxElement *r) -> const char * {
            // The explicit return type on this callback is required, because its returns mix
            // string literals with nullptr and the type could not be deduced. The messages are
            // literals, so they stay valid after the callback ends.
            if (addStringElement(r, "initiator-group-name", name) == 0)
                return "KALIX_ControllerConfigurationService Could not add 'initiator-group-name' "
                       "parameter";
            if (addStringElement(r, "initiator-group-type", type) == 0)
                return "KALIX_ControllerConfigurationService Could not add initiator-group-type "
                       "parameter";
            if (addStringElement(r, "os-type", os) == 0)
                return "KALIX_ControllerConfigurationService Could not add os-type parameter";
            return nullptr;
        },
        [](int n) { return n == 9004 ? CMPI_RC_ERR_ALREADY_EXISTS : CMPI_RC_ERR_FAILED; });
}

namespace {

// Adds the two children that igroup-add and igroup-remove share. Both names are plain strings, so
// swapping them would compile; the group comes first.
const char *addIGroupMembers(cxElement *r, const char *igroup, const char *initiator) {
    if (addStringElement(r, "initiator-group-name", igroup) == 0)
        return "KALIX_ControllerConfigurationService Could not add initiator-group-name parameter";
    if (addStringElement(r, "initiator", initiator) == 0)
        return "KALIX_ControllerConfigurationService Could not add initiator parameter";
    return nullptr;
}

const char *const kNoApiElement =
    "KALIX_ControllerConfigurationService Could not create the api call element";

} // namespace

void addInitiatorToIGroup(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                          const char *initiator, CMPIStatus *status) {
    trace(broker, " Invoking igroup-add operation");
    request(
        broker, conn, "igroup-add", kNoApiElement, status,
        [&](cxElement *r) { return addIGroupMembers(r, igroup, initiator); },
        [](int n) {
            // A caller can tell an initiator that is already there from one that was refused: 9008
            // and 9051 give ALREADY_EXISTS, 9005 and 9006 give INVALID_PARAMETER.
            if (n == 9008 || n == 9051)
                return CMPI_RC_ERR_ALREADY_EXISTS;
            if (n == 9005 || n == 9006)
                return CMPI_RC_ERR_INVALID_PARAMETER;
            return CMPI_RC_ERR_FAILED;
        });
}

void removeInitiatorFromIGroup(const CMPIBroker *broker, cxServerInfo *conn, CMPIStatus *status,
                               const char *igroup, const char *initiator) {
    request(
        broker, conn, "igroup-remove", kNoApiElement, status,
        [&](cxElement *r) -> const char * {
            if (const char *failed = addIGroupMembers(r, igroup, initiator))
                return failed;
            // Sent with every removal, after the shared members; if those could not be added,
            // their message is returned and this child is not tried.
            if (addStringElement(r, "force", "true") == 0)
                return "KALIX_ControllerConfigurationService Could not add force parameter "
                       "parameter";
            return nullptr;
        },
        [](int n) { return n == 9007 ? CMPI_RC_ERR_NOT_FOUND : CMPI_RC_ERR_FAILED; });
}

namespace {

// The LUN requests call the group element "initiator-group", whereas the igroup requests use
// "initiator-group-name", so the two helpers can't be merged as they stand. The caller supplies
// the text for a failed group element.
const char *addMapMembers(cxElement *r, const char *igroup, const char *path,
                          const char *igroupMessage) {
    if (addStringElement(r, "initiator-group", igroup) == 0)
        return igroupMessage;
    if (addStringElement(r, "path", path) == 0)
        return "KALIX_ControllerConfigurationService Could not add 'path' parameter";
    return nullptr;
}

} // namespace

void mapIGroupToLUN(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                    const char *path, CMPIStatus *status) {
    trace(broker, "Invoking lun-map operation");
    request(
        broker, conn, "lun-map",
        "KALIX_ControllerConfigurationService Could not create 'lun-map' api", status,
        [&](cxElement *r) {
            return addMapMembers(r, igroup, path,
                                 "KALIX_ControllerConfigurationService Could not add "
                                 "'initiator-group' parameter");
        },
        [](int n) { return lunMapCode(n, 9023, 9039); });
}

void unmapIGroupFromLUN(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                        const char *path, CMPIStatus *status) {
    trace(broker, "Invoking lun-unmap operation");
    request(
        broker, conn, "lun-unmap",
        "KALIX_ControllerConfigurationService Could not create 'lun-unmap' api", status,
        [&](cxElement *r) {
            return addMapMembers(r, igroup, path,
                                 "KALIX_ControllerConfigurationServiceCould not add "
                                 "'initiator-group' parameter");
        },
        [](int n) { return lunMapCode(n, 9016, 9016); });
}

// Builds a one-element reference array that names the igroup's protocol controller and adds it to
// the output arguments. Each step releases what the earlier ones made before returning, and raises
// a memory error only if the failed call did not set an error itself.
void addSPCOutputParam(const CMPIBroker *broker, const Filer *filer, const CMPIObjectPath *ns,
                       const char *igroup, CMPIArgs *out, CMPIStatus *status) {
    char *systemName = encodeSystemName(broker, status, filer);
    if (systemName == nullptr || !ok(status)) {
        kvrfree(systemName);
        if (ok(status))
            raiseCMPIErrorMemory(broker, status);
        return;
    }
    CMPIObjectPath *path = newProtocolControllerObjectPath(broker, ns, igroup, systemName, status);
    // The system name is needed only to build the path, so it is released before the result is
    // checked, which covers both outcomes.
    kvrfree(systemName);
    if (path == nullptr || !ok(status)) {
        if (path != nullptr)
            path->ft->release(path);
        if (ok(status))
            raiseCMPIErrorMemory(broker, status);
        return;
    }
    CMPIArray *array = broker->eft->newArray(broker, 1, CMPI_ref, status);
    if (array == nullptr || !ok(status)) {
        path->ft->release(path);
        if (array != nullptr)
            array->ft->release(array);
        if (ok(status))
            raiseCMPIErrorMemory(broker, status);
        return;
    }
    CMPIValue value;
    value.ref = path;
    // The array holds the path itself until the out-parameter copies both.
    CMPIStatus st = array->ft->setElementAt(array, 0, &value, CMPI_ref);
    if (st.rc == CMPI_RC_OK) {
        // CMPIValue is a union, so this overwrites the reference stored above; the path is still
        // reachable through its own variable for the release below.
        value.array = array;
        st = out->ft->addArg(out, "ProtocolControllers", &value, CMPI_refA);
    }
    // Both objects are released whether or not the argument was added. This must come after
    // addArg, which reads them.
    array->ft->release(array);
    path->ft->release(path);
    // The array and argument calls report into the local status, so their failure has to be
    // carried over to the caller's status here.
    if (st.rc != CMPI_RC_OK)
        raiseCMPIErrorMemory(broker, status);
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);
}

// Refreshes the cached mapping state of each LUN path in turn and stops at the first failure,
// leaving the remaining paths untouched. Paths handled before that keep their updated state.
void updateCachedLUNs(const CMPIBroker *broker, const Filer *filer, KVRList *paths,
                      CMPIStatus *status) {
    for (KVRListIter *pos = KVRList_getFirst(paths); pos != nullptr && ok(status);
         pos = KVRList_getNext(paths, pos)) {
        KStatus k;
        FilerCache_updateLUNMappingState(
            filer, static_cast<const char *>(KVRList_getElement(pos)), k.get());
        if (k.failed())
            raiseCMPIErrorKALIX(broker, status, k.get());
    }
}

} // namespace ccs
