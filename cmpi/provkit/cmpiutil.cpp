// CMPI object paths, keys, properties, arguments, arrays, lists and value conversions.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal.h"

using kvr::assignStatus;
using kvr::dropStatus;
using kvr::plainState;
using kvr::setBareRc;
using kvr::statusOk;

namespace {

constexpr const char *kWWNComponent = "KALIX_FCInitiatorPort";
// allocWWN uses this text twice, for the trace entry and for the error it raises, so both read the
// same.
constexpr const char *kWWNAllocFailed = "Could not allocate space to copy WWN";

// Accepts a null string or one with no release entry, so callers can pass on whatever a failed
// call gave them without testing it first.
void releaseString(CMPIString *s) {
    if (s != nullptr && s->ft != nullptr && s->ft->release != nullptr)
        s->ft->release(s);
}

void releaseArray(CMPIArray *a) {
    if (a != nullptr && a->ft != nullptr && a->ft->release != nullptr)
        a->ft->release(a);
}

// The pointer returned is borrowed from the string. A caller that releases the string must copy
// the text first, as getKeyAsChar does; one that returns the pointer itself, such as
// getKeyAsConstChar, must leave the string unreleased.
const char *charsOf(const CMPIString *s) {
    if (s == nullptr || s->ft == nullptr || s->ft->getCharPtr == nullptr)
        return nullptr;
    return s->ft->getCharPtr(s, nullptr);
}

// This compares the whole state, while isNull tests one flag. A value can fail both tests, so "not
// null" does not imply "good"; getEmbPropertyFromInst and isParamPresent report that third case as
// a bad value.
bool isGood(const CMPIData &d) {
    return plainState(d.state) == CMPI_goodValue;
}

bool isNull(const CMPIData &d) {
    return (plainState(d.state) & CMPI_nullValue) != 0;
}

// Reads a key into *out; false with the caller's status set when it cannot.
bool readKey(CMPIStatus *status, const CMPIObjectPath *path, const char *key, CMPIData *out) {
    // On this path *out is not written, so a caller must not look at its CMPIData after a false
    // return.
    if (path == nullptr || path->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return false;
    }
    // The broker call writes to a local status, so the outcome can be judged even when the caller
    // passed no status of its own.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    *out = path->ft->getKey(path, key, &local);
    // The result is taken before local is handed to assignStatus; local is not read again after
    // that.
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    return ok;
}

// Reads a string key: the key's CMPIString, or NULL (status OK) for a NULL value.
bool readStringKey(CMPIStatus *status, const CMPIObjectPath *path, const char *key,
                   CMPIString **out) {
    *out = nullptr;
    CMPIData d;
    if (!readKey(status, path, key, &d))
        return false;
    // The type is tested before the null flag, so a null key of a non-string type is still a type
    // mismatch.
    if (d.type != CMPI_string) {
        setBareRc(status, CMPI_RC_ERR_TYPE_MISMATCH);
        return false;
    }
    // A null value leaves *out at NULL and still returns true, so callers have to check both the
    // return value and the pointer.
    if (!isNull(d))
        *out = d.value.string;
    return true;
}

// Integer key of any width, read as a 32-bit integer.
bool integerAsInt(const CMPIData &d, int *out) {
    // The type tag picks the union member to read; reading a member of another width could pick up
    // bytes that were never set.
    switch (d.type) {
    case CMPI_uint8: *out = d.value.uint8; return true;
    case CMPI_sint8: *out = d.value.sint8; return true;
    case CMPI_uint16: *out = d.value.uint16; return true;
    case CMPI_sint16: *out = d.value.sint16; return true;
    // A value above 2147483647 does not raise an error. On the usual two's complement platforms it
    // wraps, so 4294967295 is read as -1.
    case CMPI_uint32: *out = static_cast<int>(d.value.uint32); return true;
    case CMPI_sint32: *out = d.value.sint32; return true;
    // The low 32 bits are kept: 4294967296 is read as 0 and 4294967301 as 5.
    case CMPI_uint64: *out = static_cast<int>(d.value.uint64); return true;
    case CMPI_sint64: *out = static_cast<int>(d.value.sint64); return true;
    // Booleans, char16, reals and array types end here too, and getKeyAsInt turns the false into a
    // type mismatch.
    default: return false;
    }
}

// These are the types whose value is a pointer to an object with its own release function. The
// list has to match the cases in releaseObjectValue, or freeCMPIArray would skip an object that
// could be released.
bool isObjectType(CMPIType t) {
    return t == CMPI_string || t == CMPI_instance || t == CMPI_ref || t == CMPI_dateTime;
}

void releaseObjectValue(const CMPIData &d) {
    switch (d.type) {
    case CMPI_string:
        releaseString(d.value.string);
        break;
    case CMPI_instance:
        if (d.value.inst != nullptr)
            d.value.inst->ft->release(d.value.inst);
        break;
    case CMPI_ref:
        if (d.value.ref != nullptr)
            d.value.ref->ft->release(d.value.ref);
        break;
    case CMPI_dateTime:
        if (d.value.dateTime != nullptr)
            d.value.dateTime->ft->release(d.value.dateTime);
        break;
    default:
        break;
    }
}

// Copies the elements of src into dst from index `at` on, each with its own type.
bool copyElements(const CMPIArray *src, CMPICount count, CMPIArray *dst, CMPICount at,
                  CMPIStatus *status) {
    // With arrays of 3 and 2 elements, the merge calls this with at = 0 to fill slots 0 to 2, then
    // with at = 3 to fill slots 3 and 4. A failure leaves dst partly filled, and the caller
    // discards it.
    for (CMPICount i = 0; i < count; ++i) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        CMPIData d = src->ft->getElementAt(src, i, &local);
        if (local.rc != CMPI_RC_OK) {
            assignStatus(status, local);
            return false;
        }
        dropStatus(local);
        // A null slot stays null in the merged array.
        if (isNull(d))
            continue;
        local = dst->ft->setElementAt(dst, at + i, &d.value, d.type);
        if (local.rc != CMPI_RC_OK) {
            assignStatus(status, local);
            return false;
        }
        dropStatus(local);
    }
    return true;
}

