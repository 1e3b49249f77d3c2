// The model of KALIX_LANEndpoint: one endpoint per IPv4 address of a filer
// (the loopback address left out), named after the interface that carries it.
#include <kvr_model.h>
#include <kvr_addresswalk.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// Lists a filer's network endpoints by walking its interface addresses and making one record per
// address, with the interface's MAC text unless only keys are wanted. fill and find hand the
// request to shared endpoint helpers that take the model as a template argument, and collect gives
// the model its way into the walk. The records live in a KVRList and own their strings, so the
// list has to be released through freeList. Keys and properties are computed from a record when it
// is published, and the Name built from interface and address is what find later decodes.
struct LANEndPt {
    char *mInterface;
    char *mIPAddress;
    char *mMACAddress;   // NULL when only keys were read
    CMPIUint16 mOperStatus;
    char mIPType;
};

// Takes void * so that KVRList_free can call it for each element. newLANEndPt also uses it on a
// record whose strings were only partly copied, so the members may still be NULL here.
void freeLANEndPt(void *p) {
    auto *e = static_cast<LANEndPt *>(p);
    if (e == nullptr)
        return;
    kvrfree(e->mInterface);
    kvrfree(e->mIPAddress);
    kvrfree(e->mMACAddress);
    kvrfree(e);
}

// Copies the three texts, so the caller keeps ownership of what it passes in. The result is either
// a complete record or NULL: if one copy fails, the ones already made are freed with the record.
LANEndPt *newLANEndPt(const char *iface, const char *address, const char *mac) {
    auto *e = static_cast<LANEndPt *>(kvrcalloc(1, sizeof(LANEndPt)));
    if (e == nullptr)
        return nullptr;
    e->mInterface = kvrstrdup(iface);
    e->mIPAddress = kvrstrdup(address);
    e->mMACAddress = mac != nullptr ? kvrstrdup(mac) : nullptr;
    // Every record starts with this value, and OperationalStatus publishes it as the one-element
    // array {2}.
    e->mOperStatus = 2;
    // A NULL mMACAddress counts as a failed copy only when a MAC was passed in; for a keys-only
    // record it is the normal state.
    if (e->mInterface == nullptr || e->mIPAddress == nullptr ||
        (mac != nullptr && e->mMACAddress == nullptr)) {
        freeLANEndPt(e);
        return nullptr;
    }
    return e;
}

// The endpoints of the filer whose interface passes the filter; failures on status.
void getALLEndpoints(KALIXStatus *status, const Filer *filer, cxServerInfo *conn,
                     const char *ifaceFilter, bool keysOnly, KVRList *records) {
    // The lambda runs once per address and works on the caller's status and list by reference.
    // Each return of false comes with the failure already on status, and records appended before
    // it stay in the list.
    walkAddresses(status, filer, conn, ifaceFilter, true,
                  [&](const char *iface, const char *address) {
                      char *mac = nullptr;
                      // With keysOnly the test stops at its first half, so a key listing never
                      // asks the filer for a MAC. Otherwise a result other than 1 is a failure.
                      if (!keysOnly && getMACAddress(status, conn, iface, &mac) != 1) {
                          // macText does not hold the buffer yet, so this path has to free it by
                          // hand.
                          kvrfree(mac);
                          // A failure that getMACAddress has already put on status is more precise
                          // and is kept; the general text is set only when status shows none.
                          if (checkStatus(status) == 0)
                              setKALIXStatus(status, 0, "Failed to read the MAC address");
                          return false;
                      }
                      // From here macText holds the buffer, so the returns below need no kvrfree.
                      // newLANEndPt makes its own copy, which outlives this call.
                      kvr::Text macText(mac);
                      LANEndPt *e = newLANEndPt(iface, address, macText.get());
                      if (e == nullptr) {
                          setKALIXStatus(status, 0, "Failed to create end point");
                          return false;
                      }
                      // Once appended, the record belongs to the list. After a refused append it
                      // is still ours and must be freed here.
                      if (KVRList_append(records, e) == 0) {
                          freeLANEndPt(e);
                          setKALIXStatus(status, 0, "Failed to add end point");
                          return false;
                      }
                      return true;
                  });
}

// The MAC text without its colons, at most twelve characters.
std::string bareMAC(const char *mac) {
    std::string out;
    // The limit counts the characters kept, not those read: "aa:bb:cc:dd:ee:ff" is read to its
    // end, 17 characters, and gives "aabbccddeeff". NULL gives an empty string.
    for (const char *c = mac; c != nullptr && *c != '\0' && out.size() < 12; ++c)
        if (*c != ':')
            out += *c;
    return out;
}

