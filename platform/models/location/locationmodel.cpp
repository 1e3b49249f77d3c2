// KALIX_Location: where a filer's chassis stands, one per filer, keyed by the
// system name and the chassis position (CIM_Location's two keys).
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"Name", "PhysicalPosition"};

void list(Call &call, const Filter &, Objects &out) {
    const char *name = call.systemName();
    if (name == nullptr)
        return;
    Object o;
    o.set("Name", PropValue::chars(name))
        .set("PhysicalPosition", PropValue::chars("Chassis"))
        .set("ElementName", PropValue::chars(name));
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_Location",
    .notFound = "KALIX_Location Instance not found",
    .filerKey = FilerKey::systemName("Name"),
    .keys = kKeys,
    .list = list,
};