// On success both inputs are used up: the result is one of them or a new array, and an input that
// is not the result has been released. On failure it returns NULL and releases neither. NULL with
// a good status means both inputs were NULL, so the status decides, not the pointer.
CMPIArray *mergeTwoCMPIArrays(const CMPIBroker *broker, CMPIArray *acc, CMPIArray *next,
                              CMPIStatus *status) {
    if (acc == nullptr)
        return next;
    if (next == nullptr)
        return acc;

    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPICount accSize = acc->ft->getSize(acc, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return nullptr;
    }
    CMPICount nextSize = next->ft->getSize(next, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return nullptr;
    }
    // The empty side is not part of the result; it is released so that it
    // does not outlive the merge.
    if (accSize == 0) {
        releaseArray(acc);
        return next;
    }
    if (nextSize == 0) {
        releaseArray(next);
        return acc;
    }

    // Types are compared only after the empty cases have returned, so an empty array of another
    // type merges without an error.
    CMPIType accType = acc->ft->getSimpleType(acc, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return nullptr;
    }
    CMPIType nextType = next->ft->getSimpleType(next, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return nullptr;
    }
    if (accType != nextType) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Incompatible CMPIArray types");
        return nullptr;
    }

    CMPIArray *merged = broker->eft->newArray(broker, accSize + nextSize, accType, &local);
    // A failed call may report a code, return NULL or both. When there is no code to pass on, the
    // code raises its own error so that the caller does not see success with a NULL result.
    if (local.rc != CMPI_RC_OK || merged == nullptr) {
        if (local.rc == CMPI_RC_OK)
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        else
            assignStatus(status, local);
        releaseArray(merged);
        return nullptr;
    }
    // The second copy runs only if the first succeeded. Both inputs are still whole at this point,
    // so dropping merged returns the caller to where it started.
    if (!copyElements(acc, accSize, merged, 0, status) ||
        !copyElements(next, nextSize, merged, accSize, status)) {
        releaseArray(merged);
        return nullptr;
    }
    // The elements now belong to the merged array; only the two arrays go.
    releaseArray(acc);
    releaseArray(next);
    return merged;
}

