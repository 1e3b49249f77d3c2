// The model of KALIX_Snapshot: one instance per snapshot of a volume of a
// filer. DeviceID is "<volume>:<snapshot>"; association filters select the
// snapshots of a volume by name, of a flexible volume by UUID or of the
// traditional volumes of a traditional aggregate.
#include <kvr_model.h>
#include <kvr_assoc.h>
#include <kvr_guards.h>
#include <kvr_keys.h>

#include <cstdint>
#include <string>

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_SnapshotInsufficient memory";
// Differs from kNoMemory by a space, so the message shows that it was the temporary volume list
// that could not be created.
constexpr const char *kNoVolumeList = "KALIX_Snapshot Insufficient memory";

// None of these names occurs in the props table of the model. The null name ends the list, so new
// entries go before it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "ElementName"},
    {CMPI_uint16, "Access"},
    {CMPI_uint16, "DataOrganization"},
    {CMPI_string, "ErrorMethodology"},
    {CMPI_uint64, "NumberOfBlocks"},
    {CMPI_uint64, "ConsumableBlocks"},
    {CMPI_boolean, "IsBasedOnUnderlyingRedundancy"},
    {CMPI_string, "Purpose"},
    {CMPI_boolean, "SequentialAccess"},
    {CMPI_uint16A, "ExtentStatus"},
    {CMPI_boolean, "NoSinglePointOfFailure"},
    {CMPI_uint16, "DataRedundancy"},
    {CMPI_uint16, "PackageRedundancy"},
    {CMPI_uint8, "DeltaReservation"},
    {CMPI_boolean, "Primordial"},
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
    {CMPI_uint16, "EnabledDefault"},
    {CMPI_uint16, "EnabledState"},
    {CMPI_string, "OtherEnabledState"},
    {CMPI_uint16, "RequestedState"},
    {CMPI_dateTime, "TimeOfLastStateChange"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Status"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_uint16A, "OperationalStatus"},
    {CMPI_uint16, "HealthState"},
    {0, nullptr},
};

// "<volume>:<snapshot>"; a record without either name fails.
std::string deviceID(Call &call, const SnapshotInfo &s) {
    // Both names are tested before they are joined, because building a std::string from a null
    // pointer is undefined. Volume "vol1" and snapshot "nightly.0" give "vol1:nightly.0", which
    // find later takes apart again.
    if (s.mContainingVolume == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_SnapshotVolume name is NULL");
        return {};
    }
    if (s.mName == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_SnapshotSnapshot name is NULL");
        return {};
    }
    return std::string(s.mContainingVolume) + ":" + s.mName;
}

// "farcast" gives 0, "hoardex" gives 1, and any other text or a null pointer gives 2. The null
// test comes first in each condition, so strCompare is not called without text.
CMPIUint16 dependency(const SnapshotInfo &s) {
    if (s.mDependency != nullptr && strCompare(s.mDependency, "farcast") == 0)
        return 0;
    if (s.mDependency != nullptr && strCompare(s.mDependency, "hoardex") == 0)
        return 1;
    return 2;
}

// Keeps the low 16 bits to fit a 16-bit property: 75 stays 75, while 65537 would become 1.
// Percentages up to 100 pass unchanged.
CMPIUint16 low16(uint32_t v) { return static_cast<CMPIUint16>(v & 0xFFFFu); }

// The library reports into a status of its own, and call.check carries the outcome over to the
// call. Callers in a loop therefore test call.ok() after each volume. Snapshots are put straight
// into the caller's list.
void snapshotsOf(Call &call, const char *volume, KVRList *records) {
    kvr::KStatus k;
    getSnapshotInfo(k.get(), call.filer, volume, records);
    call.check(k);
}

