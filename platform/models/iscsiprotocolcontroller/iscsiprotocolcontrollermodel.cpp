// KALIX_iSCSIProtocolController: the iSCSI target controller of a filer,
// named by its iSCSI node name; a filer without one has none. The storage
// system asks with no filter words.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    kalix::model::Text node(getISCSINodeName(call.broker, call.status, call.filer));
    if (node == nullptr || !call.ok())
        return;
    Object o = deviceObject(call, node.get());
    o.set("Name", PropValue::chars(node.get()))
        .set("ElementName", PropValue::chars(node.get()))
        .set("NameFormat", PropValue::u16(3))   // iSCSI name
        .set("OperationalStatus", PropValue::u16Array({2}))
        .set("Description", PropValue::chars("KALIX_iSCSIProtocolController"));
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_iSCSIProtocolController",
    .notFound = "KALIX_iSCSIProtocolController Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
};