// Reads one list element's value as the given CMPI type.
bool convertToCMPIValue(const CMPIBroker *broker, CMPIStatus *status, const void *element,
                        CMPIType type, CMPIValue *out) {
    // Clearing the whole union first leaves no stray bytes beside a narrow member such as uint8.
    std::memset(out, 0, sizeof *out);
    // For instances and object paths the list element is the object itself, so the pointer is
    // stored as it is, even when NULL. For the scalar types below, the element is the address of
    // the value and must not be NULL.
    if (type == CMPI_instance) {
        out->inst = static_cast<CMPIInstance *>(const_cast<void *>(element));
        return true;
    }
    if (type == CMPI_ref) {
        out->ref = static_cast<CMPIObjectPath *>(const_cast<void *>(element));
        return true;
    }
    // The width stays 0 for a type the switch does not list, such as CMPI_string or CMPI_dateTime,
    // and the test after the switch turns that into an error.
    size_t width = 0;
    void *dst = nullptr;
    switch (type) {
    case CMPI_boolean: width = 1; dst = &out->boolean; break;
    case CMPI_uint8: width = 1; dst = &out->uint8; break;
    case CMPI_sint8: width = 1; dst = &out->sint8; break;
    case CMPI_char16: width = 2; dst = &out->char16; break;
    case CMPI_uint16: width = 2; dst = &out->uint16; break;
    case CMPI_sint16: width = 2; dst = &out->sint16; break;
    case CMPI_real32: width = 4; dst = &out->real32; break;
    case CMPI_uint32: width = 4; dst = &out->uint32; break;
    case CMPI_sint32: width = 4; dst = &out->sint32; break;
    case CMPI_real64: width = 8; dst = &out->real64; break;
    case CMPI_uint64: width = 8; dst = &out->uint64; break;
    case CMPI_sint64: width = 8; dst = &out->sint64; break;
    default: break;
    }
    if (width == 0 || element == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Can not convert data type.");
        return false;
    }
    // Copying bytes puts no alignment demand on the element, but it must point to at least width
    // readable bytes: 8 for a uint64, for example.
    std::memcpy(dst, element, width);
    return true;
}

// Length of the text up to its end or its first newline.
size_t lineLength(const char *text) {
    // For "5001\nabc" this gives 4; without a newline it is the plain string length. The text must
    // end in a NUL.
    const char *nl = std::strchr(text, '\n');
    return nl != nullptr ? static_cast<size_t>(nl - text) : std::strlen(text);
}

// The byte count has to include the terminating NUL. On failure the error is already raised here,
// so encodeWWN and decodeWWN just return NULL.
char *allocWWN(const CMPIBroker *broker, CMPIStatus *status, size_t bytes) {
    char *buf = static_cast<char *>(kvrcalloc(bytes, 1));
    if (buf == nullptr) {
        if (broker != nullptr && broker->eft != nullptr && broker->eft->trace != nullptr) {
            CMPIStatus st = broker->eft->trace(broker, CMPI_LEV_INFO, kWWNComponent,
                                               kWWNAllocFailed, nullptr);
            // The outcome of the trace call is dropped, so a tracing problem cannot take the place
            // of the allocation error raised next.
            dropStatus(st);
        }
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kWWNAllocFailed);
    }
    return buf;
}

} // namespace

