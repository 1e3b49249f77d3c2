// Property and value helpers for models: typed key reads, arrays from lists
// and the storage OS state tables.
#include <cstring>
#include <initializer_list>

#include "internal.h"

using kvr::assignStatus;
using kvr::dropStatus;
using kvr::plainState;
using kvr::setBareRc;
using kvr::statusOk;

namespace {

// Reports a failure of the kit itself, always with CMPI_RC_ERR_FAILED. Errors that the broker
// returned go through assignStatus instead, which keeps the broker's own code.
void fail(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, text);
}

// A null first argument matches nothing, so an absent state or RAID status can be passed straight
// in. The second argument is a literal at each call.
bool equals(const char *a, const char *b) {
    return a != nullptr && strCompare(a, b) == 0;
}

bool equalsAny(const char *text, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (equals(text, w))
            return true;
    return false;
}

// Accepts null and a string without a function table, so error paths can hand over whatever the
// broker returned.
void releaseString(CMPIString *s) {
    if (s != nullptr && s->ft != nullptr)
        s->ft->release(s);
}

// Booleans, reals and char16 are left out on purpose of the match: for them keyTypeFits accepts
// only the identical type.
bool isIntegerType(CMPIType t) {
    switch (t) {
    case CMPI_uint8: case CMPI_uint16: case CMPI_uint32: case CMPI_uint64:
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64:
        return true;
    default:
        return false;
    }
}

bool isTextType(CMPIType t) {
    return t == CMPI_string || t == CMPI_chars;
}

// Whether a key of type `got` may be read as `expected`.
bool keyTypeFits(CMPIType got, CMPIType expected) {
    // Width and sign may differ: a CMPI_sint64 key fits where CMPI_uint16 is expected, but a
    // CMPI_boolean key does not. The value is not converted, so callers must go by the type in the
    // data to pick the union member.
    return got == expected || (isTextType(got) && isTextType(expected)) ||
           (isIntegerType(got) && isIntegerType(expected));
}

// The union is zeroed so that no stray pointer can be read from it, and both type and state mark
// the data as unusable.
CMPIData badData() {
    CMPIData d;
    std::memset(&d, 0, sizeof d);
    d.type = CMPI_null;
    d.state = CMPI_badValue;
    return d;
}

} // namespace

