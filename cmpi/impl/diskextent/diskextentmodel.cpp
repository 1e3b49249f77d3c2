// The model of KALIX_DiskExtent: one extent per disk of a filer, with its
// extent status, health and operational status worked out from the disk's
// RAID state. existsImpl answers the disk's state (1 spare, 2 present,
// 3 other), which association providers rely on.
#include <kvr_model.h>
#include <kvr_assoc.h>
#include <kvr_valuemaps.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;
namespace cim = kvr::cim;

const char *const kClass = "KALIX_DiskExtent";
const char *const kNoMemory = "KALIX_DiskExtent Insufficient Memory";

// The list has no separate length, so the {0, nullptr} row has to stay last. A property that gets
// a value in props should leave this table.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "Access"},
    {CMPI_uint16, "DataOrganization"},
    {CMPI_uint16, "DataRedundancy"},
    {CMPI_uint8, "DeltaReservation"},
    {CMPI_string, "ErrorMethodology"},
    {CMPI_boolean, "IsBasedOnUnderlyingRedundancy"},
    {CMPI_string, "Name"},
    {CMPI_uint16, "NameFormat"},
    {CMPI_uint16, "NameNamespace"},
    {CMPI_boolean, "NoSinglePointOfFailure"},
    {CMPI_string, "OtherNameFormat"},
    {CMPI_string, "OtherNameNamespace"},
    {CMPI_uint16, "PackageRedundancy"},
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

bool is(const DiskInfo &d, const char *state) { return strCompare(d.mRaidState, state) == 0; }

// The disk's state as existsImpl answers it.
int diskExtentStateID(const DiskInfo &d) {
    // Present is tested first, so a state found in both lists would count as present. The same two
    // lists select the disks for the state filters in fill, so editing a list changes the filter
    // and this answer together.
    if (containsString(d.mRaidState, gPresentIncludeFilter))
        return DISK_STATE_PRESENT;
    if (containsString(d.mRaidState, gSpareIncludeFilter))
        return DISK_STATE_SPARE;
    return DISK_STATE_OTHER;
}

// This result also decides healthState below, so a changed mapping here changes two properties. A
// RAID state without a test of its own, such as "copy", ends as Unknown.
CMPIUint16 extentStatus(const DiskInfo &d) {
    using namespace cim::ExtentStatus;
    if (is(d, "present"))
        return NoneOrNotApplicable;
    if (is(d, "zeroing"))
        return Readying;
    if (is(d, "spare"))
        return SpareInUse;
    if (is(d, "pending"))
        return Verify;
    if (is(d, "reconstructing"))
        return Rebuild;
    // A broken disk whose details read "unknown" gives Unknown here and so Unknown health, while
    // operationalStatus still answers NonRecoverableError for it.
    if (is(d, "broken"))
        return strCompare(d.mBrokenDetails, "unknown") == 0 ? Unknown : Broken;
    return Unknown;
}

CMPIUint16 healthState(const DiskInfo &d) {
    switch (extentStatus(d)) {
    case cim::ExtentStatus::Unknown: return cim::HealthState::Unknown;
    case cim::ExtentStatus::NoneOrNotApplicable: return cim::HealthState::OK;
    case cim::ExtentStatus::Broken: return cim::HealthState::NonRecoverableError;
    // Readying, SpareInUse, Verify and Rebuild all end here. A further status returned by
    // extentStatus would do the same unless it gets its own case.
    default: return cim::HealthState::CriticalFailure;
    }
}

// The order of the tests decides. The prefailed and replacing flags count for disks that are
// neither present nor broken: a spare with mIsPrefailed set gives PredictiveFailure, not Dormant.
CMPIUint16 operationalStatus(const DiskInfo &d) {
    using namespace cim::OperationalStatus;
    if (is(d, "present"))
        return OK;
    if (is(d, "broken"))
        return NonRecoverableError;
    if (d.mIsPrefailed != 0 || d.mIsReplacing != 0)
        return PredictiveFailure;
    if (is(d, "zeroing") || is(d, "reconstructing") || is(d, "pending"))
        return InService;
    if (is(d, "spare"))
        return Dormant;
    return Unknown;
}

bool setExtentStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                     const DiskInfo &d) {
    // Without this test a disk lacking a RAID state would not be told apart from one in an
    // unlisted state. It is raised as an error instead of being given an extent status.
    if (d.mRaidState == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_DiskExtent NULL 'raid-state' detected");
        return false;
    }
    return setPropertyValue(call, instance, "ExtentStatus", PropValue::u16Array({extentStatus(d)}));
}

