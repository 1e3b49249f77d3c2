// The model of KALIX_ConcretePoolStorageCapabilities: one capabilities
// object per pool (aggregate or traditional volume), describing the
// redundancy of the setting that fits the pool, and the method CreateSetting,
// which hands back the default setting "RAID_4:Unmirrored" of the same filer.
// The kit asks it for a default setting when a pool-configuration request
// brings no goal.
#include <kvr_model.h>

#include <string>
#include <type_traits>

extern "C" {

// One pool's capabilities: the pool's UUID (owned) and its setting row (not owned).
typedef struct ConcretePoolCaps {
    char *mPoolUUID;
    // Still used after the aggregate list it was looked up from is freed, so a row has to outlive
    // that list.
    const ConcretePoolSetting *mSetting;
} ConcretePoolCaps;

void freeConcretePoolCaps(ConcretePoolCaps *caps);

} // extern "C"

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_ConcretePoolStorageCapabilities Insufficient memory";

// None of these names appears in props; the table reaches the frame through CapsModel::empties.
// The entry with the null name ends it, so new rows go above that entry.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "DeltaReservationMin"},
    {CMPI_uint16, "DeltaReservationMax"},
    {CMPI_uint16, "DeltaReservationDefault"},
    {CMPI_uint16, "ExtentStripeLengthDefault"},
    {CMPI_uint16, "UserDataStripeDepthDefault"},
    {0, nullptr},
};

// Adapts the typed free function to the void pointer callback of KVRList_free, so that freeing a
// list also frees the UUID of each element.
void freeCapsElement(void *p) { freeConcretePoolCaps(static_cast<ConcretePoolCaps *>(p)); }

// Both figures must match: package redundancy 0 with data redundancy 1 is a hit, while 0 with 2 or
// 1 with 1 is not. ParityLayoutDefault reports no value for a hit and 2 for other rows.
bool isRaid0(const ConcretePoolSetting &s) {
    return s.mPackageRedundancy == 0 && s.mDataRedundancy == 1;
}

// The capabilities of the filer's pools that pass the UUID filter and whose
// setting passes the name filter (NULL: no filter); NULL on failure.
KVRList *getConcretePoolCapsList(const Filer *filer, const char *uuidFilter,
                                 const char *settingFilter, KALIXStatus *status) {
    // Both lists are made before either is tested. The common exit below frees aggregates whatever
    // happened and keeps result only when the status is clear.
    KVRList *result = KVRList_new();
    KVRList *aggregates = KVRList_new();
    if (result == nullptr || aggregates == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
    } else {
        getAggregateInfo(status, filer, uuidFilter, nullptr, AGGREGATE_TYPE_ALL, 0, aggregates);
        // The status is tested along with the position, so a failed aggregate query or a failure
        // on one element ends the walk.
        for (KVRListIter *pos = KVRList_getFirst(aggregates);
             pos != nullptr && !checkStatus(status); pos = KVRList_getNext(aggregates, pos)) {
            const auto *aggregate = static_cast<const AggregateInfo *>(KVRList_getElement(pos));
            const ConcretePoolSetting *row = getConcretePoolSettingFromAggregate(aggregate);
            if (row == nullptr) {
                // One pool without a fitting row fails the whole listing, as the status set here
                // makes the exit below drop the objects collected so far. This comes before the
                // name filter, so it also hits a caller who asked for one setting name only.
                setKALIXStatus(status, 0,
                               "KALIX_ConcretePoolStorageCapabilities No applicable setting "
                               "pertains to this  ConcretePool");
                break;
            }
            if (!passesStringFilter(settingFilter, row->mName))
                continue;
            auto *caps = static_cast<ConcretePoolCaps *>(kvrcalloc(1, sizeof(ConcretePoolCaps)));
            if (caps != nullptr) {
                caps->mSetting = row;
                caps->mPoolUUID = kvrstrdup(aggregate->mUUID);
            }
            // A null copy counts as out of memory only if the aggregate had a UUID to copy. Until
            // the append succeeds caps belongs to this function, hence the free in this branch;
            // after it, the list owns the object.
            if (caps == nullptr || (caps->mPoolUUID == nullptr && aggregate->mUUID != nullptr) ||
                KVRList_append(result, caps) == 0) {
                freeConcretePoolCaps(caps);
                setKALIXStatus(status, 0, kNoMemory);
            }
        }
    }
    freeAggregateInfo(aggregates);
    // The status alone decides between list and NULL. A new failure branch above has to set it, or
    // the caller would take a partial list for a full one.
    if (checkStatus(status)) {
        KVRList_free(result, freeCapsElement);
        return nullptr;
    }
    return result;
}

// Declared ahead because the methods table in CapsModel names it, while its body needs a helper
// that is defined after the model.
CMPIData createSetting(Call &call, const CMPIArgs *in, CMPIArgs *out);

struct CapsModel : ModelBase<ConcretePoolCaps> {
    static constexpr const char *className = "KALIX_ConcretePoolStorageCapabilities";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    // A capabilities object that does not exist runs no method.
    static constexpr MethodTarget methodTarget = MethodTarget::Existing;
    static constexpr Method methods[] = {
        {"CreateSetting", createSetting},
    };

