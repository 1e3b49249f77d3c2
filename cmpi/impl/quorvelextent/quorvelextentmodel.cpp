// The model of KALIX_QuorvelExtent: one extent per flexible volume of a
// filer, with the volume's size and state and the redundancy and health of
// the aggregate that holds it. Association providers reach the extents of a
// pool, concrete extent, logical disk, LUN or snapshot through its filter
// codes; a change of the aggregate's health is reported as a modification.
#include <kvr_model.h>
#include <kvr_assoc.h>
#include <kvr_valuemaps.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

extern "C" {

// One flexible volume. The texts are owned (taken out of the volume record);
// a keys-only record carries the UUID and the name alone.
typedef struct Quorvel {
    char *mUUID;
    char *mName;
    // Blocks of 512 bytes, the same unit that the BlockSize property states.
    CMPIUint64 mNumberOfBlocks;
    char mIsVolumeRoot;
    char *mState;
    char *mRaidStatus;
    // A copy owned by this record, null in a keys-only record.
    KVRList *mExtentStatus;   // unsigned short values
    CMPIUint32 mDataRedundancy;
    CMPIUint32 mPackageRedundancy;
    CMPIUint16 mHealthState;
} Quorvel;

void freeQuorvel(Quorvel *q);
// Appends the flexible volumes of one aggregate to dest and returns how many were added. The
// caller owns the records and frees each with freeQuorvel. A failure is reported in status, and
// records added before it stay in dest.
int getQuorvelumesByAggregateUUID(const CMPIBroker *broker, CMPIStatus *status,
                                  const Filer *filer, const char *aggregateUUID, int keysOnly,
                                  KVRList *dest);

} // extern "C"

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_QuorvelExtent Insufficient memory";
constexpr const char *kNoMemoryCapital = "KALIX_QuorvelExtent Insufficient Memory";
constexpr const char *kRecordNoMemory = "KALIX_QuorvelExtentInsufficient memory";

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "Access"},
    {CMPI_uint16, "DataRedundancy"},
    {CMPI_uint16, "NameFormat"},
    {CMPI_uint16, "NameNamespace"},
    {CMPI_string, "OtherNameFormat"},
    {CMPI_string, "OtherNameNamespace"},
    {CMPI_string, "Purpose"},
    {CMPI_boolean, "SequentialAccess"},
    {CMPI_uint16A, "AdditionalAvailability"},
    {CMPI_uint16, "Availability"},
    {CMPI_boolean, "ErrorCleared"},
    {CMPI_string, "ErrorDescription"},
    {CMPI_stringA, "IdentifyingDescriptions"},
    {CMPI_uint32, "LastErrorCode"},
    {CMPI_uint64, "MaxQuiesceTime"},
    {CMPI_stringA, "OtherIdentifyingInfo"},
    {CMPI_uint16A, "PowerManagementCapabilities"},
    {CMPI_boolean, "PowerManagementSupported"},
    {CMPI_uint64, "PowerOnHours"},
    {CMPI_uint16, "StatusInfo"},
    {CMPI_uint64, "TotalPowerOnHours"},
    {CMPI_string, "OtherEnabledState"},
    {CMPI_dateTime, "TimeOfLastStateChange"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Status"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_string, "ElementName"},
    {0, nullptr},
};

// Gives freeQuorvel the void pointer signature that KVRList_free expects for its elements.
void freeQuorvelElement(void *p) { freeQuorvel(static_cast<Quorvel *>(p)); }
// Binds kvrfree as the element release, which leaves the one-argument form that List takes as its
// template argument.
void freeValues(KVRList *l) { KVRList_free(l, kvrfree); }

// Owns a list for the length of a scope, so that early returns and breaks release it. Creation can
// fail, so users test list for null before filling it. FreeAll also runs on a null list and has to
// accept one. Copying is deleted because two owners would free the same list.
template <void (*FreeAll)(KVRList *)>
struct List {
    KVRList *list = KVRList_new();
    List() = default;
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() { FreeAll(list); }
};

// Copies the numbers out, so the result stays usable after the list is freed. Elements without a
// value are skipped, so the result can be shorter than the list.
std::vector<CMPIUint16> valuesOf(const KVRList *list) {
    std::vector<CMPIUint16> out;
    for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p)) {
        const auto *v = static_cast<const unsigned short *>(KVRList_getElement(p));
        if (v != nullptr)
            out.push_back(*v);
    }
    return out;
}

