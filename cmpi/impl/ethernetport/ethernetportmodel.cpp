// The model of KALIX_EthernetPort: one port per IF-MIB interface row that
// has a MAC address, read from ifIndex 1 upwards until the first row that
// does not answer. Indications follow the interface's ifOperStatus.
#include <kvr_model.h>
#include <kvr_addresswalk.h>

#include <charconv>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// Builds port records from a filer's interface table. A request enters through fill or find, both
// of which go to read; read opens one connection, counts the rows, and has readPort turn each row
// into a heap record that is either appended to the result list or freed. Property and key
// callbacks later work from the stored record without asking the filer again. The status texts
// stay as the decimal strings the filer sent and are parsed when opStatus or healthState needs
// them. A keys-only read stops early, so such records lack the port type and both status texts.
const char *const kIfDescr = ".1.3.6.1.2.1.2.2.1.2";
const char *const kIfType = ".1.3.6.1.2.1.2.2.1.3";
const char *const kIfSpeed = ".1.3.6.1.2.1.2.2.1.5";
const char *const kIfAdminStatus = ".1.3.6.1.2.1.2.2.1.7";
const char *const kIfOperStatus = ".1.3.6.1.2.1.2.2.1.8";

// A plain C record, so that zeroed memory from kvrcalloc is a valid empty port. The four texts
// belong to the record and go with it in freeEthernetPort; a new owned field has to be freed there
// too.
struct EthernetPort {
    char *mDeviceID;
    char *mPermAddress;
    char *mOperStatus;
    char *mAdminStatus;
    int mPortType;
};

void freeEthernetPort(void *p) {
    auto *port = static_cast<EthernetPort *>(p);
    if (port == nullptr)
        return;
    // Records arrive here partly filled: readPort can give up after any field, and keys-only ports
    // have no status texts. The unfilled fields are then null because the record started zeroed.
    kvrfree(port->mDeviceID);
    kvrfree(port->mPermAddress);
    kvrfree(port->mOperStatus);
    kvrfree(port->mAdminStatus);
    kvrfree(port);
}

// Lets unique_ptr release the record through kvrfree, matching the kvrcalloc that made it; plain
// delete would be the wrong pair and would leak the texts.
struct PortFree {
    void operator()(EthernetPort *p) const { freeEthernetPort(p); }
};
using PortPtr = std::unique_ptr<EthernetPort, PortFree>;

// A decimal text as a number; -1 for anything else (it then matches no test).
long number(const char *text) {
    if (text == nullptr)
        return -1;
    long v = -1;
    const char *end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, v);
    // The whole text must be consumed: "6" gives 6, while "6 " and "up" give -1. A number too
    // large for long sets ec and gives -1 as well.
    return ec == std::errc() && at == end && at != text ? v : -1;
}

// Interfaces answer from ifIndex 1 up; a gap ends the count.
unsigned long getNumEthernetPorts(cxServerInfo *conn) {
    unsigned long n = 0;
    // Passes no output pointer because just the answer code matters here. With rows 1, 2, 3 and 5
    // present the probe of 4 fails, the result is 3, and row 5 is not visited.
    while (getObjectID1(conn, kIfDescr, n + 1, nullptr) == 1)
        ++n;
    return n;
}

// Needs two answers from the filer, and any that is missing or unexpected ends in 0 instead of an
// error, so a port of unknown type is still listed.
int getPortType(cxServerInfo *conn, unsigned long index) {
    char *type = nullptr;
    if (getObjectID1(conn, kIfType, index, &type) != 1)
        return 0;
    kvr::Text typeText(type);
    if (number(typeText.get()) != 6)
        return 0;
    char *speed = nullptr;
    if (getObjectID1(conn, kIfSpeed, index, &speed) != 1)
        return 0;
    kvr::Text speedText(speed);
    // ifSpeed is in bits per second: "1000000000" gives 53 and "100000000" gives 52. Another rate,
    // such as "10000000", or a text that is no number gives 0.
    switch (number(speedText.get())) {
    case 100000000: return 52;
    case 1000000000: return 53;
    default: return 0;
    }
}

