// The model of KALIX_RedundancySet: one set per on-line filer describing its
// controller redundancy (cluster failover). An off-line filer has none.
#include <kvr_model.h>

#include <string>

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_RedundancySet Insufficient Memory";

// One filer's set, owning its storage system record. In a set that getRedundancySet returns,
// mStorageSystem and its mSysInfo are not null. The three numbers are filled for full records only
// and stay 0 in keys-only ones.
struct RedundancySet {
    KALIXStorageSystem *mStorageSystem;
    CMPIUint16 mTypeOfSet;
    CMPIUint16 mRedundancyStatus;
    CMPIUint32 mMinNumberNeeded;
};

// Takes a void pointer so that KVRList_free can call it for each element. It also runs on sets
// whose storage system was never read, where mStorageSystem is still null.
void freeRedundancySet(void *p) {
    auto *r = static_cast<RedundancySet *>(p);
    if (r == nullptr)
        return;
    freeKALIXStorageSystem(r->mStorageSystem);
    kvrfree(r);
}

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint32, "MaxNumberSupported"},
    {CMPI_string, "OtherLoadBalanceAlgorithm"},
    {CMPI_stringA, "OtherTypeOfSet"},
    {CMPI_string, "VendorIdentifyingInfo"},
    {0, nullptr},
};

// Failover configured: one controller of the pair suffices. The status is 3
// (fully redundant) whatever state the pair is in.
void getNonKeyProperties(Call &call, RedundancySet &set) {
    KStatus k;
    CFStatus *cf = getCFStatus(call.filer, k.get());
    if (!call.check(k)) {
        // The status record is released on the failure path too, since the call may have returned
        // one along with the failure.
        freeCFStatus(cf);
        return;
    }
    // These are the values without failover: type 0 and both controllers needed. A nonzero mStatus
    // then changes them to type 4 and one controller, while the redundancy status stays 3.
    set.mRedundancyStatus = 3;
    set.mTypeOfSet = 0;
    set.mMinNumberNeeded = 2;
    if (cf != nullptr && cf->mStatus != 0) {
        set.mTypeOfSet = 4;
        set.mMinNumberNeeded = 1;
    }
    freeCFStatus(cf);
}

// The filer's set, or NULL (off line, or a failure raised on call).
RedundancySet *getRedundancySet(Call &call, bool keysOnly) {
    // Zeroed memory lets freeRedundancySet run on the set before its storage system is read.
    auto *set = static_cast<RedundancySet *>(kvrcalloc(1, sizeof(RedundancySet)));
    if (set == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    set->mStorageSystem = getKALIXStorageSystem(call.broker, call.status, call.filer,
                                                keysOnly ? 1 : 0, 0, 1);
    // sysIdOf and sysNameOf follow both pointers without a test, so a set lacking either must not
    // leave this function.
    if (!call.ok() || set->mStorageSystem == nullptr || set->mStorageSystem->mSysInfo == nullptr) {
        freeRedundancySet(set);
        return nullptr;
    }
    if (!keysOnly)
        getNonKeyProperties(call, *set);
    // getNonKeyProperties returns nothing, so its failure shows only in call. The set is then
    // dropped so that zeros are not reported as real values.
    if (!call.ok()) {
        freeRedundancySet(set);
        return nullptr;
    }
    return set;
}

// A null set is either an off-line filer, which adds nothing, or a failure already raised on call.
// Records owns the set once the append succeeds; otherwise it is freed here.
void appendSet(Call &call, bool keysOnly, KVRList *records) {
    RedundancySet *set = getRedundancySet(call, keysOnly);
    if (set != nullptr && KVRList_append(records, set) == 0) {
        freeRedundancySet(set);
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
    }
}

const char *sysIdOf(const RedundancySet &s) { return s.mStorageSystem->mSysInfo->mSysId; }
const char *sysNameOf(const RedundancySet &s) { return s.mStorageSystem->mSysInfo->mSysName; }

// For a filer named "filer1" the text is "filer1 redundancy data". A null name counts as empty,
// because std::string cannot be built from null.
bool setElementName(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                    const RedundancySet &s) {
    const char *name = sysNameOf(s);
    return setPropertyValue(call, instance, "ElementName",
                            PropValue::chars(std::string(name != nullptr ? name : "") +
                                             " redundancy data"));
}

// Connects the set to the shared model code. An enumeration and a lookup both obtain the set from
// getRedundancySet, and the tables below read its fields. Since a filer has at most one set, a
// list filled here holds one record or none.
struct RedundancySetModel : ModelBase<RedundancySet> {
    static constexpr const char *className = "KALIX_RedundancySet";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    // Polling needs full records because sameState compares the three numbers. They are 0 in
    // keys-only records, so a change would go unseen.
    static constexpr bool pollFullRecords = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::IndicationList, "KALIX_RedundancySet Insufficient Memory to allocate result list"},
        {MemoryStep::InstanceID, "KALIX_RedundancySet Unable to encode InstanceID for sysID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const RedundancySet &s) {
            const char *id = sysIdOf(s);
            return std::string(id != nullptr ? id : "");
        }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        customProp("ElementName", setElementName),
        valueProp("RedundancyStatus",
                  [](Call &, const RedundancySet &s) { return PropValue::u16(s.mRedundancyStatus); }),
        valueProp("MinNumberNeeded",
                  [](Call &, const RedundancySet &s) { return PropValue::u32(s.mMinNumberNeeded); }),
        valueProp("TypeOfSet",
                  [](Call &, const RedundancySet &s) { return PropValue::u16Array({s.mTypeOfSet}); }),
        fixedChars("Caption", "KALIX_Node"),
        fixedChars("Description", "KALIX_Node"),
        fixedU16("LoadBalanceAlgorithm", 2),
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeRedundancySet); }

    // Association filter words are not read: the filer's one set.
    static void fill(Call &call, const Filter &, bool keysOnly, KVRList *records) {
        appendSet(call, keysOnly, records);
    }

    // Reads the filer's set and keeps it only if its system ID equals localName. The path itself
    // is not consulted, and a different ID leaves records empty without a failure.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, KVRList *records) {
        RedundancySet *set = getRedundancySet(call, false);
        if (set == nullptr)
            return;
        // The comparison must come before the append: once records holds the set, freeing it here
        // would leave the list with a dead pointer.
        if (strCompare(localName, sysIdOf(*set)) != 0 || KVRList_append(records, set) == 0)
            freeRedundancySet(set);
    }

    static bool sameKeys(const RedundancySet &a, const RedundancySet &b) {
        return strCompare(sysNameOf(a), sysNameOf(b)) == 0;
    }
    // The status is set to 3 in each full record, so what differs between polls is the other two:
    // switching failover on moves the type from 0 to 4 and the number needed from 2 to 1.
    static bool sameState(const RedundancySet &a, const RedundancySet &b) {
        return a.mRedundancyStatus == b.mRedundancyStatus && a.mMinNumberNeeded == b.mMinNumberNeeded &&
               a.mTypeOfSet == b.mTypeOfSet;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(RedundancySetModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(RedundancySetModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(RedundancySetModel);