// A record of the volume: minimal (keys only), or full with the figures of
// its aggregate. NULL when it cannot be made.
Quorvel *newQuorvel(VolumeInfo *volume, const AggregateInfo *aggregate, bool minimal) {
    // The zeroed memory matters: fields not set below stay null or 0, so freeQuorvel can release a
    // half-built record.
    auto *q = static_cast<Quorvel *>(kvrcalloc(1, sizeof(Quorvel)));
    if (q == nullptr)
        return nullptr;
    // The yank calls move the texts out of volume, so freeing the volume list later does not touch
    // them. Build just one record from a VolumeInfo, since a second one would find the name and
    // UUID gone.
    q->mName = yankVolumeName(volume);
    q->mUUID = yankVolumeUUID(volume);
    if (minimal)
        return q;
    // Only the low byte fits the char field, so an isroot of 1 stays 1.
    q->mIsVolumeRoot = static_cast<char>(volume->isroot & 0xFF);
    q->mState = yankVolumeState(volume);
    q->mRaidStatus = yankVolumeRAIDStatus(volume);
    // Shifting by 9 divides by 512 and drops a partial block: 1073741824 gives 2097152, and 1000
    // gives 1.
    q->mNumberOfBlocks = volume->sizetotal >> 9;
    if (aggregate != nullptr) {
        // The record outlives the aggregate list, so it needs its own copy of the status values.
        // The numeric fields below are copied by plain assignment.
        q->mExtentStatus = copyAggregateExtentStatus(aggregate);
        if (q->mExtentStatus == nullptr) {
            // A record without its extent status is given up as a whole. freeQuorvel also releases
            // the texts already taken from the volume.
            freeQuorvel(q);
            return nullptr;
        }
        q->mDataRedundancy = aggregate->mDataRedundancy;
        q->mPackageRedundancy = aggregate->mPackageRedundancy;
        q->mHealthState = aggregate->mHealthState;
    }
    return q;
}

Quorvel *getQuorvelumeInfo(KALIXStatus *k, const Filer *filer, VolumeInfo *volume,
                           bool keysOnly) {
    if (keysOnly) {
        // Name and UUID come from the volume itself, so a keys-only record needs no query for the
        // aggregate.
        Quorvel *q = newQuorvel(volume, nullptr, true);
        if (q == nullptr)
            setKALIXStatus(k, 0, kRecordNoMemory);
        return q;
    }
    List<freeAggregateInfo> aggregates;
    if (aggregates.list == nullptr) {
        setKALIXStatus(k, 0, kNoMemory);
        return nullptr;
    }
    // A volume that names no aggregate has none (a missing name would pass every aggregate).
    if (volume->aggregate != nullptr)
        getAggregateInfo(k, filer, nullptr, volume->aggregate, AGGREGATE_TYPE_AGGR, 0,
                         aggregates.list);
    if (checkStatus(k))
        return nullptr;
    const auto *aggregate = static_cast<const AggregateInfo *>(
        KVRList_getFirstElement(aggregates.list, nullptr, nullptr));
    if (aggregate == nullptr) {
        setKALIXStatus(k, 0, "KALIX_QuorvelExtentVolume has no Aggregate");
        return nullptr;
    }
    Quorvel *q = newQuorvel(volume, aggregate, false);
    if (q == nullptr)
        setKALIXStatus(k, 0, kRecordNoMemory);
    return q;
}

// The aggregates of a list read once for many volumes, by name; the first of a name wins, as
// with the name filter of getAggregateInfo.
using AggregatesByName = std::unordered_map<std::string_view, const AggregateInfo *>;

// The map's keys are views of the aggregates' mName texts and its values point to the list's
// elements, so the list must outlive the map and keep its elements while the map is in use.
AggregatesByName aggregatesByName(const KVRList *aggregates) {
    AggregatesByName byName;
    for (KVRListIter *p = KVRList_getFirst(aggregates); p != nullptr;
         p = KVRList_getNext(aggregates, p)) {
        const auto *a = static_cast<const AggregateInfo *>(KVRList_getElement(p));
        // An aggregate without a name could not be found by a volume, and a string_view must not
        // be built from null.
        if (a != nullptr && a->mName != nullptr)
            byName.emplace(a->mName, a);
    }
    return byName;
}

