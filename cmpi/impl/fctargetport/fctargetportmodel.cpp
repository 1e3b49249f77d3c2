// The model of KALIX_FCTargetPort: one instance per FC target adapter that the
// filer lists. DeviceID is the adapter name; an association filter word names
// one adapter.
#include <kvr_model.h>
#include <kvr_fcports.h>
#include <kvr_guards.h>

#include <cstring>
#include <memory>

namespace {

using namespace kalix::model;

// Lists the FC target adapters of a filer and maps each to a port instance. fill and find both go
// through adapters, which opens a connection for that one request, asks for the adapter list and
// merges it into the list it was given. The key and property callbacks then read the finished
// records without further requests. Two records are matched by adapter name and compared by the
// adapter's state text, with missing texts handled by sameText.
struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

// The result is null when no connection could be made, and adapters checks for that. __FILE__ and
// __LINE__ name this place, so they are the same for every caller.
ServerPtr openConnection(const Filer *f) {
    return ServerPtr(_createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType,
                                       f->mPort, __FILE__, __LINE__));
}

// Passed on through a pointer without a length, so the null entry at the end marks where the table
// stops.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16A, "ActiveCOS"},
    {CMPI_uint16A, "ActiveFC4Types"},
    {CMPI_uint16A, "SupportedCOS"},
    {CMPI_uint16A, "SupportedFC4Types"},
    {CMPI_uint64, "ActiveMaximumTransmissionUnit"},
    {CMPI_boolean, "AutoSense"},
    {CMPI_boolean, "FullDuplex"},
    {CMPI_string, "OtherLinkTechnology"},
    {CMPI_string, "OtherNetworkPortType"},
    {CMPI_string, "OtherPortType"},
    {CMPI_uint64, "RequestedSpeed"},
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
    {CMPI_string, "Name"},
    {CMPI_string, "Status"},
    {CMPI_stringA, "StatusDescriptions"},
    {0, nullptr},
};

// Pairs one state text as the filer spells it with the number reported for it. Several texts may
// share a number, as "startup" and "resetting" share 8.
struct StateRow {
    const char *state;
    CMPIUint16 status;
};

// Adapter state to OperationalStatus; the first match wins, anything else is Unknown.
constexpr StateRow kStates[] = {
    {"uninitialized", 1},
    {"online", 2},
    {"startup", 8},
    {"resetting", 8},
    {"waiting for link up", 8},
    {"offline", 10},
    {"offline by usr/system", 10},
    {"initializing firmware", 11},
    {"link not connected", 13},
    {"link disconnected", 13},
};

// Walks the table from the top with strCompare: "link disconnected" passes nine rows, matches the
// tenth and gives 13. A missing state gives 0, the same as a text that is not in the table.
CMPIUint16 operationalStatus(const char *state) {
    if (state == nullptr)
        return 0;
    for (const StateRow &r : kStates)
        if (strCompare(state, r.state) == 0)
            return r.status;
    return 0;
}

bool sameText(const char *a, const char *b) {
    // Settles the null cases before strCompare sees them: two missing texts are equal, and a
    // missing one differs from any present one, even an empty one.
    if (a == nullptr || b == nullptr)
        return a == b;
    return strCompare(a, b) == 0;
}

// The adapters of call.filer (only the one named, when a name is given).
void adapters(Call &call, const char *adapter, const char *noConnection, KVRList *records) {
    // The connection closes by itself on return, so it lasts exactly as long as this one listing.
    ServerPtr conn = openConnection(call.filer);
    if (conn == nullptr) {
        // The message comes from the caller, since fill and find word this failure differently.
        call.raise(CMPI_RC_ERR_FAILED, noConnection);
        return;
    }
    KVRList *list = getFCTPList(call.broker, call.filer, conn.get(), adapter, call.status);
    // A list that came with a failed status is not merged, so records gets nothing from a request
    // that failed partway.
    if (list != nullptr && call.ok())
        KVRList_merge(records, list);
    // Runs after success and failure alike, so the temporary list does not outlive the request.
    freeFCTPList(list);
}

// Used as a key callback, which must return a std::string; a null name becomes the empty text
// because a std::string cannot be built from null.
std::string adapterName(Call &, const FCTPInfo &p) { return p.mAdapter != nullptr ? p.mAdapter : ""; }
std::string sysName(Call &, const FCTPInfo &p) { return p.mSysName != nullptr ? p.mSysName : ""; }