// Disks by name filter and state lists.
void getDiskDrives(Call &call, const char *name, const char **include, const char **exclude,
                   KVRList *records) {
    // The getter reports into a local status, and check carries a failure over to the call. A NULL
    // name or list puts no limit on that criterion, so three NULLs ask for every disk.
    KStatus k;
    getDiskInfo(k.get(), call.filer, name, include, exclude, records);
    call.check(k);
}

// The records of each named disk, in the order of the names.
void getDisksByNames(Call &call, KVRList *names, KVRList *records) {
    KStatus k;
    // Each name costs one request to the filer, so a RAID group of 14 disks makes 14. The loop
    // ends at the first failure, and the one check after it raises that failure on the call.
    for (KVRListIter *p = KVRList_getFirst(names); p != nullptr && !k.failed();
         p = KVRList_getNext(names, p)) {
        const char *name = static_cast<const char *>(KVRList_getElement(p));
        // A NULL name must be skipped, since the getter would take it as no filter and add every
        // disk of the filer.
        if (name != nullptr)
            getDiskInfo(k.get(), call.filer, name, nullptr, nullptr, records);
    }
    call.check(k);
}

// Owns the list and the name texts in it and frees both on each way out of the functions below. It
// must not be copied, as two owners would free the same list.
struct NameList {
    KVRList *list = KVRList_new();
    ~NameList() { KVRList_free(list, kvrfree); }
};

void getDiskDrivesInRAID(Call &call, const char *raidName, KVRList *records) {
    NameList names;
    // The list is allocated while the object is built, where a failure cannot be reported, so it
    // has to be tested before use.
    if (names.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return;
    }
    KStatus k;
    getAllDiskNamesInRAID(k.get(), call.filer, raidName, names.list);
    // The disks are looked up only after the names were read without error, so a partly filled
    // name list is not used.
    if (call.check(k))
        getDisksByNames(call, names.list, records);
}

// Works like the RAID lookup in two steps, names first and then one record request per name, but
// the names come from the aggregate with this UUID.
void getDiskDrivesInConcretePool(Call &call, const char *aggregateUUID, KVRList *records) {
    NameList names;
    if (names.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return;
    }
    KStatus k;
    getAllDiskNames(k.get(), call.filer, aggregateUUID, nullptr, nullptr, names.list);
    if (call.check(k))
        getDisksByNames(call, names.list, records);
}