    static constexpr Key keys[] = {
        textKey("InstanceID", [](Call &call, const ConcretePoolCaps &c) {
            Text id(encodeInstanceID(call.filer, c.mPoolUUID));
            if (id == nullptr) {
                // The callback can only return a string, so the raised status is what tells an ID
                // that could not be formatted from a real one.
                call.raise(CMPI_RC_ERR_FAILED,
                           "KALIX_ConcretePoolStorageCapabilitiesFailed to format the InstanceID");
                return std::string();
            }
            return std::string(id.get());
        }),
    };

    // Min, max and default all report the pool's setting row's one redundancy figure.
    static PropValue dataRedundancy(Call &, const ConcretePoolCaps &c) { return PropValue::u16(c.mSetting->mDataRedundancy); }
    static PropValue packageRedundancy(Call &, const ConcretePoolCaps &c) { return PropValue::u16(c.mSetting->mPackageRedundancy); }
    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName",
                  [](Call &, const ConcretePoolCaps &c) { return PropValue::chars(c.mPoolUUID); }),
        fixedBool("NoSinglePointOfFailure", true),
        fixedBool("NoSinglePointOfFailureDefault", true),
        valueProp("DataRedundancyMin", dataRedundancy),
        valueProp("DataRedundancyMax", dataRedundancy),
        valueProp("DataRedundancyDefault", dataRedundancy),
        valueProp("PackageRedundancyMin", packageRedundancy),
        valueProp("PackageRedundancyMax", packageRedundancy),
        valueProp("ParityLayoutDefault", [](Call &, const ConcretePoolCaps &c) {
            return isRaid0(*c.mSetting) ? PropValue::none() : PropValue::u16(2);
        }),
        valueProp("PackageRedundancyDefault", packageRedundancy),
        fixedU16("ElementType", 5),
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeCapsElement); }

    // Filter word 1 is a pool UUID, word 2 a setting name (NULL: no filter).
    // Pools that cannot be read give no capabilities.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        // Without a filter the two words are not read and both names stay null, which lists the
        // capabilities of all the filer's pools.
        const char *uuid = filter.given ? static_cast<const char *>(filter.word1) : nullptr;
        const char *name = filter.given ? static_cast<const char *>(filter.word2) : nullptr;
        KStatus k;
        KVRList *caps = getConcretePoolCapsList(call.filer, uuid, name, k.get());
        if (caps != nullptr) {
            // Relies on the merge moving the elements over: caps is freed with freeCapsElement
            // next, which would otherwise free objects that records still holds.
            KVRList_merge(records, caps);
            KVRList_free(caps, freeCapsElement);
        }
    }

    // Unlike fill, which drops its status, this hands a failed read to call.check. The UUID
    // narrows the aggregate query itself, so no setting name is passed.
    static void find(Call &call, const CMPIObjectPath *, const char *uuid, KVRList *records) {
        KStatus k;
        KVRList *caps = getConcretePoolCapsList(call.filer, uuid, nullptr, k.get());
        if (!call.check(k))
            return;
        KVRList_merge(records, caps);
        KVRList_free(caps, freeCapsElement);
    }
};

using F = Frame<CapsModel>;

// Path of the default setting "RAID_4:Unmirrored" of the filer.
CMPIObjectPath *getDefaultSettingReference(Call &call, const Filer *filer) {
    PathPtr path(getClassObjectPath(call.broker, call.context, call.ref,
                                    "KALIX_ConcretePoolSetting", call.status));
    if (path == nullptr || !call.ok()) {
        // An error already raised by getClassObjectPath keeps its own code and text. The memory
        // error is only for a null path that came without one.
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    // The key is formed from the filer and the fixed setting name alone; whether such a setting
    // exists is not looked up here.
    Text id(encodeInstanceID(filer, "RAID_4:Unmirrored"));
    if (id == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_ConcretePoolStorageCapabilities InstanceID key is NULL");
        return nullptr;
    }
    CMPIStatus st = path->ft->addKey(path.get(), "InstanceID",
                                     reinterpret_cast<const CMPIValue *>(id.get()), CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        // The text belongs to st.msg, so it has to be raised before dropStatus lets go of the
        // message.
        const char *msg = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
        call.raise(st.rc, msg != nullptr ? msg : kNoMemory);
        dropStatus(st);
        return nullptr;
    }
    return path.release();
}

// The result is 4 until NewSetting has been added to out, and 0 only after that. The setting
// pointer keeps the path alive across addArg and frees it on return, on the failure branches too.
CMPIData createSetting(Call &call, const CMPIArgs *, CMPIArgs *out) {
    const Filer *filer = call.filer;
    CMPIData result = methodResult(4);
    PathPtr setting(getDefaultSettingReference(call, filer));
    if (setting == nullptr)
        return result;
    CMPIValue value;
    value.ref = setting.get();
    CMPIStatus st = out->ft->addArg(out, "NewSetting", &value, CMPI_ref);
    if (st.rc != CMPI_RC_OK) {
        const char *msg = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
        call.raise(st.rc, msg != nullptr ? msg : kNoMemory);
        dropStatus(st);
        return result;
    }
    return methodResult(0);
}

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(CapsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(CapsModel);
KVR_MODEL_METHOD_ENTRY_POINT(CapsModel);

extern "C" {

// Takes null, so the out-of-memory branch of getConcretePoolCapsList can call it without a test of
// its own.
void freeConcretePoolCaps(ConcretePoolCaps *caps) {
    if (caps == nullptr)
        return;
    kvrfree(caps->mPoolUUID);
    kvrfree(caps);
}

} // extern "C"

