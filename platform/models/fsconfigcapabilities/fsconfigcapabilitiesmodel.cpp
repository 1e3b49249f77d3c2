// KALIX_FSConfigCapabilities: one row per filer, what its file system
// configuration service can do: VREN file systems, local ones, made and
// removed by the service.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};
constexpr const char *kName = "VREN-ConfigCapabilities";

void list(Call &call, const Filter &, Objects &out) {
    kvr::Text id(encodeInstanceID(call.filer, kName));
    if (id == nullptr)
        return raiseNoMemory(call);
    Object o;
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementName", PropValue::chars("VREN FileSystem Configuration Capabilities"))
        // ActualFileSystemType VREN; CreateFileSystem 2 and DeleteFileSystem 5 (as methods
        // of the service); local file systems only.
        .set("SupportedActualFileSystemTypes", PropValue::u16Array({14}))
        .set("SupportedSynchronousMethods", PropValue::u16Array({2, 5}))
        .set("InitialAvailability", PropValue::u16(2));
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_FSConfigCapabilities",
    .notFound = "KALIX_FSConfigCapabilities Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
