// The model of KALIX_TCPProtocolEndpoint: the NFS port, the CIFS port and
// one endpoint per iSCSI target portal of a filer, in that order.
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_tcptarget.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// The tag and the port of a portal are read from these two OIDs with the same row number, which is
// what keeps them together as one endpoint.
const char *const kPortalTag = ".1.3.6.1.3.9999.1.4.1.1.2.1";
const char *const kPortalPort = ".1.3.6.1.3.9999.1.4.1.1.1.1";

// Texts for the two fixed ports, handed to addStaticTCP; the iSCSI rows raise texts of their own.
constexpr TCPTexts kTexts = {"KALIX_TCPProtocolEndpoint failed to allocate endpoint",
                             "KALIX_TCPProtocolEndpoint failed to allocate port"};

bool passes(const char *filter, const char *value) { return passesStringFilter(filter, value) != 0; }

// The iSCSI portal rows whose tag and port pass the filters; a portal whose
// tag or port does not answer is left out.
void addISCSITCP(Call &call, cxServerInfo *conn, const char *tagFilter, const char *portFilter,
                 KVRList *records) {
    // Rows count from 1 to n inclusive, so a count of zero or less adds nothing and is no error.
    // The loop also ends once the call has failed.
    const int n = getNumPortals(conn);
    for (int p = 1; p <= n && call.ok(); ++p) {
        char *tag = nullptr;
        char *port = nullptr;
        // The port is requested only after the tag has answered, so port may still be null at the
        // test below.
        const bool answered = getObjectID1(conn, kPortalTag, static_cast<unsigned long>(p), &tag) != 0 &&
                              getObjectID1(conn, kPortalPort, static_cast<unsigned long>(p), &port) != 0;
        // The texts get their owners before any test, so that a row left out by the continue, even
        // one with just a tag, doesn't leave them without one.
        kvr::Text tagText(tag), portText(port);
        if (!answered || tag == nullptr || port == nullptr || !passes(tagFilter, tag) ||
            !passes(portFilter, port))
            continue;
        auto *t = static_cast<TCPTarget *>(kvrcalloc(1, sizeof(TCPTarget)));
        if (t == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED,
                       "KALIX_TCPProtocolEndpoint failed to allocate iSCSI endpoint");
            return;
        }
        // From here on the record owns both texts. The release comes after the allocation check,
        // so a failed allocation leaves them with tagText and portText.
        t->mPort = portText.release();
        t->mTargetPortalTag = tagText.release();
        t->mProtocolIFType = 4111;
        t->mOperStatus = 2;
        // The list has not taken the record when the append fails, so it is freed here along with
        // its texts. Records appended earlier stay in the list.
        if (KVRList_append(records, t) == 0) {
            freeTCPTarget(t);
            call.raise(CMPI_RC_ERR_FAILED,
                       "KALIX_TCPProtocolEndpoint failed to append iSCSI endpoint ");
            return;
        }
    }
}

// Chooses which endpoints to collect. Without filters it takes both fixed ports and then the
// portals; a tag filter alone skips the fixed ports, as they have no portal tag to match; a port
// filter picks one of the three sources.
void getTCPTargets(Call &call, const char *tagFilter, const char *portFilter, KVRList *records) {
    // The connection is opened before the branches, so a request for just a fixed port also ends
    // with an error when the filer can't be reached.
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_TCPProtocolEndpoint Unable to create server connection");
        return;
    }
    if (portFilter == nullptr && tagFilter == nullptr) {
        // The && chain keeps the order NFS, CIFS, iSCSI and stops at the first failure, so no
        // portal is read after an error.
        if (addStaticTCP(call, kTexts, "2049", 4111, records) &&
            addStaticTCP(call, kTexts, "445", 4111, records))
            addISCSITCP(call, conn.get(), nullptr, nullptr, records);
    } else if (portFilter == nullptr) {
        addISCSITCP(call, conn.get(), tagFilter, nullptr, records);
    } else if (passes(portFilter, "2049")) {
        // A filter that passes a fixed port ends the search there: for "445" the test for "2049"
        // fails, the CIFS endpoint is added and the portal rows are not read.
        addStaticTCP(call, kTexts, "2049", 4111, records);
    } else if (passes(portFilter, "445")) {
        addStaticTCP(call, kTexts, "445", 4111, records);
    } else {
        // A port filter leaves the tag filter unapplied.
        addISCSITCP(call, conn.get(), nullptr, portFilter, records);
    }
}

PropValue portNumber(Call &, const TCPTarget &t) {
    unsigned int port = 0;
    // A missing port, or a text that doesn't start with a number, gives a property without a value
    // instead of port 0. Text after the digits is ignored, so "3260x" gives 3260.
    if (t.mPort == nullptr || std::sscanf(t.mPort, "%u", &port) != 1)
        return PropValue::none();
    return PropValue::u32(port);
}

// Builds the name from the port text as it stands, for example "TCP:2049"; a record without a port
// gives "TCP:" and no null reaches the string.
std::string endpointName(Call &, const TCPTarget &t) {
    return std::string("TCP:") + (t.mPort != nullptr ? t.mPort : "");
}

constexpr TCPEndpointClass kClass = {"KALIX_TCPProtocolEndpoint",
                                     "KALIX_TCPProtocolEndpoint failed to allocate endpoint",
                                     "KALIX_TCPProtocolEndpoint instance not found"};

// endpointName goes to the base as a template argument, so the base can form names without knowing
// how this class writes them.
struct TCPProtocolEndpointModel : TCPEndpointModelBase<kClass, endpointName> {
    static constexpr Prop props[] = {
        keyProp("SystemName"),
        keyProp("Name"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedChars("CreationClassName", "KALIX_TCPProtocolEndpoint"),
        fixedChars("NameFormat", "TCP:<Port Number>"),
        valueProp("PortNumber", portNumber),
        valueProp("ProtocolIFType",
                  [](Call &, const TCPTarget &t) { return PropValue::u16(t.mProtocolIFType); }),
        valueProp("OperationalStatus",
                  [](Call &, const TCPTarget &t) { return PropValue::u16Array({t.mOperStatus}); }),
        fixedChars("Description", "KALIX_TCPProtocolEndpoint"),
    };

    // Filter word 1: a port text; word 2: a target portal tag text.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        // The words arrive as port then tag, while getTCPTargets takes the tag first, so they are
        // crossed over here on purpose.
        getTCPTargets(call, static_cast<const char *>(filter.word2),
                      static_cast<const char *>(filter.word1), records);
    }

    // Looks an endpoint up by the port that findTCPTarget hands to the lambda, with no tag filter.
    // It thus runs through the same port branches as a filtered fill. The lambda captures by
    // reference and is meant for use during this call.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        findTCPTarget(call, path,
                      [&](const char *port) { getTCPTargets(call, nullptr, port, records); });
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(TCPProtocolEndpointModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(TCPProtocolEndpointModel);
// Unlike the two statistics models, this one also has indication entry points.
KVR_MODEL_INDICATION_ENTRY_POINTS(TCPProtocolEndpointModel);