struct LANEndpointModel : ModelBase<LANEndPt> {
    static constexpr const char *className = "KALIX_LANEndpoint";
    static constexpr const char *memoryMessage = "Failed to allocate result list";
    static constexpr const char *notFoundMessage = "KALIX_LANEndpoint No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr const char *connectionMessage =
        "KALIX_LANEndpoint Failed to allocate connection to filer";
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");

    // Only a pointer to this table is handed on, without a length, so the entry with the null name
    // marks its end. New properties go before it.
    static constexpr EmptyCMPIProperty kEmpties[] = {
        {CMPI_uint16, "LANType"}, {CMPI_string, "OtherLANType"}, {CMPI_string, "Description"},
        {CMPI_uint16, "EnabledState"}, {CMPI_uint16, "ProtocolType"},
        {CMPI_dateTime, "TimeOfLastStateChange"}, {CMPI_string, "OtherEnabledState"},
        {CMPI_uint16, "HealthState"}, {CMPI_dateTime, "InstallDate"}, {CMPI_string, "Status"},
        {CMPI_stringA, "StatusDescriptions"}, {0, nullptr},
    };
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        textKey("Name", [](Call &, const LANEndPt &e) {
            // find takes this text apart again with decodeLANEndpointName, so a change to the
            // format has to be made on both sides.
            return endpointName(e.mInterface, e.mIPAddress);
        }),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", "KALIX_LANEndpoint"),
        systemNameKey("SystemName"),
    };

    // A keys-only element (an indication poll) has no MAC: both MAC properties are left unset.
    static constexpr Prop props[] = {
        keyProp("Name"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedChars("CreationClassName", "KALIX_LANEndpoint"),
        valueProp("SystemName",
                  [](Call &call, const LANEndPt &) { return PropValue::chars(call.systemName()); }),
        fixedChars("NameFormat", "IP:<Interface>:<IPV4|6 Address>"),
        fixedU16("ProtocolIFType", 6),
        valueProp("AliasAddresses",
                  [](Call &, const LANEndPt &e) {
                      // AliasAddresses carries the MAC as the filer wrote it, colons included,
                      // while MACAddress below carries the bare form.
                      return e.mMACAddress != nullptr
                                 ? PropValue::charsArray({e.mMACAddress})
                                 : PropValue::none();
                  }),
        valueProp("MACAddress",
                  [](Call &, const LANEndPt &e) {
                      return e.mMACAddress != nullptr ? PropValue::chars(bareMAC(e.mMACAddress))
                                                      : PropValue::none();
                  }),
        valueProp("GroupAddresses",
                  [](Call &, const LANEndPt &) { return PropValue::charsArray({"UnKnown"}); }),
        fixedU32("MaxDataSize", 262144),
        fixedU16("EnabledDefault", 2),
        fixedU16("RequestedState", 12),
        fixedChars("Caption", "KALIX_LANEndpoint"),
        fixedChars("Description", "KALIX_LANEndpoint"),
        valueProp("ElementName",
                  [](Call &, const LANEndPt &e) {
                      // The same text as the Name key, built by the same call, so the two cannot
                      // drift apart.
                      return PropValue::chars(endpointName(e.mInterface, e.mIPAddress));
                  }),
        valueProp("OperationalStatus",
                  [](Call &, const LANEndPt &e) { return PropValue::u16Array({e.mOperStatus}); }),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeLANEndPt); }
    static void collect(KALIXStatus *status, const Filer *filer, cxServerInfo *conn,
                        const char *ifaceFilter, bool keysOnly, KVRList *records) {
        getALLEndpoints(status, filer, conn, ifaceFilter, keysOnly, records);
    }

    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        fillEndpoints<LANEndpointModel>(call, filter, keysOnly, records);
    }
    // The name argument is left unused: the interface and address come from the path itself
    // through decodeLANEndpointName. freeLANEndPt goes along so that the helper can release
    // records of a type it knows only as a parameter.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        findEndpoint<LANEndpointModel, LANEndPt>(call, path, decodeLANEndpointName, freeLANEndPt,
                             records);
    }

    static bool sameKeys(const LANEndPt &a, const LANEndPt &b) {
        return strCompare(a.mInterface, b.mInterface) == 0;
    }
    static bool sameState(const LANEndPt &a, const LANEndPt &b) {
        return a.mOperStatus == b.mOperStatus;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(LANEndpointModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(LANEndpointModel);
KVR_ENDPOINT_INDICATION_ENTRY_POINTS(LANEndpointModel);
