// KALIX_PhysicalPackage: the chassis of a filer, one per filer, with the
// system's vendor, model and serial number. Its Tag is the system name.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"Tag", "CreationClassName"};

void list(Call &call, const Filter &, Objects &out) {
    KStatus k;
    KALIXSysInfo *info = getKALIXSysInfo(k.get(), call.filer);
    if (!call.check(k) || info == nullptr) {
        freeKALIXSysInfo(info);
        return;
    }
    const char *tag = call.systemName();
    if (tag != nullptr) {
        Object o;
        o.set("Tag", PropValue::chars(tag))
            .set("CreationClassName", PropValue::chars("KALIX_PhysicalPackage"))
            .set("Name", PropValue::chars(info->mSysName))
            .set("ElementName", PropValue::chars(info->mSysName))
            .set("Manufacturer", PropValue::chars(info->mVendorID))
            .set("Model", PropValue::chars(info->mModel))
            .set("SerialNumber", PropValue::chars(info->mSerialNumber));
        out.push_back(std::move(o));
    }
    freeKALIXSysInfo(info);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_PhysicalPackage",
    .notFound = "KALIX_PhysicalPackage Instance not found",
    .filerKey = FilerKey::systemName("Tag"),
    .keys = kKeys,
    .list = list,
};
