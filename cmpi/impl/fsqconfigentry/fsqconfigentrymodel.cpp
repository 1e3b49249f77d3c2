// The model of KALIX_FSQuotaConfigEntry: one instance per entry of a filer's quota tables (user,
// group and tree quotas with their disk and file limits), keyed by the entry's type, target,
// volume and qtree. Association requests hand an FSQEntryFilter as their first word.
#include <kvr_model.h>
#include <kvr_guards.h>

#include <cstring>
#include <string>

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_FSQuotaConfigEntry Insufficient memory";

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_dateTime, "SoftLimitGracePeriod"},
    {CMPI_boolean, "Active"},
    {CMPI_boolean, "Monitor"},
    {0, nullptr},
};

// The property values of an entry.
FSQCEInst instOf(const FilerQuotaEntry &e) {
    FSQCEInst inst;
    clearFSQCEInst(&inst);
    inst.mKeys = &e.mKeys;
    inst.mType = e.mKeys.mType;
    inst.mTreeName = e.mKeys.mAbsoluteTree;
    if (inst.mType == QUOTA_TYPE_USER || inst.mType == QUOTA_TYPE_GROUP)
        inst.mPrincipalID = e.mKeys.mTargetKey;
    inst.mManagedElement = e.mKeys.mVolumeKey;
    inst.mDefault = isQuotaEntryTargetDefault(&e.mKeys);
    inst.mHardDiskLimit = e.mLimits.mDiskLimit;
    inst.mHardFileLimit = e.mLimits.mFileLimit;
    inst.mSoftDiskLimit = e.mLimits.mSoftDiskLimit;
    inst.mSoftFileLimit = e.mLimits.mSoftFileLimit;
    inst.mError = getFilerQuotaError(&e);
    return inst;
}

// CIM QuotaType: tree 4; user 2, or 5 within a qtree; group 3, or 6 within a qtree.
CMPIUint16 quotaTypeOf(const FSQCEInst &inst) {
    const bool inTree = inst.mTreeName != nullptr;
    switch (inst.mType) {
    case QUOTA_TYPE_TREE:
        return 4;
    case QUOTA_TYPE_USER:
        return inTree ? 5 : 2;
    case QUOTA_TYPE_GROUP:
        return inTree ? 6 : 3;
    default:
        return 0;
    }
}

// A limit array [disk, files]. An unlimited limit keeps its all-ones value: an element without
// a value reaches a client of the host CIMOM as 0, which reads as a limit of nothing.
bool setLimits(Call &call, CMPIInstance *instance, const char *name, CMPIUint64 disk, CMPIUint64 files) {
    kvr::ArrayPtr array(call.broker->eft->newArray(call.broker, 2, CMPI_uint64, call.status));
    if (array == nullptr || !call.ok()) {
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    const CMPIUint64 limits[] = {disk, files};
    for (CMPICount i = 0; i < 2; ++i) {
        CMPIValue v;
        v.uint64 = limits[i];
        CMPIStatus st = array->ft->setElementAt(array.get(), i, &v, CMPI_uint64);
        if (st.rc != CMPI_RC_OK) {
            call.raise(st.rc, kNoMemory);
            dropStatus(st);
            return false;
        }
    }
    CMPIValue v;
    v.array = array.get();
    CMPIStatus st = instance->ft->setProperty(instance, name, &v, CMPI_uint64A);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
        return false;
    }
    return true;
}

std::string entryID(Call &call, const FilerQuotaEntry &e) {
    KStatus k;
    Text id(encodeFSQConfigEntryID(call.filer, &e.mKeys, k.get()));
    if (id == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSQuotaConfigEntry Unable to encode InstanceID");
        return {};
    }
    return id.get();
}