// The full record of a volume from the aggregates read once for many volumes: the aggregate
// named by the volume, as getQuorvelumeInfo finds it with its name filter.
Quorvel *quorvelFromAggregates(KALIXStatus *k, VolumeInfo *volume, const AggregatesByName &aggregates) {
    const AggregateInfo *aggregate = nullptr;
    // The lookup builds a string_view from the name, which a null pointer does not allow. A volume
    // that names no aggregate falls through to the failure below.
    if (volume->aggregate != nullptr) {
        auto found = aggregates.find(volume->aggregate);
        if (found != aggregates.end())
            aggregate = found->second;
    }
    // Reached both when the volume names no aggregate and when the named one is not in the map.
    // The failure set here also ends the loop in getQuorvelumes, so later volumes are not read.
    if (aggregate == nullptr) {
        setKALIXStatus(k, 0, "KALIX_QuorvelExtentVolume has no Aggregate");
        return nullptr;
    }
    Quorvel *q = newQuorvel(volume, aggregate, false);
    if (q == nullptr)
        setKALIXStatus(k, 0, kRecordNoMemory);
    return q;
}

// Takes charge of q either way: dest owns it on success, and it is freed on failure. Callers must
// not use q afterwards. The failure is left in k, so a loop that tests k.failed() stops without
// looking at the result.
bool appendOrFree(KALIXStatus *k, KVRList *dest, Quorvel *q) {
    if (KVRList_append(dest, q) != 0)
        return true;
    freeQuorvel(q);
    setKALIXStatus(k, 0, kNoMemory);
    return false;
}

// The flexible volumes that pass the filters; records appended before a
// failure stay in dest.
void getQuorvelumes(Call &call, const char *uuid, const char *name, const char *aggregateName,
                    bool keysOnly, KVRList *dest) {
    // Failures are collected in k, which the helpers and the loop condition test, and are handed
    // to call once, at the end.
    KStatus k;
    List<freeVolumeInfo> volumes;
    if (volumes.list == nullptr) {
        setKALIXStatus(k.get(), 0, kNoMemory);
    } else {
        // A null filter means no restriction, so three nulls read all flexible volumes. Callers
        // that look for one volume must make sure their text is not null.
        getVolumeInfo(k.get(), call.filer, uuid, name, aggregateName, VOLUME_TYPE_FLEX, 0,
                      volumes.list);
        // Full records read the aggregates once, on the first volume, not once per volume.
        List<freeAggregateInfo> aggregates;
        // Declared after aggregates so that it is destroyed first, as its keys and values point
        // into that list.
        AggregatesByName byName;
        // The read waits for the first volume, so a filter that matches no volume costs no
        // aggregate query. With 200 volumes there is one query for them all.
        bool haveAggregates = false;
        for (KVRListIter *p = KVRList_getFirst(volumes.list); p != nullptr && !k.failed();
             p = KVRList_getNext(volumes.list, p)) {
            auto *volume = static_cast<VolumeInfo *>(KVRList_getElement(p));
            Quorvel *q = nullptr;
            if (keysOnly) {
                q = getQuorvelumeInfo(k.get(), call.filer, volume, true);
            } else {
                if (!haveAggregates) {
                    if (aggregates.list == nullptr) {
                        setKALIXStatus(k.get(), 0, kNoMemory);
                        // Leaves the loop but not the function, so that call.check below still
                        // passes the failure on.
                        break;
                    }
                    getAggregateInfo(k.get(), call.filer, nullptr, nullptr, AGGREGATE_TYPE_AGGR, 0,
                                     aggregates.list);
                    haveAggregates = true;
                    if (checkStatus(k.get()))
                        break;
                    byName = aggregatesByName(aggregates.list);
                }
                q = quorvelFromAggregates(k.get(), volume, byName);
            }
            // A null q means that k already holds the failure, and the loop condition ends the
            // loop.
            if (q != nullptr)
                appendOrFree(k.get(), dest, q);
        }
    }
    call.check(k);
}

