// KALIX_Node: the one controller node of each filer. Its Name is the instance
// ID "KALIX:<filer ID>:<filer ID>", which splits back to its filer; the
// capacity and statistics models key their node records by it.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"CreationClassName", "Name"};

// Association requests ask with no filter words: the filer's nodes.
void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    kalix::model::Text name(encodeInstanceID(call.filer, call.filer->mFilerID));
    if (name == nullptr)
        return raiseNoMemory(call);
    KStatus k;
    KALIXSysInfo *info = getKALIXSysInfo(k.get(), call.filer);
    if (!call.check(k))
        return;
    Object o;
    o.set("CreationClassName", PropValue::chars("KALIX_Node"))
        .set("Name", PropValue::chars(name.get()))
        .set("ElementName", PropValue::chars(info != nullptr ? info->mSysName : nullptr))
        .set("NameFormat", PropValue::chars("Other"))
        .set("Dedicated", PropValue::u16Array({3}));
    freeKALIXSysInfo(info);
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_Node",
    .notFound = "KALIX_Node Instance not found",
    .filerKey = FilerKey::instanceID("Name"),
    .keys = kKeys,
    .list = list,
};
