// The model of KALIX_IPProtocolEndPoint: one endpoint per IPv4 address of a
// filer (the loopback address included), with the address's subnet mask.
#include <kvr_model.h>
#include <kvr_addresswalk.h>

#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// Reads a filer's addresses into plain records and describes how those records become CIM
// instances. walkAddresses calls back with each interface and address, the callback looks up the
// mask unless only keys are wanted, and the finished record goes into the caller's list. The key
// and property tables of the model struct then take their values from such a record. Failures
// along the way are put on the shared KALIXStatus. The macros at the end receive the model struct
// as their argument.
const char *const kIpAdEntNetMask = ".1.3.6.1.2.1.4.20.1.3";

// The record owns its three strings. It is allocated with kvrcalloc and freed with kvrfree, so no
// constructor or destructor runs; a member such as std::string would not work here.
struct IPProtEndPt {
    char *mInterface;
    char *mIPAddress;
    CMPIUint16 mOperStatus;
    char *mMask;   // NULL when only keys were read
    char mIFType;
};

// Takes void * so that it can be passed as the element destructor to KVRList_free and
// findEndpoint.
void freeIPProtEndPt(void *p) {
    auto *e = static_cast<IPProtEndPt *>(p);
    if (e == nullptr)
        return;
    kvrfree(e->mInterface);
    kvrfree(e->mIPAddress);
    kvrfree(e->mMask);
    kvrfree(e);
}

// Copies the interface and address but takes over the mask, on failure too. The caller must not
// free the mask after this call, whatever the result.
IPProtEndPt *newIPProtEndPt(const char *iface, const char *address, char *mask) {
    auto *e = static_cast<IPProtEndPt *>(kvrcalloc(1, sizeof(IPProtEndPt)));
    if (e == nullptr) {
        kvrfree(mask);
        return nullptr;
    }
    e->mInterface = kvrstrdup(iface);
    e->mIPAddress = kvrstrdup(address);
    e->mOperStatus = 2;
    e->mMask = mask;
    // The zeroed allocation lets one call free a half-built record: a copy that failed is null,
    // and the mask is already attached.
    if (e->mInterface == nullptr || e->mIPAddress == nullptr) {
        freeIPProtEndPt(e);
        return nullptr;
    }
    return e;
}

// A new text of the address's subnet mask; NULL with the failure on status.
char *getMaskByIP(KALIXStatus *status, cxServerInfo *conn, const char *address) {
    kvr::Text oid(createCompoundOID(kIpAdEntNetMask, address));
    if (oid == nullptr) {
        setKALIXStatus(status, 0, "Failed to generate Mask-IP compound OID");
        return nullptr;
    }
    char *mask = nullptr;
    // Both a zero return and a missing text count as failure; the text is freed first in case one
    // was set all the same.
    if (getObjectID(conn, oid.get(), &mask) == 0 || mask == nullptr) {
        kvrfree(mask);
        setKALIXStatus(status, 0, "Failed to get mask for IP Address");
        return nullptr;
    }
    return mask;
}

void getIPV4Endpoints(KALIXStatus *status, const Filer *filer, cxServerInfo *conn,
                      const char *ifaceFilter, bool keysOnly, KVRList *records) {
    walkAddresses(status, filer, conn, ifaceFilter, false,
                  [&](const char *iface, const char *address) {
                      char *mask = nullptr;
                      // With keysOnly the lookup is skipped, which saves one filer request per
                      // address, and the mask stays null. Otherwise a null mask means failure, and
                      // getMaskByIP has already set the status.
                      if (!keysOnly && (mask = getMaskByIP(status, conn, address)) == nullptr)
                          return false;
                      IPProtEndPt *e = newIPProtEndPt(iface, address, mask);
                      // The mask needs no freeing here, since newIPProtEndPt has released it.
                      if (e == nullptr) {
                          setKALIXStatus(status, 0, "Failed to create end point");
                          return false;
                      }
                      // The list owns the record only once the append succeeds; until then it has
                      // to be freed here.
                      if (KVRList_append(records, e) == 0) {
                          freeIPProtEndPt(e);
                          setKALIXStatus(status, 0, "Failed to add end point");
                          return false;
                      }
                      return true;
                  });
}