extern "C" {

void addEmptyPropertyArray(const CMPIBroker *broker, CMPIStatus *status, CMPIInstance *instance,
                           const EmptyCMPIProperty *rows, const char **propertyList) {
    // Unfilled properties stay absent: the CIMOM shows them as NULL anyway.
    (void)broker;
    (void)status;
    (void)instance;
    (void)rows;
    (void)propertyList;
}

// Checks in three stages: the broker's call, the value's state, then its type. When one of these
// fails, the data read is still returned, so callers must test the status and not the data.
CMPIData getObjectPathKey(const CMPIBroker *broker, CMPIStatus *status, const CMPIObjectPath *path,
                          const char *name, CMPIType type) {
    if (path == nullptr || path->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return badData();
    }
    // The call reports into a local status, so the decision below rests on this call alone and not
    // on something the caller's status held before.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = path->ft->getKey(path, name, &local);
    bool called = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    if (!called)
        return d;
    CMPIValueState state = plainState(d.state);
    // Value states are bit flags. One of the null, not-found or bad bits is enough to fail, while
    // other bits alone let the key through.
    if (state != CMPI_goodValue && (state & (CMPI_nullValue | CMPI_notFound | CMPI_badValue)) != 0) {
        fail(broker, status, "Required Key not populated");
        return d;
    }
    // A good value is checked too: a client's 5 where text is expected would
    // otherwise be read as a string pointer.
    if (!keyTypeFits(d.type, type))
        fail(broker, status, "Required Key type mismatch");
    return d;
}

// The result is a copy that the caller owns and must free. Null comes with a failed status.
char *getObjectPathClass(const CMPIBroker *broker, const CMPIObjectPath *path, CMPIStatus *status) {
    if (path == nullptr || path->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIString *cls = path->ft->getClassName(path, &local);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    if (!ok) {
        // A string that came back together with an error is released too.
        releaseString(cls);
        return nullptr;
    }
    const char *chars = cls != nullptr ? cls->ft->getCharPtr(cls, nullptr) : nullptr;
    // The copy has to be made before the release, because chars points into the string object.
    char *copy = kvrstrdup(chars);
    releaseString(cls);
    if (copy == nullptr)
        fail(broker, status, "Insf. Memory: Failed to allocate class name");
    return copy;
}

// Does nothing once the status has failed, so callers can chain several appends without checking
// in between and the first error stays.
void addUINT16ToList(const CMPIBroker *broker, CMPIStatus *status, CMPIUint16 value,
                     KVRList *list) {
    if (!statusOk(status))
        return;
    // The list stores pointers, so the value needs storage of its own that outlives this call.
    // Whoever frees the list must free these blocks as well.
    auto *copy = static_cast<CMPIUint16 *>(kvrcalloc(1, sizeof(CMPIUint16)));
    if (copy == nullptr) {
        fail(broker, status, "Failed to allocate state value");
        return;
    }
    *copy = value;
    if (!KVRList_append(list, copy)) {
        // The list did not take the block, so it is still owned here.
        kvrfree(copy);
        fail(broker, status, "Failed to add state");
    }
}

// Copies the values in list order and leaves the list untouched. An error inside the loop ends it
// early and the array is returned all the same, so callers must check the status besides the
// pointer.
CMPIArray *createArrayFromUINT16List(const CMPIBroker *broker, CMPIStatus *status,
                                     KVRList *list) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPICount n = static_cast<CMPICount>(KVRList_getLength(list));
    CMPIArray *array = broker->eft->newArray(broker, n, CMPI_uint16A, &local);
    assignStatus(status, local);
    if (array == nullptr)
        return nullptr;
    CMPICount i = 0;
    for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr && statusOk(status);
         pos = KVRList_getNext(list, pos), ++i) {
        const auto *value = static_cast<const CMPIUint16 *>(KVRList_getElement(pos));
        // A null element is stored as 0, which keeps each array index equal to the list position.
        addUINT16ToArray(status, value != nullptr ? *value : 0, array, i);
    }
    return array;
}

// All or nothing, unlike createArrayFromUINT16List: when one string fails, the array built so far
// is freed and null is returned.
CMPIArray *createArrayFromCHARList(const CMPIBroker *broker, CMPIStatus *status, KVRList *list) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPICount n = static_cast<CMPICount>(KVRList_getLength(list));
    CMPIArray *array = broker->eft->newArray(broker, n, CMPI_stringA, &local);
    bool made = local.rc == CMPI_RC_OK && array != nullptr;
    if (!made) {
        // Null with an OK code needs an error of our own, since assigning local would report
        // success.
        if (local.rc == CMPI_RC_OK) {
            fail(broker, status, "Insufficient memory");
        } else {
            assignStatus(status, local);
        }
        if (array != nullptr)
            array->ft->release(array);
        return nullptr;
    }
    // local is used again for each newString below, so what newArray left in it is given up first.
    dropStatus(local);
    CMPICount i = 0;
    for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr;
         pos = KVRList_getNext(list, pos), ++i) {
        const char *text = static_cast<const char *>(KVRList_getElement(pos));
        CMPIString *s = broker->eft->newString(broker, text, &local);
        if (local.rc != CMPI_RC_OK || s == nullptr) {
            if (local.rc == CMPI_RC_OK)
                fail(broker, status, "Insufficient memory");
            else
                assignStatus(status, local);
            releaseString(s);
            freeCMPIArray(array);
            return nullptr;
        }
        // On success the loop does not touch s again. It is released here only if adding it
        // failed.
        addSTRINGToArray(broker, status, s, array, i);
        if (!statusOk(status)) {
            releaseString(s);
            freeCMPIArray(array);
            return nullptr;
        }
    }
    return array;
}

// The list ends with a null pointer rather than having a length, and a null list counts as empty.
int containsString(const char *text, const char **list) {
    if (list == nullptr)
        return 0;
    for (const char **p = list; *p != nullptr; ++p)
        if (strCompare(text, *p) == 0)
            return 1;
    return 0;
}

