// The model of KALIX_PlexExtent: one extent per plex of a filer's aggregates
// and traditional volumes, with its RAID layout, block counts, redundancy and
// health. DeviceID is the plex name; association filters select the plexes
// of an aggregate, of a RAID group or of one name.
#include <kvr_model.h>
#include <kvr_assoc.h>
#include <kvr_guards.h>
#include <kvr_valuemaps.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kalix::model;

// This spelling, with a capital M in Memory, differs from memoryMessage in the model below. The
// two texts are reported at different steps, so they are not interchangeable.
constexpr const char *kNoMemory = "KALIX_PlexExtent Insufficient Memory";

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint64, "ExtentInterleaveDepth"},
    {CMPI_uint16, "Access"},
    {CMPI_uint16, "DataOrganization"},
    {CMPI_uint8, "DeltaReservation"},
    {CMPI_string, "ErrorMethodology"},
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

// Copies the plex's status list into a vector in list order. An empty list gives an empty vector,
// which the two setters below treat differently: setExtentStatus fails on it, setOperationalStatus
// skips it.
std::vector<CMPIUint16> extentStatus(const PlexInfo &p) {
    std::vector<CMPIUint16> out;
    for (KVRListIter *i = KVRList_getFirst(p.mExtentStatus); i != nullptr;
         i = KVRList_getNext(p.mExtentStatus, i)) {
        const auto *v = static_cast<const unsigned short *>(KVRList_getElement(i));
        // A null element becomes 0 instead of being dropped, so positions still match the source
        // list.
        out.push_back(v != nullptr ? *v : 0);
    }
    return out;
}

// Several extent statuses share one operational status, so the mapping cannot be reversed. A
// status not listed here, including a newly added one, comes out as Unknown until it gets a case.
CMPIUint16 operationalStatusOf(CMPIUint16 extent) {
    namespace es = kvr::cim::ExtentStatus;
    namespace os = kvr::cim::OperationalStatus;
    switch (extent) {
    case es::NoneOrNotApplicable:
    case es::Verify: return os::OK;
    case es::Broken: return os::Error;
    case es::Readying:
    case es::Rebuild: return os::Starting;
    case es::SpareInUse: return os::Degraded;
    default: return os::Unknown;
    }
}

bool setExtentStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const PlexInfo &p) {
    std::vector<CMPIUint16> values = extentStatus(p);
    // ExtentStatus is treated as mandatory: a plex without status values raises an error instead
    // of leaving the property out.
    if (values.empty()) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_PlexExtentPlex has no RAID state information");
        return false;
    }
    return setPropertyValue(call, instance, "ExtentStatus", PropValue::u16Array(std::move(values)));
}

// One value per extent status; a plex without any has no OperationalStatus.
bool setOperationalStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                          const PlexInfo &p) {
    std::vector<CMPIUint16> values = extentStatus(p);
    if (values.empty())
        return true;
    // The values are replaced in place, so entry n here describes the same status as entry n of
    // ExtentStatus. For example, Broken, Rebuild becomes Error, Starting. Duplicates are kept for
    // the same reason.
    for (CMPIUint16 &v : values)
        v = operationalStatusOf(v);
    return setPropertyValue(call, instance, "OperationalStatus", PropValue::u16Array(std::move(values)));
}

// Gives freePlexInfo the void pointer signature that KVRList_free expects. The list elements must
// therefore be PlexInfo records and nothing else.
void freePlex(void *p) { freePlexInfo(static_cast<PlexInfo *>(p)); }

