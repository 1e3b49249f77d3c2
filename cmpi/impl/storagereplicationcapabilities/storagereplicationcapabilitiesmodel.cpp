// The model of KALIX_StorageReplicationCapabilities: three per filer, one per
// synchronization type it offers (2 mirror, 5 snapshot, 6 clone), keyed
// "KALIX:<filer ID>:<type>", all with fixed values.
#include <kvr_model.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kalix::model;

// Publishes fixed replication capabilities, where a record is no more than a type number and the
// values sit in static tables. fill walks this array and find parses the number out of the key;
// both create records through add. The property functions then go from the number to its table
// through of and capsOf, so a new type needs an entry here and a case in capsOf. getInstance
// checks the shape of the key before handing over to Frame, while the other entry points call
// Frame directly.
constexpr int kTypes[] = {2, 5, 6};

// Allocated zeroed with kvrcalloc and released with kvrfree, so no constructor or destructor runs;
// keep it to plain members.
struct SyncType {
    int type;
};

// The tables in capsOf are filled by position, so the order of these members is part of their
// meaning. For the mirror, {6, 13, 15} lands in hostAccessible and {5} in specialized.
struct Caps {
    const char *elementName;
    std::vector<CMPIUint16> synchronous, asynchronous, modify, hostAccessible, specialized;
    CMPIUint16 maximumReplicas;
    CMPIUint16 initialSynchronization;
};

// The tables are built on the first call and live until the program ends, so the returned pointers
// stay valid. NULL marks a number without a table, which find uses as its test; of relies on never
// meeting it.
const Caps *capsOf(int type) {
    static const Caps mirror{"Mirror Replication Capabilities (Local Farcast)",
                             {2, 4}, {2}, {2}, {6, 13, 15}, {5}, 128, 1};
    static const Caps snapshot{"Snapshot Replication Capabilities (KALIX Snapshot)",
                               {2, 4}, {2}, {2, 5}, {2, 6, 12}, {6, 7}, 255, 1};
    static const Caps clone{"Clone Replication Capabilities (KALIX Mimvex)",
                            {2}, {2, 4}, {2}, {2, 6, 12}, {6, 7}, 255, 2};
    switch (type) {
    case 2: return &mirror;
    case 5: return &snapshot;
    case 6: return &clone;
    default: return nullptr;
    }
}

// The closing {0, nullptr} row marks the end, because only a pointer to the table is handed on.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "InitialReplicationState"},
    {CMPI_uint16, "AlternateReplicationServicePointAccess"},
    {CMPI_string, "Caption"},
    {CMPI_string, "Description"},
    {CMPI_boolean, "IncrementalDeltasSupported"},
    {CMPI_uint8, "LowSpaceWarningThresholdDefault"},
    {CMPI_uint16, "MaximumConnectionsPerPort"},
    {CMPI_uint16, "MaximumPeerConnections"},
    {CMPI_uint16, "MaximumPortsPerConnection"},
    {CMPI_string, "PeerConnectionProtocol"},
    {CMPI_uint16, "RemoteBufferElementType"},
    {CMPI_uint16, "RemoteBufferHost"},
    {CMPI_uint16, "RemoteBufferLocation"},
    {CMPI_uint16, "RemoteBufferSupported"},
    {CMPI_uint16, "RemoteReplicationServicePointAccess"},
    {CMPI_uint16, "ReplicationPriorityDefault"},
    {CMPI_uint8, "SpaceLimitWarningThresholdDefault"},
    {CMPI_boolean, "SpaceReservationSupported"},
    {CMPI_uint16, "UseReplicationBufferDefault"},
    {0, nullptr},
};

// The type of a record is one of kTypes: fill and find make no other.
const Caps &of(const SyncType &s) { return *capsOf(s.type); }

// Makes one property function per list member of Caps, chosen at compile time. For a record of
// type 6, array<&Caps::asynchronous> yields {2, 4}, and for type 5 it yields {2}.
template <std::vector<CMPIUint16> Caps::*Member>
PropValue array(Call &, const SyncType &s) {
    return PropValue::u16Array(of(s).*Member);
}