// Snapshots of every volume of the list that a volume getter fills.
template <class GetVolumes>
void snapshotsOfVolumes(Call &call, GetVolumes getVolumes, KVRList *records) {
    // This list is only a work list: the getter fills it, its volume names drive the snapshot
    // queries, and it is freed here whatever the outcome.
    KVRList *volumes = KVRList_new();
    if (volumes == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoVolumeList);
        return;
    }
    kvr::KStatus k;
    getVolumes(k.get(), volumes);
    // A failed volume query skips the loop but still reaches the call that frees the list. An
    // error from one volume's snapshots ends the loop, and the records gathered so far stay in the
    // caller's list.
    if (call.check(k))
        for (KVRListIter *p = KVRList_getFirst(volumes); p != nullptr && call.ok();
             p = KVRList_getNext(volumes, p)) {
            const auto *v = static_cast<const VolumeInfo *>(KVRList_getElement(p));
            // A volume without a name is skipped, because null is also what fill passes on when a
            // request has no volume name.
            if (v->name != nullptr)
                snapshotsOf(call, v->name, records);
        }
    // Must come after the loop, since the names passed to snapshotsOf belong to the volume
    // records.
    freeVolumeInfo(volumes);
}

// Turns the UUID into volume records first, because snapshots are queried by volume name. The
// lambda may capture by reference, as snapshotsOfVolumes runs it before returning. A UUID that
// matches no volume gives an empty result without an error.
void snapshotsOfFlexibleVolume(Call &call, const char *uuid, KVRList *records) {
    snapshotsOfVolumes(call, [&](KALIXStatus *k, KVRList *volumes) {
        getVolumeInfo(k, call.filer, uuid, nullptr, nullptr, VOLUME_TYPE_FLEX, 0, volumes);
    }, records);
}

// The snapshots of the traditional volumes of the traditional aggregate with that UUID.
void snapshotsOfTraditionalAggregate(Call &call, const char *uuid, KVRList *records) {
    KVRList *aggregates = KVRList_new();
    if (aggregates == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_Snapshot Insufficient Memory");
        return;
    }
    kvr::KStatus k;
    getAggregateInfo(k.get(), call.filer, uuid, nullptr, AGGREGATE_TYPE_TRAD, 1, aggregates);
    // The list is read only when the query succeeded. When no aggregate matches, first is null,
    // nothing is added and no error is raised.
    KVRListIter *first = call.check(k) ? KVRList_getFirst(aggregates) : nullptr;
    if (first != nullptr) {
        const auto *a = static_cast<const AggregateInfo *>(KVRList_getElement(first));
        // The volumes are looked up by the aggregate's name, and the flexible volume lookup passes
        // null in that position to set no limit, so a missing name is an error here.
        if (a->mName == nullptr)
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_Snapshot aggregate has NULL name");
        else
            snapshotsOfVolumes(call, [&](KALIXStatus *kv, KVRList *volumes) {
                getVolumeInfo(kv, call.filer, nullptr, nullptr, a->mName, VOLUME_TYPE_TRAD, 0, volumes);
            }, records);
    }
    // The volume query reads the name out of the aggregate record, so the list can be freed only
    // after that query has run.
    freeAggregateInfo(aggregates);
}

// fill gathers the snapshots for a listing or an association, and find gathers the one a path
// names. Both put SnapshotInfo records into the list they are given, and the getters in keys and
// props read their values from such a record.
struct SnapshotModel : ModelBase<SnapshotInfo> {
    static constexpr const char *className = "KALIX_Snapshot";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "KALIX_SnapshotNo such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    // DeviceID is the only key that differs between the snapshots of a filer. It holds the volume
    // as well, because two volumes can have snapshots of the same name.
    static constexpr Key keys[] = {
        textKey("DeviceID", deviceID),
        fixedKey("CreationClassName", "KALIX_Snapshot"),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
    };