// Goes from UUID to aggregate to its name, and from the name to the volumes, because getVolumeInfo
// filters by aggregate name and not by UUID. It takes broker and status instead of a Call so that
// the C function getQuorvelumesByAggregateUUID, which has no Call, can share it with fill.
int quorvelumesByAggregate(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                           const char *aggregateUUID, bool keysOnly, KVRList *dest) {
    KStatus k;
    int added = 0;
    List<freeAggregateInfo> aggregates;
    if (aggregates.list == nullptr) {
        setKALIXStatus(k.get(), 0, kNoMemoryCapital);
    } else {
        getAggregateInfo(k.get(), filer, aggregateUUID, nullptr, AGGREGATE_TYPE_AGGR,
                         keysOnly ? 1 : 0, aggregates.list);
        // A UUID that matches no aggregate leaves this null. That is no failure: nothing is added
        // and the result is 0.
        const auto *aggregate = static_cast<const AggregateInfo *>(
            KVRList_getFirstElement(aggregates.list, nullptr, nullptr));
        if (!k.failed() && aggregate != nullptr) {
            // A null name would act as no filter in getVolumeInfo and bring in the volumes of
            // other aggregates, so it is made a failure.
            if (aggregate->mName == nullptr) {
                setKALIXStatus(k.get(), 0, "KALIX_QuorvelExtentaggregate has NULL name");
            } else {
                List<freeVolumeInfo> volumes;
                if (volumes.list == nullptr) {
                    setKALIXStatus(k.get(), 0, kNoMemory);
                } else {
                    getVolumeInfo(k.get(), filer, nullptr, nullptr, aggregate->mName,
                                  VOLUME_TYPE_FLEX, 0, volumes.list);
                    for (KVRListIter *p = KVRList_getFirst(volumes.list);
                         p != nullptr && !k.failed(); p = KVRList_getNext(volumes.list, p)) {
                        auto *volume = static_cast<VolumeInfo *>(KVRList_getElement(p));
                        // One aggregate serves all volumes of the loop. That works because
                        // newQuorvel only reads it and copies its status list for each record.
                        Quorvel *q = newQuorvel(volume, aggregate, keysOnly);
                        if (q == nullptr)
                            setKALIXStatus(k.get(), 0, kNoMemory);
                        else if (appendOrFree(k.get(), dest, q))
                            ++added;
                    }
                }
            }
        }
    }
    if (k.failed())
        raiseCMPIErrorKALIX(broker, status, k.get());
    // Counts what dest really took, even after a failure: if the third append fails, the result is
    // 2 and dest keeps those two records.
    return added;
}

// Works in two decoding steps: the device ID gives the LUN's path, and the path gives the volume's
// name, by which the extent is then read. If a step fails or yields nothing, dest is left
// unchanged. The records are full ones, as no keys-only flag reaches this function.
void quorvelumeByStorageVolume(Call &call, const char *deviceID, KVRList *dest) {
    char *lunPath = nullptr;
    const char *serial = nullptr;
    decodeStorageVolumeDeviceID(call.broker, call.filer, call.status, deviceID, &lunPath, &serial);
    // Takes over lunPath ahead of the first return, so that the early exits are covered too.
    Text path(lunPath);
    if (!call.ok() || path == nullptr)
        return;
    char *volumeName = nullptr;
    decodeVolumeFromLUNPath(call.broker, call.status, path.get(), &volumeName);
    if (!call.ok() || volumeName == nullptr)
        return;
    getQuorvelumes(call, nullptr, volumeName, nullptr, false, dest);
}

void quorvelumeBySnapshot(Call &call, const char *deviceID, KVRList *dest) {
    // The decoder wants writable text while deviceID is const, so it works on a copy. The copy
    // lives until the function returns, past the last use of volumeName.
    std::string copy(deviceID);
    char *volumeName = nullptr;
    char *snapshotName = nullptr;
    decodeSnapshotDeviceID(call.broker, call.status, copy.data(), &volumeName, &snapshotName);
    // Only the volume name is needed, since a snapshot leads to the extent of the volume it
    // belongs to.
    if (!call.ok() || volumeName == nullptr)
        return;
    getQuorvelumes(call, nullptr, volumeName, nullptr, false, dest);
}

bool setExtentStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const Quorvel &q) {
    std::vector<CMPIUint16> values = valuesOf(q.mExtentStatus);
    // Without values the property is left unset, and true is returned so that this does not count
    // as a failure.
    if (values.empty())
        return true;
    return setPropertyValue(call, instance, "ExtentStatus", PropValue::u16Array(std::move(values)));
}