extern "C" {

/* ---- Object paths and namespaces ---- */

CMPIObjectPath *createCMPIObjectPath(const CMPIBroker *broker, CMPIStatus *status,
                                     const CMPIObjectPath *src, const char *className) {
    // The namespace copy is needed only to construct the path. A NULL src is caught inside this
    // call, which sets an invalid-parameter status.
    char *ns = getNamespaceAsChar(broker, src, status);
    // The test is on the caller's status, which getNamespaceAsChar does not write on success. A
    // failure already present before the call therefore ends here too, possibly with a copy in ns
    // to free.
    if (!statusOk(status)) {
        kvrfree(ns);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIObjectPath *path = broker->eft->newObjectPath(broker, ns, className, &local);
    // Freed before the result is examined, so the success and failure paths below need not deal
    // with it.
    kvrfree(ns);
    if (local.rc != CMPI_RC_OK || path == nullptr) {
        if (path != nullptr)
            path->ft->release(path);
        if (local.rc == CMPI_RC_OK)
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        else
            assignStatus(status, local);
        return nullptr;
    }
    // newObjectPath takes a namespace but no host, so this second step is what carries the host
    // over from src.
    local = path->ft->setHostAndNameSpaceFromObjectPath(path, src);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    if (!ok) {
        // A path that failed half way is no use to the caller and would leak.
        path->ft->release(path);
        return nullptr;
    }
    return path;
}

CMPIObjectPath *getClassObjectPath(const CMPIBroker *broker, const CMPIContext *context,
                                   const CMPIObjectPath *src, const char *className,
                                   CMPIStatus *status) {
    (void)context;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    // The path starts in a namespace named "empty". It keeps that name when src is NULL; otherwise
    // the next step sets host and namespace from src.
    CMPIObjectPath *path = broker->eft->newObjectPath(broker, "empty", className, &local);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    // Whatever newObjectPath gave back is passed on unchanged, so the caller must check the status
    // as well as the pointer.
    if (!ok || path == nullptr)
        return path;
    if (src != nullptr) {
        // Unlike in createCMPIObjectPath, a failure of this step is not reported: the path is
        // returned anyway and the status still describes its creation.
        CMPIStatus ignored = path->ft->setHostAndNameSpaceFromObjectPath(path, src);
        dropStatus(ignored);
    }
    return path;
}

// Returns a copy that the caller frees with kvrfree. On success the caller's status is left as it
// was, so it must be good beforehand if it is to be tested afterwards.
char *getNamespaceAsChar(const CMPIBroker *broker, const CMPIObjectPath *path, CMPIStatus *status) {
    if (path == nullptr || path->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIString *ns = path->ft->getNameSpace(path, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        releaseString(ns);
        return nullptr;
    }
    dropStatus(local);
    if (ns == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Namespace is NULL");
        return nullptr;
    }
    // The copy must be made before ns is released, because charsOf points into the string that ns
    // owns.
    char *copy = kvrstrdup(charsOf(ns));
    if (copy == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Could not get Namespace as char");
    releaseString(ns);
    return copy;
}

const char *getKALIXNamespace(void) {
    return "root/kalix";
}

const char *getINTEROPNamespace(void) {
    return "interop";
}

// The text belongs to a CMPIString that is not released here, which keeps the pointer usable after
// the return. The caller must not free it.
const char *getClassNameAsConstChar(CMPIStatus *status, const CMPIObjectPath *path) {
    if (path == nullptr || path->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIString *cn = path->ft->getClassName(path, &local);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    // The string is looked at only when the call succeeded; its pointer has no defined meaning
    // otherwise.
    return ok ? charsOf(cn) : nullptr;
}

/* ---- Keys, properties, arguments and data ---- */

int getKeyAsInt(CMPIStatus *status, const CMPIObjectPath *path, const char *key) {
    // A return of 0 can mean a failed read, a null key or a real 0. The status sets the first
    // apart from the others; a null key and a stored 0 look the same to the caller.
    CMPIData d;
    if (!readKey(status, path, key, &d))
        return 0;
    // The value is read only once its type says it is an integer; a union
    // member of another type would be garbage or a pointer.
    int value = 0;
    // As in readStringKey, the type is judged before the null flag, so a null string key is a
    // mismatch and does not count as 0.
    if (!integerAsInt(d, &value)) {
        setBareRc(status, CMPI_RC_ERR_TYPE_MISMATCH);
        return 0;
    }
    return isNull(d) ? 0 : value;
}

// The caller owns the copy and frees it with kvrfree; getKeyAsConstChar is the variant that lends
// the text instead.
char *getKeyAsChar(CMPIStatus *status, const CMPIObjectPath *path, const char *key) {
    CMPIString *s = nullptr;
    // A false return has already set the status, while a null key leaves it OK. Both give NULL, so
    // the status tells them apart.
    if (!readStringKey(status, path, key, &s) || s == nullptr)
        return nullptr;
    const char *chars = charsOf(s);
    char *copy = kvrstrdup(chars);
    releaseString(s);
    // chars is only compared with NULL here, not read, since its string is already gone. A NULL
    // copy of existing text means the allocation failed; missing text is not reported as an error.
    if (copy == nullptr && chars != nullptr)
        setBareRc(status, CMPI_RC_ERR_FAILED);
    return copy;
}

// The string is deliberately left unreleased, because the returned pointer refers to its text. The
// caller must neither free nor change it.
const char *getKeyAsConstChar(CMPIStatus *status, const CMPIObjectPath *path, const char *key) {
    CMPIString *s = nullptr;
    if (!readStringKey(status, path, key, &s) || s == nullptr)
        return nullptr;
    return charsOf(s);
}

char *getPropertyAsChar(const CMPIBroker *broker, CMPIStatus *status, const CMPIInstance *instance,
                        const char *name) {
    if (instance == nullptr || instance->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, name, &local);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    if (!ok)
        return nullptr;
    // Only a string property holds a CMPIString; any other type is refused
    // before its value is touched.
    if (d.type != CMPI_string) {
        setBareRc(status, CMPI_RC_ERR_TYPE_MISMATCH);
        return nullptr;
    }
    // A null string property is a normal result: the function returns NULL and the status stays
    // OK.
    if (isNull(d) || d.value.string == nullptr)
        return nullptr;
    const char *chars = charsOf(d.value.string);
    char *copy = kvrstrdup(chars);
    // The release comes after the copy, since chars points into this string.
    releaseString(d.value.string);
    if (copy == nullptr && chars != nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
    return copy;
}

CMPIData getEmbPropertyFromInst(const CMPIBroker *broker, const char *name, const char *className,
                                CMPIType type, const CMPIInstance *instance, int required,
                                CMPIStatus *status) {
    CMPIData initial;
    // This value, with type 0 and state CMPI_badValue, is what every failing path returns, so a
    // caller that looks at the data without the status still finds nothing usable.
    std::memset(&initial, 0, sizeof initial);
    initial.type = 0;
    initial.state = CMPI_badValue;
    if (instance == nullptr || instance->ft == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return initial;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, name, &local);
    // The code is kept separately because two later tests need it after local has been handed to
    // the caller's status.
    CMPIrc rc = local.rc;
    assignStatus(status, local);

    if (rc == CMPI_RC_ERR_NO_SUCH_PROPERTY) {
        if (required) {
            raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                                "%s: Property '%s' is a required property", className, name);
            return initial;
        }
        // An optional property that does not exist is presented as a null value of the requested
        // type. The "no such property" code is then cleared from the caller's status, so absent
        // and null look alike to the caller and neither is an error.
        CMPIData absent = initial;
        absent.type = type;
        absent.state = CMPI_nullValue;
        clearCMPIError(broker, status);
        return absent;
    }
    if (rc != CMPI_RC_OK)
        return initial;
    // The type has to match even for a null value, so this test precedes the state tests.
    if (d.type != type) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_TYPE_MISMATCH, "%s: Property '%s' wrong type",
                            className, name);
        return initial;
    }
    if (isGood(d))
        return d;
    // A state that is neither good nor null is refused whether or not the property is required.
    if (!isNull(d)) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: Property '%s' bad value detected", className, name);
        return initial;
    }
    // Only null values get this far. With required set they are an error; otherwise the value is
    // returned as received, with its null state for the caller to test.
    if (required) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: Property '%s' is a required property", className, name);
        return initial;
    }
    return d;
}

int isParamPresent(const char *owner, const CMPIBroker *broker, const CMPIArgs *args,
                   const char *name, CMPIData *out, CMPIStatus *status) {
    // Without arguments nothing can be present, so this returns 0 and leaves the status alone.
    if (args == nullptr || args->ft == nullptr)
        return 0;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = args->ft->getArg(args, name, &local);
    CMPIrc rc = local.rc;
    assignStatus(status, local);
    // A missing argument is an ordinary answer here, so the code that assignStatus has just stored
    // is cleared again.
    if (rc == CMPI_RC_ERR_NO_SUCH_PROPERTY) {
        clearCMPIError(broker, status);
        return 0;
    }
    if (rc != CMPI_RC_OK)
        return 0;
    // A null argument counts as absent, with no error. A return of 0 therefore covers absent, null
    // and failed, and the status must be checked to recognise failure.
    if (isNull(d))
        return 0;
    // A value the CIMOM could not hand over in a usable form is the client's
    // fault, not an absent argument.
    if (!isGood(d)) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s : Bad parameter format", owner, nullptr);
        return 0;
    }
    // out may be NULL when the caller wants to know only whether the argument is there. It is
    // written just before the return of 1 and in no other case.
    if (out != nullptr)
        *out = d;
    return 1;
}

