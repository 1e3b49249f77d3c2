// KALIX_SMIAgentSoftware: the agent software that manages a filer, one per
// filer, keyed by an instance ID that names the filer.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};
constexpr const char *kAgent = "SMI-S Agent";

void list(Call &call, const Filter &, Objects &out) {
    kvr::Text id(encodeInstanceID(call.filer, kAgent));
    if (id.get() == nullptr) {
        raiseNoMemory(call);
        return;
    }
    Object o;
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementName", PropValue::chars("KALIX SMI-S Agent"))
        .set("Manufacturer", PropValue::chars("Corvex Inc."))
        .set("VersionString", PropValue::chars("4.1"))
        .set("MajorVersion", PropValue::u16(4))
        .set("MinorVersion", PropValue::u16(1))
        .set("Classifications", PropValue::u16Array({3}));   // middleware
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_SMIAgentSoftware",
    .notFound = "KALIX_SMIAgentSoftware Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