struct StorageReplicationCapsModel : ModelBase<SyncType> {
    static constexpr const char *className = "KALIX_StorageReplicationCapabilities";
    static constexpr const char *memoryMessage = "Insufficient memory.";
    static constexpr const char *notFoundMessage = "No such instance.";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        textKey("InstanceID", [](Call &call, const SyncType &s) {
            // With filer ID "12" and type 5 the key is "KALIX:12:5". The number is written without
            // padding or sign, the same form that find insists on.
            return std::string("KALIX:") + call.filer->mFilerID + ":" + std::to_string(s.type);
        }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const SyncType &s) { return PropValue::chars(of(s).elementName); }),
        valueProp("SupportedSynchronizationType",
                  [](Call &, const SyncType &s) { return PropValue::u16(static_cast<CMPIUint16>(s.type)); }),
        valueProp("SupportedSynchronousActions", array<&Caps::synchronous>),
        valueProp("SupportedAsynchronousActions", array<&Caps::asynchronous>),
        fixedU16("InitialReplicationState", 4),
        valueProp("SupportedModifyOperations", array<&Caps::modify>),
        fixedU16("ReplicaHostAccessibility", 3),
        valueProp("HostAccessibleState", array<&Caps::hostAccessible>),
        valueProp("MaximumReplicasPerSource",
                  [](Call &, const SyncType &s) { return PropValue::u16(of(s).maximumReplicas); }),
        fixedU16("DeltaReplicaPoolAccess", 2),
        fixedBool("IncrementalDeltasSupported", false),
        valueProp("InitialSynchronizationDefault",
                  [](Call &, const SyncType &s) { return PropValue::u16(of(s).initialSynchronization); }),
        fixedBool("LocalMirrorSnapshotSupported", false),
        fixedU16("MaximumLocalReplicationDepth", 1),
        fixedU16("MaximumRemoteReplicationDepth", 1),
        fixedBool("PersistentReplicasSupported", true),
        fixedBool("RemoteMirrorSnapshotSupported", false),
        fixedBool("SpaceLimitSupported", true),
        fixedBool("SpaceReservationSupported", false),
        valueProp("SupportedSpecializedElements", array<&Caps::specialized>),
        fixedBool("BidirectionalConnectionsSupported", false),
    };

    static void freeList(KVRList *list) { KVRList_free(list, kvrfree); }

    // Appends one record or raises the failure in call, where fill sees it and adds no further
    // types. A record the list did not take is freed here.
    static void add(Call &call, int type, KVRList *records) {
        auto *s = static_cast<SyncType *>(kvrcalloc(1, sizeof(SyncType)));
        if (s != nullptr)
            s->type = type;
        if (s == nullptr || KVRList_append(records, s) == 0) {
            kvrfree(s);
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
    }

    // The three types in order; the filter words are not read.
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        for (int type : kTypes)
            if (call.ok())
                add(call, type, records);
    }

    // The name part is the type, written as a plain number. getInstanceImpl
    // reports a number that is no type the filer offers; existsImpl finds nothing.
    static void find(Call &call, const CMPIObjectPath *, const char *name, bool keysOnly,
                     KVRList *records) {
        // end shows where the number stopped, so that text after it can be told from a clean
        // number.
        char *end = nullptr;
        const long type = std::strtol(name, &end, 10);
        // Only the exact text that the key function writes is accepted. An empty part and "5x"
        // fail the first two tests. "05", "+5" and " 5" parse as 5 but differ from its text "5",
        // and a number beyond the range of long is clamped by strtol and differs as well. Such
        // names leave the list empty without an error.
        if (*name == '\0' || *end != '\0' || std::to_string(type) != name)
            return;
        if (capsOf(static_cast<int>(type)) != nullptr) {
            add(call, static_cast<int>(type), records);
        } else if (!keysOnly) {
            // The text fits: 22 characters before the number, at most 20 for a 64-bit long, the
            // full stop and the end mark. Type 7 gives "Unsupported SyncType: 7."
            char text[64];
            std::snprintf(text, sizeof text, "Unsupported SyncType: %ld.", type);
            call.raise(CMPI_RC_ERR_FAILED, text);
        }
    }
};

using F = Frame<StorageReplicationCapsModel>;

// Whether the key splits into a prefix and a filer ID at its colons.
bool decodes(const CMPIObjectPath *path, CMPIStatus *status) {
    const char *id = getKeyAsConstChar(status, path, "InstanceID");
    if (status->rc != CMPI_RC_OK || id == nullptr)
        return true;   // the frame reports an unreadable key itself
    const char *colon = std::strchr(id, ':');
    // Only the first colon and its neighbours are tested: "KALIX:12:5" passes, while "KALIX",
    // ":12", "KALIX:" and "KALIX::5" do not. The type part is left to find.
    return colon != nullptr && colon != id && colon[1] != '\0' && colon[1] != ':';
}

CMPIInstance *getInstance(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status,
                          const CMPIObjectPath *path, const char **properties) {
    // The key is read with a status of its own, which is dropped at once, so a failed read does
    // not reach the caller's status from here. The frame then meets the same key and reports it.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    const bool ok = decodes(path, &local);
    dropStatus(local);
    if (!ok) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Failed to decode InstanceID.");
        return nullptr;
    }
    return F::getInstance(broker, context, status, path, properties);
}

} // namespace

extern "C" {
// Goes through the local getInstance, so the check of the key's shape comes before the frame's
// look-up.
CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                              const CMPIObjectPath *p, const char **props) {
    return kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&] { return getInstance(b, c, s, p, props); });
}
CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f, const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] { return F::enumInstances(b, c, s, p, f, props); });
}
CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] { return F::enumInstNames(b, c, s, p, f); });
}
// There is no status argument here, so a failure can show only in the returned number.
int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p, Filer **f) {
    return kvr::guardQuiet(0, [&] { return F::existsImpl(b, c, p, f); });
}
}
// Functions with C linkage carry no parameter types in their symbols, so the linker would accept a
// wrong signature. These checks turn such a mismatch into a compile error.
static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);
static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);
static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);

KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(StorageReplicationCapsModel);