CMPIArray *getEmbeddedArrParam(const CMPIBroker *broker, const CMPIArgs *args, const char *name,
                               const char *method, CMPIStatus *status) {
    CMPIData d;
    std::memset(&d, 0, sizeof d);
    // The status is tested as well as the result, so an earlier failure held in it also stops the
    // lookup from returning an array.
    if (!isParamPresent(method, broker, args, name, &d, status) || !statusOk(status))
        return nullptr;
    if (isNull(d))
        return nullptr;
    if (isGood(d)) {
        // The type must be exactly an array of instances; a single instance or an array of
        // references is refused with an error.
        if (d.type == CMPI_instanceA)
            return d.value.array;
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s : '%s' must be an EmbeddedInstance  array", method, name);
        return nullptr;
    }
    raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                        "%s : '%s' - bad value returned for from CMPI", method, name);
    return nullptr;
}

// The text is lent from the string inside data, so it must not be freed or used after that string
// is released.
const char *getStringFromCMPIData(const CMPIData *data) {
    if (data == nullptr || !isGood(*data) || data->type != CMPI_string)
        return nullptr;
    return charsOf(data->value.string);
}

CMPIArray *getArrayFromCMPIData(const CMPIData *data) {
    // Testing the array flag rather than one type accepts arrays of every element type, so the
    // caller has to check data->type before reading elements.
    if (data == nullptr || !isGood(*data) || (data->type & CMPI_ARRAY) == 0)
        return nullptr;
    return data->value.array;
}

// The list must end with a NULL entry, which is what stops the loop. A NULL list means that no
// method is unsupported.
int isUnsupportedMethod(const char *name, const char **list) {
    if (list == nullptr)
        return 0;
    for (const char **entry = list; *entry != nullptr; ++entry)
        if (strCompare(name, *entry) == 0)
            return 1;
    return 0;
}

