// The model of KALIX_ConcretePoolSetting: the seven pool settings of the
// kit's table for every filer, with the stripe lengths of the filer's RAID
// configuration; asked for the setting of one pool, the row that fits the
// pool's aggregate, whose stripe length is the aggregate's disk count.
#include <kvr_model.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_ConcretePoolSettingInsufficient memory";

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_boolean, "IncrementalDeltas"},
    {CMPI_uint16, "LowSpaceWarningThreshold"},
    {CMPI_boolean, "PersistentReplica"},
    {CMPI_uint16, "ReplicationPriority"},
    {CMPI_uint16, "SpaceLimitWarningThreshold"},
    {CMPI_uint64, "UserDataStripeDepth"},
    {CMPI_uint64, "UserDataStripeDepthMax"},
    {CMPI_uint64, "UserDataStripeDepthMin"},
    {CMPI_uint8, "DeltaReservationMin"},
    {CMPI_uint8, "DeltaReservationMax"},
    {CMPI_uint8, "DeltaReservationGoal"},
    {CMPI_string, "Caption"},
    {CMPI_string, "Description"},
    {0, nullptr},
};

struct RaidConfigFree {
    void operator()(FilerRAIDConfigInfo *r) const { freeFilerRAIDConfigInfo(r); }
};

// One setting as an instance shows it: the row, the pool it was asked for
// (empty: none), and the filer's RAID configuration, read once per instance.
struct SettingRecord {
    const ConcretePoolSetting *row = nullptr;
    std::string poolUUID;
    mutable std::unique_ptr<FilerRAIDConfigInfo, RaidConfigFree> raid;
};

bool isRaid0(const ConcretePoolSetting &s) {
    return s.mPackageRedundancy == 0 && s.mDataRedundancy == 1;
}

const FilerRAIDConfigInfo *raidConfig(Call &call, const SettingRecord &r) {
    if (r.raid == nullptr) {
        KStatus k;
        r.raid.reset(getFilerRAIDConfigInfo(k.get(), call.filer));
        if (!call.check(k))
            return nullptr;
        if (r.raid == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
            return nullptr;
        }
    }
    return r.raid.get();
}

CMPIUint16 low16(int v) { return static_cast<CMPIUint16>(static_cast<unsigned int>(v) & 0xFFFFu); }

// The row's stripe lengths from the RAID configuration.
void stripeRange(const ConcretePoolSetting &s, const FilerRAIDConfigInfo &c, CMPIUint16 *min,
                 CMPIUint16 *max) {
    const std::string name = s.mName;
    if (name == "RAID_0") {
        *min = low16(c.mMinDisksForRAID_0);
        *max = low16(c.mMaxDisksForRAID_0);
    } else if (name == "RAID_4:Unmirrored" || name == "RAID_4:Mirrored_degraded") {
        *min = low16(c.mMinDisksForRAID_4);
        *max = low16(c.mMaxDisksForRAID_4);
    } else if (name == "RAID_4:Mirrored") {
        *min = low16(2 * c.mMinDisksForRAID_4);
        *max = low16(2 * c.mMaxDisksForRAID_4);
    } else if (name == "RAID_QX:Unmirrored" || name == "RAID_QX:Mirrored_degraded") {
        *min = low16(c.mMinDisksForRAID_QX);
        *max = low16(c.mMaxDisksForRAID_QX);
    } else {
        *min = low16(2 * c.mMinDisksForRAID_QX);
        *max = low16(2 * c.mMaxDisksForRAID_QX);
    }
}

struct AggregateList {
    KVRList *list = KVRList_new();
    AggregateList() = default;
    AggregateList(const AggregateList &) = delete;
    AggregateList &operator=(const AggregateList &) = delete;
    ~AggregateList() { freeAggregateInfo(list); }
};

