// KALIX_FileExportCapabilities: one row per filer, what its file export
// service can do: create, change and release CIFS shares and NFS exports.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};
constexpr const char *kName = "FileExportCapabilities";

void list(Call &call, const Filter &, Objects &out) {
    kvr::Text id(encodeInstanceID(call.filer, kName));
    if (id == nullptr)
        return raiseNoMemory(call);
    Object o;
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementName", PropValue::chars("File Export Capabilities"))
        .set("Caption", PropValue::chars("KALIX_FileExportCapabilities"));
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_FileExportCapabilities",
    .notFound = "KALIX_FileExportCapabilities Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