// Describes the port class to the kit. Unlike models that refer back to their keys, the key
// properties here are filled from the record again, so a change to a key's source has to be made
// in both tables.
struct FCTargetPortModel : ModelBase<FCTPInfo> {
    static constexpr const char *className = "KALIX_FCTargetPort";
    static constexpr const char *memoryMessage = "KALIX_FCTargetPort Insufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        textKey("DeviceID", adapterName),
        fixedKey("CreationClassName", "KALIX_FCTargetPort"),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        textKey("SystemName", sysName),
    };

    static constexpr Prop props[] = {
        valueProp("DeviceID", [](Call &, const FCTPInfo &p) { return PropValue::chars(p.mAdapter); }),
        valueProp("ElementName", [](Call &, const FCTPInfo &p) { return PropValue::chars(p.mAdapter); }),
        fixedChars("CreationClassName", "KALIX_FCTargetPort"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        valueProp("SystemName", [](Call &, const FCTPInfo &p) { return PropValue::chars(p.mSysName); }),
        fixedU16("UsageRestriction", 2),
        fixedU16("LinkTechnology", 4),
        // The filer gives the data link rate in gigabits.
        valueProp("Speed", [](Call &, const FCTPInfo &p) { return PropValue::u64(p.mSpeed << 30); }),
        valueProp("MaxSpeed", [](Call &, const FCTPInfo &p) { return PropValue::u64(p.mSpeed << 30); }),
        valueProp("SupportedMaximumTransmissionUnit",
                  [](Call &, const FCTPInfo &p) { return PropValue::u64(p.mMTU); }),
        valueProp("PortNumber", [](Call &, const FCTPInfo &p) {
            // Keeps the low 16 bits, since the property is a uint16: an address of 0x010200
            // becomes 0x0200, which is 512. The cast to unsigned comes first so that the mask
            // works on an unsigned value.
            return PropValue::u16(static_cast<CMPIUint16>(static_cast<unsigned>(p.mPortAddress) & 0xFFFFu));
        }),
        valueProp("PermanentAddress", [](Call &, const FCTPInfo &p) { return PropValue::chars(p.mPortName); }),
        valueProp("NetworkAddresses", [](Call &, const FCTPInfo &p) {
            // Without a port name the property has no value at all, rather than an array holding
            // one empty text.
            return p.mPortName != nullptr ? PropValue::charsArray({p.mPortName}) : PropValue::none();
        }),
        valueProp("OperationalStatus",
                  [](Call &, const FCTPInfo &p) { return PropValue::u16Array({operationalStatus(p.mState)}); }),
        valueProp("HealthState", [](Call &, const FCTPInfo &p) {
            // Any state but "online" gives 0, including a missing one and passing states such as
            // "startup".
            return PropValue::u16(p.mState != nullptr && strCompare(p.mState, "online") == 0 ? 5 : 0);
        }),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
        fixedChars("Caption", "KALIX_FCTargetPort"),
        fixedChars("Description", "KALIX_FCTargetPort"),
        fixedU16("PortType", 13),
    };

    // The records come from getFCTPList, so the matching freeFCTPList releases them together with
    // the list.
    static void freeList(KVRList *list) { freeFCTPList(list); }

    // Filter word 1: an adapter name, or none for every adapter.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        adapters(call, static_cast<const char *>(filter.word1),
                 "KALIX_FCTargetPort Failed to create server context.", records);
    }

    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const char *id = getKeyAsConstChar(call.status, path, "DeviceID");
        // A path without a readable DeviceID ends the search here. Going on with a null name would
        // ask for every adapter and return the first one as a match.
        if (!call.ok() || id == nullptr)
            return;
        // The answer is collected in a list of its own because it may hold several adapters, while
        // the caller is to get one at most.
        KVRList *found = KVRList_new();
        if (found == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
            return;
        }
        adapters(call, id, "KALIX_FCTargetPortFailed to create server connection", found);
        // Only the first adapter the filer answers with counts.
        if (call.ok()) {
            // The record is taken out of found before it is appended to records. If it stayed in
            // both lists, the freeing of found below would leave the caller with a dangling
            // pointer.
            KVRListIter *first = KVRList_getFirst(found);
            if (first != nullptr && KVRList_append(records, KVRList_removeIter(found, &first)) == 0)
                call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
        // Frees the adapters beyond the first, and on a failed call whatever found holds.
        freeFCTPList(found);
    }

    static bool sameKeys(const FCTPInfo &a, const FCTPInfo &b) { return sameText(a.mAdapter, b.mAdapter); }
    // Just the state text counts as a change; a new speed or address alone leaves two records
    // equal.
    static bool sameState(const FCTPInfo &a, const FCTPInfo &b) { return sameText(a.mState, b.mState); }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FCTargetPortModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FCTargetPortModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(FCTargetPortModel);
