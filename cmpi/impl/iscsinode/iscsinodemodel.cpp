// The model of KALIX_iSCSINode: the filer's iSCSI target node, one object per
// row of the iSCSI node table, all named by the filer's one node name.
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_valuemaps.h>

#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;
namespace cim = kvr::cim;

// ifAdminStatus: a node's health follows the interface row of the same number.
const char *const kAdminStatus = ".1.3.6.1.2.1.2.2.1.7";
// Only this admin state is told apart. Up (1) and down (2) both come out of healthOf as OK.
constexpr int kAdminTesting = 3;

// One list record. It is allocated zeroed and owns mNodeName, so it must be released through
// freeNode and not with a plain kvrfree.
struct ISCSINode {
    char *mNodeName;
    CMPIUint16 mHealthState;
};

// Takes void * because KVRList_free calls it for the elements of a list. getNodes also calls it
// directly for a node that never reached the list.
void freeNode(void *p) {
    auto *n = static_cast<ISCSINode *>(p);
    if (n == nullptr)
        return;
    kvrfree(n->mNodeName);
    kvrfree(n);
}

// A row that does not answer gives Unknown and raises nothing, so one silent interface cannot fail
// the listing. A value of "2" gives OK and "3" gives Unknown; text that is no number is read by
// atoi as 0 and so gives OK.
CMPIUint16 healthOf(cxServerInfo *conn, unsigned long index) {
    char *value = nullptr;
    if (getObjectID1(conn, kAdminStatus, index, &value) == 0 || value == nullptr)
        return cim::HealthState::Unknown;
    // Takes over the buffer, so both results of the next line release it; value stays readable
    // until the return.
    Text owned(value);
    return std::atoi(value) == kAdminTesting ? cim::HealthState::Unknown : cim::HealthState::OK;
}

// The nodes whose name passes nameFilter (NULL: all).
void getNodes(Call &call, const char *nameFilter, bool keysOnly, KVRList *records) {
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSINode Failed to allocate connection");
        return;
    }
    const int n = getNumNodes(conn.get());
    // Rows count from 1, and i serves both as the node row and as the interface row that healthOf
    // asks for. A count of 0 leaves the list empty without a failure, and a raised failure ends
    // the loop at the next test.
    for (int i = 1; i <= n && call.ok(); ++i) {
        auto *node = static_cast<ISCSINode *>(kvrcalloc(1, sizeof(ISCSINode)));
        if (node == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "Unable to allocate node structure");
            return;
        }
        // Fetched anew for each row although i plays no part in it, because each record owns and
        // later frees its own copy.
        node->mNodeName = getISCSINodeName(call.broker, call.status, call.filer);
        // A missing name with a good status only skips this row. A bad status also goes through
        // continue, but the loop condition then stops the walk.
        if (node->mNodeName == nullptr || !call.ok()) {
            freeNode(node);
            continue;
        }
        // With keysOnly the interface query is saved and Unknown stands in, so such a record says
        // nothing about health.
        node->mHealthState = keysOnly ? cim::HealthState::Unknown
                                      : healthOf(conn.get(), static_cast<unsigned long>(i));
        if (passesStringFilter(nameFilter, node->mNodeName) == 0) {
            freeNode(node);
            continue;
        }
        // The list owns the node only once the append has succeeded; until then it must be freed
        // here.
        if (KVRList_append(records, node) == 0) {
            freeNode(node);
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSINode Failed to add node");
        }
    }
}

std::string nodeName(Call &, const ISCSINode &n) { return n.mNodeName != nullptr ? n.mNodeName : ""; }

PropValue nameValue(Call &, const ISCSINode &n) { return PropValue::chars(n.mNodeName); }

struct ISCSINodeModel : ModelBase<ISCSINode> {
    static constexpr const char *className = "KALIX_iSCSINode";
    static constexpr const char *memoryMessage = "KALIX_iSCSINode Insufficient memory";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::IndicationList, "KALIX_iSCSINodeCould not allocate list"},
    };

    static constexpr Key keys[] = {
        textKey("DeviceID", nodeName),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", "KALIX_iSCSINode"),
    };

    static constexpr Prop props[] = {
        keyProp("DeviceID"),
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        keyProp("CreationClassName"),
        valueProp("Name", nameValue),
        valueProp("HealthState",
                  [](Call &, const ISCSINode &n) { return PropValue::u16(n.mHealthState); }),
        valueProp("ElementName", nameValue),
        fixedU16("NameFormat", 3),   // iSCSI name
        fixedU16("RequestedState", cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", cim::EnabledDefault::Enabled),
        fixedU16("EnabledState", cim::EnabledState::NotApplicable),
        fixedChars("Caption", "KALIX_iSCSINode"),
        fixedChars("Description", "KALIX_iSCSINode"),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeNode); }

    // Filter word 1: a node name text.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        getNodes(call, static_cast<const char *>(filter.word1), keysOnly, records);
    }

    // Only DeviceID is read from the path. Each row whose name passes is appended, so the list can
    // hold more than one node. A key that cannot be read leaves the list empty, with any failure
    // kept in call.status.
    static void find(Call &call, const CMPIObjectPath *path, const char *, bool keysOnly,
                     KVRList *records) {
        Text device(getKeyAsChar(call.status, path, "DeviceID"));
        if (!call.ok() || device == nullptr)
            return;
        getNodes(call, device.get(), keysOnly, records);
    }

    static bool sameKeys(const ISCSINode &a, const ISCSINode &b) {
        return strCompare(a.mNodeName, b.mNodeName) == 0;
    }
    // Health is the one value compared between two polls. It needs records filled with keysOnly
    // false, since keys-only records all hold Unknown and would compare equal.
    static bool sameState(const ISCSINode &a, const ISCSINode &b) {
        return a.mHealthState == b.mHealthState;
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSINodeModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSINodeModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(ISCSINodeModel);