// Works the states out when the instance is built, from the volume's own state, RAID status and
// root flag. ExtentStatus, in contrast, comes from the aggregate.
bool setOperationalStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                          const Quorvel &q) {
    List<freeValues> states;
    if (states.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_QuorvelExtent Insufficient memory to allocate OperationalStatus");
        return false;
    }
    addVolumeOperationalStatusStates(call.broker, call.status, q.mState, q.mRaidStatus,
                                     q.mIsVolumeRoot, states.list);
    // Stops here so that a partly filled list is not published as the status.
    if (!call.ok())
        return false;
    return setPropertyValue(call, instance, "OperationalStatus",
                            PropValue::u16Array(valuesOf(states.list)));
}

// Ties the extent class to the shared model code. fill and find put Quorvel records in a list, the
// tables below turn them into paths and instances, and sameKeys and sameState compare records for
// indications. Only DeviceID and SystemName vary among the keys, so keys-only records are enough
// for paths.
struct QuorvelExtentModel : ModelBase<Quorvel> {
    static constexpr const char *className = "KALIX_QuorvelExtent";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "Instance Not Found.";
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::ExistsList, "KALIX_QuorvelExtentInsufficient Memory"},
        {MemoryStep::IndicationList, kNoMemoryCapital},
        {MemoryStep::ObjectPath, "Insufficient Memory to allocate ObjectPath for QuorvelExtent"},
    };
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        systemNameKey("SystemName"),
        textKey("DeviceID", [](Call &, const Quorvel &q) {
            // A std::string cannot be built from null, so a volume without a UUID gets an empty
            // DeviceID.
            return std::string(q.mUUID != nullptr ? q.mUUID : "");
        }),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", "KALIX_QuorvelExtent"),
    };

    static constexpr Prop props[] = {
        keyProp("SystemName"),
        valueProp("DeviceID", [](Call &, const Quorvel &q) { return PropValue::chars(q.mUUID); }),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedChars("CreationClassName", "KALIX_QuorvelExtent"),
        customProp("ExtentStatus", setExtentStatus),
        customProp("OperationalStatus", setOperationalStatus),
        valueProp("Name", [](Call &, const Quorvel &q) { return PropValue::chars(q.mName); }),
        valueProp("DataRedundancy", [](Call &, const Quorvel &q) {
            // The field has 32 bits and the property 16, so only the low 16 bits are passed on.
            return PropValue::u16(static_cast<CMPIUint16>(q.mDataRedundancy & 0xFFFFu));
        }),
        valueProp("PackageRedundancy", [](Call &call, const Quorvel &q) {
            // Spares belong to the filer and not to the volume, so they are asked of call here and
            // not kept in the record. With an mPackageRedundancy of 1, the property is 2 on a
            // filer with spares and 1 without.
            const CMPIUint32 spares = call.hasSpares() ? 1 : 0;
            return PropValue::u16(static_cast<CMPIUint16>((q.mPackageRedundancy + spares) & 0xFFFFu));
        }),
        fixedBool("NoSinglePointOfFailure", true),
        fixedBool("IsBasedOnUnderlyingRedundancy", true),
        valueProp("NumberOfBlocks",
                  [](Call &, const Quorvel &q) { return PropValue::u64(q.mNumberOfBlocks); }),
        valueProp("ConsumableBlocks",
                  [](Call &, const Quorvel &q) { return PropValue::u64(q.mNumberOfBlocks); }),
        fixedU64("BlockSize", 512),
        valueProp("HealthState", [](Call &, const Quorvel &q) { return PropValue::u16(q.mHealthState); }),
        fixedBool("Primordial", false),
        fixedChars("Caption", "KALIX_QuorvelExtent"),
        fixedChars("Description", "KALIX_QuorvelExtent"),
        fixedU16("EnabledState", kvr::cim::EnabledState::Enabled),
        fixedU16("EnabledDefault", kvr::cim::EnabledDefault::NotApplicable),
        fixedU16("RequestedState", kvr::cim::RequestedState::NotApplicable),
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeQuorvelElement); }

    // Filter word 1 is a QuorvelFilter code, word 2 its text. A code that
    // needs a text gives nothing without one.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        // The first filter word carries a number in a pointer-sized slot, hence the cast to an
        // integer of that size. Without a filter the code is 0.
        const auto code = filter.given ? reinterpret_cast<std::intptr_t>(filter.word1) : 0;
        const char *text = static_cast<const char *>(filter.word2);
        if (code == QUORVEL_FILTER_NONE) {
            getQuorvelumes(call, nullptr, nullptr, nullptr, keysOnly, records);
            return;
        }
        // The test relies on the codes lying between QUORVEL_FILTER_NAME and
        // QUORVEL_FILTER_VOLNAME. A new code needs to fall in that range and to get its own case,
        // or the default branch would take its text for a volume name.
        if (code < QUORVEL_FILTER_NAME || code > QUORVEL_FILTER_VOLNAME) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_QuorvelExtentInvalid filter type");
            return;
        }
        // Comes after the range test, so an unknown code is a failure even without a text. Passing
        // a null on would drop the filter and return far too many extents.
        if (text == nullptr)
            return;
        switch (code) {
        // Both codes carry the volume's UUID as their text, in spite of the word NAME; the
        // volume's name comes with QUORVEL_FILTER_VOLNAME.
        case QUORVEL_FILTER_NAME:
        case QUORVEL_FILTER_LOGICALDISK:
            getQuorvelumes(call, text, nullptr, nullptr, keysOnly, records);
            return;
        case QUORVEL_FILTER_CONCRETEEXTENT:
        case QUORVEL_FILTER_CONCRETEPOOL:
            // The text is the aggregate's UUID for both codes. The count is not needed, as records
            // holds the result and call.status a failure.
            quorvelumesByAggregate(call.broker, call.status, call.filer, text, keysOnly, records);
            return;
        case QUORVEL_FILTER_STORAGEVOLUME:
            quorvelumeByStorageVolume(call, text, records);
            return;
        case QUORVEL_FILTER_SNAPSHOT:
            quorvelumeBySnapshot(call, text, records);
            return;
        default:   // QUORVEL_FILTER_VOLNAME
            getQuorvelumes(call, nullptr, text, nullptr, keysOnly, records);
            return;
        }
    }

    // The volume whose UUID the path's DeviceID names; a path without one names none.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const char *uuid = getKeyAsConstChar(call.status, path, "DeviceID");
        // The null test keeps a path without DeviceID from reading all volumes, which is what a
        // null UUID means to getQuorvelumes.
        if (!call.ok() || uuid == nullptr)
            return;
        getQuorvelumes(call, uuid, nullptr, nullptr, false, records);
    }

    // Poll elements are always full records: the aggregate's health is watched.
    static constexpr bool pollFullRecords = true;

    // Name and UUID must both agree, so a volume renamed between two polls no longer counts as the
    // same extent.
    static bool sameKeys(const Quorvel &a, const Quorvel &b) {
        return strCompare(a.mName, b.mName) == 0 && strCompare(a.mUUID, b.mUUID) == 0;
    }
    // Only the aggregate's health counts as a change. Two polls that differ just in size or volume
    // state compare as equal.
    static bool sameState(const Quorvel &a, const Quorvel &b) {
        return a.mHealthState == b.mHealthState;
    }
};