bool setStripeLength(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                     const SettingRecord &r) {
    const FilerRAIDConfigInfo *raid = raidConfig(call, r);
    if (raid == nullptr)
        return false;
    CMPIUint16 min = 0, max = 0;
    stripeRange(*r.row, *raid, &min, &max);
    if (r.poolUUID.empty())
        return setPropertyValue(call, instance, "ExtentStripeLength", PropValue::u16(min));
    AggregateList aggregates;
    if (aggregates.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    KStatus k;
    getAggregateInfo(k.get(), call.filer, r.poolUUID.c_str(), nullptr, AGGREGATE_TYPE_ALL, 0,
                     aggregates.list);
    if (!call.check(k))
        return false;
    const auto *aggregate = static_cast<const AggregateInfo *>(
        KVRList_getFirstElement(aggregates.list, nullptr, nullptr));
    if (aggregate == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_ConcretePoolSettingNo matching aggregate found in the cache.");
        return false;
    }
    return setPropertyValue(call, instance, "ExtentStripeLength",
                            PropValue::u16(low16(aggregate->mDiskCount)));
}

template <bool Max>
bool setStripeBound(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                    const SettingRecord &r) {
    const FilerRAIDConfigInfo *raid = raidConfig(call, r);
    if (raid == nullptr)
        return false;
    CMPIUint16 min = 0, max = 0;
    stripeRange(*r.row, *raid, &min, &max);
    return setPropertyValue(call, instance, Max ? "ExtentStripeLengthMax" : "ExtentStripeLengthMin",
                            PropValue::u16(Max ? max : min));
}

// The row that fits the pool's aggregate, or NULL.
const ConcretePoolSetting *getSettingByConcretePoolUUID(const Filer *filer, const char *poolUUID,
                                                        KALIXStatus *status) {
    AggregateList aggregates;
    if (aggregates.list == nullptr) {
        setKALIXStatus(status, 0, "KALIX_ConcretePoolSetting Insufficient memory");
        return nullptr;
    }
    getAggregateInfo(status, filer, poolUUID, nullptr, AGGREGATE_TYPE_ALL, 0, aggregates.list);
    if (checkStatus(status))
        return nullptr;
    const auto *aggregate = static_cast<const AggregateInfo *>(
        KVRList_getFirstElement(aggregates.list, nullptr, nullptr));
    return aggregate != nullptr ? getConcretePoolSettingFromAggregate(aggregate) : nullptr;
}

bool appendRecord(Call &call, KVRList *records, const ConcretePoolSetting *row,
                  const char *poolUUID) {
    auto *r = new (std::nothrow) SettingRecord;
    if (r != nullptr) {
        r->row = row;
        r->poolUUID = poolUUID != nullptr ? poolUUID : "";
        if (KVRList_append(records, r) != 0)
            return true;
        delete r;
    }
    call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
    return false;
}

struct ConcretePoolSettingModel : ModelBase<SettingRecord> {
    static constexpr const char *className = "KALIX_ConcretePoolSetting";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "KALIX_ConcretePoolSettingNo such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        textKey("InstanceID", [](Call &call, const SettingRecord &r) {
            Text id(encodeInstanceID(call.filer, r.row->mName));
            if (id == nullptr) {
                call.raise(CMPI_RC_ERR_FAILED,
                           "KALIX_ConcretePoolSettingFailed to format the InstanceID");
                return std::string();
            }
            return std::string(id.get());
        }),
    };

    // Min, max and goal (or default) all report the setting row's one redundancy figure.
    static PropValue dataRedundancy(Call &, const SettingRecord &r) { return PropValue::u16(r.row->mDataRedundancy); }
    static PropValue packageRedundancy(Call &, const SettingRecord &r) { return PropValue::u16(r.row->mPackageRedundancy); }
    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName",
                  [](Call &, const SettingRecord &r) { return PropValue::chars(r.row->mName); }),
        fixedBool("NoSinglePointOfFailure", true),
        valueProp("DataRedundancyMin", dataRedundancy),
        valueProp("DataRedundancyMax", dataRedundancy),
        valueProp("DataRedundancyGoal", dataRedundancy),
        valueProp("PackageRedundancyMin", packageRedundancy),
        valueProp("PackageRedundancyMax", packageRedundancy),
        valueProp("PackageRedundancyGoal", packageRedundancy),
        valueProp("ParityLayout", [](Call &, const SettingRecord &r) {
            return isRaid0(*r.row) ? PropValue::none() : PropValue::u16(1);
        }),
        fixedU16("ChangeableType", 0),
        fixedU16("UseReplicationBuffer", 0),
        fixedU64("SpaceLimit", 0),
        fixedU16("InitialSynchronization", 0),
        fixedU16("IntendedUsage", 0),
        customProp("ExtentStripeLength", setStripeLength),
        customProp("ExtentStripeLengthMin", setStripeBound<false>),
        customProp("ExtentStripeLengthMax", setStripeBound<true>),
        fixedU16("ThinProvisionedPoolType", 7),
    };

    static void freeList(KVRList *list) {
        KVRList_free(list, [](void *p) { delete static_cast<SettingRecord *>(p); });
    }

    // Filter word 2 is a pool UUID: the one row that fits that pool; without
    // it every row. A pool that cannot be read gives no row.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const char *poolUUID = filter.given ? static_cast<const char *>(filter.word2) : nullptr;
        if (poolUUID != nullptr) {
            KStatus k;
            const ConcretePoolSetting *row = getSettingByConcretePoolUUID(call.filer, poolUUID,
                                                                          k.get());
            if (row != nullptr)
                appendRecord(call, records, row, poolUUID);
            return;
        }
        const ConcretePoolSetting *table = nullptr;
        int count = 0;
        getAllConcretePoolSettings(&table, &count);
        for (int i = 0; i < count && call.ok(); ++i)
            appendRecord(call, records, &table[i], nullptr);
    }

    static void find(Call &call, const CMPIObjectPath *, const char *name, KVRList *records) {
        const ConcretePoolSetting *row = getConcretePoolSettingByName(name);
        if (row != nullptr)
            appendRecord(call, records, row, nullptr);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ConcretePoolSettingModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ConcretePoolSettingModel);
