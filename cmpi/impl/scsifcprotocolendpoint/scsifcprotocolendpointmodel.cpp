// The model of KALIX_SCSIFCProtocolEndpoint: one SCSI-over-FC endpoint per FC
// initiator port ("sysconfig -v") and per FC target adapter of a filer. The
// Name is a prefix that says which kind the endpoint is, then the port's name.
#include <kvr_model.h>
#include <kvr_fcports.h>
#include <kvr_guards.h>
#include <kvr_keys.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kalix::model;

constexpr const char *kClass = "KALIX_SCSIFCProtocolEndpoint";
// The prefixes become part of the Name key that clients hold, and endpointsOf tells the two kinds
// apart by them. A changed prefix makes existing paths stop matching.
constexpr const char *kInitiatorPrefix = "KALIX_FCInitiatorPort.";
constexpr const char *kTargetPrefix = "KALIX_FCTargetPort.";
// Used both as the number of characters to compare and as the offset of the port name: in
// "KALIX_FCTargetPort.0c" the port name "0c" starts at index 19.
constexpr std::size_t kInitiatorPrefixLength = 22;
constexpr std::size_t kTargetPrefixLength = 19;
// Ties the hand-written length to the text at compile time; a wrong length would cut the port name
// at the wrong place.
static_assert(std::char_traits<char>::length(kInitiatorPrefix) == kInitiatorPrefixLength);
static_assert(std::char_traits<char>::length(kTargetPrefix) == kTargetPrefixLength);

// The codes travel in a pointer-sized filter word, so the enum uses an integer type that a pointer
// can be cast to.
enum : std::intptr_t { kAllPorts = 0, kFCInitiator = 1, kFCTarget = 2 };

// One endpoint; mSysName is the SystemName its path carries.
struct fcProtocolEndPt {
    // 1 for an initiator, 0 for a target; the Role property is derived from it.
    CMPIUint8 mInitiator;
    // Holds the full endpoint Name, prefix included, and not the bare port address. The record
    // owns this string.
    char *mPermAddress;
    CMPIUint16 mOperStatus;
    char *mSysName;
};

// Takes a void pointer so that it can serve as the element callback of KVRList_free. The record
// owns both strings, so they go before the record itself.
void freeFCProtocolEndpt(void *p) {
    auto *e = static_cast<fcProtocolEndPt *>(p);
    if (e == nullptr)
        return;
    kvrfree(e->mPermAddress);
    kvrfree(e->mSysName);
    kvrfree(e);
}

void freeEndpoints(KVRList *list) { KVRList_free(list, freeFCProtocolEndpt); }

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

// Callers must test for null and raise their own error, since no status is touched here. The
// returned pointer closes the connection when it goes out of scope.
ServerPtr openConnection(const Filer *f) {
    return ServerPtr(_createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType,
                                       f->mPort, __FILE__, __LINE__));
}

// Allocates one byte more than the length and copies the terminator too. Returns null when memory
// runs out and leaves the status to the caller. The copy comes from kvrcalloc, to match the
// kvrfree in freeFCProtocolEndpt.
char *copyText(const std::string &s) {
    auto *t = static_cast<char *>(kvrcalloc(s.size() + 1, 1));
    if (t != nullptr)
        std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

// Appends one endpoint of the port; false with the status raised.
bool appendEndpoint(Call &call, KVRList *list, bool initiator, const char *port,
                    const char *sysName, const char *insertFailure) {
    // Zeroed memory leaves both string pointers null until they are set, so a half-built record
    // can be handed to freeFCProtocolEndpt.
    auto *e = static_cast<fcProtocolEndPt *>(kvrcalloc(1, sizeof(fcProtocolEndPt)));
    if (e == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "Insf. Memory - Failed to create fcProtocolEndpt struct.");
        return false;
    }
    e->mInitiator = initiator ? 1 : 0;
    // No other place sets this field, so every endpoint reports the same operational status, 2.
    e->mOperStatus = 2;
    // An initiator port "500a" becomes "KALIX_FCInitiatorPort.500a", a target adapter "0c" becomes
    // "KALIX_FCTargetPort.0c".
    e->mPermAddress = copyText(std::string(initiator ? kInitiatorPrefix : kTargetPrefix) + port);
    e->mSysName = copyText(sysName);
    if (e->mPermAddress == nullptr || e->mSysName == nullptr) {
        freeFCProtocolEndpt(e);
        call.raise(CMPI_RC_ERR_FAILED, "Insf. Memory - Failed to prepend port type");
        return false;
    }
    // A result of 0 means the list did not take the record, so it is still owned here and must be
    // freed. After a successful append the list owns it.
    if (KVRList_append(list, e) == 0) {
        freeFCProtocolEndpt(e);
        call.raise(CMPI_RC_ERR_FAILED, insertFailure);
        return false;
    }
    return true;
}