int passesIndexFilter(const CMPIBroker *broker, CMPIStatus *status, const char *filter,
                      unsigned long index) {
    // Without a filter every index passes.
    if (filter == nullptr)
        return 1;
    // One unsigned decimal number, read as the C library reads "%lu".
    const char *p = filter;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *digits = p;
    if (*digits == '+' || *digits == '-')
        ++digits;
    // strtoul returns 0 when it finds no digits, so without this check a filter such as "abc"
    // would match index 0. An error and a plain mismatch both return 0; the status separates them.
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Failed to convert index filter");
        return 0;
    }
    // Conversion stops at the first non-digit, so " 12" and "12abc" both match index 12. It starts
    // at p to include the sign: "-1" becomes the largest unsigned long, and so does a number too
    // big to fit.
    unsigned long value = std::strtoul(p, nullptr, 10);
    return value == index ? 1 : 0;
}

/* ---- Instances and arrays ---- */

CMPIInstance *newCMPIInstance(const CMPIBroker *broker, const CMPIObjectPath *path,
                              CMPIStatus *status, const char **propertyList) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIInstance *inst = broker->eft->newInstance(broker, path, &local);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    if (!ok || inst == nullptr) {
        // An instance returned together with an error code is released here, so the caller never
        // receives one along with a failure.
        if (inst != nullptr)
            inst->ft->release(inst);
        return nullptr;
    }
    // The property filter is applied on a best-effort basis: if it fails, the instance is still
    // returned and the caller's status is not touched.
    CMPIStatus ignored = inst->ft->setPropertyFilter(inst, propertyList, nullptr);
    dropStatus(ignored);
    return inst;
}

void createSimilarArray(const CMPIBroker *broker, const CMPIContext *context, const CMPIArray *src,
                        CMPIType type, CMPIArray **out, CMPICount *outSize, CMPIStatus *status) {
    (void)context;
    // A NULL src is treated as an empty array, so the result is a new array of size 0.
    CMPICount size = 0;
    if (src != nullptr) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        size = src->ft->getSize(src, &local);
        assignStatus(status, local);
    }
    // The size is stored before the status test, so the caller gets it even when no array is
    // created.
    if (outSize != nullptr)
        *outSize = size;
    // The size call and any earlier failure share the caller's status; in either case *out keeps
    // its old value.
    if (!statusOk(status) || out == nullptr)
        return;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    *out = broker->eft->newArray(broker, size, type, &local);
    assignStatus(status, local);
}

void returnArray(const CMPIArray *array, const CMPIResult *result, CMPIType type,
                 CMPIStatus *status) {
    if (array == nullptr)
        return;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPICount size = array->ft->getSize(array, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return;
    }
    // The caller's status is part of the loop condition, so a failure already in it means that no
    // element is returned.
    for (CMPICount i = 0; i < size && statusOk(status); ++i) {
        CMPIData d = array->ft->getElementAt(array, i, &local);
        if (local.rc != CMPI_RC_OK) {
            assignStatus(status, local);
            break;
        }
        dropStatus(local);
        if (type == CMPI_instanceA) {
            // A NULL element never reaches the result.
            if (d.type == CMPI_instance && !isNull(d) && d.value.inst != nullptr) {
                // The outcome of handing over one element is dropped, so one failure does not keep
                // the remaining elements from being returned.
                CMPIStatus ignored = result->ft->returnInstance(result, d.value.inst);
                dropStatus(ignored);
            }
        } else if (type == CMPI_refA) {
            if (d.type == CMPI_ref && !isNull(d) && d.value.ref != nullptr) {
                CMPIStatus ignored = result->ft->returnObjectPath(result, d.value.ref);
                dropStatus(ignored);
            }
        } else {
            // The requested type is checked inside the loop, so an unsupported type is reported
            // only when the array has elements.
            setBareRc(status, CMPI_RC_ERR_TYPE_MISMATCH);
            // With a status, the loop condition sees the mismatch and ends the loop. Without one
            // there is nothing for it to see, so the loop is left here.
            if (status == nullptr)
                break;
        }
    }
}

void addUINT16ToArray(CMPIStatus *status, CMPIUint16 value, CMPIArray *array, CMPICount index) {
    // A NULL array is skipped silently, whereas addSTRINGToArray raises an error for it.
    if (array == nullptr)
        return;
    CMPIValue v;
    std::memset(&v, 0, sizeof v);
    v.uint16 = value;
    assignStatus(status, array->ft->setElementAt(array, index, &v, CMPI_uint16));
}

void addSTRINGToArray(const CMPIBroker *broker, CMPIStatus *status, CMPIString *value,
                      CMPIArray *array, CMPICount index) {
    if (array == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "addSTRINGToArray - Invalid parameter(s)");
        return;
    }
    CMPIValue v;
    std::memset(&v, 0, sizeof v);
    v.string = value;
    assignStatus(status, array->ft->setElementAt(array, index, &v, CMPI_string));
}