// The two words are judged independently, and each adds at most one value, the state's first. For
// example "degraded" with "reconstruct" appends 0 and then 11, while "online" with a null
// statusWord appends only 2. Words not named here append nothing.
void addExtentStatusStates(const CMPIBroker *broker, CMPIStatus *status, const char *state,
                           const char *statusWord, KVRList *list) {
    // ExtentStatus value map: 0 Other, 2 None/Not Applicable, 3 Broken,
    // 5 Dynamic Reconfig, 10 Readying, 11 Rebuild, 12 Recalculate, 14 Verify In Progress.
    if (equalsAny(state, {"copying", "degraded", "foreign", "mirror degraded", "out-of-date"}))
        addUINT16ToList(broker, status, 0, list);
    if (equals(state, "online"))
        addUINT16ToList(broker, status, 2, list);
    if (equals(state, "failed"))
        addUINT16ToList(broker, status, 3, list);
    if (equals(statusWord, "growing"))
        addUINT16ToList(broker, status, 5, list);
    if (equals(statusWord, "initializing"))
        addUINT16ToList(broker, status, 10, list);
    if (equals(statusWord, "reconstruct"))
        addUINT16ToList(broker, status, 11, list);
    if (equalsAny(statusWord, {"ironing", "resynching"}))
        addUINT16ToList(broker, status, 12, list);
    if (equals(statusWord, "verifying"))
        addUINT16ToList(broker, status, 14, list);
}

// Value 3 is the fallback when no other test matched: "online" with "raid0" gives 2 for the root
// volume but 3 for another one. Several values can be appended, as in "offline" with
// "unrecoverable", which gives 6 and then 15.
void addVolumeOperationalStatusStates(const CMPIBroker *broker, CMPIStatus *status,
                                      const char *state, const char *raidStatus, int isRoot,
                                      KVRList *list) {
    // OperationalStatus value map: 2 OK, 3 Degraded, 6 Error, 8 Starting, 15 Dormant.
    bool appended = false;
    bool wellProtected = equalsAny(raidStatus, {"raid4", "raid_qx"}) ||
                         (equals(raidStatus, "raid0") && isRoot != 0);
    if (equals(state, "online") && wellProtected) {
        addUINT16ToList(broker, status, 2, list);
        appended = true;
    }
    // Both conditions share one test, so a failed and unrecoverable volume gets 6 only once.
    if (equals(state, "failed") || equals(raidStatus, "unrecoverable")) {
        addUINT16ToList(broker, status, 6, list);
        appended = true;
    }
    if (equals(state, "creating")) {
        addUINT16ToList(broker, status, 8, list);
        appended = true;
    }
    if (equals(state, "offline")) {
        addUINT16ToList(broker, status, 15, list);
        // Leaves before the fallback, so a volume that is merely offline is not reported as
        // degraded too.
        return;
    }
    if (!appended)
        addUINT16ToList(broker, status, 3, list);
}

void setDedicated(const CMPIBroker *broker, CMPIInstance *instance, CMPIStatus *status) {
    // Storage, Block Server, File Server, Storage Virtualizer, Self-contained NAS.
    static const CMPIUint16 kDedicated[] = {3, 15, 16, 21, 25};
    // Derived from the table (10 bytes / 2 = 5), so a new value changes the array size and the
    // loop together.
    constexpr CMPICount kCount = sizeof kDedicated / sizeof kDedicated[0];
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIArray *array = broker->eft->newArray(broker, kCount, CMPI_uint16A, &local);
    if (local.rc != CMPI_RC_OK || array == nullptr) {
        if (local.rc == CMPI_RC_OK)
            fail(broker, status, "Insufficient memory");
        else
            assignStatus(status, local);
        if (array != nullptr)
            array->ft->release(array);
        return;
    }
    dropStatus(local);
    for (CMPICount i = 0; i < kCount && statusOk(status); ++i)
        addUINT16ToArray(status, kDedicated[i], array, i);
    // If filling stopped early, the property is not set, so a partly filled array does not reach
    // the instance.
    if (statusOk(status)) {
        if (instance == nullptr || instance->ft == nullptr) {
            setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        } else {
            CMPIValue v;
            std::memset(&v, 0, sizeof v);
            v.array = array;
            assignStatus(status, instance->ft->setProperty(instance, "Dedicated", &v, CMPI_uint16A));
        }
    }
    // Reached whether or not the property was set, because the array is owned here.
    freeCMPIArray(array);
}

} // extern "C"