// The initiator endpoints; with a match name only the first port whose WWN is that name.
void initiatorPorts(Call &call, cxServerInfo *conn, const char *match, const char *sysName,
                    KVRList *list) {
    KVRList *ports = doSysConfig(call.broker, call.status, call.filer, conn, 1, nullptr);
    // The status is tested on each round, so a failed query adds nothing and a failed append ends
    // the loop; that is why the result of appendEndpoint is not looked at.
    for (KVRListIter *p = KVRList_getFirst(ports); p != nullptr && call.ok(); p = KVRList_getNext(ports, p)) {
        const auto *port = static_cast<const FCInitiatorPort *>(KVRList_getElement(p));
        // A port without an ID cannot form a Name and is passed over. The match is exact and
        // compares the bare ID, without the prefix.
        if (port->mDeviceID == nullptr || (match != nullptr && std::strcmp(port->mDeviceID, match) != 0))
            continue;
        appendEndpoint(call, list, true, port->mDeviceID, sysName, "getInitiatorPorts: could not insert into list.");
        if (match != nullptr)
            break;
    }
    // Freed only after the loop, as the ID is read from the port record; the endpoints keep their
    // own copies.
    KVRList_free(ports, freeFCInitiatorPort);
}

// Unlike initiatorPorts, this hands the match to the query and does not compare names itself; a
// null match asks for all adapters. The status test at the top keeps a failure of the initiator
// query, which endpointsOf runs first, from being followed by a second query.
void targetPorts(Call &call, cxServerInfo *conn, const char *match, const char *sysName, KVRList *list) {
    if (!call.ok())
        return;
    KVRList *adapters = getFCTPList(call.broker, call.filer, conn, match, call.status);
    for (KVRListIter *p = KVRList_getFirst(adapters); p != nullptr && call.ok();
         p = KVRList_getNext(adapters, p)) {
        const auto *a = static_cast<const FCTPInfo *>(KVRList_getElement(p));
        // An adapter without a name is left out, because a null pointer must not be appended to a
        // std::string.
        if (a->mAdapter != nullptr)
            appendEndpoint(call, list, false, a->mAdapter, sysName, "getTargetPorts: could not insert into list.");
    }
    freeFCTPList(adapters);
}

// Every endpoint of the filer, or those a full endpoint Name names: the prefix decides
// the kind, and a Name too short to hold the target prefix names no adapter.
void endpointsOf(Call &call, const char *name, const char *sysName, KVRList *list) {
    ServerPtr conn = openConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "getFCProtocolEndpts: could not create server info.");
        return;
    }
    // Without a name both kinds are listed, initiators first. A name that starts with neither
    // prefix leaves the list empty and raises no error.
    if (name == nullptr) {
        initiatorPorts(call, conn.get(), nullptr, sysName, list);
        targetPorts(call, conn.get(), nullptr, sysName, list);
    } else if (std::strncmp(name, kInitiatorPrefix, kInitiatorPrefixLength) == 0) {
        // A Name that is the bare prefix gives an empty match, which equals no real port ID, so
        // nothing is added.
        initiatorPorts(call, conn.get(), name + kInitiatorPrefixLength, sysName, list);
    } else if (std::strlen(name) >= kTargetPrefixLength &&
               std::strncmp(name, kTargetPrefix, kTargetPrefixLength) == 0) {
        // An empty adapter name would ask for every adapter.
        if (name[kTargetPrefixLength] != '\0')
            targetPorts(call, conn.get(), name + kTargetPrefixLength, sysName, list);
    }
}

// The SystemName key of the association's source path; NULL (logged, status kept) when unreadable.
std::string sourceSystemName(Call &call, bool *ok) {
    Text name(getKeyAsChar(call.status, call.ref, "SystemName"));
    *ok = call.ok() && name != nullptr;
    if (!*ok) {
        // Raises its own error only when reading the key did not already set one, so the first
        // cause is kept.
        if (call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, "Could not get sysname from namespace object!");
        // The broker and each step of its function table are tested before the call, because the
        // warning is optional and must not fail the request.
        if (call.broker != nullptr && call.broker->eft != nullptr && call.broker->eft->logMessage != nullptr)
            call.broker->eft->logMessage(call.broker, CMPI_SEV_WARNING, kClass,
                                         "Could not get sysname from namespace object!", nullptr);
        // The empty string does not signal the failure by itself; the caller has to look at ok.
        return {};
    }
    return name.get();
}

// Relies on appendEndpoint, which adds no record to a list with a null string; building a
// std::string from null is undefined.
std::string nameOf(Call &, const fcProtocolEndPt &e) { return e.mPermAddress; }
std::string sysNameOf(Call &, const fcProtocolEndPt &e) { return e.mSysName; }

