// The model of KALIX_iSCSICapabilities: the iSCSI versions a filer supports,
// one instance on each filer whose iSCSI MIB answers.
#include <kvr_model.h>
#include <kvr_addresswalk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// The iSCSI versions sit in two columns of one row, both read with index 1. The minimum column
// also serves as the probe in isCap, so changing it changes which filers are reported at all.
const char *const kMinVersion = ".1.3.6.1.3.9999.1.2.1.1.3";
const char *const kMaxVersion = ".1.3.6.1.3.9999.1.2.1.1.4";
const char *const kCapIndex = "1";

// The record is zero-filled on allocation. A keys-only record therefore has null versions and a
// null system name, and the code that reads or frees it has to cope with that.
struct ISCSICap {
    const char *mIndex;   // kCapIndex, never freed
    char *mMinVersion;
    char *mMaxVersion;
    char *mSysName;
};

// The parameter is void because KVRList_free takes this function as its callback. mIndex is left
// out since it points at the constant kCapIndex; freeing it would hand static storage to the
// allocator.
void freeCap(void *p) {
    auto *c = static_cast<ISCSICap *>(p);
    if (c == nullptr)
        return;
    kvrfree(c->mMinVersion);
    kvrfree(c->mMaxVersion);
    kvrfree(c->mSysName);
    kvrfree(c);
}

// Lets a unique_ptr own the system information, so each early return in readCap releases it.
struct SysInfoFree {
    void operator()(KALIXSysInfo *i) const { freeKALIXSysInfo(i); }
};

// Whether the filer answers the iSCSI MIB at all; no connection counts as no.
bool isCap(const Filer *filer) {
    ServerPtr conn = openFilerConnection(filer);
    // The null last argument says that only the return code is wanted, not the text. The
    // connection is tested first because the lookup uses it.
    return conn != nullptr && getObjectID1(conn.get(), kMinVersion, 1, nullptr) != 0;
}

// The versions and the system name of the one instance.
bool readCap(Call &call, ISCSICap &cap) {
    // The connection in isCap is local to that function, so a full read opens another one. Failing
    // here raises an error, whereas in isCap the same failure just means no instance.
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities Failed to allocate server connection");
        return false;
    }
    // The call reports through both ks and its return value. The status is checked first so that a
    // reported failure keeps its own message; the memory message is left for a null result without
    // an error.
    KStatus ks;
    std::unique_ptr<KALIXSysInfo, SysInfoFree> info(getKALIXSysInfo(ks.get(), call.filer));
    if (!call.check(ks))
        return false;
    if (info == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities Insufficient memory");
        return false;
    }
    // Both the return code and the text must be good. On failure the record may be partly filled;
    // it is not freed here because getCaps owns it and does so.
    if (getObjectID1(conn.get(), kMaxVersion, 1, &cap.mMaxVersion) == 0 || cap.mMaxVersion == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities: Failed to get Major Version of "
                                       "MaximumSpecificationVersionSupported from OID");
        return false;
    }
    if (getObjectID1(conn.get(), kMinVersion, 1, &cap.mMinVersion) == 0 || cap.mMinVersion == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities: Failed to get Minor Version of "
                                       "MinimumSpecificationVersionSupported from OID");
        return false;
    }
    // A filer without a system name is accepted and leaves mSysName null; only a failed copy is an
    // error. The copy is needed because info is released when this function returns, while the
    // record lives on in the list.
    if (info->mSysName != nullptr && (cap.mSysName = kvrstrdup(info->mSysName)) == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities Insufficient memory");
        return false;
    }
    return true;
}

// The filer's one instance when its iSCSI MIB answers; names need no versions.
void getCaps(Call &call, bool keysOnly, KVRList *records) {
    // No status is raised here, so a filer that does not answer gives an empty list, not a
    // failure.
    if (!isCap(call.filer))
        return;
    auto *cap = static_cast<ISCSICap *>(kvrcalloc(1, sizeof(ISCSICap)));
    if (cap == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities Insufficient memory");
        return;
    }
    cap->mIndex = kCapIndex;
    // The order matters: the record is appended only when no read was needed or the read
    // succeeded. If either step fails the list does not hold the record, so it must be freed here;
    // after a successful append it belongs to the list.
    if ((!keysOnly && !readCap(call, *cap)) || KVRList_append(records, cap) == 0) {
        freeCap(cap);
        // readCap has already raised a specific error when it fails. The status is still good only
        // when the append failed, and only then is the memory message right.
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSICapabilities Insufficient memory");
    }
}

PropValue version(const char *text) {
    // atoi takes the leading digits, so "2" gives 2 and a text without digits gives 0. A null text
    // is read as "0", because atoi must not be given null.
    return PropValue::u8(static_cast<CMPIUint8>(std::atoi(text != nullptr ? text : "0")));
}

struct ISCSICapabilitiesModel : ModelBase<ISCSICap> {
    static constexpr const char *className = "KALIX_iSCSICapabilities";
    static constexpr const char *memoryMessage = "KALIX_iSCSICapabilities Insufficient memory";
    static constexpr const char *notFoundMessage = "KALIX_iSCSICapabilities Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ISCSICap &c) { return std::string(c.mIndex); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const ISCSICap &c) { return PropValue::chars(c.mSysName); }),
        valueProp("MinimumSpecificationVersionSupported",
                  [](Call &, const ISCSICap &c) { return version(c.mMinVersion); }),
        valueProp("MaximumSpecificationVersionSupported",
                  [](Call &, const ISCSICap &c) { return version(c.mMaxVersion); }),
        // None and CHAP.
        valueProp("AuthenticationMethodsSupported",
                  [](Call &, const ISCSICap &) { return PropValue::u16Array({2, 4}); }),
        fixedChars("Caption", "KALIX_iSCSICapabilities"),
        fixedChars("Description", "KALIX_iSCSICapabilities"),
    };

    // Passing freeCap lets the list release the strings inside each record, not just the record
    // itself.
    static void freeList(KVRList *records) { KVRList_free(records, freeCap); }

    // Association requests get the same as an enumeration.
    static void fill(Call &call, const Filter &, bool keysOnly, KVRList *records) {
        getCaps(call, keysOnly, records);
    }

    // The only valid local name is "1". Any other name leaves the list empty and raises nothing
    // here, and no connection to the filer is opened for it.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, bool keysOnly,
                     KVRList *records) {
        if (std::strcmp(localName, kCapIndex) == 0)
            getCaps(call, keysOnly, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSICapabilitiesModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSICapabilitiesModel);