struct DiskExtentModel : ModelBase<DiskInfo> {
    static constexpr const char *className = "KALIX_DiskExtent";
    static constexpr const char *memoryMessage = "KALIX_DiskExtent Insufficient Memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    // The filer is identified by SystemName, so DeviceID can hold the plain disk name. In the
    // drive model DeviceID is an instance ID instead, so the two keys are not interchangeable.
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        textKey("DeviceID", [](Call &, const DiskInfo &d) {
            return std::string(d.mName != nullptr ? d.mName : "");
        }),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", "KALIX_DiskExtent"),
        systemNameKey("SystemName"),
    };

    // NumberOfBlocks and ConsumableBlocks both come from mPhysicalBlocks and count blocks of 512
    // bytes: 1,000,000 blocks stand for 512,000,000 bytes. BlockSize must change together with the
    // unit of that count.
    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_DiskExtent"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        keyProp("SystemName"),
        keyProp("DeviceID"),
        customProp("ExtentStatus", setExtentStatus),
        valueProp("NumberOfBlocks",
                  [](Call &, const DiskInfo &d) { return PropValue::u64(d.mPhysicalBlocks); }),
        valueProp("ConsumableBlocks",
                  [](Call &, const DiskInfo &d) { return PropValue::u64(d.mPhysicalBlocks); }),
        fixedU64("BlockSize", 512),
        fixedBool("Primordial", true),
        valueProp("HealthState",
                  [](Call &, const DiskInfo &d) { return PropValue::u16(healthState(d)); }),
        fixedChars("Description", "KALIX_DiskExtent"),
        valueProp("Caption", [](Call &, const DiskInfo &d) { return PropValue::chars(d.mRaidState); }),
        fixedU16("EnabledState", cim::EnabledState::NotApplicable),
        fixedU16("RequestedState", cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", cim::EnabledDefault::Enabled),
        valueProp("DiskRPM",
                  [](Call &, const DiskInfo &d) {
                      // The property has 16 bits, so the low 16 bits of the speed are kept. 15000
                      // passes unchanged, while a value of 70000 would come out as 4464.
                      return PropValue::u16(static_cast<CMPIUint16>(
                          static_cast<unsigned int>(d.mDiskRPM) & 0xFFFFu));
                  }),
        valueProp("OperationalStatus",
                  [](Call &, const DiskInfo &d) { return PropValue::u16Array({operationalStatus(d)}); }),
    };

    static void freeList(KVRList *list) { freeDiskInfo(list); }

    // Filter word 1 is a DiskFilterEnum code; word 2 its argument.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        if (!filter.given) {
            getDiskDrives(call, nullptr, nullptr, nullptr, records);
            return;
        }
        // The first word carries a number in a pointer. It is turned back into an integer and must
        // not be dereferenced.
        const auto code = reinterpret_cast<std::intptr_t>(filter.word1);
        // This is a cast and reads nothing yet. For DISK_FILTER_STATE the second word is a number
        // too, so text may be read only in the cases whose argument is a string.
        const char *text = static_cast<const char *>(filter.word2);
        switch (code) {
        case DISK_FILTER_NAME:
            getDiskDrives(call, text, nullptr, nullptr, records);
            return;
        case DISK_FILTER_STATE:
            switch (reinterpret_cast<std::intptr_t>(filter.word2)) {
            // State 0 means no restriction and gives the same disks as a call without a filter.
            case 0:
                getDiskDrives(call, nullptr, nullptr, nullptr, records);
                return;
            case DISK_STATE_SPARE:
                getDiskDrives(call, nullptr, gSpareIncludeFilter, nullptr, records);
                return;
            case DISK_STATE_PRESENT:
                getDiskDrives(call, nullptr, gPresentIncludeFilter, nullptr, records);
                return;
            case DISK_STATE_OTHER:
                // Other is selected by leaving states out instead of naming them, so a RAID state
                // that appears in no list is still found under this filter.
                getDiskDrives(call, nullptr, nullptr, gOtherExcludeFilter, records);
                return;
            default:
                // An unknown state code is an error. Falling back to all disks would hand the
                // caller records it did not ask for.
                call.raise(CMPI_RC_ERR_FAILED, "KALIX_DiskExtentInvalid State filter");
                return;
            }
        case DISK_FILTER_RAID:
            // A RAID filter without a name is treated as no filter and gives every disk; the
            // concrete pool case below does the same.
            if (text != nullptr)
                getDiskDrivesInRAID(call, text, records);
            else
                getDiskDrives(call, nullptr, nullptr, nullptr, records);
            return;
        case DISK_FILTER_CONCRETEPOOL:
            if (text != nullptr)
                getDiskDrivesInConcretePool(call, text, records);
            else
                getDiskDrives(call, nullptr, nullptr, nullptr, records);
            return;
        default:
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_DiskExtent Invalid Filter type");
            return;
        }
    }

    // The disk the path's DeviceID names. A path without a DeviceID names
    // no disk (an empty name filter would pass every disk).
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const char *name = getKeyAsConstChar(call.status, path, "DeviceID");
        // The status is tested first because reading the key can fail. Returning here leaves the
        // records empty, so no disk is found.
        if (!call.ok() || name == nullptr || *name == '\0')
            return;
        getDiskDrives(call, name, nullptr, nullptr, records);
    }

    static int existsValue(const DiskInfo &d) { return diskExtentStateID(d); }

    static bool sameKeys(const DiskInfo &a, const DiskInfo &b) {
        return strCompare(a.mName, b.mName) == 0 && strCompare(a.mRaidState, b.mRaidState) == 0 &&
               a.mPhysicalBlocks == b.mPhysicalBlocks;
    }
    // Records with the same keys share a RAID state, so their health can differ only through
    // mBrokenDetails: a broken disk whose details go from "unknown" to another text changes from
    // Unknown to NonRecoverableError.
    static bool sameState(const DiskInfo &a, const DiskInfo &b) {
        return healthState(a) == healthState(b);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(DiskExtentModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(DiskExtentModel);
// These entry points go with sameKeys and sameState above; without indications those two would
// have no use in this file.
KVR_MODEL_INDICATION_ENTRY_POINTS(DiskExtentModel);