    // The four percentages are wider in the record than in the class, so they go through low16.
    // Name and Volume are the two halves of DeviceID, given separately.
    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_Snapshot"),
        keyProp("SystemName"),
        keyProp("DeviceID"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        valueProp("Name", [](Call &, const SnapshotInfo &s) { return PropValue::chars(s.mName); }),
        valueProp("Volume", [](Call &, const SnapshotInfo &s) { return PropValue::chars(s.mContainingVolume); }),
        fixedChars("Caption", "KALIX_Snapshot"),
        fixedChars("Description", "KALIX_Snapshot"),
        valueProp("BlockSize", [](Call &, const SnapshotInfo &s) { return PropValue::u64(s.mBlockSize); }),
        valueProp("AccessTime", [](Call &, const SnapshotInfo &s) { return PropValue::u32(s.mAccessTime); }),
        valueProp("CumulativePercentageOfTotalBlocks", [](Call &, const SnapshotInfo &s) {
            return PropValue::u16(low16(s.mCumulativePercentageOfTotalBlocks));
        }),
        valueProp("CumulativePercentageOfUsedBlocks", [](Call &, const SnapshotInfo &s) {
            return PropValue::u16(low16(s.mCumulativePercentageOfUsedBlocks));
        }),
        valueProp("CumulativeTotal", [](Call &, const SnapshotInfo &s) { return PropValue::u64(s.mCumulativeTotal); }),
        valueProp("Dependency", [](Call &, const SnapshotInfo &s) { return PropValue::u16(dependency(s)); }),
        valueProp("PercentageOfTotalBlocks",
                  [](Call &, const SnapshotInfo &s) { return PropValue::u16(low16(s.mPercentageOfTotalBlocks)); }),
        valueProp("PercentageOfUsedBlocks",
                  [](Call &, const SnapshotInfo &s) { return PropValue::u16(low16(s.mPercentageOfUsedBlocks)); }),
    };

    static void freeList(KVRList *list) { freeSnapshotInfoList(list); }

    // Filter word 1 is a SnapshotFilter code, word 2 its text.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const char *text = static_cast<const char *>(filter.word2);
        // The code is stored in the pointer value itself, so it is cast back to an integer and
        // nothing is dereferenced.
        switch (reinterpret_cast<std::intptr_t>(filter.word1)) {
        // Both cases run the same query; for a path filter the text is the volume name, and
        // without a filter the text is passed on as it is.
        case SNAPSHOT_FILTER_NONE:
        case SNAPSHOT_FILTER_PATH:
            return snapshotsOf(call, text, records);
        case SNAPSHOT_FILTER_QUORVEL:
            // Without a UUID the result stays empty. A null UUID must not go further, since the
            // traditional volume lookup passes null there to search without one.
            if (text != nullptr)
                snapshotsOfFlexibleVolume(call, text, records);
            return;
        case SNAPSHOT_FILTER_CONCRETEEXTENT:
            // Here the text is an aggregate's UUID, so the search takes one step more: aggregate,
            // then its volumes, then their snapshots.
            if (text != nullptr)
                snapshotsOfTraditionalAggregate(call, text, records);
            return;
        // An unknown code is an error and not an empty result, so a mismatch between the filter's
        // sender and this switch shows up.
        default:
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_SnapshotInvalid filter type");
            return;
        }
    }

    // The snapshot the path's DeviceID "<volume>:<snapshot>" names.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        Text id(getKeyAsChar(call.status, path, "DeviceID"));
        if (!call.ok() || id == nullptr)
            return;
        char *volume = nullptr;
        char *snapshot = nullptr;
        decodeSnapshotDeviceID(call.broker, call.status, id.get(), &volume, &snapshot);
        // One message covers each way the decoding can fail, so both names are known to be set
        // from here on.
        if (!call.ok() || volume == nullptr || snapshot == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_SnapshotFailed to decode Snapshot DeviceID");
            return;
        }
        // The query works by volume, so all snapshots of the volume land in this temporary list
        // and only the matching one is moved to the caller's list.
        KVRList *all = KVRList_new();
        if (all == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
            return;
        }
        snapshotsOf(call, volume, all);
        for (KVRListIter *p = KVRList_getFirst(all); p != nullptr && call.ok(); p = KVRList_getNext(all, p)) {
            auto *s = static_cast<SnapshotInfo *>(KVRList_getElement(p));
            // A record without a name cannot match and is passed over. When no snapshot matches,
            // the caller's list stays empty and no error is raised here.
            if (s->mName != nullptr && strCompare(s->mName, snapshot) == 0) {
                // Taken out before it is added to the other list, so that only one list owns the
                // record; otherwise freeing the temporary list would free a record the caller
                // still uses.
                KVRList_remove(all, s);
                if (KVRList_append(records, s) == 0) {
                    // Puts the record back, so that it is freed with the rest of the temporary
                    // list.
                    KVRList_append(all, s);
                    call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
                }
                // The loop must not go on after the removal, because the iterator's own entry has
                // been taken out of the list.
                break;
            }
        }
        // Releases the snapshots that did not match; the moved record is no longer in this list.
        freeSnapshotInfoList(all);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(SnapshotModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(SnapshotModel);
