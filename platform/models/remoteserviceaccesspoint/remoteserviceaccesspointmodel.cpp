// KALIX_RemoteServiceAccessPoint: where a filer's management API answers, one
// access point per filer, its URL as the filer is registered.
#include <outside_model.h>

#include <string>

namespace {

using namespace kalix::outside;

// The filter is not looked at: any request for this class gets the filer's single access point, or
// nothing when the system name is null.
void list(Call &call, const Filter &, Objects &out) {
    const char *name = call.systemName();
    if (name == nullptr)
        return;
    const Filer *f = call.filer;
    const std::string url = std::string(f->mComType == CX_HTTPS ? "https://" : "http://") +
                            (f->mHost != nullptr ? f->mHost : "") + ":" + std::to_string(f->mPort);
    Object o;
    // Name and AccessInfo hold the same URL, so a new host, port or scheme changes Name too.
    o.set("Name", PropValue::chars(url))
        .set("SystemCreationClassName", PropValue::chars("KALIX_StorageSystem"))
        .set("SystemName", PropValue::chars(name))
        .set("CreationClassName", PropValue::chars("KALIX_RemoteServiceAccessPoint"))
        .set("ElementName", PropValue::chars("Management API"))
        .set("AccessInfo", PropValue::chars(url))
        .set("InfoFormat", PropValue::u16(200))      // URL
        .set("AccessContext", PropValue::u16(10));   // management service
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_RemoteServiceAccessPoint",
    .notFound = "KALIX_RemoteServiceAccessPoint Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kServiceKeys,
    .list = list,
};