// Appends the record of one plex; false with the status raised.
bool appendPlex(Call &call, const char *name, bool keysOnly, KVRList *records) {
    kvr::KStatus k;
    PlexInfo *plex = getPlexInfo(k.get(), call.filer, name, keysOnly ? 1 : 0);
    // The record is released on this path too, since the getter may have returned one along with a
    // failed status.
    if (!call.check(k)) {
        freePlexInfo(plex);
        return false;
    }
    // A null record with a good status adds nothing and still counts as success. Once appended,
    // the record belongs to the list; if the append fails, it is still owned here and must be
    // freed.
    if (plex != nullptr && KVRList_append(records, plex) == 0) {
        freePlexInfo(plex);
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    return true;
}

// Owns the list and the name strings in it, so each early return in plexesNamed releases them. It
// must not be copied, because both copies would free the same list.
struct NameList {
    KVRList *list = KVRList_new();
    ~NameList() { KVRList_free(list, kvrfree); }
};

// The records of the plexes whose names a getter gives, those equal to
// nameFilter only when one is given.
template <class GetNames>
void plexesNamed(Call &call, GetNames getNames, const char *nameFilter, bool keysOnly,
                 KVRList *records) {
    NameList names;
    if (names.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return;
    }
    kvr::KStatus k;
    getNames(k.get(), names.list);
    if (!call.check(k))
        return;
    // The result of appendPlex can be ignored because a failure also shows in call.ok(), which
    // stops the loop before the next plex. Records added before the failure stay in the list for
    // its owner to free.
    for (KVRListIter *p = KVRList_getFirst(names.list); p != nullptr && call.ok();
         p = KVRList_getNext(names.list, p)) {
        const char *name = static_cast<const char *>(KVRList_getElement(p));
        // The filter is applied to the name before the record is fetched, so plexes that do not
        // match cost no getPlexInfo call.
        if (name != nullptr && (nameFilter == nullptr || strCompare(name, nameFilter) == 0))
            appendPlex(call, name, keysOnly, records);
    }
}

// A null nameFilter selects all the names listed. A name that matches none leaves the list empty
// without raising an error.
void plexesInFiler(Call &call, const char *nameFilter, bool keysOnly, KVRList *records) {
    plexesNamed(call, [&](KALIXStatus *k, KVRList *names) {
        getAllPlexNames(k, call.filer, nullptr, nullptr, nullptr, names);
    }, nameFilter, keysOnly, records);
}

// The getter already narrows the names to the aggregate, so no name filter is passed.
void plexesInAggregate(Call &call, const char *aggregateUUID, bool keysOnly, KVRList *records) {
    plexesNamed(call, [&](KALIXStatus *k, KVRList *names) {
        getAllPlexNamesInAggregate(k, call.filer, aggregateUUID, names);
    }, nullptr, keysOnly, records);
}

// The plex that holds the RAID group; none when no plex does.
void plexOfRAID(Call &call, const char *raidName, bool keysOnly, KVRList *records) {
    kvr::KStatus k;
    // Text keeps the returned name alive until appendPlex has used it, then releases it. A null
    // name with a good status adds no record.
    Text plex(getPlexFromRAIDName(k.get(), call.filer, raidName));
    if (call.check(k) && plex != nullptr)
        appendPlex(call, plex.get(), keysOnly, records);
}

struct PlexExtentModel : ModelBase<PlexInfo> {
    static constexpr const char *className = "KALIX_PlexExtent";
    static constexpr const char *memoryMessage = "KALIX_PlexExtent Insufficient memory";
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::ExistsList, kNoMemory},
        {MemoryStep::IndicationList, kNoMemory},
    };
    static constexpr const char *notFoundMessage = "KALIX_PlexExtent instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        textKey("DeviceID", [](Call &, const PlexInfo &p) {
            // A missing name becomes an empty string, since building a std::string from a null
            // pointer is undefined. Such a key cannot be looked up again, because find turns an
            // empty DeviceID away.
            return std::string(p.mName != nullptr ? p.mName : "");
        }),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", "KALIX_PlexExtent"),
        systemNameKey("SystemName"),
    };

    // Two values come from mNumRaids: with 3 RAID groups IsConcatenated is true and
    // ExtentStripeLength is 3, while a single group gives false and 1. Both block counts are
    // published beside the fixed BlockSize of 512, so a client reads 2048 blocks as 1 MiB.
    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_PlexExtent"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        keyProp("SystemName"),
        keyProp("DeviceID"),
        customProp("ExtentStatus", setExtentStatus),
        valueProp("Name", [](Call &, const PlexInfo &p) { return PropValue::chars(p.mName); }),
        fixedU16("DataRedundancy", 1),
        valueProp("PackageRedundancy", [](Call &call, const PlexInfo &p) {
            // Having spares adds one level, however many there are: a redundancy of 1 is reported
            // as 2 with spares and as 1 without. NoSinglePointOfFailure below looks at the plex's
            // own redundancy alone, so a plex with 0 and a spare reports 1 here but false there.
            return PropValue::u16(static_cast<CMPIUint16>(p.mPackageRedundancy + (call.hasSpares() ? 1 : 0)));
        }),
        valueProp("NoSinglePointOfFailure",
                  [](Call &, const PlexInfo &p) { return PropValue::boolean(p.mPackageRedundancy != 0); }),
        fixedBool("IsBasedOnUnderlyingRedundancy", true),
        valueProp("IsConcatenated",
                  [](Call &, const PlexInfo &p) { return PropValue::boolean(p.mNumRaids > 1); }),
        valueProp("ExtentStripeLength", [](Call &, const PlexInfo &p) { return PropValue::u64(p.mNumRaids); }),
        valueProp("NumberOfBlocks", [](Call &, const PlexInfo &p) { return PropValue::u64(p.mNumberOfBlocks); }),
        valueProp("ConsumableBlocks",
                  [](Call &, const PlexInfo &p) { return PropValue::u64(p.mConsumableBlocks); }),
        fixedU64("BlockSize", 512),
        fixedBool("Primordial", false),
        valueProp("HealthState", [](Call &, const PlexInfo &p) { return PropValue::u16(p.mHealthState); }),
        fixedChars("Description", "KALIX_PlexExtent"),
        fixedChars("Caption", "KALIX_PlexExtent"),
        fixedU16("EnabledState", kvr::cim::EnabledState::NotApplicable),
        fixedU16("RequestedState", kvr::cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", kvr::cim::EnabledDefault::Enabled),
        customProp("OperationalStatus", setOperationalStatus),
    };

    // Releases the list together with its records, using freePlex because they come from
    // getPlexInfo and not from a plain allocation.
    static void freeList(KVRList *list) { KVRList_free(list, freePlex); }

    // Filter word 1 is a DeviceNameType code, word 2 its text.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        const char *text = static_cast<const char *>(filter.word2);
        // Word 1 is a number carried in a pointer, so it is converted back and never dereferenced.
        switch (reinterpret_cast<std::intptr_t>(filter.word1)) {
        case DEVICENAME_NONE:
            return plexesInFiler(call, nullptr, keysOnly, records);
        case DEVICENAME_RAID:
            return plexOfRAID(call, text, keysOnly, records);
        case DEVICENAME_PLEX:
            // The null test matters because plexesInFiler takes a null name to mean no filter, and
            // a request for one plex without its name would return every plex.
            if (text != nullptr)
                plexesInFiler(call, text, keysOnly, records);
            return;
        case DEVICENAME_AGGREGATE:
            if (text != nullptr)
                plexesInAggregate(call, text, keysOnly, records);
            return;
        default:
            // An unknown code is an error, unlike a missing plex or aggregate text, which just
            // gives an empty result.
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_PlexExtent Invalid Device Type");
            return;
        }
    }

    // The plex the path's DeviceID names; a failing existence test counts as
    // not found.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const char *name = getKeyAsConstChar(call.status, path, "DeviceID");
        // A missing or empty DeviceID adds no record and raises nothing here, while a failure to
        // read the key stays in the call's status.
        if (!call.ok() || name == nullptr || *name == '\0')
            return;
        kvr::KStatus k;
        // The status k is tested directly and not handed to call.check, which is what keeps a
        // failed test from being raised as an error.
        if (doesPlexExist(k.get(), call.filer, name) == 0 || k.failed())
            return;
        // The full record is read here, and unlike in the existence test, a failure now is raised
        // on the call.
        appendPlex(call, name, false, records);
    }

    // Plexes are matched by name alone, the same value that DeviceID is built from.
    static bool sameKeys(const PlexInfo &a, const PlexInfo &b) { return strCompare(a.mName, b.mName) == 0; }
    // Only the health state counts as state. Two records that differ in block counts, redundancy
    // or extent status still compare as equal.
    static bool sameState(const PlexInfo &a, const PlexInfo &b) { return a.mHealthState == b.mHealthState; }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(PlexExtentModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(PlexExtentModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(PlexExtentModel);
