// The model of KALIX_iSCSIProtocolEndpoint: one endpoint per target portal of
// the filer, named by the node name and the portal group tag in hex.
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_valuemaps.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;
namespace cim = kvr::cim;

const char *const kClass = "KALIX_iSCSIProtocolEndpoint";
const char *const kPortalTag = ".1.3.6.1.3.9999.1.4.1.1.2.1";

struct ISCSIProtEndPt {
    char *mTgtPortalTag;   // decimal, as the filer gives it
    char *mNodeName;
    CMPIUint16 mOperStatus;
};

void freeEndpoint(void *p) {
    auto *e = static_cast<ISCSIProtEndPt *>(p);
    if (e == nullptr)
        return;
    kvrfree(e->mTgtPortalTag);
    kvrfree(e->mNodeName);
    kvrfree(e);
}

// The tag as a number; a text that is not one counts as 0.
int tagNumber(const char *tag) {
    int value = 0;
    if (tag == nullptr || std::sscanf(tag, "%d", &value) != 1)
        return 0;
    return value;
}

// "<node>,t,0x<tag>", at least four hex digits; the tag's buffer holds the
// widest a tag can give ("-1" is 0xFFFFFFFF).
std::string encodeName(const ISCSIProtEndPt &e) {
    char hex[sizeof "0xFFFFFFFF"];
    std::snprintf(hex, sizeof hex, "0x%.4X", static_cast<unsigned int>(tagNumber(e.mTgtPortalTag)));
    return std::string(e.mNodeName != nullptr ? e.mNodeName : "NULL") + ",t," + hex;
}

PropValue identifier(Call &, const ISCSIProtEndPt &e) {
    char text[sizeof "FFFFFFFFFFFF"];
    std::snprintf(text, sizeof text, "%012X",
                  static_cast<unsigned int>(std::atoi(e.mTgtPortalTag != nullptr ? e.mTgtPortalTag : "0")));
    return PropValue::chars(text);
}

// The endpoints whose tag passes tagFilter and whose node passes nodeFilter
// (NULL passes). One portal whose tag does not answer fails the whole list.
void getISCSIList(Call &call, const char *nodeFilter, const char *tagFilter, KVRList *records) {
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIProtocolEndpoint Failed to allocate server connection");
        return;
    }
    const int n = getNumTargetPortals(conn.get());
    for (int p = 1; p <= n && call.ok(); ++p) {
        char *tag = nullptr;
        if (getObjectID1(conn.get(), kPortalTag, static_cast<unsigned long>(p), &tag) == 0 ||
            tag == nullptr) {
            kvrfree(tag);
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIProtocolEndpoint Unable to get TargetPortalTag");
            return;
        }
        Text tagText(tag);
        Text node(getISCSINodeName(call.broker, call.status, call.filer));
        if (node == nullptr)
            continue;
        if (passesStringFilter(tagFilter, tag) == 0 || passesStringFilter(nodeFilter, node.get()) == 0)
            continue;
        auto *e = static_cast<ISCSIProtEndPt *>(kvrcalloc(1, sizeof(ISCSIProtEndPt)));
        if (e == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIProtocolEndpoint Failed to allocate result list");
            return;
        }
        e->mTgtPortalTag = tagText.release();
        e->mNodeName = node.release();
        e->mOperStatus = cim::OperationalStatus::OK;
        if (KVRList_append(records, e) == 0) {
            // The endpoint is left out and the rest of the list still serves.
            freeEndpoint(e);
            CMPIStatus st = call.broker->eft->trace(call.broker, CMPI_LEV_INFO, kClass,
                                                    "Insufficient memory appending ISCSIProtEndPt to list",
                                                    nullptr);
            dropStatus(st);
        }
    }
}

struct ISCSIProtocolEndpointModel : ModelBase<ISCSIProtEndPt> {
    static constexpr const char *className = "KALIX_iSCSIProtocolEndpoint";
    static constexpr const char *memoryMessage = "KALIX_iSCSIProtocolEndpoint Failed to allocate Name property";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::EnumList, "KALIX_iSCSIProtocolEndpoint Failed to allocate result list"},
        {MemoryStep::IndicationList, "KALIX_iSCSIProtocolEndpoint Failed to allocate result list"},
    };

    static constexpr Key keys[] = {
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", "KALIX_iSCSIProtocolEndpoint"),
        textKey("Name", [](Call &, const ISCSIProtEndPt &e) { return encodeName(e); }),
    };

    static constexpr Prop props[] = {
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        keyProp("CreationClassName"),
        keyProp("Name"),
        fixedU16("ConnectionType", 7),   // iSCSI
        valueProp("Identifier", identifier),
        fixedU16("Role", 3),             // target
        fixedU16("ProtocolIFType", 1),   // other
        fixedChars("OtherTypeDescription", "SCSI"),
        fixedU16("RequestedState", cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", cim::EnabledDefault::Enabled),
        fixedChars("Caption", "KALIX_iSCSIProtocolEndpoint"),
        fixedChars("Description", "KALIX_iSCSIProtocolEndpoint"),
        valueProp("OperationalStatus",
                  [](Call &, const ISCSIProtEndPt &e) { return PropValue::u16Array({e.mOperStatus}); }),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeEndpoint); }

    // Filter word 1: an ISCSIPROTOCOLENDPOINTFILTER (node and decimal tag) or NULL.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const auto *f = static_cast<const ISCSIPROTOCOLENDPOINTFILTER *>(filter.word1);
        getISCSIList(call, f != nullptr ? f->mNode : nullptr, f != nullptr ? f->mPortalTag : nullptr,
                     records);
    }

    // The Name gives the node and, rewritten as decimal, the tag to look for.
    // The decoder reads the hex digits it can: only an endpoint whose own
    // Name is the path's is the object (a Name with more behind the tag is not).
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        Text name(getKeyAsChar(call.status, path, "Name"));
        if (!call.ok() || name == nullptr)
            return;
        const std::string wanted = name.get();
        char *node = nullptr;
        char *tag = nullptr;
        decodeISCSIProtocolEndPointName(call.broker, call.status, name.get(), &node, &tag);
        if (!call.ok())
            return;
        getISCSIList(call, node, tag, records);
        KVRListIter *pos = KVRList_getFirst(records);
        while (pos != nullptr) {
            auto *e = static_cast<ISCSIProtEndPt *>(KVRList_getElement(pos));
            if (encodeName(*e) != wanted) {
                KVRList_removeIter(records, &pos);
                freeEndpoint(e);
            } else {
                pos = KVRList_getNext(records, pos);
            }
        }
    }

    static bool sameKeys(const ISCSIProtEndPt &a, const ISCSIProtEndPt &b) {
        return strCompare(a.mNodeName, b.mNodeName) == 0 &&
               strCompare(a.mTgtPortalTag, b.mTgtPortalTag) == 0;
    }
    static bool sameState(const ISCSIProtEndPt &a, const ISCSIProtEndPt &b) {
        return a.mOperStatus == b.mOperStatus;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSIProtocolEndpointModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSIProtocolEndpointModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(ISCSIProtocolEndpointModel);
