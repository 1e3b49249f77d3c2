// KALIX_NFSProtocolEndpoint: the one NFS service endpoint of each filer, on
// the NFS port. Association requests (ports, the storage system) ask with no
// filter words and get the filer's endpoint.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"SystemCreationClassName", "SystemName", "CreationClassName", "Name"};
constexpr const char *kState[] = {"OperationalStatus"};

void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    const char *system = call.systemName();
    if (system == nullptr)
        return;
    Object o;
    o.set("SystemCreationClassName", PropValue::chars("KALIX_StorageSystem"))
        .set("SystemName", PropValue::chars(system))
        .set("CreationClassName", PropValue::chars("KALIX_NFSProtocolEndpoint"))
        .set("Name", PropValue::chars("NFS:2049"))
        .set("NameFormat", PropValue::chars("NFS:<Port Number>"))
        .set("ProtocolIFType", PropValue::u16(4200))   // NFS
        .set("OperationalStatus", PropValue::u16Array({2}))
        .set("Description", PropValue::chars("KALIX_NFSProtocolEndpoint"));
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_NFSProtocolEndpoint",
    .notFound = "KALIX_NFSProtocolEndpoint instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kKeys,
    .list = list,
    .state = kState,
};