// The tests are independent, so one port can yield several values: oper 3 with admin 2 gives {10,
// 11}. Oper 1 with admin 1 gives {2}, and oper 4 with admin 1 matches nothing and gives an empty
// array.
std::vector<CMPIUint16> opStatus(const EthernetPort &p) {
    const long op = number(p.mOperStatus);
    const long admin = number(p.mAdminStatus);
    std::vector<CMPIUint16> out;
    if (op == 1 && admin == 1)
        out.push_back(2);
    if (op == 2 && admin == 1)
        out.push_back(6);
    if (admin == 2)
        out.push_back(10);
    if (op == 3 || (op == 1 && admin == 3))
        out.push_back(11);
    return out;
}

CMPIUint16 healthState(const EthernetPort &p) {
    // A missing admin status is tested before parsing and gives 0, as does a status of 3; admin 1
    // or 2 gives 5.
    return p.mAdminStatus == nullptr || number(p.mAdminStatus) == 3 ? 0 : 5;
}

// One port of the interface row, NULL when the row is no Ethernet port or does
// not answer in full.
PortPtr readPort(Call &call, cxServerInfo *conn, unsigned long index, bool keysOnly) {
    // Ownership sits in the smart pointer from the start, so each early return below frees
    // whatever has been read so far.
    PortPtr port(static_cast<EthernetPort *>(kvrcalloc(1, sizeof(EthernetPort))));
    if (port == nullptr)
        return nullptr;
    if (getObjectID1(conn, kIfDescr, index, &port->mDeviceID) != 1)
        return nullptr;
    // The lookup reports into its own status rather than call.status. An interface without a MAC
    // address is thus skipped by read, and the ports after it are still listed.
    KStatus k;
    char *mac = nullptr;
    if (getMACAddress(k.get(), conn, port->mDeviceID, &mac) != 1 || k.failed()) {
        kvrfree(mac);
        return nullptr;
    }
    kvr::Text macText(mac);
    // An all-zero address is treated like no address at all, which leaves the row out.
    if (macText == nullptr || std::strcmp(macText.get(), "00:00:00:00:00:00") == 0)
        return nullptr;
    // A separate status again: a failed encoding drops this one row and leaves the call itself in
    // good standing.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    port->mPermAddress = encodeWWN(call.broker, &local, macText.get());
    dropStatus(local);
    if (port->mPermAddress == nullptr)
        return nullptr;
    // Key requests end here, which saves up to four further queries per port.
    if (keysOnly)
        return port;
    port->mPortType = getPortType(conn, index);
    if (getObjectID1(conn, kIfAdminStatus, index, &port->mAdminStatus) != 1 ||
        getObjectID1(conn, kIfOperStatus, index, &port->mOperStatus) != 1)
        return nullptr;
    return port;
}

bool setOpStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                 const EthernetPort &p) {
    return setPropertyValue(call, instance, "OperationalStatus", PropValue::u16Array(opStatus(p)));
}

struct EthernetPortModel : ModelBase<EthernetPort> {
    static constexpr const char *className = "KALIX_EthernetPort";
    static constexpr const char *memoryMessage = "KALIX_EthernetPort Failed to allocate result list";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    // sameState compares mOperStatus, which a keys-only read leaves null, so records that are
    // polled for changes have to be read in full.
    static constexpr bool pollFullRecords = true;