struct SCSIFCProtocolEndpointModel : ModelBase<fcProtocolEndPt> {
    static constexpr const char *className = kClass;
    static constexpr const char *memoryMessage = "KALIX_SCSIFCProtocolEndpointInsufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");

    // SystemName is taken from the record and not from the filer, because fill can replace it with
    // the name in an association's source path. Name carries the prefix, so find can tell from the
    // path which query to run.
    static constexpr Key keys[] = {
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        textKey("SystemName", sysNameOf),
        fixedKey("CreationClassName", kClass),
        textKey("Name", nameOf),
    };

    // Role is 2 when mInitiator is set and 3 otherwise. OperationalStatus is an array property, so
    // the single status is wrapped in a list.
    static constexpr Prop props[] = {
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        keyProp("CreationClassName"),
        valueProp("Name", [](Call &, const fcProtocolEndPt &e) { return PropValue::chars(e.mPermAddress); }),
        valueProp("Role", [](Call &, const fcProtocolEndPt &e) { return PropValue::u16(e.mInitiator != 0 ? 2 : 3); }),
        fixedU16("ProtocolIFType", 1),
        fixedChars("OtherTypeDescription", "SCSI"),
        fixedU16("ConnectionType", 2),
        fixedChars("Caption", kClass),
        fixedChars("Description", kClass),
        valueProp("OperationalStatus",
                  [](Call &, const fcProtocolEndPt &e) { return PropValue::u16Array({e.mOperStatus}); }),
    };

    static void freeList(KVRList *list) { freeEndpoints(list); }

    // Word 1: 0 every endpoint, 1 initiators, 2 targets (word 2 then names one port).
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const auto kind = reinterpret_cast<std::intptr_t>(filter.word1);
        // The filter word counts only when a filter was given. Without one, both kinds are listed
        // under the filer's own system name.
        if (!filter.given || kind == kAllPorts) {
            const char *sys = call.systemName();
            if (sys != nullptr)
                endpointsOf(call, nullptr, sys, records);
            return;
        }
        // Rejects an unknown code before a connection is opened.
        if (kind != kFCInitiator && kind != kFCTarget) {
            call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_SCSIProtocolEndpointInvalid filter for initiator or target");
            return;
        }
        ServerPtr conn = openConnection(call.filer);
        if (conn == nullptr) {
            call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_SCSIFCProtocolEndpointCreate server connection failed.");
            return;
        }
        // This is the bare port name, without the prefix that find receives in the Name key. Null
        // selects all ports of the kind.
        const char *match = static_cast<const char *>(filter.word2);
        // The endpoints start with an empty SystemName, which the loop at the end replaces.
        if (kind == kFCInitiator)
            initiatorPorts(call, conn.get(), match, "", records);
        else
            targetPorts(call, conn.get(), match, "", records);
        // With no endpoints there is nothing to label, so an unreadable SystemName in the source
        // path does not turn an empty result into an error.
        if (!call.ok() || KVRList_isEmpty(records))
            return;
        // Endpoints reached from a source object carry that object's SystemName.
        bool ok = false;
        const std::string sys = sourceSystemName(call, &ok);
        for (KVRListIter *p = KVRList_getFirst(records); ok && p != nullptr; p = KVRList_getNext(records, p)) {
            auto *e = static_cast<fcProtocolEndPt *>(KVRList_getElement(p));
            // The new copy is made before the old string is freed, so when memory runs out the
            // record still holds a valid string and can be freed normally.
            char *copy = copyText(sys);
            if (copy == nullptr) {
                call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
                return;
            }
            kvrfree(e->mSysName);
            e->mSysName = copy;
        }
    }

    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        // The full Name goes to endpointsOf, which picks the query by the prefix. A missing key or
        // system name leaves the list empty.
        Text name(getKeyAsChar(call.status, path, "Name"));
        if (!call.ok() || name == nullptr)
            return;
        const char *sys = call.systemName();
        if (sys != nullptr)
            endpointsOf(call, name.get(), sys, records);
    }

    // Name is enough to tell the endpoints of one filer apart: both class name keys are constant,
    // and the prefix separates an initiator from a target with the same port name.
    static bool sameKeys(const fcProtocolEndPt &a, const fcProtocolEndPt &b) {
        return strCompare(a.mPermAddress, b.mPermAddress) == 0;
    }
    static bool sameState(const fcProtocolEndPt &a, const fcProtocolEndPt &b) {
        return a.mOperStatus == b.mOperStatus;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(SCSIFCProtocolEndpointModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(SCSIFCProtocolEndpointModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(SCSIFCProtocolEndpointModel);