bool setIPv6Address(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                    const IPProtEndPt &e) {
    // The guard owns the converted text and keeps it alive until setPropertyValue has returned,
    // which is why this property has its own setter.
    kvr::Text v6(createIPV6FromIPV4(e.mIPAddress));
    if (v6 == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_IPProtocolEndPoint failed to format iIPv6 from IPv4");
        return false;
    }
    return setPropertyValue(call, instance, "IPv6Address", PropValue::chars(v6.get()));
}

// Everything here is static: the shared endpoint helpers get the struct as a template argument,
// and no object of it is needed.
struct IPProtocolEndPointModel : ModelBase<IPProtEndPt> {
    static constexpr const char *className = "KALIX_IPProtocolEndPoint";
    static constexpr const char *memoryMessage = "Failed to allocate result list";
    static constexpr const char *notFoundMessage = "KALIX_IPProtocolEndPoint No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr const char *connectionMessage =
        "KALIX_IPProtocolEndPoint Failed to allocate connection to filer";
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");

    // Name is built from the interface and the address together whenever it is needed, so the
    // record does not store it.
    static constexpr Key keys[] = {
        textKey("Name", [](Call &, const IPProtEndPt &e) {
            return endpointName(e.mInterface, e.mIPAddress);
        }),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", "KALIX_IPProtocolEndPoint"),
        systemNameKey("SystemName"),
    };

    // SubnetMask is null for a record read with keysOnly, because the mask was never fetched.
    // OperationalStatus wraps the single status of the record in an array of one element.
    static constexpr Prop props[] = {
        keyProp("Name"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedChars("CreationClassName", "KALIX_IPProtocolEndPoint"),
        valueProp("SystemName",
                  [](Call &call, const IPProtEndPt &) { return PropValue::chars(call.systemName()); }),
        fixedChars("NameFormat", "IP:<Interface>:<IPV4|6 Address>"),
        valueProp("SubnetMask", [](Call &, const IPProtEndPt &e) { return PropValue::chars(e.mMask); }),
        fixedU16("ProtocolIFType", 4096),
        valueProp("IPv4Address",
                  [](Call &, const IPProtEndPt &e) { return PropValue::chars(e.mIPAddress); }),
        customProp("IPv6Address", setIPv6Address),
        // The prefix length is not worked out from the mask.
        valueProp("PrefixLength", [](Call &, const IPProtEndPt &) { return PropValue::u8(8); }),
        fixedU16("EnabledDefault", 2),
        fixedU16("RequestedState", 12),
        fixedChars("Caption", "KALIX_IPProtocolEndPoint"),
        fixedChars("Description", "KALIX_IPProtocolEndPoint"),
        valueProp("OperationalStatus",
                  [](Call &, const IPProtEndPt &e) { return PropValue::u16Array({e.mOperStatus}); }),
    };

    // Frees the list together with its records; freeing only the list would leak the three strings
    // of each endpoint.
    static void freeList(KVRList *records) { KVRList_free(records, freeIPProtEndPt); }
    static void collect(KALIXStatus *status, const Filer *filer, cxServerInfo *conn,
                        const char *ifaceFilter, bool keysOnly, KVRList *records) {
        getIPV4Endpoints(status, filer, conn, ifaceFilter, keysOnly, records);
    }

    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        fillEndpoints<IPProtocolEndPointModel>(call, filter, keysOnly, records);
    }
    // Looks up one endpoint from its object path. The name decoder and the record destructor are
    // passed in, so the shared helper needs no knowledge of this record's layout.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        findEndpoint<IPProtocolEndPointModel, IPProtEndPt>(call, path, decodeIPProtName, freeIPProtEndPt,
                             records);
    }

    static bool sameKeys(const IPProtEndPt &a, const IPProtEndPt &b) {
        return strCompare(a.mInterface, b.mInterface) == 0;
    }
    // Only the operational status counts as state; two records that differ just in their mask
    // compare equal.
    static bool sameState(const IPProtEndPt &a, const IPProtEndPt &b) {
        return a.mOperStatus == b.mOperStatus;
    }
};

} // namespace

// These stand outside the unnamed namespace, whose names have internal linkage and could not be
// reached from elsewhere.
KVR_MODEL_INSTANCE_ENTRY_POINTS(IPProtocolEndPointModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(IPProtocolEndPointModel);
KVR_ENDPOINT_INDICATION_ENTRY_POINTS(IPProtocolEndPointModel);