using F = Frame<QuorvelExtentModel>;

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(QuorvelExtentModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(QuorvelExtentModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(QuorvelExtentModel);

extern "C" {

// Releases the record with the texts and the status list it owns, so q is gone afterwards. Null is
// accepted. In a keys-only record the state, RAID status and status list are null when they reach
// the calls below.
void freeQuorvel(Quorvel *q) {
    if (q == nullptr)
        return;
    kvrfree(q->mUUID);
    kvrfree(q->mName);
    kvrfree(q->mState);
    kvrfree(q->mRaidStatus);
    KVRList_free(q->mExtentStatus, kvrfree);
    kvrfree(q);
}

int getQuorvelumesByAggregateUUID(const CMPIBroker *broker, CMPIStatus *status,
                                  const Filer *filer, const char *aggregateUUID, int keysOnly,
                                  KVRList *dest) {
    // A null UUID would be no filter at all, and the first aggregate found would be taken for the
    // one asked for. The return leaves status untouched.
    if (aggregateUUID == nullptr)
        return 0;
    return quorvelumesByAggregate(broker, status, filer, aggregateUUID, keysOnly != 0, dest);
}

// Lets C callers run the enumeration with filter words of their own. The filter is marked as
// given, so fill reads w1 as the code and w2 as its text; a null w1 reads as code 0.
CMPIArray *doEnumWork(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                      const CMPIObjectPath *p, const Filer *f, void *w1, void *w2, int instances,
                      const char **props) {
    Call call{b, c, s, p, f};
    return F::doEnumWork(call, Filter{true, w1, w2}, instances != 0, props);
}

} // extern "C"