struct FSQConfigEntryModel : ModelBase<FilerQuotaEntry> {
    static constexpr const char *className = "KALIX_FSQuotaConfigEntry";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "KALIX_FSQuotaConfigEntry No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {textKey("InstanceID", entryID)};

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        customProp("HardLimit",
                   [](Call &call, CMPIInstance *i, const CMPIObjectPath *, const FilerQuotaEntry &e) {
                       const FSQCEInst inst = instOf(e);
                       return setLimits(call, i, "HardLimit", inst.mHardDiskLimit, inst.mHardFileLimit);
                   }),
        customProp("SoftLimit",
                   [](Call &call, CMPIInstance *i, const CMPIObjectPath *, const FilerQuotaEntry &e) {
                       const FSQCEInst inst = instOf(e);
                       return setLimits(call, i, "SoftLimit", inst.mSoftDiskLimit, inst.mSoftFileLimit);
                   }),
        // Positions match the limit arrays: the disk limit first, then the file limit.
        valueProp("ResourceType", [](Call &, const FilerQuotaEntry &) { return PropValue::u16Array({2, 5}); }),
        valueProp("QuotaType",
                  [](Call &, const FilerQuotaEntry &e) { return PropValue::u16(quotaTypeOf(instOf(e))); }),
        valueProp("TreeName", [](Call &, const FilerQuotaEntry &e) { return PropValue::chars(instOf(e).mTreeName); }),
        valueProp("PrincipalID",
                  [](Call &, const FilerQuotaEntry &e) { return PropValue::chars(instOf(e).mPrincipalID); }),
        valueProp("ManagedElement",
                  [](Call &, const FilerQuotaEntry &e) { return PropValue::chars(instOf(e).mManagedElement); }),
        valueProp("Default",
                  [](Call &, const FilerQuotaEntry &e) { return PropValue::boolean(instOf(e).mDefault != 0); }),
        valueProp("Error", [](Call &, const FilerQuotaEntry &e) { return PropValue::chars(instOf(e).mError); }),
    };

    static void freeList(KVRList *list) {
        KVRList_free(list, [](void *e) { freeFilerQuotaEntry(static_cast<FilerQuotaEntry *>(e)); });
    }

    // Word 1 of an association request is the FSQEntryFilter; enumerations filter nothing.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        static const FSQEntryFilter kEverything{};
        const auto *f = static_cast<const FSQEntryFilter *>(filter.word1);
        if (!filter.given)
            f = &kEverything;
        if (f == nullptr) {
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_FSQuotaConfigEntry Invalid filter");
            return;
        }
        KStatus k;
        findFilerQuotaEntries(call.filer, f->mType, f->mTarget, f->mHasTarget, f->mVolume, f->mRelativeTree,
                              f->mAbsoluteTree, keysOnly ? 0 : 1, records, k.get());
        call.check(k);
    }

    // The entry the path's InstanceID names, asked of the filer (limits only for an instance).
    static void find(Call &call, const CMPIObjectPath *path, const char *, bool keysOnly, KVRList *records) {
        Text id(getKeyAsChar(call.status, path, "InstanceID"));
        if (id == nullptr || !call.ok())
            return;
        KStatus k;
        QuotaMOXIKeys *raw = nullptr;
        decodeFSQConfigEntryID(id.get(), nullptr, nullptr, &raw, k.get());
        std::unique_ptr<QuotaMOXIKeys, void (*)(QuotaMOXIKeys *)> keys(raw, freeQuotaMOXIKeys);
        if (!call.check(k) || keys == nullptr)
            return;
        // A key names one entry only in the form its instances carry ("-x" reads as an empty part).
        Text canonical(encodeFSQConfigEntryID(call.filer, keys.get(), k.get()));
        Text given(getKeyAsChar(call.status, path, "InstanceID"));
        if (canonical == nullptr || given == nullptr || std::strcmp(canonical.get(), given.get()) != 0)
            return;
        FilerQuotaEntry *entry = getFilerQuotaEntry(call.filer, keys.get(), keysOnly ? 0 : 1, k.get());
        if (!call.check(k) || entry == nullptr)
            return;
        if (KVRList_append(records, entry) == 0) {
            freeFilerQuotaEntry(entry);
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        }
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FSQConfigEntryModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FSQConfigEntryModel);