    // The table is handed on as a bare pointer without a length, so the closing {0, nullptr} entry
    // must stay last.
    static constexpr EmptyCMPIProperty kEmpties[] = {
        {CMPI_uint16A, "Capabilities"}, {CMPI_stringA, "CapabilityDescriptions"},
        {CMPI_uint16A, "EnabledCapabilities"}, {CMPI_uint32, "MaxDataSize"},
        {CMPI_stringA, "OtherEnabledCapabilities"}, {CMPI_uint64, "ActiveMaximumTransmissionUnit"},
        {CMPI_boolean, "AutoSense"}, {CMPI_boolean, "FullDuplex"}, {CMPI_uint16, "LinkTechnology"},
        {CMPI_string, "OtherLinkTechnology"}, {CMPI_string, "OtherNetworkPortType"},
        {CMPI_uint16, "PortNumber"}, {CMPI_uint64, "Speed"},
        {CMPI_uint64, "SupportedMaximumTransmissionUnit"}, {CMPI_uint64, "MaxSpeed"},
        {CMPI_string, "OtherPortType"}, {CMPI_uint64, "RequestedSpeed"},
        {CMPI_uint16A, "AdditionalAvailability"}, {CMPI_uint16, "Availability"},
        {CMPI_boolean, "ErrorCleared"}, {CMPI_string, "ErrorDescription"},
        {CMPI_stringA, "IdentifyingDescriptions"}, {CMPI_uint32, "LastErrorCode"},
        {CMPI_uint64, "MaxQuiesceTime"}, {CMPI_stringA, "OtherIdentifyingInfo"},
        {CMPI_uint16A, "PowerManagementCapabilities"}, {CMPI_boolean, "PowerManagementSupported"},
        {CMPI_uint64, "PowerOnHours"}, {CMPI_uint16, "StatusInfo"},
        {CMPI_uint64, "TotalPowerOnHours"}, {CMPI_string, "OtherEnabledState"},
        {CMPI_dateTime, "TimeOfLastStateChange"}, {CMPI_dateTime, "InstallDate"},
        {CMPI_string, "Name"}, {CMPI_string, "Status"}, {CMPI_stringA, "StatusDescriptions"},
        {CMPI_string, "Caption"}, {CMPI_string, "Description"}, {0, nullptr},
    };
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", "KALIX_EthernetPort"),
        textKey("DeviceID", [](Call &, const EthernetPort &p) {
            // Building a std::string from a null pointer is undefined, hence the empty text in its
            // place.
            return std::string(p.mDeviceID != nullptr ? p.mDeviceID : "");
        }),
    };

    static constexpr Prop props[] = {
        keyProp("DeviceID"),
        valueProp("ElementName",
                  [](Call &, const EthernetPort &p) { return PropValue::chars(p.mDeviceID); }),
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        keyProp("CreationClassName"),
        customProp("OperationalStatus", setOpStatus),
        valueProp("HealthState",
                  [](Call &, const EthernetPort &p) { return PropValue::u16(healthState(p)); }),
        valueProp("PermanentAddress",
                  [](Call &, const EthernetPort &p) { return PropValue::chars(p.mPermAddress); }),
        valueProp("NetworkAddresses",
                  [](Call &, const EthernetPort &p) {
                      return PropValue::charsArray({p.mPermAddress != nullptr ? p.mPermAddress : ""});
                  }),
        fixedU16("UsageRestriction", 2),
        fixedChars("Caption", "KALIX_EthernetPort"),
        fixedChars("Description", "KALIX_EthernetPort"),
        valueProp("PortType",
                  [](Call &, const EthernetPort &p) {
                      return PropValue::u16(static_cast<CMPIUint16>(p.mPortType));
                  }),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeEthernetPort); }

    // Filter word 1: an ifDescr text, or NULL for every port.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        read(call, static_cast<const char *>(filter.word1), keysOnly, records);
    }

    // Shared by fill and find. A null ifDescr takes every port; otherwise the rows are still all
    // read and those with another name are dropped afterwards.
    static void read(Call &call, const char *ifDescr, bool keysOnly, KVRList *records) {
        ServerPtr conn = openFilerConnection(call.filer);
        if (conn == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_EthernetPort Failed to allocate connection");
            return;
        }
        const unsigned long count = getNumEthernetPorts(conn.get());
        for (unsigned long i = 1; i <= count && call.ok(); ++i) {
            PortPtr port = readPort(call, conn.get(), i, keysOnly);
            // A null port means this row does not qualify, for instance for lack of a MAC address,
            // so the loop moves on to the next index.
            if (port == nullptr)
                continue;
            if (ifDescr != nullptr && strCompare(port->mDeviceID, ifDescr) != 0)
                continue;
            if (KVRList_append(records, port.get()) == 0) {
                call.raise(CMPI_RC_ERR_FAILED, "KALIX_EthernetPort Failed to add port");
                return;
            }
            // The list owns the record once the append has succeeded. Without the release the
            // record would be freed here and again by freeList; on a failed append the smart
            // pointer still frees it.
            port.release();
        }
    }

    // An unreadable or missing DeviceID leaves the list empty, and so does a name that no row
    // carries. The record is read in full because a found instance needs its properties.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const char *device = getKeyAsConstChar(call.status, path, "DeviceID");
        if (!call.ok() || device == nullptr)
            return;
        read(call, device, false, records);
    }

    static bool sameKeys(const EthernetPort &a, const EthernetPort &b) {
        return strCompare(a.mDeviceID, b.mDeviceID) == 0;
    }
    // A change of admin status alone leaves two records equal here, although opStatus uses both
    // values.
    static bool sameState(const EthernetPort &a, const EthernetPort &b) {
        return strCompare(a.mOperStatus, b.mOperStatus) == 0;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(EthernetPortModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(EthernetPortModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(EthernetPortModel);