void setSizesArgument(const CMPIBroker *broker, CMPIStatus *status, const char *name,
                      const CMPIUint64 *size, CMPIArgs *out) {
    // The size is passed by pointer, so a missing size can be told from a size of 0, which is
    // stored like any other number.
    if (size == nullptr || out == nullptr) {
        setBareRc(status, CMPI_RC_ERR_INVALID_PARAMETER);
        return;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    // The array is created with the array type, but its single element is set below with the plain
    // type CMPI_uint64.
    CMPIArray *array = broker->eft->newArray(broker, 1, CMPI_uint64A, &local);
    if (local.rc != CMPI_RC_OK || array == nullptr) {
        releaseArray(array);
        if (local.rc == CMPI_RC_OK)
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        else
            assignStatus(status, local);
        return;
    }
    CMPIValue v;
    std::memset(&v, 0, sizeof v);
    v.uint64 = *size;
    local = array->ft->setElementAt(array, 0, &v, CMPI_uint64);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        releaseArray(array);
        return;
    }
    dropStatus(local);
    // The same union now carries the array pointer instead of the number, so the old contents are
    // cleared first.
    std::memset(&v, 0, sizeof v);
    v.array = array;
    assignStatus(status, out->ft->addArg(out, name, &v, CMPI_uint64A));
    // The arguments keep their own copy of the value.
    releaseArray(array);
}

void freeCMPIArray(CMPIArray *array) {
    if (array == nullptr)
        return;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPICount size = array->ft->getSize(array, &local);
    if (local.rc == CMPI_RC_OK) {
        // Elements are released before the array because they are reached through it. Code that
        // still uses objects from the array must not call this; releasing only the array is a
        // different operation.
        for (CMPICount i = 0; i < size; ++i) {
            CMPIData d = array->ft->getElementAt(array, i, &local);
            if (local.rc != CMPI_RC_OK)
                break;
            // The value is a union, so testing inst for NULL also covers the string, ref and
            // dateTime pointers. Numbers are excluded by the type test before it.
            if (isObjectType(d.type) && !isNull(d) && d.value.inst != nullptr)
                releaseObjectValue(d);
        }
    }
    // If reading an element fails, the remaining elements are skipped but the array itself is
    // still released.
    dropStatus(local);
    array->ft->release(array);
}

void mergeCMPIArray(const CMPIBroker *broker, CMPIArray **acc, CMPIArray *next, CMPIStatus *status) {
    if (acc == nullptr)
        return;
    // A caller that already failed keeps both arrays as they are: the merge
    // could not be reported, and neither input may be released behind its back.
    if (!statusOk(status))
        return;
    // Without a caller's status a local one still tells whether to replace.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIStatus *s = status != nullptr ? status : &local;
    CMPIArray *merged = mergeTwoCMPIArrays(broker, *acc, next, s);
    // *acc changes only on success. Its old array may then be gone, and next has either been
    // released or become part of *acc, so the caller must use neither old pointer again. Starting
    // with *acc at NULL, the first merge simply makes next the accumulator.
    if (s->rc == CMPI_RC_OK)
        *acc = merged;
    dropStatus(local);
}

KVRList *mapCMPIArrayToList(const CMPIBroker *broker, CMPIStatus *status, const CMPIArray *array) {
    // A NULL array gives NULL without an error, while an empty array gives an empty list.
    if (array == nullptr)
        return nullptr;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPICount size = array->ft->getSize(array, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return nullptr;
    }
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        return nullptr;
    }
    for (CMPICount i = 0; i < size; ++i) {
        CMPIData d = array->ft->getElementAt(array, i, &local);
        if (local.rc != CMPI_RC_OK) {
            assignStatus(status, local);
            // The objects still belong to the array, so only the list goes; freeCMPIObjectList is
            // the function that releases the objects too.
            KVRList_free(list, nullptr);
            return nullptr;
        }
        // The type is checked before the null flag, so an empty slot of another type still fails
        // the whole conversion.
        if (d.type != CMPI_instance && d.type != CMPI_ref) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unsupported value type");
            KVRList_free(list, nullptr);
            return nullptr;
        }
        // An empty slot holds no object; the list keeps only objects.
        void *element = d.type == CMPI_instance ? static_cast<void *>(d.value.inst)
                                                : static_cast<void *>(d.value.ref);
        // Skipping slots can make the list shorter than the array: 4 slots with one of them null
        // give 3 entries, and positions no longer correspond.
        if (isNull(d) || element == nullptr)
            continue;
        if (!KVRList_append(list, element)) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
            KVRList_free(list, nullptr);
            return nullptr;
        }
    }
    return list;
}

