// KALIX_HardwareIDCollection: the initiators of one igroup as a collection of
// hardware IDs. The InstanceID's name part is the igroup name.
#include <outside_model.h>

#include <string>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

void collections(Call &call, const char *igroup, const char *initiator, Objects &out) {
    KStatus k;
    KVRList *groups = getIGroupInfo(call.filer, nullptr, igroup, initiator, nullptr, nullptr, k.get());
    if (call.check(k)) {
        for (KVRListIter *p = KVRList_getFirst(groups); p != nullptr && call.ok();
             p = KVRList_getNext(groups, p)) {
            const auto &g = *static_cast<const IGroupInfo *>(KVRList_getElement(p));
            char *id = encodeInstanceID(call.filer, g.mName);
            if (id == nullptr) {
                raiseNoMemory(call);
                break;
            }
            Object o;
            o.set("InstanceID", PropValue::chars(id)).set("ElementName", PropValue::chars(g.mName));
            kvrfree(id);
            out.push_back(std::move(o));
        }
    }
    freeIGroupInfo(groups);
}

// Filter word 2 (word 1 unused): a hardware ID, whose collections are asked for.
void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    collections(call, nullptr, filterText(filter), out);
}

void find(Call &call, const CMPIObjectPath *, const std::string &igroup, Objects &out) {
    if (!igroup.empty())
        collections(call, igroup.c_str(), nullptr, out);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_HardwareIDCollection",
    .notFound = "KALIX_HardwareIDCollection Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
    .find = find,
};
