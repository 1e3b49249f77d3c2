// KALIX_SCSIProtocolEndpoint: the older form of a filer's iSCSI target
// endpoints, one per target portal, named "<node>,t,<tag>" with the tag as
// the filer gives it. A filer without an iSCSI node has none.
#include <outside_model.h>
#include <kvr_addresswalk.h>

#include <string>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"SystemCreationClassName", "SystemName", "CreationClassName", "Name"};
const char *const kPortalTag = ".1.3.6.1.3.9999.1.4.1.1.2.1";

// Reads the node name first, then opens a connection to count the portals and fetch one tag for
// each. The filter is not used.
void list(Call &call, const Filter &, Objects &out) {
    kalix::model::Text node(getISCSINodeName(call.broker, call.status, call.filer));
    // A missing node name ends the listing without raising anything here, which leaves the result
    // empty.
    if (node == nullptr || !call.ok())
        return;
    const char *system = call.systemName();
    kalix::model::ServerPtr conn = kalix::model::openFilerConnection(call.filer);
    if (system == nullptr || conn == nullptr) {
        // Raised only when no error is set yet, so an earlier and more exact one is not
        // overwritten.
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_SCSIProtocolEndpoint Unable to create server connection");
        return;
    }
    const int n = getNumTargetPortals(conn.get());
    // Portal indices start at 1 and include n; the index selects the row under kPortalTag.
    for (int p = 1; p <= n; ++p) {
        char *tag = nullptr;
        // A return of 0 means failure here. A portal whose tag can't be read is skipped and the
        // others are still listed.
        if (getObjectID1(conn.get(), kPortalTag, static_cast<unsigned long>(p), &tag) == 0 || tag == nullptr)
            continue;
        // Holds the tag for the rest of this pass; the raw pointer is still read when Name is
        // built.
        kalix::model::Text tagText(tag);
        Object o;
        // Node "iqn.x" with tag "1001" gives the Name "iqn.x,t,1001".
        o.set("SystemCreationClassName", PropValue::chars("KALIX_StorageSystem"))
            .set("SystemName", PropValue::chars(system))
            .set("CreationClassName", PropValue::chars("KALIX_SCSIProtocolEndpoint"))
            .set("Name", PropValue::chars(std::string(node.get()) + ",t," + tag))
            .set("ConnectionType", PropValue::u16(7))   // iSCSI
            .set("Role", PropValue::u16(3))             // target
            .set("ProtocolIFType", PropValue::u16(1))
            .set("OtherTypeDescription", PropValue::chars("SCSI"))
            .set("OperationalStatus", PropValue::u16Array({2}))
            .set("Description", PropValue::chars("KALIX_SCSIProtocolEndpoint"));
        out.push_back(std::move(o));
    }
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_SCSIProtocolEndpoint",
    .notFound = "KALIX_SCSIProtocolEndpoint Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kKeys,
    .list = list,
};