void freeCMPIObjectList(const CMPIBroker *broker, KVRList *list, CMPIType type) {
    (void)broker;
    // For other types the elements are left alone and only the list is freed. The type must
    // describe what the list really holds, because the casts below cannot check it.
    if (type == CMPI_instance || type == CMPI_ref) {
        for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr;
             pos = KVRList_getNext(list, pos)) {
            void *element = KVRList_getElement(pos);
            if (element == nullptr)
                continue;
            if (type == CMPI_instance) {
                CMPIInstance *inst = static_cast<CMPIInstance *>(element);
                inst->ft->release(inst);
            } else {
                CMPIObjectPath *path = static_cast<CMPIObjectPath *>(element);
                path->ft->release(path);
            }
        }
    }
    KVRList_free(list, nullptr);
}

CMPIArray *convertListToArray(const CMPIBroker *broker, CMPIStatus *status, KVRList *list,
                              CMPIType arrayType) {
    // An array type is the CMPI_ARRAY flag combined with an element type, so a value at or below
    // the bare flag names no array type.
    if (arrayType <= CMPI_ARRAY) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Can not convert a non-array type.");
        return nullptr;
    }
    // The length fixes the size of the new array. An empty list gives NULL and leaves the status
    // as it was.
    int length = KVRList_getLength(list);
    if (length <= 0)
        return nullptr;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIArray *array = broker->eft->newArray(broker, static_cast<CMPICount>(length), arrayType,
                                             &local);
    bool ok = local.rc == CMPI_RC_OK;
    assignStatus(status, local);
    if (!ok || array == nullptr) {
        if (ok)
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        releaseArray(array);
        return nullptr;
    }
    // Removing the flag leaves the element type: CMPI_instanceA becomes CMPI_instance, which
    // selects the conversion and tags each element.
    CMPIType elementType = static_cast<CMPIType>(arrayType & ~CMPI_ARRAY);
    CMPICount index = 0;
    for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr && statusOk(status);
         pos = KVRList_getNext(list, pos)) {
        CMPIValue v;
        // convertToCMPIValue has already raised the error here, so leaving the loop is enough.
        if (!convertToCMPIValue(broker, status, KVRList_getElement(pos), elementType, &v))
            break;
        assignStatus(status, array->ft->setElementAt(array, index++, &v, elementType));
    }
    // The array is returned even if the loop stopped early, with the slots after that point unset.
    // The caller must check the status and owns the array either way.
    return array;
}

/* ---- Filers and records ---- */

void returnOrFreeFiler(Filer *filer, Filer **out, CMPIStatus *status) {
    // The filer is either handed over or freed, so the caller gives up its own pointer with this
    // call. When it is freed, *out is not changed.
    if (out != nullptr && statusOk(status))
        *out = filer;
    else
        freeFiler(filer);
}

void freeFCTPInfo(FCTPInfo *info) {
    if (info == nullptr)
        return;
    // The record owns these five strings, so they must come from the kvr allocator. They are freed
    // before info, through which they are reached.
    kvrfree(info->mAdapter);
    kvrfree(info->mNodeName);
    kvrfree(info->mPortName);
    kvrfree(info->mState);
    kvrfree(info->mSysName);
    kvrfree(info);
}

/* ---- WWNs ---- */

char *encodeWWN(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    if (text == nullptr)
        return nullptr;
    size_t n = lineLength(text);
    // Encoding only drops characters, so the input length plus the NUL is always enough.
    char *buf = allocWWN(broker, status, n + 1);
    if (buf == nullptr)
        return nullptr;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Separators are dropped and letters become upper case: "50:0a:09" turns into "500A09".
        // Other characters are kept as they are, with no check that they are hex digits.
        if (c == ':' || c == ' ')
            continue;
        buf[j++] = static_cast<char>(std::islower(c) ? std::toupper(c) : c);
    }
    buf[j] = '\0';
    return buf;
}

char *decodeWWN(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    if (text == nullptr)
        return nullptr;
    size_t n = lineLength(text);
    // There is at most one colon for every two characters. With n = 5 this gives 5 + 2 + 1 = 8
    // bytes, exactly filled by "50:0a:0" and its NUL; with n = 16 it gives 25, of which 24 are
    // used.
    char *buf = allocWWN(broker, status, n + n / 2 + 1);
    if (buf == nullptr)
        return nullptr;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        // A colon goes before each pair except the first, so "500A09" becomes "50:0a:09". Pairs
        // are counted by position, so the input should have no separators: "50:0a" would give
        // "50::0:a".
        if (i >= 2 && i % 2 == 0)
            buf[j++] = ':';
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold.
        buf[j++] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    buf[j] = '\0';
    return buf;
}

} // extern "C"
